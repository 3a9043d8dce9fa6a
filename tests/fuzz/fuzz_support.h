// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the fuzz targets: a working directory of their own, file helpers,
// property checks, and the fatal exit turned into an exception.
#pragma once

#include "model/settings.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// The fuzz targets replace the program's fatal exit: Error ends the process,
// which would end the fuzzing run. Here it checks the message and throws this
// instead, which unwinds to the target like the end of the process.
struct FatalExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace fuzz {

// Makes a fresh temporary directory, <tmp>/kob-fuzz-<name>-XXXXXX/work, the
// current directory (once per process), and removes it at exit. Its parent
// holds nothing else, so a file written outside the working directory shows.
// Corpus and artifact paths given to libFuzzer must be absolute therefore.
void EnterWorkDir(const char* name);
// Removes everything in the working directory (call at the start of each input).
void ClearWorkDir();
const std::string& WorkDir();
const std::string& WorkParent();

void Put(const char* name, const std::string& bytes);
std::string Get(const char* name);  // "" when missing
bool Exists(const char* name);
// The names in the working directory, sorted, each followed by one blank.
std::string Listing();

// A failed property: prints what and the data, then aborts, so libFuzzer
// keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what, const std::string& data = "");
inline void Check(bool ok, const std::string& what, const std::string& data = "") {
  if (!ok) Fail(what, data);
}

// Bytes as C escapes, for failure messages.
std::string Escaped(const std::string& bytes);

// Every field of the settings record that KOB.CFG stores, as text.
std::string SettingsText(const Settings& settings);

// A message of the fatal exit: "KOB Error: " ... "\n", printable.
void CheckFatalMessage(const std::string& message);

}  // namespace fuzz
