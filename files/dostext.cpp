#include "files/dostext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

bool ReadDosText(const char* name, std::string& text) {
  FILE* file = fopen(name, "rb");
  if (!file) return false;
  text.clear();
  int c;
  while ((c = fgetc(file)) != EOF && c != 26) {
    // A run of CRs: each one is kept unless a LF follows it right away.
    while (c == '\r') {
      int next = fgetc(file);
      if (next != '\n') text += '\r';
      c = next;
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

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteDosText(const char* name, const std::string& text) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, ToDosText(text));
  return close(fd) == 0 && ok;
}

bool ReplaceDosText(const char* name, const std::string& text) {
  // A write-protected file stays as it is, as it would if it were written in
  // place; a writable one keeps its permissions.
  struct stat old;
  bool exists = stat(name, &old) == 0;
  if (exists && (access(name, W_OK) != 0 || (old.st_mode & 0222) == 0)) return false;

  std::string temp = std::string(name) + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = (!exists || fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, ToDosText(text)) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), name) == 0) return true;
  unlink(temp.c_str());
  return false;
}
