// SPDX-License-Identifier: GPL-2.0-or-later
// Open files: owning handles for a descriptor or a FILE, and the one loop that
// writes all of a buffer to a descriptor.
//
// A handle closes its file when it goes out of scope, on every path out, an
// Error that unwinds included (the fuzz builds turn Error into an exception).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now and says whether the close succeeded (a write the kernel
  // reports late shows here).
  bool Close() {
    const int fd = Release();
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Writes all the bytes to the descriptor, at its file position or, when
// `offset` is not negative, from that offset on; a write cut short by a
// signal or taking only part goes on with the rest. False, with errno set,
// when a write fails (EIO when one writes nothing).
bool WriteAll(int fd, const std::string& bytes, off_t offset = -1);
