// SPDX-License-Identifier: GPL-2.0-or-later
// The connection of a launch as a game's description carries it, and back:
// the network layer knows no launch record.
#pragma once

#include "model/record.h"
#include "net/description.h"

// Only a network game is described; any other connection is taken as IPX.
GameDescription::Connection DescribedConnection(LaunchRecord::Connection connection);
LaunchRecord::Connection LaunchConnection(GameDescription::Connection connection);
