// SPDX-License-Identifier: GPL-2.0-or-later
// The runners' inputs: kob's own options, the engine's command line and the
// DOSBox configuration, for any command line, any WAD words and computer
// address of KOB.LST, and any directory name.
//
// Input: two bytes of flags, then the WAD words of KOB.LST (one -file line),
// three NUL bytes, kob's arguments (after "kob", one NUL between two), three
// NUL bytes, the address of the first picked computer of a TCP/IP game,
// three NUL bytes, and the directory that DOSBox mounts as C:.
//   byte 0: connection (% 6: none, alone, serial, modem, IPX, TCP/IP), then
//           game (/ 6 % 5: DOOM, DOOM2, HERETIC, HEXEN, none), then COM port
//           (/ 30 % 5)
//   byte 1: modem mode (% 4), players (/ 4 % 4 + 1), the first picked
//           computer is this one (/ 16 % 2), the WAD files exist (/ 32 % 2),
//           where the game's IWAD is (/ 64: nowhere, the directory,
//           DOOMWADDIR, XDG_DATA_HOME's games/doom)
//
// What must hold:
// - kob's own options: no argument that begins with "--" reaches the game;
//   the game's arguments are argv's in their order; an accepted peer is a
//   host name that does not begin with '-' or an IPv6 address, ports are
//   1 to 65535 or unset, an option that needs a runner has one, a --join=NAME
//   is a host name; a refusal is one line of printable ASCII;
// - the engine's command line: every word of a -file line (KOB.LST's, or
//   one typed after kob, whole as typed) reaches the engine as "./" and a regular file
//   inside the directory; no argument comes from a KOB.LST word otherwise,
//   but the host address of a TCP/IP game, which is a host name; the IWAD is
//   a full path;
// - the DOSBox configuration: exactly the lines of its form for the
//   connection, whatever the peer and the directory; the mount path is "."
//   or one quoted word without control bytes, every '%' doubled.
#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "files/listfile.h"
#include "fuzz_support.h"
#include "launch/launch.h"
#include "launch/writer.h"
#include "runner/dosbox.h"
#include "runner/native.h"
#include "net/peer.h"

