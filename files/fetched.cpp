// SPDX-License-Identifier: GPL-2.0-or-later
// A fetched WAD file: received unnamed, named only when it is the file described.
#include "files/fetched.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <set>
#include <vector>

#include "files/dosname.h"
#include "files/resolve.h"

namespace {

// What the part before the dot may not be: DOS's devices, which a DOS
// program that opens the name opens instead of the file; the programs a
// launch starts (KOBLAN.BAT, the setup programs, the games) with any
// extension; and the IWADs, which an engine that looks for one could take.
const char* const Forbidden[] = {
    "CON",    "PRN",      "AUX",      "NUL",      "COM1",    "COM2",     "COM3",  "COM4",     "COM5",   "COM6", "COM7",
    "COM8",   "COM9",     "LPT1",     "LPT2",     "LPT3",    "LPT4",     "LPT5",  "LPT6",     "LPT7",   "LPT8", "LPT9",
    "CLOCK$", "IPXSETUP", "SERSETUP", "TCPSETUP", "SETUP",   "KOBLAN",   "KOB",   "KOBBOX",   "DOSBOX", "DOOM", "DOOM1",
    "DOOM2",  "DOOMU",    "TNT",      "PLUTONIA", "HERETIC", "HERETIC1", "HEXEN", "FREEDOOM", "FREEDM",
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The names of the directory's entries, in upper case.
std::set<std::string> EntriesOf(int dir) {
  std::set<std::string> names;
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* stream = fdopendir(fd);
  if (!stream) {
    close(fd);
    return names;
  }
  while (const dirent* entry = readdir(stream)) names.insert(Upper(entry->d_name));
  closedir(stream);
  return names;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

std::atomic<unsigned> temporaries{0};

}  // namespace

bool IsFetchableName(const std::string& name) {
  if (!IsDosShortName(name)) return false;
  const size_t dot = name.find('.');
  if (dot == std::string::npos || strcasecmp(name.c_str() + dot, ".WAD") != 0) return false;
  const std::string base = Upper(name.substr(0, dot));
  for (const char* forbidden : Forbidden)
    if (base == forbidden) return false;
  return true;
}

std::string FreeFetchedName(int dir, const std::string& described) {
  const std::set<std::string> taken = EntriesOf(dir);
  const size_t dot = described.find('.');
  std::string stem = Upper(described.substr(0, dot));
  if (!IsFetchableName(stem + ".WAD")) stem = "FETCHED";
  std::vector<std::string> candidates;
  if (IsFetchableName(described)) candidates.push_back(Upper(described));
  candidates.push_back(stem + ".WAD");
  for (int n = 1; n <= 99; ++n) {
    const std::string digits = (n < 10 ? "0" : "") + std::to_string(n);
    candidates.push_back(stem.substr(0, 6) + digits + ".WAD");
  }
  for (const std::string& candidate : candidates)
    if (IsFetchableName(candidate) && !taken.count(candidate)) return candidate;
  return "";
}

bool RoomToFetch(const std::string& dir, uint64_t total, std::string& why) {
  if (total > MostFetchedBytes) {
    why = "the files need " + Bytes(total) + ", more than the 1 GiB kob fetches for one game";
    return false;
  }
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) {
    why = std::string("the directory's free space is unknown: ") + strerror(errno);
    return false;
  }
  const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (free < total) {
    why = "the files need " + Bytes(total) + ", but only " + Bytes(free) + " are free here";
    return false;
  }
  return true;
}

bool FetchedFile::Create(const std::string& dir, uint64_t size, const std::string& sha1, std::string& why) {
  Drop();
  ResolvedFile at;
  const int error = ResolveFile(dir + "/FETCHED.WAD", at);
  if (error != 0) {
    why = dir + ": " + strerror(error);
    return false;
  }
  dir_ = std::move(at.dir);
  file_.Reset(openat(dir_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  // A file system without unnamed files: a name of its own, created here
  // and now, which nothing else can have opened.
  if (!file_.IsOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    temporary_ = ".kob-fetch-" + std::to_string(getpid()) + "-" + std::to_string(temporaries++);
    file_.Reset(openat(dir_.Get(), temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file_.IsOpen()) temporary_.clear();
  }
  if (!file_.IsOpen()) {
    why = dir + ": " + strerror(errno);
    dir_.Reset();
    return false;
  }
  size_ = size;
  sha1_ = sha1;
  written_ = 0;
  start_.clear();
  sum_ = Sha1Stream();
  return true;
}

bool FetchedFile::Add(const char* bytes, size_t length, std::string& why) {
  if (!file_.IsOpen()) {
    why = "no file to write";
    return false;
  }
  if (length > size_ - written_) {
    why = "the host sent more than the " + Bytes(size_) + " described";
    return false;
  }
  if (start_.size() < 4) {
    start_.append(bytes, std::min<size_t>(length, 4 - start_.size()));
    if (start_ != std::string("PWAD").substr(0, start_.size())) {
      why = "the host sent no PWAD";
      return false;
    }
  }
  if (!WriteAll(file_.Get(), std::string(bytes, length))) {
    why = strerror(errno);
    return false;
  }
  sum_.Add(bytes, length);
  written_ += length;
  return true;
}

bool FetchedFile::Keep(const std::string& described, std::string& name, std::string& why) {
  const bool whole = file_.IsOpen() && written_ == size_;
  if (!whole || start_ != "PWAD" || sum_.Hex() != sha1_) {
    why = !whole             ? "the host sent " + Bytes(written_) + " of " + Bytes(size_)
          : start_ != "PWAD" ? "the host sent no PWAD"
                             : "the host sent other bytes than the file described (its SHA-1 differs)";
    Drop();
    return false;
  }
  if (fsync(file_.Get()) != 0) {
    why = strerror(errno);
    Drop();
    return false;
  }
  // A name that came meanwhile is never replaced: the link fails, and the
  // next free name is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    name = FreeFetchedName(dir_.Get(), described);
    if (name.empty()) break;
    int linked;
    if (temporary_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
      linked = linkat(AT_FDCWD, self.c_str(), dir_.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, the descriptor itself (which needs a capability).
      if (linked != 0 && errno == ENOENT) linked = linkat(file_.Get(), "", dir_.Get(), name.c_str(), AT_EMPTY_PATH);
    } else {
      linked = linkat(dir_.Get(), temporary_.c_str(), dir_.Get(), name.c_str(), 0);
    }
    if (linked == 0) {
      Drop();  // the temporary name goes; the file stays under its own
      return true;
    }
    if (errno != EEXIST) {
      why = strerror(errno);
      Drop();
      return false;
    }
  }
  why = "no free name ending in .WAD for " + described;
  Drop();
  return false;
}

void FetchedFile::Drop() {
  if (!temporary_.empty() && dir_.IsOpen()) unlinkat(dir_.Get(), temporary_.c_str(), 0);
  temporary_.clear();
  file_.Reset();
  dir_.Reset();
}
