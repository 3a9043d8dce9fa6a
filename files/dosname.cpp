#include "files/dosname.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

std::string DosName(const char* name) {
  struct stat st;
  if (lstat(name, &st) == 0) return name;
  DIR* dir = opendir(".");
  if (!dir) return name;
  std::string found = name;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool IsDosFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWriteProtected(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