namespace {

std::vector<std::string> SplitOn(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsDriverWord(const std::string& word) {
  for (const char* driver : {"-COM1", "-COM2", "-COM3", "-COM4", "-answer", "-dial", "-nodes"})
    if (Same(word, driver)) return true;
  return false;
}

bool IsNumber(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

bool IsIPv6(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

bool IsPrintableLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 32 || c >= 127) return false;
  return true;
}

// The file a word of a -file line may name, made in the directory, so that
// the engine's command line has files to name: the DOS path with C: and
// every "." left out, upper-case or as it is. Words that climb with ".."
// or hold NUL are left alone.
void MakeFileFor(const std::string& word, bool upper) {
  std::string rest = word;
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  std::filesystem::path path;
  for (std::string part : SplitOn(rest, "\\")) {
    for (std::string piece : SplitOn(part, "/")) {
      if (piece.empty() || piece == ".") continue;
      if (piece == ".." || piece.find('\0') != std::string::npos || piece.size() > 200) return;
      if (upper)
        for (char& c : piece) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      path /= piece;
    }
  }
  if (path.empty()) return;
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  if (ignored) return;
  // One word's file can stand where another's directory would: that one
  // is not made.
  if (!std::filesystem::exists(path, ignored)) std::ofstream(path, std::ios::binary) << "PWAD";
}

void CheckOwnOptions(const std::vector<std::string>& args, const OwnOptions& own, const std::vector<char*>& gameArgs) {
  fuzz::Check(!gameArgs.empty() && std::string(gameArgs[0]) == "kob", "the game's argv[0] is kob's");
  size_t next = 1;  // the game's arguments are argv's, in order
  for (size_t i = 1; i < gameArgs.size(); ++i) {
    const std::string arg = gameArgs[i];
    fuzz::Check(arg.rfind("--", 0) != 0, "an own option reaches the game", fuzz::Escaped(arg));
    while (next < args.size() && args[next] != arg) ++next;
    fuzz::Check(next < args.size(), "a game argument that is not kob's", fuzz::Escaped(arg));
    ++next;
  }
  if (own.action == OwnOptions::Bad) {
    fuzz::Check(!own.error.empty() && IsPrintableLine(own.error), "a refusal is one printable line",
                fuzz::Escaped(own.error));
    const std::string text = BadOptionText(own);
    fuzz::Check(text == "kob: " + own.error + "\nTry 'kob --help' for more information.\n",
                "the refusal and the pointer to --help", fuzz::Escaped(text));
    return;
  }
  const RunOptions& run = own.run;
  if (!run.peerHost.empty())
    fuzz::Check(IsHostName(run.peerHost) || IsIPv6(run.peerHost), "a peer that is no host",
                fuzz::Escaped(run.peerHost));
  fuzz::Check(run.peerPort >= 0 && run.peerPort <= 65535 && run.port >= 0 && run.port <= 65535, "a port out of range");
  fuzz::Check(run.peerHost.empty() || run.runner != RunOptions::NoRunner, "--peer without a runner");
  fuzz::Check(run.port == 0 || run.runner != RunOptions::NoRunner, "--port without a runner");
  fuzz::Check(!run.engineChosen || run.runner == RunOptions::Native, "--engine without --native");
  fuzz::Check(!run.join || run.runner != RunOptions::NoRunner, "--join without a runner");
  fuzz::Check(!run.join || run.peerHost.empty(), "--join with --peer");
  fuzz::Check(run.joinName.empty() || (run.join && IsHostName(run.joinName)), "a --join=NAME that is no host name",
              fuzz::Escaped(run.joinName));
}

void CheckNativeCommand(const LaunchRecord& launch, const RunOptions& options, const std::vector<std::string>& lstWords,
                        const std::vector<std::string>& typedWords) {
  NativeEnvironment env;
  env.path = "";
  env.gamesDir = "";
  env.home = "home";
  env.doomWadDir = "iwads";
  env.xdgDataDirs = "share";
  env.freedoomDir = "freedoom";
  const NativeCommand command = BuildNativeCommand(launch, options, env);
  const std::string params = fuzz::Escaped(ParameterText(ParameterLines(launch)));
  if (!command.error.empty()) {
    fuzz::Check(command.argv.empty(), "a command with an error");
    fuzz::Check(command.status == 1 || command.status == 2, "the status of an error");
    return;
  }
  const std::vector<std::string>& argv = command.argv;
  fuzz::Check(argv.size() >= 3 && argv[1] == "-iwad" && argv[2] == command.iwad && !command.iwad.empty() &&
                  command.iwad[0] == '/',
              "the IWAD goes first, as a full path", params);

  // Where the -file group stands and how many words it holds, as the
  // engine's parameter lines give them.
  size_t before = 0, files = 0;
  bool seenFile = false;
  for (const ParameterLine& line : ParameterLines(launch, false)) {
    std::vector<std::string> words;
    for (const std::string& word : line.words)
      if (!word.empty()) words.push_back(word);
    if (words.empty() || IsDriverWord(words[0])) continue;
    if (Same(words[0], "-file")) {
      seenFile = true;
      files += words.size() - 1;
    } else if (!seenFile) {
      before += words.size();
    }
  }
  const size_t group = 3 + before;
  if (files > 0) {
    fuzz::Check(argv.size() > group + files && argv[group] == "-file", "one -file before the WAD files", params);
    const std::string inside = fuzz::WorkDir() + "/";
    for (size_t i = group + 1; i <= group + files; ++i) {
      const std::string& file = argv[i];
      fuzz::Check(file.rfind("./", 0) == 0, "a WAD file the engine could take for an option", fuzz::Escaped(file));
      fuzz::Check(file.find("/../") == std::string::npos, "a WAD file path that climbs", fuzz::Escaped(file));
      std::error_code failed;
      const std::string real = std::filesystem::canonical(file, failed).string();
      fuzz::Check(!failed && real.rfind(inside, 0) == 0, "a WAD file outside the directory", fuzz::Escaped(file));
      struct stat st;
      fuzz::Check(stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode), "a WAD file that is none", fuzz::Escaped(file));
    }
  }

  // Every other argument: the engine's own words, numbers, the typed
  // arguments, and the peer to join. A word of KOB.LST is none of these
  // unless it is also typed or one of them.
  const std::set<std::string> typed(typedWords.begin(), typedWords.end());
  std::set<std::string> known = typed;
  for (const char* word : {"-warp", "-skill", "-privateserver", "-nodes", "-port", "-connect", "-file", "-autojoin"})
    known.insert(word);
  for (size_t i = 3; i < argv.size(); ++i) {
    if (files > 0 && i >= group && i <= group + files) continue;
    const std::string& arg = argv[i];
    // The peer kob gives the engine; a -connect and its value that the user
    // typed after kob are the user's own, handed on as they are.
    const bool typedConnect = typed.count("-connect") && typed.count(arg);
    if (i > 0 && argv[i - 1] == "-connect" && !typedConnect) {
      const std::string host = arg.substr(0, arg.rfind(':') == std::string::npos ? arg.size() : arg.rfind(':'));
      fuzz::Check(IsHostName(host), "the engine joins what is no host name", fuzz::Escaped(arg));
      fuzz::Check(host == command.peer, "the engine joins another host than the one told", fuzz::Escaped(arg));
      continue;
    }
    if (known.count(arg) || IsNumber(arg)) continue;
    bool fromList = false;
    for (const std::string& word : lstWords) fromList = fromList || word == arg;
    fuzz::Check(!fromList, "a KOB.LST word reaches the engine as more than a file name", fuzz::Escaped(arg));
    fuzz::Fail("an argument of the engine from nowhere", fuzz::Escaped(arg) + "\n  parameters " + params);
  }
}

void CheckDosBoxConfig(const LaunchRecord& launch, const RunOptions& options, const std::string& directory) {
  const std::string config = DosBoxConfig(launch, options, directory);
  for (unsigned char c : config)
    fuzz::Check(c == '\n' || (c >= 32 && c != 127), "a control byte in KOBBOX.CONF", fuzz::Escaped(config));
  fuzz::Check(!config.empty() && config.back() == '\n', "KOBBOX.CONF ends with a line end");
  const std::vector<std::string> lines = SplitOn(config.substr(0, config.size() - 1), "\n");

  // The form: the comment, the link's section, the autoexec.
  std::vector<std::string> form = {"#", "#"};
  const bool joining = !options.peerHost.empty();
  const bool ipx = launch.connection == LaunchRecord::IPX, serial = launch.connection == LaunchRecord::Serial;
  if (ipx) form.insert(form.end(), {"", "[ipx]", "ipx=true"});
  if (serial) form.insert(form.end(), {"", "[serial]", "serial"});
  form.insert(form.end(), {"", "[autoexec]", "mount -u c >nul", "mount c ", "c:"});
  if (ipx) form.push_back(joining ? "ipxnet connect " : "ipxnet startserver ");
  form.insert(form.end(), {"call KOBLAN.BAT", "exit"});
  fuzz::Check(lines.size() == form.size(), "KOBBOX.CONF has lines of its own", fuzz::Escaped(config));
  for (size_t i = 0; i < form.size(); ++i) {
    const std::string& line = lines[i];
    const std::string& start = form[i];
    const bool exact = start != "#" && start != "serial" && start != "mount c " && start.rfind("ipxnet", 0) != 0;
    fuzz::Check(exact ? line == start : line.rfind(start, 0) == 0, "a line of KOBBOX.CONF out of its form",
                fuzz::Escaped(line));
    const std::vector<std::string> words = SplitWords(line);
    if (start == "serial") fuzz::Check(words.size() == (joining ? 3u : 2u), "the serial line", fuzz::Escaped(line));
    if (start.rfind("ipxnet", 0) == 0)
      fuzz::Check(words.size() == (joining ? 4u : 3u), "the ipxnet line", fuzz::Escaped(line));
    if (start == "mount c ") {
      const std::string path = line.substr(start.size());
      fuzz::Check(path == DosBoxMountPath(directory), "the mount path");
      if (path == ".") continue;
      fuzz::Check(path.size() >= 2 && path.front() == '"' && path.back() == '"' && path.find('"', 1) == path.size() - 1,
                  "the mount path is one quoted word", fuzz::Escaped(path));
      std::string unescaped;
      for (size_t k = 1; k + 1 < path.size(); ++k) {
        if (path[k] == '%') {
          fuzz::Check(k + 2 < path.size() && path[k + 1] == '%', "a lone % in the mount path", fuzz::Escaped(path));
          ++k;
        }
        unescaped += path[k];
      }
      fuzz::Check(unescaped == directory, "the mount path names the directory", fuzz::Escaped(path));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("runners");
  fuzz::ClearWorkDir();
  if (size < 2) return 0;
  const uint8_t flags0 = data[0], flags1 = data[1];
  std::vector<std::string> sections =
      SplitOn(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), std::string(3, '\0'));
  sections.resize(4);
  std::string wadLine = sections[0];
  // A launch refuses a KOB.LST word with a control byte; the line holds
  // the words and blanks only.
  for (char& c : wadLine)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';

  std::vector<std::string> args = {"kob"};
  if (!sections[1].empty())
    for (const std::string& arg : SplitOn(sections[1], std::string(1, '\0'))) args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  std::vector<char*> gameArgs;
  const OwnOptions own = ParseOwnOptions(static_cast<int>(argv.size()), argv.data(), gameArgs);
  CheckOwnOptions(args, own, gameArgs);
  if (own.action == OwnOptions::Bad) return 0;

  static const char* const Games[] = {"DOOM", "DOOM2", "HERETIC", "HEXEN", ""};
  LaunchRecord launch;
  launch.connection = static_cast<LaunchRecord::Connection>(flags0 % 6);
  launch.game = Games[flags0 / 6 % 5];
  launch.com = flags0 / 30 % 5;
  launch.modem = static_cast<LaunchRecord::ModemMode>(flags1 % 4);
  launch.players = flags1 / 4 % 4 + 1;
  // The panel's choices, the WAD list's -file line, then kob's arguments.
  launch.map = 1;
  launch.skill = 3;
  launch.wadList = !wadLine.empty();
  launch.wads = SplitWords(wadLine);
  for (size_t i = 1; i < gameArgs.size(); ++i) launch.arguments.emplace_back(gameArgs[i]);
  if (launch.connection == LaunchRecord::TCP)
    launch.hosts = {{0, sections[2], flags1 / 16 % 2 == 1, "alpha"}, {1, "192.0.2.11", flags1 / 16 % 2 == 0, "beta"}};

  // The files the words may name, the IWAD where the flags put it, and
  // Freedoom's.
  const std::vector<std::string> lstWords = SplitWords(wadLine);
  std::vector<std::string> typedWords;
  for (size_t i = 1; i < gameArgs.size(); ++i) typedWords.emplace_back(gameArgs[i]);
  std::filesystem::create_directories("freedoom");
  fuzz::Put("freedoom/freedoom1.wad", "IWAD");
  fuzz::Put("freedoom/freedoom2.wad", "IWAD");
  static const char* const IwadDirs[] = {nullptr, ".", "iwads", "home/.local/share/games/doom"};
  if (const char* dir = IwadDirs[flags1 / 64]; dir && !launch.game.empty()) {
    std::filesystem::create_directories(dir);
    fuzz::Put((std::string(dir) + "/" + launch.game + ".WAD").c_str(), "IWAD");
  }
  if (flags1 / 32 % 2) {
    for (const std::string& word : lstWords) MakeFileFor(word, word.size() % 2);
    for (const std::string& word : typedWords) MakeFileFor(word, false);
  }

  CheckNativeCommand(launch, own.run, lstWords, typedWords);
  CheckDosBoxConfig(launch, own.run, sections[3]);
  return 0;
}
