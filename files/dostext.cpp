// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/dostext.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>
#include <vector>

#include "files/dosfile.h"
#include "files/handle.h"
#include "files/resolve.h"

bool ReadDosText(const char* name, std::string& text, size_t limit) {
  // Only a regular file is read, and opening never waits (a FIFO would).
  UniqueFd fd(OpenFileForReading(name));
  if (!fd.IsOpen()) return false;
  UniqueFile owned(fdopen(fd.Get(), "rb"));
  if (!owned) return false;
  fd.Release();
  FILE* file = owned.get();
  text.clear();
  errno = 0;  // so that a failed read without a reason shows as EIO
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
  // A read that failed part-way is no file read: what came before the
  // failure is not the whole file.
  if (ferror(file)) {
    if (errno == 0) errno = EIO;
    return false;
  }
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

bool WriteAll(int fd, const std::string& bytes, off_t offset) {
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

namespace {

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
// keeps both, an owner can keep a group it belongs to.
void KeepOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not ours to keep: the file is ours now, as a newly written one would be.
  }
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
  bool ok = (!exists || fchmod(fd.Get(), old.st_mode & 07777) == 0) && WriteAll(fd.Get(), bytes) &&
            fsync(fd.Get()) == 0;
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

namespace {

// The length of the valid UTF-8 sequence at text[at] and its code point; 0
// when the bytes there are no valid sequence (a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut
// short).
size_t Utf8Sequence(const std::string& text, size_t at, char32_t& code) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  size_t length;
  char32_t least;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, least = 0x80, code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, least = 0x800, code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, least = 0x10000, code = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

std::string Printable(const std::string& text) { return Printable(text, LocaleIsUtf8()); }

std::string Printable(const std::string& text, bool utf8) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 32 && c <= 126) {
      shown += static_cast<char>(c);
      ++at;
      continue;
    }
    char32_t code = 0;
    const size_t length = utf8 && c >= 0x80 ? Utf8Sequence(text, at, code) : 0;
    if (length == 0) {
      shown += '?';
      ++at;
    } else if (code <= 0x9F) {
      // A C1 control is valid UTF-8, and as much a command to a terminal as C0.
      shown += '?';
      at += length;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}
