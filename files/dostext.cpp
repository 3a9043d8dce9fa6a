// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/dostext.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <random>
#include <vector>

bool ReadDosText(const char* name, std::string& text, size_t limit) {
  FILE* file = fopen(name, "rb");
  if (!file) return false;
  text.clear();
  size_t count = 0;
  auto next = [&] { return count++ < limit ? fgetc(file) : EOF; };
  int c;
  while ((c = next()) != EOF && c != 26) {
    // A run of CRs: each one is kept unless a LF follows it right away.
    while (c == '\r') {
      int after = next();
      if (after != '\n') text += '\r';
      c = after;
    }
    if (c == EOF || c == 26) break;
    text += static_cast<char>(c);
  }
  fclose(file);
  return true;
}

std::string ToDosText(const std::string& text) {
  std::string dos;
  dos.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos;
}

namespace {

bool WriteAll(int fd, const std::string& bytes, off_t offset = -1) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = offset < 0 ? write(fd, bytes.data() + done, bytes.size() - done)
                           : pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a chain of symbolic links finally names (it need not exist yet).
// False, with errno set, for a loop, an unreadable link, or a link that
// someone else may have planted: each link must belong to this user or to
// the owner of the file it leads to (of its directory, for a new file), so
// a stranger's link cannot make the save overwrite or create a file that
// is not theirs.
bool FinalTarget(const std::string& name, std::string& path) {
  path = name;
  std::vector<uid_t> linkOwners;
  for (int hops = 0;; ++hops) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || hops == 40 || static_cast<size_t>(n) >= target.size()) {
      errno = n < 0 ? errno : hops == 40 ? ELOOP : ENAMETOOLONG;
      return false;
    }
    linkOwners.push_back(link.st_uid);
    std::string next(target.data(), static_cast<size_t>(n));
    path = next[0] == '/' ? next : DirectoryOf(path) + next;
  }
  if (linkOwners.empty()) return true;
  struct stat target;
  const std::string dir = DirectoryOf(path);
  if (stat(path.c_str(), &target) != 0 && stat(dir.empty() ? "." : dir.c_str(), &target) != 0) return false;
  for (uid_t owner : linkOwners)
    if (owner != geteuid() && owner != target.st_uid) {
      errno = EPERM;
      return false;
    }
  return true;
}

// A new file beside `path` under a name nobody else has: created exclusively,
// so a name planted there (a file or a link) is never opened or followed.
int CreateTemporary(const std::string& path, std::string& temp) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned seed;
  try {
    seed = std::random_device()();
  } catch (const std::exception&) {
    seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  }
  std::minstd_rand random(seed);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + '.';
    for (int i = 0; i < 6; ++i) temp += letters[random() % 36];
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename of a file in the directory last across a crash.
void SyncDirectory(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Keeps the owner and group of the replaced file where the process may: root
// keeps both, an owner can keep a group it belongs to.
void KeepOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not ours to keep: the file is ours now, as a newly written one would be.
  }
}

int NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Overwrites the file from its start and cuts it to the new length. Only the
// bytes about to be overwritten are kept aside, so on a failure they go back
// and the file is cut to its old length again.
int RewriteInPlace(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat old;
  std::string kept(bytes.size(), '\0');
  ssize_t keptSize = fstat(fd, &old) == 0 ? pread(fd, kept.data(), kept.size(), 0) : -1;
  int error = 0;
  if (keptSize < 0) {
    error = errno;
  } else if (!WriteAll(fd, bytes, 0) || fsync(fd) != 0 ||
             ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    // Nothing was cut yet: the old bytes put back make the old file again.
    error = errno;
    kept.resize(static_cast<size_t>(keptSize));
    if (WriteAll(fd, kept, 0) && ftruncate(fd, old.st_size) == 0) fsync(fd);
  } else if (fsync(fd) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

bool WriteDosText(const char* name, const std::string& text) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, ToDosText(text));
  return close(fd) == 0 && ok;
}

int ReplaceDosText(const std::string& name, const std::string& text) {
  std::string path;
  if (!FinalTarget(name, path)) return errno;
  struct stat old;
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && !S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
  // A file the process could not write is not its to replace.
  if (exists && access(path.c_str(), W_OK) != 0) return errno;

  const std::string bytes = ToDosText(text);
  std::string temp;
  int fd = CreateTemporary(path, temp);
  if (fd < 0) {
    int error = errno;
    // A directory that takes no new file: a file that can be written still can.
    if (exists && (error == EACCES || error == EPERM)) return RewriteInPlace(path, bytes);
    return error;
  }
  if (exists) KeepOwner(fd, old);
  bool ok = fchmod(fd, exists ? old.st_mode & 07777 : NewFileMode()) == 0 && WriteAll(fd, bytes) &&
            fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    // A sticky directory keeps another user's file from being replaced.
    if (exists && (error == EACCES || error == EPERM)) return RewriteInPlace(path, bytes);
    return error;
  }
  SyncDirectory(DirectoryOf(path));
  return 0;
}

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return shown;
}
