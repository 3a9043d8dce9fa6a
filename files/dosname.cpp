// SPDX-License-Identifier: GPL-2.0-or-later
// DOS names and DOS paths looked up in any case among a directory's entries.
#include "files/dosname.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <sstream>
#include <vector>

// Matching works one directory at a time: DosNameIn finds a single entry, DosName asks it about
// the current directory, and FindDosFile calls it once per path component, each time inside the
// directory found so far. An empty string means no match, or a directory that cannot be opened.
// lstat lets a dangling symbolic link count as an entry, while IsDosFile follows links and refuses
// one.
std::string DosNameIn(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (const dirent* entry = readdir(d)) {
    // When several entries differ only in case and none is spelled exactly as asked, the first
    // that readdir delivers wins, in no sorted order.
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

bool IsDosShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  const size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base < 1 || base > 8 || (dot != std::string::npos && (extension < 1 || extension > 3))) return false;
  if (name[0] == '-') return false;  // an option, to a program
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    // Only the first dot is exempt: "A.B.C" passes the length test with base 1 and extension 3,
    // but its second dot is refused here.
    if (i != dot && !plain) return false;
  }
  return true;
}

bool IsDosFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindDosFile(const std::string& dosPath, std::string& why) {
  std::string rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (toupper(static_cast<unsigned char>(rest[0])) != 'C') {
      why = "is on drive " + rest.substr(0, 2) + "; only C:, the directory kob runs in, is there";
      return "";
    }
    rest.erase(0, 2);
  }
  // DOS starts at the root of C:, and ".." never leaves it.
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(rest);
  while (std::getline(in, part, '\\')) {
    std::istringstream sub(part);
    for (std::string piece; std::getline(sub, piece, '/');) {
      if (piece.empty() || piece == ".") continue;
      if (piece == "..") {
        // Resolved on the text before any lookup, so "NONE\..\A.WAD" becomes "A.WAD" even when
        // NONE does not exist.
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(piece);
    }
  }
  // Set ahead of the lookups so that every failing return below carries it; only success clears
  // it.
  why = "is not in this directory (drive C:)";
  if (parts.empty()) return "";
  // "./" before every name: no program takes the path for an option ("-x")
  // or a response file ("@x").
  std::string path = ".";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string found = DosNameIn(path, parts[i]);
    if (found.empty()) return "";
    path += "/" + found;
    struct stat st;
    if (i + 1 < parts.size() && !(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return "";
  }
  if (!IsDosFile(path)) return "";
  why.clear();
  return path;
}
