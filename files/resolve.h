// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file kob writes really is, found once and held open, so that no
// one can swap a directory or a link under the write.
#pragma once

#include <sys/stat.h>

#include <string>

#include "files/handle.h"

// The directory that holds the file, as an open descriptor, and the file's
// name in it. Everything written (the file, a temporary beside it, the
// rename) is done relative to `dir`.
struct ResolvedFile {
  UniqueFd dir;
  std::string name;
  bool exists = false;
  struct stat st {};  // the file itself, when it exists (never a link)
};

// Resolves `path` (relative to the current directory, or absolute) one step
// at a time: each component is opened without following it and checked with
// fstat; a directory becomes the descriptor of the next step, a symbolic
// link is read from that same descriptor and its target resolved in its
// place. A link is followed only when it belongs to this user or to the
// owner of what it leads to (for a file that does not exist yet, of the
// directory that is to hold it), so a link someone else planted cannot make
// kob write a file that is neither its own nor theirs. Returns 0, or the
// errno of the failure: EPERM for such a link, ELOOP for too many links,
// ENOENT or ENOTDIR for a path that leads nowhere.
int ResolveFileForWriting(const std::string& path, ResolvedFile& file);

// True when the file has no write permission bit: DOS's read-only
// attribute, which holds for root too.
inline bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Whether two stats are of the same file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
