// SPDX-License-Identifier: GPL-2.0-or-later
// WAD selection (F3) and the "-file " line of the launches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int SelectWads();
// The file names of the marked rows of KOB.LST's WAD section, in the marks'
// order, each once; marks that name no entry are skipped.
std::vector<std::string> MarkedWads(const int16_t* ListaWads);
int AddWads(const int16_t* ListaWads, std::string& String);
