// SPDX-License-Identifier: GPL-2.0-or-later
// The marked WAD files of KOB.LST and the "-file " line of the launches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file names of the marked rows of KOB.LST's WAD section, in the marks'
// order, each once; marks that name no entry are skipped.
std::vector<std::string> MarkedWads(const int16_t* ListaWads);
int AddWads(const int16_t* ListaWads, std::string& String);
