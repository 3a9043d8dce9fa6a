// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/dosfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "conio/error.h"
#include "files/dosname.h"
#include "files/dostext.h"

namespace {

// Opens without blocking (a FIFO of that name would wait for a peer) and
// keeps the descriptor only when it is a regular file.
int OpenRegular(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  return fd;
}

}  // namespace

FILE* OpenDosFileForReading(const char* name) {
  int fd = OpenRegular(DosName(name), O_RDONLY);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

int OpenDosFileForWriting(const char* name) {
  const std::string path = DosName(name);
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  // Checked before the open, which would cut the file even for root.
  if (exists && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  if (exists && IsWriteProtected(path)) {
    errno = EACCES;
    return -1;
  }
  const int fd = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0 && errno == 0) errno = EINVAL;
  return fd;
}

LaunchFile::LaunchFile(const char* name) : name_(name), fd_(OpenDosFileForWriting(name)) {}

LaunchFile::~LaunchFile() {
  if (fd_ >= 0) close(fd_);
}

void LaunchFile::Write(const std::string& text) {
  const std::string dos = ToDosText(text);
  size_t done = 0;
  while (done < dos.size()) {
    ssize_t n = write(fd_, dos.data() + done, dos.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Failed(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Failed(errno);
}

void LaunchFile::Failed(int error) {
  if (fd_ >= 0) {
    // A file cut short is emptied. Should even that fail, the empty
    // KOBLAN.BAT below still keeps anything from running.
    if (ftruncate(fd_, 0) != 0) {
    }
    close(fd_);
    fd_ = -1;
  }
  EmptyBatchFile();
  const std::string message =
      "KOB Error: Couldn't write " + name_ + " file (" + strerror(error) + ")\n";
  Error(message.c_str());
}

bool EmptyBatchFile() {
  LaunchFile bat("KOBLAN.BAT");
  return bat.IsOpen();
}
