// SPDX-License-Identifier: GPL-2.0-or-later
// A file's size and SHA-1, by which players' WAD files are matched by
// content whatever their names or places.
#pragma once

#include <nettle/sha1.h>

#include <cstddef>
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

// The same for a regular file held open, from its start (its position
// moves), with the digest kept as DigestFile keeps it.
bool DigestHeldFile(int fd, FileDigest& digest, std::string& why);

// A SHA-1 over bytes as they come, for a file received a piece at a time.
class Sha1Stream {
 public:
  Sha1Stream() { sha1_init(&context_); }
  void Add(const void* bytes, size_t length) { sha1_update(&context_, length, static_cast<const uint8_t*>(bytes)); }
  // The digest of all that was added, as 40 lower-case hex digits; starts
  // over after it.
  std::string Hex();

 private:
  sha1_ctx context_;
};
