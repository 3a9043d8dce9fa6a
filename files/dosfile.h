// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the files kob reads and writes by their DOS names: KOB.LST and the
// HERETIC.EXE probe for reading, the launch files KOBLAN.BAT, KOB.TMP and
// WATTCP.CFG for writing.
#pragma once

#include <cstdio>
#include <string>

// Opens the DOS file `name` for reading: the entry of that name in any case,
// when it is a regular file (a directory or a device of that name is no
// file). Null when there is none or it cannot be opened.
FILE* OpenDosFileForReading(const char* name);

// Opens the DOS file `name` for writing under the rules of the launch files
// below: created, or cut to length 0 when it is a regular file with write
// permission. Returns the descriptor (close-on-exec), or -1 with errno set
// when the entry of that name cannot be written that way.
int OpenDosFileForWriting(const char* name);

// A launch file, created or cut to length 0 under its DOS name when it is
// constructed, so an Error later in the launch leaves it empty. It cannot be
// opened (IsOpen false, nothing changed) when an entry of that name is not a
// regular file, or has no write permission bit: DOS's read-only attribute,
// which holds for root too.
class LaunchFile {
 public:
  explicit LaunchFile(const char* name);
  LaunchFile(const LaunchFile&) = delete;
  LaunchFile& operator=(const LaunchFile&) = delete;
  ~LaunchFile();

  bool IsOpen() const { return fd_ >= 0; }
  // Writes the text as DOS text and closes the file. When any byte cannot be
  // written or the close fails (a full disk), the file is emptied, and so is
  // KOBLAN.BAT, so that nothing runs; then the program ends through Error.
  void Write(const std::string& text);

 private:
  [[noreturn]] void Failed(int error);

  std::string name_;  // as kob spells it, for the message
  int fd_;
};

// Creates KOBLAN.BAT or cuts it to length 0. False when it cannot be opened.
bool EmptyBatchFile();
