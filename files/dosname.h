// SPDX-License-Identifier: GPL-2.0-or-later
// DOS file names on a Unix file system. DOS names are case-insensitive: an
// existing entry of the current directory whose name matches in any case is
// the file meant, so kob and DOSBox never see two files under one name.
#pragma once

#include <string>

// The name under which the DOS file `name` stands in the current directory:
// the existing entry whose name matches it in any case (the exact spelling
// first), or `name` itself when there is none, so a new file gets the name
// as kob writes it. Directories count, so that a directory of that name is
// found and reported instead of a second file being created beside it.
std::string DosName(const char* name);

// The entry of dir whose name matches name in any case, the exact spelling
// first; "" when there is none.
std::string DosNameIn(const std::string& dir, const std::string& name);

// A DOS 8.3 name: one to eight letters, digits, '_' or '-', then maybe a
// '.' and one to three more, not starting with '-': nothing a command line
// or a path could read as more than a name. Either case, ASCII only.
bool IsDosShortName(const std::string& name);

// True when the entry is a regular file (following a symbolic link).
bool IsDosFile(const std::string& path);

// The file a DOS path names, with C: the current directory and every path
// component found in any case: a relative path that begins with "./"
// ("./WADS/station.wad"), so that no program takes it for an option or a
// response file; or "" with the reason in why.
std::string FindDosFile(const std::string& dosPath, std::string& why);
