// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file kob reads or writes really is, found once and held open, so
// that no one can swap a directory or a link under the read or the write.
#pragma once

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "files/handle.h"

// The directory that holds the file, as an open descriptor, and the file's
// name in it. Everything read or written (the file, a temporary beside it,
// the rename) is done relative to `dir`.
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
// kob read or write a file that is neither its own nor theirs. Returns 0, or
// the errno of the failure: EPERM for such a link, ELOOP for too many links,
// ENOENT or ENOTDIR for a path that leads nowhere.
int ResolveFile(const std::string& path, ResolvedFile& file);

// Opens the file at `path` for reading under the rules of ResolveFile, and
// only when it is a regular file: the type is checked on what the resolution
// found, so a FIFO or a device is never opened, and what is opened must be
// that same file. Returns the descriptor (close-on-exec), or -1 with errno
// set: the errno of ResolveFile, ENOENT, EISDIR or EINVAL for what is no
// regular file, EAGAIN for a file swapped in meanwhile.
int OpenFileForReading(const std::string& path);

// Opens the existing file that ResolveFile found, for writing in place
// (`access` O_WRONLY or O_RDWR) and without cutting it, so that the caller
// cuts or rewrites only what passed: a regular file with a write permission
// bit, still the file that was resolved. A file with more than one name is
// opened only when the owner of the directory that holds this name owns the
// file too and no one else may add names to that directory: otherwise anyone
// who may write the directory could have linked any file they can see into
// it (the kernel allows that when fs.protected_hardlinks is 0), and kob would
// write a file that is neither its user's nor theirs. Never blocks. Returns
// the descriptor (close-on-exec), or -1 with errno set: EISDIR or EINVAL for
// what is no regular file, EACCES for a write-protected file, EPERM for such
// a link, EAGAIN for a file swapped in meanwhile.
int OpenResolvedInPlace(const ResolvedFile& file, int access);

// True when the file has no write permission bit: DOS's read-only
// attribute, which holds for root too.
inline bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The errno for a file that is no regular file: EISDIR for a directory,
// EINVAL for anything else (a FIFO, a device, a socket).
inline int NotRegular(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

// Whether two stats are of the same file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
