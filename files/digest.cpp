// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-1 from nettle, each file read once per run.
#include "files/digest.h"

#include <fcntl.h>
#include <nettle/sha1.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "files/handle.h"

namespace {

// Computes SHA-1 digests of byte strings, streams and regular files, and remembers file digests
// for the life of the process. A path is opened and passed on as a descriptor, whose fstat result
// forms the cache key; on a miss the contents are read in 64 KiB pieces and hashed. The cache is
// shared between threads under one mutex, which is not held while a file is being read.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // High half first: the byte 0xA9 gives 'a', then '9'.
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// What identifies one state of a file: the digest holds while these do.
using FileState = std::tuple<dev_t, ino_t, off_t, time_t, long>;

std::mutex cacheMutex;
std::map<FileState, FileDigest> cache;

// Uses the change time, not the modification time, because programs can set the latter back after
// a write.
FileState StateOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool HashOpenFile(int fd, FileDigest& digest, std::string& why) {
  sha1_ctx context;
  sha1_init(&context);
  uint64_t size = 0;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal that arrives before any data is no failure; the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = strerror(errno);
      return false;
    }
    if (n == 0) break;
    sha1_update(&context, static_cast<size_t>(n), buffer);
    size += static_cast<uint64_t>(n);
  }
  uint8_t sum[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof sum, sum);
  digest = {size, Hex(sum, sizeof sum)};
  return true;
}

}  // namespace

std::string Sha1Stream::Hex() {
  uint8_t sum[SHA1_DIGEST_SIZE];
  // sha1_digest also resets the context, so the next Add begins a new sum.
  sha1_digest(&context_, sizeof sum, sum);
  // The :: is needed: inside the class, plain Hex means this member.
  return ::Hex(sum, sizeof sum);
}

std::string Sha1Hex(const std::string& bytes) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t sum[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof sum, sum);
  return Hex(sum, sizeof sum);
}

bool RegularFileSize(const std::string& path, uint64_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool DigestFile(const std::string& path, FileDigest& digest, std::string& why) {
  // Non-blocking, so that a FIFO put in the file's place never holds kob.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.IsOpen()) {
    why = strerror(errno);
    return false;
  }
  return DigestHeldFile(fd.Get(), digest, why);
}

bool DigestHeldFile(int fd, FileDigest& digest, std::string& why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  {
    // Two threads that both miss may hash the same file; the later store just overwrites the
    // earlier.
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto known = cache.find(StateOf(st));
    if (known != cache.end()) {
      digest = known->second;
      return true;
    }
  }
  // The caller may have moved the position, and the digest must cover the file from byte 0.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    why = strerror(errno);
    return false;
  }
  if (!HashOpenFile(fd, digest, why)) return false;
  // A file that changed while it was read is not kept.
  if (digest.size != static_cast<uint64_t>(st.st_size)) return true;
  std::lock_guard<std::mutex> lock(cacheMutex);
  // Keyed by the state seen before the read, so a file whose change time has moved since is read
  // again.
  cache[StateOf(st)] = digest;
  return true;
}
