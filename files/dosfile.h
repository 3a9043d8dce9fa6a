// SPDX-License-Identifier: GPL-2.0-or-later
// The files kob reads and writes, under the rules of every file it touches:
// opened by their DOS names (KOB.LST and the HERETIC.EXE probe for reading,
// the launch files KOBLAN.BAT, KOB.TMP and WATTCP.CFG for writing), read and
// written as DOS text, KOB.CFG replaced whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "files/handle.h"

// Opens the DOS file `name` for reading: the entry of that name in any case,
// when it is a regular file (a directory or a device of that name is no
// file). Null when there is none or it cannot be opened.
FILE* OpenDosFileForReading(const char* name);

// Opens the DOS file `name` for writing under the rules of every file kob
// writes: the entry of that name in any case, reached through a symbolic
// link only when the link belongs to this user or to the owner of what it
// leads to; created, or cut to length 0 when it is a regular file with a
// write permission bit (no bit is DOS's read-only attribute, which holds for
// root too) and, when it has more than one name, owned by the owner of its
// directory, which no one else may write (OpenResolvedInPlace). Nothing is
// cut before all that was checked on the open file. Never blocks (a FIFO is
// no file). Returns the descriptor (close-on-exec), or -1 with errno set
// when it cannot be written that way.
int OpenDosFileForWriting(const char* name);

// Reads the file as DOS text, at most `limit` bytes of it. It is opened as
// OpenFileForReading opens it (a link is followed only when it belongs to
// this user or to the owner of what it leads to; only a regular file is
// opened). False, with errno set and `text` as it was, when it cannot be
// opened, is no regular file or cannot be read up to its end or the limit.
bool ReadDosText(const char* name, std::string& text, size_t limit = std::string::npos);
// Creates or truncates the DOS file `name` under the rules of
// OpenDosFileForWriting (links, regular files only, write protection) and
// writes the text with CR LF line ends. False, with errno set, when it cannot
// be opened or written whole.
bool WriteDosText(const char* name, const std::string& text);

// What ReplaceDosText returns for a file without any write permission bit
// (DOS's read-only attribute, which holds for root too): left as it is.
constexpr int WriteProtectedFile = -1;

// Replaces the file with the text as DOS text, so that it holds either its
// old bytes or the new ones whole. The path is resolved once, as
// ResolveFile does (a link is followed only when it belongs to this
// user or to the owner of what it leads to), and all that follows is done
// in the directory found: the text goes to a new temporary file there, which
// is flushed, given the old file's mode, owner and group, and renamed over
// it; when that directory is not writable but the file is, the file is
// rewritten in place, as OpenResolvedInPlace allows (a file with more than
// one name only when its directory's owner owns it and no one else may
// write the directory), and its old bytes are put back should that fail.
// Returns 0, WriteProtectedFile, or the errno of the failure.
int ReplaceDosText(const std::string& name, const std::string& text);

// A launch file, created or cut to length 0 under its DOS name when it is
// constructed, so an Error later in the launch leaves it empty. It cannot be
// opened (IsOpen false, nothing changed) when OpenDosFileForWriting refuses
// it.
class LaunchFile {
 public:
  explicit LaunchFile(const char* name);
  LaunchFile(const LaunchFile&) = delete;
  LaunchFile& operator=(const LaunchFile&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }
  // Why it could not be opened (an errno); 0 when it is open.
  int OpenError() const { return openError_; }
  // Writes the text as DOS text and closes the file. When any byte cannot be
  // written or the close fails (a full disk), the file is emptied, and so is
  // KOBLAN.BAT, so that nothing runs; then the program ends through Error.
  void Write(const std::string& text);

 private:
  [[noreturn]] void Failed(int error);

  std::string name_;  // as kob spells it, for the message
  UniqueFd fd_;
  int openError_ = 0;
};

// Creates KOBLAN.BAT or cuts it to length 0. False when it cannot be opened,
// with the reason (an errno) in `error`.
bool EmptyBatchFile(int& error);
bool EmptyBatchFile();

// The message of an Error about a file that could not be opened, read or
// written, with the file and the system's reason in brackets before its line
// end: "KOB Error: Couldn't read WAD data file\n", "KOB.LST" and ENOENT give
// "KOB Error: Couldn't read WAD data file (KOB.LST: No such file or directory)\n".
// The file is named as it stands in the directory (DosName).
std::string WithReason(const char* message, const char* file, int error);
