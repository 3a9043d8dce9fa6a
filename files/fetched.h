// SPDX-License-Identifier: GPL-2.0-or-later
// A WAD file fetched from a game's host. Its bytes come from the network, so
// they go into a file of the game directory that no name points to, and it
// gets a name only once it is known to be the file described: its size, its
// SHA-1, and a PWAD's first four bytes. The name is never one that a device,
// a program of a launch or an IWAD has, nor one of an existing file in any
// case; nothing is ever overwritten.
#pragma once

#include <cstdint>
#include <string>

#include "files/digest.h"
#include "files/handle.h"

// A file a game's host offers, as the joiner's player is asked about it.
struct OfferedFile {
  std::string name;  // its DOS name
  uint64_t size = 0;
};

// The most a game's fetched files may hold together.
constexpr uint64_t MostFetchedBytes = uint64_t{1} << 30;

// Whether a fetched file may go by this name: a DOS 8.3 name ending in .WAD
// whose part before the dot is no DOS device (CON, AUX, COM1 ...), no
// program that a launch starts (IPXSETUP, DOOM2 ...) and no IWAD's name.
bool IsFetchableName(const std::string& name);

// The name a fetched file described as `described` gets in the directory:
// that name in upper case when it is fetchable and no entry of the
// directory has it in any case; else a free fetchable name made from it
// (CASTLE01.WAD ... CASTLE99.WAD, FETCHED.WAD ... for a name that may not
// be used at all). "" when none is free.
std::string FreeFetchedName(int dir, const std::string& described);

// Whether files of `total` bytes together may be fetched into the
// directory: at most MostFetchedBytes, and the room for them on its file
// system. False with the reason in why.
bool RoomToFetch(const std::string& dir, uint64_t total, std::string& why);

// One file as it is received.
class FetchedFile {
 public:
  FetchedFile() = default;
  ~FetchedFile() { Drop(); }
  FetchedFile(const FetchedFile&) = delete;
  FetchedFile& operator=(const FetchedFile&) = delete;

  // Starts a file of `size` bytes and that SHA-1 in the directory `dir`
  // (resolved as every file kob writes: a link on the way only when it
  // belongs to this user or to the owner of what it leads to): a file
  // without a name (O_TMPFILE), or, where the file system has none, one
  // created under a temporary name of its own. False with the reason.
  bool Create(const std::string& dir, uint64_t size, const std::string& sha1, std::string& why);
  // Adds the bytes that came: false, with the reason, for a byte beyond the
  // size, a start that is no PWAD's, or a write that failed.
  bool Add(const char* bytes, size_t length, std::string& why);
  uint64_t Written() const { return written_; }
  // Gives the whole file its name (FreeFetchedName of `described`, never
  // replacing an entry): only when its size and SHA-1 are the ones
  // described. The name in `name`; false with the reason, the file then
  // dropped.
  bool Keep(const std::string& described, std::string& name, std::string& why);
  // Removes what was received: nothing of it is left.
  void Drop();

 private:
  UniqueFd dir_, file_;
  std::string temporary_;  // the fallback's name; "" for an unnamed file
  uint64_t size_ = 0, written_ = 0;
  std::string sha1_;
  std::string start_;  // the first bytes, up to four
  Sha1Stream sum_;
};
