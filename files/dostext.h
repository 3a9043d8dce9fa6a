// SPDX-License-Identifier: GPL-2.0-or-later
// DOS text files: lines end in CR LF on disk; on reading a CR before a LF is
// dropped and a Ctrl-Z (26) ends the file.
#pragma once

#include <cstddef>
#include <string>

// Reads the file as DOS text, at most `limit` bytes of it. False when it
// cannot be opened.
bool ReadDosText(const char* name, std::string& text, size_t limit = std::string::npos);
// "\n" becomes CR LF.
std::string ToDosText(const std::string& text);
// Creates or truncates the file and writes the text with CR LF line ends.
bool WriteDosText(const char* name, const std::string& text);

// Replaces the file with the text as DOS text, so that it holds either its
// old bytes or the new ones whole. Through a symbolic link the file it points
// to is replaced, provided the link belongs to this user or to that file's
// owner. The text goes to a new temporary file in the file's own
// directory, which is flushed, given the old file's mode, owner and group,
// and renamed over it; when that directory is not writable but the file is,
// the file is rewritten in place and its old bytes are put back should that
// fail. Returns 0, or the errno of the failure.
int ReplaceDosText(const std::string& name, const std::string& text);

// The text as a message on the terminal may show it: control characters and
// bytes outside plain ASCII become '?', so it cannot send control sequences.
std::string Printable(const std::string& text);
