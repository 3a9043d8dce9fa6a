// SPDX-License-Identifier: GPL-2.0-or-later
// The size of the console's screen, for the console calls and the model
// behind them alike.
#pragma once

// Screen size in cells; positions are 1-based.
constexpr int ScreenWidth = 80;
constexpr int ScreenHeight = 25;
