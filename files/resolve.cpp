// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/resolve.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace {

constexpr int MaxLinks = 40;  // as the kernel allows

// The names of a path; "" and "." add nothing.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

int OpenRoot(UniqueFd& dir) {
  dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return dir.IsOpen() ? 0 : errno;
}

// A link met on the way, waiting for what it leads to: that is the object
// found once the names of its target are used up, that is when the names
// still to resolve are down to `endsAt` again.
struct PendingLink {
  uid_t owner;
  size_t endsAt;
};

// Why a file with more than one name may not be written through its name in
// `dir`: 0 when the directory's owner, who alone may add names to it, owns
// the file too; else EPERM, or the errno of the fstat. A directory its group
// or anyone may write (a sticky one too) vouches for none of its names.
int LinkedFileError(int dir, const struct stat& st) {
  struct stat holder;
  if (fstat(dir, &holder) != 0) return errno;
  const bool ownerAlone = (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  return ownerAlone && holder.st_uid == st.st_uid ? 0 : EPERM;
}

}  // namespace

int ResolveFile(const std::string& path, ResolvedFile& file) {
  if (path.empty()) return ENOENT;
  UniqueFd dir(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) return errno;
  std::deque<std::string> rest = Components(path);
  if (rest.empty()) return EISDIR;
  std::vector<PendingLink> links;
  int hops = 0;

  // The links that lead to the object just found, whose owner is `owner`:
  // each must belong to this user or to that owner. Links nested in another
  // link's target end no later than it, so they stand above it.
  auto followable = [&](uid_t owner) {
    for (; !links.empty() && links.back().endsAt == rest.size(); links.pop_back())
      if (links.back().owner != geteuid() && links.back().owner != owner) return false;
    return true;
  };

  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    const bool last = rest.empty();
    // Opened without following it, so what fstat sees is what the name
    // holds now; the descriptor of a directory is the next step's.
    UniqueFd at(openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!at.IsOpen()) {
      const int error = errno;
      if (error != ENOENT || !last) return error;
      struct stat holder;
      if (fstat(dir.Get(), &holder) != 0) return errno;
      if (!followable(holder.st_uid)) return EPERM;
      file.dir = std::move(dir);
      file.name = name;
      file.exists = false;
      return 0;
    }
    struct stat st;
    if (fstat(at.Get(), &st) != 0) return errno;

    if (S_ISLNK(st.st_mode)) {
      if (++hops > MaxLinks) return ELOOP;
      std::vector<char> target(PATH_MAX + 1);
      // The link read is the one just looked at, through its descriptor.
      const ssize_t n = readlinkat(at.Get(), "", target.data(), target.size());
      if (n < 0) return errno;
      if (n == 0) return ENOENT;
      if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;
      const std::string to(target.data(), static_cast<size_t>(n));
      links.push_back({st.st_uid, rest.size()});
      if (to[0] == '/')
        if (int error = OpenRoot(dir)) return error;
      std::deque<std::string> parts = Components(to);
      if (parts.empty()) {
        // The link names a directory itself ("/", "."): what it leads to.
        if (last) return EISDIR;
        struct stat here;
        if (fstat(dir.Get(), &here) != 0) return errno;
        if (!followable(here.st_uid)) return EPERM;
      }
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }

    if (!followable(st.st_uid)) return EPERM;
    if (last) {
      file.dir = std::move(dir);
      file.name = name;
      file.exists = true;
      file.st = st;
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    dir = std::move(at);
  }
  return ENOENT;  // not reached: the last name returns above
}

int OpenFileForReading(const std::string& path) {
  ResolvedFile file;
  int error = ResolveFile(path, file);
  if (error == 0 && !file.exists) error = ENOENT;
  if (error == 0 && !S_ISREG(file.st.st_mode)) error = NotRegular(file.st);
  if (error != 0) {
    errno = error;
    return -1;
  }
  UniqueFd fd(openat(file.dir.Get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now;
  if (!fd.IsOpen() || fstat(fd.Get(), &now) != 0) return -1;
  if (!SameFile(now, file.st)) {
    errno = EAGAIN;
    return -1;
  }
  return fd.Release();
}

int OpenResolvedInPlace(const ResolvedFile& file, int access) {
  // Checked before the open, which would block on a FIFO.
  if (!S_ISREG(file.st.st_mode)) {
    errno = NotRegular(file.st);
    return -1;
  }
  if (HasNoWriteBit(file.st)) {
    errno = EACCES;
    return -1;
  }
  const int dir = file.dir.Get();
  const char* name = file.name.c_str();
  UniqueFd fd(openat(dir, name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat now;
  if (!fd.IsOpen() || fstat(fd.Get(), &now) != 0) return -1;
  if (!SameFile(now, file.st) || !S_ISREG(now.st_mode) || HasNoWriteBit(now)) {
    errno = EAGAIN;
    return -1;
  }
  // The names are counted on the descriptor and again on the name looked up
  // after it: a planted name taken away before the fstat leaves the file one
  // name, but then this name no longer holds it, or holds it again as a
  // second one.
  struct stat named;
  if (fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, now)) {
    errno = EAGAIN;
    return -1;
  }
  if (now.st_nlink > 1 || named.st_nlink > 1) {
    if (int error = LinkedFileError(dir, named)) {
      errno = error;
      return -1;
    }
  }
  return fd.Release();
}
