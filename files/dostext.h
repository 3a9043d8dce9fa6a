// SPDX-License-Identifier: GPL-2.0-or-later
// DOS text files: lines end in CR LF on disk; on reading a CR before a LF is
// dropped and a Ctrl-Z (26) ends the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Reads the file as DOS text, at most `limit` bytes of it. It is opened as
// OpenFileForReading opens it (a link is followed only when it belongs to
// this user or to the owner of what it leads to; only a regular file is
// opened). False, with errno set, when it cannot be opened, is no regular
// file or cannot be read up to its end or the limit.
bool ReadDosText(const char* name, std::string& text, size_t limit = std::string::npos);
// "\n" becomes CR LF.
std::string ToDosText(const std::string& text);
// Writes all the bytes to the descriptor, at its file position or, when
// `offset` is not negative, from that offset on. False, with errno set, when
// a write fails (EIO when one writes nothing).
bool WriteAll(int fd, const std::string& bytes, off_t offset = -1);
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

// The one safe form of a word that came from a file, the command line or
// another program, for printing it on a terminal, which would take control
// characters as commands. In a UTF-8 locale valid UTF-8 that prints is kept
// as it is; each C0 control, DEL, C1 control (U+0080 to U+009F) and each
// byte of invalid UTF-8 becomes '?'. In any other locale every byte outside
// printable ASCII becomes '?'. The first form takes the locale of LC_CTYPE
// in force.
std::string Printable(const std::string& text);
std::string Printable(const std::string& text, bool utf8);
