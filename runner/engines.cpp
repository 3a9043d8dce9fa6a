// SPDX-License-Identifier: GPL-2.0-or-later
// The engines' table, the engines on PATH and the engines' own IWAD search.
#include "runner/engines.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/dosname.h"
#include "files/printable.h"
#include "runner/join_block.h"

namespace {

// Answers what each game needs to run natively: which engine programs, which IWAD names, and where
// both sit on this computer. The lookups by game, family or program read the one table below.
// FindEngine and FindIwad take a row's names to the file system, using places from a
// NativeEnvironment the caller passes in. FindIwad checks each candidate's first four bytes and
// leaves a note for each file it rejects. Nothing is cached, so each call looks at the disk again.
// The last slot of each IWAD list must stay null, because the loops that walk the names stop
// there.
const Engine Engines[] = {
    {"DOOM", {"chocolate-doom", "crispy-doom"}, {"DOOM.WAD", "DOOM1.WAD", nullptr}, "freedoom1.wad"},
    {"DOOM2", {"chocolate-doom", "crispy-doom"}, {"DOOM2.WAD", nullptr, nullptr}, "freedoom2.wad"},
    {"HERETIC", {"chocolate-heretic", "crispy-heretic"}, {"HERETIC.WAD", "HERETIC1.WAD", nullptr}, nullptr},
    {"HEXEN", {"chocolate-hexen", "crispy-hexen"}, {"HEXEN.WAD", nullptr, nullptr}, nullptr},
};

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empty parts are dropped, so "/a::/b" gives two directories. An empty PATH entry, which a shell
// reads as the current directory, is therefore not searched.
std::vector<std::string> Split(const std::string& list, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The places the engines look for an IWAD, in their order: directories,
// and (entries of DOOMWADPATH) files.
std::vector<std::string> IwadPlaces(const NativeEnvironment& env) {
  // FindIwad compares places with this exact "." to keep bare file names and to report "this
  // directory".
  std::vector<std::string> places = {"."};
  if (!env.doomWadDir.empty()) places.push_back(env.doomWadDir);
  for (const std::string& entry : Split(env.doomWadPath, ':')) places.push_back(entry);
  std::string dataHome = env.xdgDataHome;
  // With neither XDG_DATA_HOME nor HOME set, dataHome stays empty and the user's own data
  // directory is left out, rather than becoming a path under the root.
  if (dataHome.empty() && !env.home.empty()) dataHome = WithoutTrailingSlashes(env.home) + "/.local/share";
  if (!dataHome.empty()) places.push_back(WithoutTrailingSlashes(dataHome) + "/games/doom");
  const std::string dataDirs = env.xdgDataDirs.empty() ? "/usr/local/share:/usr/share" : env.xdgDataDirs;
  for (const std::string& dir : Split(dataDirs, ':')) {
    places.push_back(WithoutTrailingSlashes(dir) + "/doom");
    places.push_back(WithoutTrailingSlashes(dir) + "/games/doom");
  }
  return places;
}

// A file directly under the root keeps "/" as its directory: "/DOOM.WAD" gives "/", where a plain
// cut at the slash would give "".
std::string Dirname(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// and the caller must not free it.
const Engine* EngineOf(const std::string& game) {
  for (const Engine& engine : Engines)
    if (game == engine.game) return &engine;
  return nullptr;
}

const char* EnginePackage(RunOptions::Engine family) {
  return family == RunOptions::Crispy ? "crispy-doom" : "chocolate-doom";
}

// The size test keeps the root: "/" stays "/", while "/srv//" becomes "/srv".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Works on the text alone: ".." and symbolic links stay as they are, and the file need not exist.
// In /games, "././DOOM.WAD" becomes "/games/DOOM.WAD".
std::string FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  // Even without a readable current directory the result begins with "./", so a name such as "-x"
  // cannot be taken for an option.
  if (!cwd) return "./" + path;
  std::string full = cwd;
  free(cwd);
  std::string rest = path;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  if (rest.empty() || rest == ".") return full;
  return (full == "/" ? "" : full) + "/" + rest;
}

bool HasIwadMagic(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then checked
  // on the open descriptor, so the check and the read concern the same file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  char magic[4];
  size_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A read may return fewer bytes than asked for, so it repeats until four have come. End of
    // file or an error leaves got short, and the answer is then false.
    while (got < sizeof magic) {
      const ssize_t n = read(fd, magic + got, sizeof magic - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return got == sizeof magic && memcmp(magic, "IWAD", sizeof magic) == 0;
}

std::string NoIwadNote(const std::string& path) {
  return Printable(FullPath(path)) + " is no IWAD (it does not begin with \"IWAD\"): skipped";
}

std::string Basename(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IwadNames(const Engine& engine) {
  std::string names;
  for (const char* const* name = engine.iwads; *name; ++name)
    names += (names.empty() ? "" : " or ") + std::string(*name);
  return names;
}

std::string IwadSources(const Engine& engine) {
  // The table's first IWAD is the full game's, a second one the shareware's.
  std::vector<std::string> sources = {std::string("your own copy of the game (") + engine.iwads[0] + ")",
                                      "Debian's game-data-packager, which packages the commercial IWADs"};
  if (engine.iwads[1]) sources.push_back(std::string("the shareware ") + engine.iwads[1]);
  if (engine.freedoom) sources.push_back("Freedoom for kob --native (Debian package freedoom)");
  std::string line = GameTitle(engine.game) + "'s data comes from ";
  // With four sources, as for DOOM, the separators are ", from ", ", from " and ", or from "; with
  // two, as for HEXEN, the only one is " or from ".
  for (size_t i = 0; i < sources.size(); ++i)
    line += (i == 0                    ? ""
             : i + 1 == sources.size() ? (sources.size() > 2 ? ", or from " : " or from ")
                                       : ", from ") +
            sources[i];
  return line + ".";
}

// DOOM and DOOM2 share the same pair of programs, so the first row that matches is enough. A name
// not in the table comes back unchanged.
std::string OtherFamilyProgram(const std::string& program) {
  for (const Engine& engine : Engines)
    for (int family = 0; family < 2; ++family)
      if (program == engine.programs[family]) return engine.programs[1 - family];
  return program;
}

IwadFound FindIwad(const Engine& engine, const NativeEnvironment& env, std::vector<std::string>& notes) {
  auto isIwad = [&notes](const std::string& path) {
    if (HasIwadMagic(path)) return true;
    notes.push_back(NoIwadNote(path));
    return false;
  };
  for (const std::string& place : IwadPlaces(env)) {
    if (place != "." && IsDosFile(place)) {
      // A file in DOOMWADPATH counts when its name is one of the game's.
      for (const char* const* name = engine.iwads; *name; ++name) {
        if (!Same(Basename(place), *name)) continue;
        if (isIwad(place)) return {FullPath(place), Printable(FullPath(Dirname(place)))};
        // The names in a row differ, so once one has matched and the file proved no IWAD, no other
        // can match.
        break;
      }
      continue;
    }
    if (!IsDirectory(place)) continue;
    for (const char* const* name = engine.iwads; *name; ++name) {
      const std::string entry = DosNameIn(place, *name);
      if (entry.empty()) continue;
      // In the current directory the path stays a bare name, which FullPath later puts behind the
      // working directory.
      const std::string path = place == "." ? entry : place + "/" + entry;
      // The order matters: isIwad writes a note when it fails, so it runs only on what IsDosFile
      // accepts. A bad DOOM.WAD beside a good DOOM1.WAD gives one note, and DOOM1.WAD is returned.
      if (!IsDosFile(path) || !isIwad(path)) continue;
      return {FullPath(path), place == "." ? "this directory" : Printable(FullPath(place))};
    }
  }
  return {};
}

NativeEnvironment ProcessEnvironment() {
  // getenv gives null for an unset variable, from which a std::string must not be built. Unset and
  // empty both become "".
  auto get = [](const char* name) {
    const char* value = getenv(name);
    return std::string(value ? value : "");
  };
  NativeEnvironment env;
  env.path = get("PATH");
  env.home = get("HOME");
  env.doomWadDir = get("DOOMWADDIR");
  env.doomWadPath = get("DOOMWADPATH");
  env.xdgDataHome = get("XDG_DATA_HOME");
  env.xdgDataDirs = get("XDG_DATA_DIRS");
  return env;
}

std::vector<std::string> GameIwads(const std::string& game) {
  std::vector<std::string> iwads;
  for (const Engine& engine : Engines)
    if (game == engine.game)
      for (const char* iwad : engine.iwads)
        if (iwad) iwads.push_back(iwad);
  return iwads;
}

std::string FindEngine(const std::string& program, const NativeEnvironment& environment) {
  std::vector<std::string> dirs = Split(environment.path, ':');
  // Added last, so a program on PATH wins over one of the same name here.
  if (!environment.gamesDir.empty()) dirs.push_back(environment.gamesDir);
  for (const std::string& dir : dirs) {
    const std::string candidate = dir + "/" + program;
    if (IsDosFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}
