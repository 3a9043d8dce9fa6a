// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the fuzz targets: the working directory, file helpers, checks, and the exit Error takes here.
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "conio/error.h"
#include "model/items.h"
#include "model/settings.h"

namespace {

// The fatal exit of the fuzz builds: Error does nothing but this.
[[noreturn]] void ThrowFatalExit(const char* MensajeError) {
  // The check comes before the throw because targets catch FatalExit and carry on; a malformed
  // message has to abort here or it would pass unnoticed.
  fuzz::CheckFatalMessage(MensajeError);
  throw FatalExit(MensajeError);
}

}  // namespace

// libFuzzer calls it once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetErrorExit(ThrowFatalExit);
  return 0;
}

namespace fuzz {

namespace {

// Both stay empty until EnterWorkDir has run; a non-empty root marks the setup as done.
std::string root, work;

// Steps out of the directory before deleting it. The error_code overloads keep filesystem errors
// from throwing, as an exception leaving an exit handler would terminate the process.
void RemoveRoot() {
  if (root.empty()) return;
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(root, ignored);
}

}  // namespace

void EnterWorkDir(const char* name) {
  if (!root.empty()) return;
  // mkdtemp needs the six X at the end and overwrites them in place, so pattern holds the real
  // path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "kob-fuzz-").string() + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("cannot make the working directory", pattern);
  root = pattern;
  work = root + "/work";
  std::filesystem::create_directory(work);
  std::filesystem::current_path(work);
  // Fail ends in abort(), which runs no exit handlers, so a failed property leaves the directory
  // behind.
  atexit(RemoveRoot);
}

void ClearWorkDir() {
  // Deletes the entries but not work itself, which is the current directory. A symbolic link is
  // removed without touching its target.
  for (const auto& entry : std::filesystem::directory_iterator(work)) std::filesystem::remove_all(entry.path());
}

const std::string& WorkDir() { return work; }
const std::string& WorkParent() { return root; }

void Put(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
  if (!out) Fail(std::string("cannot write ") + name);
}

std::string Get(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  // A missing file yields nothing to copy, so it looks the same as an empty one; Exists tells them
  // apart.
  s << in.rdbuf();
  return s.str();
}

bool Exists(const char* name) { return access(name, F_OK) == 0; }

std::string Listing() {
  std::set<std::string> names;
  // Directory order is unspecified, so the set sorts the names, by byte value: upper case comes
  // before lower case.
  for (const auto& entry : std::filesystem::directory_iterator(work)) names.insert(entry.path().filename());
  std::string out;
  for (const std::string& name : names) out += name + " ";
  return out;
}

// Byte 10 becomes \x0a, while a backslash is doubled, so a literal \x0a in the input still reads
// differently.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void Fail(const std::string& what, const std::string& data) {
  fprintf(stderr, "\nPROPERTY FAILED: %s\n  \"%s\"\n", what.c_str(), Escaped(data).c_str());
  // abort() need not flush open streams.
  fflush(stderr);
  abort();
}

// Targets compare these texts for equality, so the separators matter: without the commas, 1 and 23
// would look like 12 and 3.
std::string SettingsText(const Settings& settings) {
  std::string s;
  for (int item = 0; item < 26; ++item) s += std::to_string(FlagOf(settings, item)) + ",";
  for (int16_t v : {settings._Turbo, settings._Timer, settings._Skill, settings._ED1, settings._LD1, settings._LD2,
                    settings._LH, settings.HexenClass})
    s += std::to_string(v) + ",";
  s += std::string("[") + settings._Telefono + "]";
  for (int16_t mark : settings._Wads) s += " " + std::to_string(mark);
  return s;
}

void CheckFatalMessage(const std::string& message) {
  const std::string prefix = "KOB Error: ";
  // On a message shorter than the prefix, compare sees just what is there and reports a
  // difference, so "KOB" fails here.
  Check(message.compare(0, prefix.size(), prefix) == 0, "a fatal message begins with \"KOB Error: \"", message);
  Check(message.size() > prefix.size() && message.back() == '\n', "a fatal message ends with a line end", message);
  // Its lines are printable; a second line may say what the file is for.
  for (size_t i = 0; i + 1 < message.size(); ++i) {
    // The loop stops short of the last byte, already known to be the line end. A CR fails as a
    // control byte.
    const unsigned char c = message[i];
    Check(c == '\n' || (c >= 32 && c != 127), "a fatal message is printable", message);
  }
}

}  // namespace fuzz
