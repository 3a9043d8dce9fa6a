// SPDX-License-Identifier: GPL-2.0-or-later
// DOS names looked up in any case among a directory's entries.
#include "files/dosname.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

std::string DosNameIn(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (const dirent* entry = readdir(d)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string DosName(const char* name) {
  const std::string found = DosNameIn(".", name);
  return found.empty() ? name : found;
}

bool IsDosFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
