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
#include "files/handle.h"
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

LaunchFile::LaunchFile(const char* name) : name_(name), fd_(OpenDosFileForWriting(name)) {
  if (!fd_.IsOpen()) openError_ = errno;
}

void LaunchFile::Write(const std::string& text) {
  if (!WriteAll(fd_.Get(), ToDosText(text))) Failed(errno);
  if (!fd_.Close()) Failed(errno);
}

void LaunchFile::Failed(int error) {
  // A file cut short is emptied; one whose close failed is no longer open,
  // and is emptied by opening it again, which cuts it. Should even that fail,
  // the empty KOBLAN.BAT below still keeps anything from running.
  if (!fd_.IsOpen()) fd_.Reset(OpenDosFileForWriting(name_.c_str()));
  if (fd_.IsOpen() && ftruncate(fd_.Get(), 0) != 0) {
  }
  fd_.Reset();
  EmptyBatchFile();
  const std::string message =
      "KOB Error: Couldn't write " + name_ + " file (" + strerror(error) + ")\n";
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
