// SPDX-License-Identifier: GPL-2.0-or-later
// A file's size and SHA-1, by which players' WAD files are matched by
// content whatever their names or places.
#pragma once

#include <cstdint>
#include <string>

struct FileDigest {
  uint64_t size = 0;
  std::string sha1;  // 40 lower-case hex digits
};

// The size and SHA-1 of the regular file at path (a symbolic link is
// followed; a FIFO or device is refused without being read). A file is
// read once per run: the digest is kept for its device, inode, size and
// time of change, so an IWAD asked for again costs nothing. False with the
// reason in why when it cannot be read.
bool DigestFile(const std::string& path, FileDigest& digest, std::string& why);

// The size of the regular file at path (following a symbolic link); false
// when it is none.
bool RegularFileSize(const std::string& path, uint64_t& size);

// The SHA-1 of the bytes, as 40 lower-case hex digits.
std::string Sha1Hex(const std::string& bytes);
