// SPDX-License-Identifier: GPL-2.0-or-later
// Opening, reading and writing the files kob touches, by their DOS names and as DOS text.
#include "files/dosfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "conio/error.h"
#include "files/dosname.h"
#include "files/dostext.h"
#include "files/handle.h"
#include "files/printable.h"
#include "files/resolve.h"

namespace {

// Opens the resolved file for writing and cuts it to length 0, or creates
// it. Only what OpenResolvedInPlace lets through is cut, and only after it
// was opened and looked at: a write-protected file, a file swapped in
// between or one linked in by someone else is left as it was.
int OpenResolvedForWriting(const ResolvedFile& file) {
  if (!file.exists) {
    // Created exclusively: a name that appeared meanwhile is not followed.
    return openat(file.dir.Get(), file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  UniqueFd fd(OpenResolvedInPlace(file, O_WRONLY));
  if (!fd.IsOpen() || ftruncate(fd.Get(), 0) != 0) return -1;
  return fd.Release();
}

// A new file in the directory under a name nobody else has: created
// exclusively, so a name planted there (a file or a link) is never opened or
// followed. The kernel applies the umask to `mode`.
int CreateTemporary(int dir, const std::string& name, mode_t mode, std::string& temp) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned seed;
  try {
    seed = std::random_device()();
  } catch (const std::exception&) {
    seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  }
  std::minstd_rand random(seed);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = name + '.';
    for (int i = 0; i < 6; ++i) temp += letters[random() % 36];
    int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename of a file in the directory last across a crash. The
// resolved descriptor only names the directory; one that can be synced is
// opened through it.
void SyncDirectory(int dir) {
  UniqueFd fd(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) fsync(fd.Get());
}

// Keeps the owner and group of the replaced file where the process may: root
// keeps both, an owner can keep a group it belongs to. Whether they were
// kept; where not, the file is ours now, as a newly written one would be.
bool KeepOwner(int fd, const struct stat& old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// Overwrites the file from its start and cuts it to the new length, when
// OpenResolvedInPlace lets it be written (a file linked in by someone else is
// not). Only the bytes about to be overwritten are kept aside, so on a
// failure they go back and the file is cut to its old length again.
int RewriteInPlace(const ResolvedFile& file, const std::string& bytes) {
  UniqueFd fd(OpenResolvedInPlace(file, O_RDWR));
  if (!fd.IsOpen()) return errno;
  struct stat old;
  if (fstat(fd.Get(), &old) != 0) return errno;
  std::string kept(bytes.size(), '\0');
  ssize_t keptSize = pread(fd.Get(), kept.data(), kept.size(), 0);
  int error = 0;
  if (keptSize < 0) {
    error = errno;
  } else if (!WriteAll(fd.Get(), bytes, 0) || fsync(fd.Get()) != 0 ||
             ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0) {
    // Nothing was cut yet: the old bytes put back make the old file again.
    error = errno;
    kept.resize(static_cast<size_t>(keptSize));
    if (WriteAll(fd.Get(), kept, 0) && ftruncate(fd.Get(), old.st_size) == 0) fsync(fd.Get());
  } else if (fsync(fd.Get()) != 0) {
    error = errno;
  }
  if (!fd.Close() && error == 0) error = errno;
  return error;
}

}  // namespace

FILE* OpenDosFileForReading(const char* name) {
  UniqueFd fd(OpenFileForReading(DosName(name)));
  if (!fd.IsOpen()) return nullptr;
  FILE* file = fdopen(fd.Get(), "rb");
  if (file) fd.Release();
  return file;
}

int OpenDosFileForWriting(const char* name) {
  const std::string path = DosName(name);
  // A name created by someone else between the look and the exclusive
  // create is looked at once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ResolvedFile file;
    if (int error = ResolveFile(path, file)) {
      errno = error;
      return -1;
    }
    const int fd = OpenResolvedForWriting(file);
    if (fd >= 0 || errno != EEXIST || file.exists) return fd;
  }
  return -1;
}

bool ReadDosText(const char* name, std::string& text, size_t limit) {
  // Only a regular file is read, and opening never waits (a FIFO would).
  UniqueFd fd(OpenFileForReading(name));
  if (!fd.IsOpen()) return false;
  // Up to the end of the file or the limit, or to the piece that holds a
  // Ctrl-Z: nothing after it is text.
  std::string bytes;
  char piece[4096];
  while (bytes.size() < limit) {
    const ssize_t n = read(fd.Get(), piece, std::min(sizeof piece, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    // A read that fails part-way is no file read: what came before the
    // failure is not the whole file.
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(piece, static_cast<size_t>(n));
    if (memchr(piece, DosEndOfFile, static_cast<size_t>(n))) break;
  }
  text = FromDosText(bytes);
  return true;
}

bool WriteDosText(const char* name, const std::string& text) {
  UniqueFd fd(OpenDosFileForWriting(name));
  if (!fd.IsOpen()) return false;
  bool ok = WriteAll(fd.Get(), ToDosText(text));
  int error = errno;
  if (!fd.Close() && ok) {
    ok = false;
    error = errno;
  }
  errno = error;
  return ok;
}

int ReplaceDosText(const std::string& name, const std::string& text) {
  ResolvedFile file;
  if (int error = ResolveFile(name, file)) return error;
  const int dir = file.dir.Get();
  const bool exists = file.exists;
  const struct stat& old = file.st;
  if (exists && !S_ISREG(old.st_mode)) return NotRegular(old);
  if (exists && HasNoWriteBit(old)) return WriteProtectedFile;
  // A file the process could not write is not its to replace.
  if (exists && faccessat(dir, file.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;

  const std::string bytes = ToDosText(text);
  std::string temp;
  // A new file gets the mode the umask leaves of 0666; a replaced one keeps
  // its own, set below (until then the temporary is the owner's only).
  UniqueFd fd(CreateTemporary(dir, file.name, exists ? 0600 : 0666, temp));
  if (!fd.IsOpen()) {
    int error = errno;
    // A directory that takes no new file: a file that can be written still can.
    if (exists && (error == EACCES || error == EPERM)) return RewriteInPlace(file, bytes);
    return error;
  }
  if (exists) KeepOwner(fd.Get(), old);
  bool ok =
      (!exists || fchmod(fd.Get(), old.st_mode & 07777) == 0) && WriteAll(fd.Get(), bytes) && fsync(fd.Get()) == 0;
  int error = ok ? 0 : errno;
  if (!fd.Close() && error == 0) error = errno;
  if (error == 0 && renameat(dir, temp.c_str(), dir, file.name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlinkat(dir, temp.c_str(), 0);
    // A sticky directory keeps another user's file from being replaced.
    if (exists && (error == EACCES || error == EPERM)) return RewriteInPlace(file, bytes);
    return error;
  }
  SyncDirectory(dir);
  return 0;
}

LaunchFile::LaunchFile(const char* name) : name_(name), fd_(OpenDosFileForWriting(name)) {
  if (!fd_.IsOpen()) openError_ = errno;
}

void LaunchFile::Write(const std::string& text) {
  if (!WriteAll(fd_.Get(), ToDosText(text))) Failed(errno);
  if (!fd_.Close()) Failed(errno);
}

void LaunchFile::Failed(int error) {
  // A file cut short is emptied where it is open; one whose close failed is
  // no longer open, and opening it again cuts it (as it does one that could
  // not be cut). Should even that fail, the empty KOBLAN.BAT below still
  // keeps anything from running.
  if (!fd_.IsOpen() || ftruncate(fd_.Get(), 0) != 0) fd_.Reset(OpenDosFileForWriting(name_.c_str()));
  fd_.Reset();
  EmptyBatchFile();
  const std::string message = "KOB Error: Couldn't write " + name_ + " file (" + strerror(error) + ")\n";
  Error(message.c_str());
}

bool EmptyBatchFile(int& error) {
  LaunchFile bat("KOBLAN.BAT");
  error = bat.OpenError();
  return bat.IsOpen();
}

bool EmptyBatchFile() {
  int error;
  return EmptyBatchFile(error);
}

std::string WithReason(const char* message, const char* file, int error) {
  std::string text = message;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text + " (" + Printable(DosName(file)) + ": " + strerror(error) + ")\n";
}
