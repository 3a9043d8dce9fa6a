// SPDX-License-Identifier: GPL-2.0-or-later
// The comparison of the host's game with the joiner's, and what it takes.
#include "runner/take_game.h"

#include <strings.h>

#include "files/printable.h"
#include "runner/engines.h"
#include "runner/join_block.h"
#include "runner/connection.h"

namespace {

using Family = GameDescription::Family;

// Two-way choice: an engine other than Crispy counts as Chocolate. TakeEngine makes the same
// choice in the other direction.
Family FamilyOf(RunOptions::Engine engine) {
  return engine == RunOptions::Crispy ? GameDescription::Crispy : GameDescription::Chocolate;
}

// The comma depends on the text so far, not on the position, so an empty list gives "" and empty
// leading parts add no comma.
std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The episode is named for DOOM and HERETIC alone. For other games a differing episode number
// therefore makes no difference in the line: episode 2, map 7 of another game is just "map 7".
std::string MapText(const std::string& game, int episode, int map) {
  const bool episodes = game == "DOOM" || game == "HERETIC";
  return (episodes ? "episode " + std::to_string(episode) + " " : "") + "map " + std::to_string(map);
}

// altDeathmatch is tested first, so a launch with both flags set reads "deathmatch 2.0".
std::string RulesText(bool deathmatch, bool altDeathmatch) {
  return altDeathmatch ? "deathmatch 2.0" : deathmatch ? "deathmatch" : "cooperative";
}

// An unset value gets words of its own ("no turbo"), so unset against set compares as a
// difference, and unset is not confused with 0.
std::string NumberText(const char* name, const std::optional<int>& value) {
  return value ? std::string(name) + " " + std::to_string(*value) : std::string("no ") + name;
}

// Used for both sides' lists. Each name goes through Printable before joining, as the host's names
// come from another computer.
std::string WadsText(const std::vector<std::string>& names) {
  if (names.empty()) return "no WAD files";
  std::vector<std::string> shown;
  for (const std::string& name : names) shown.push_back(Printable(name));
  return (names.size() == 1 ? "the WAD file " : "the WAD files ") + Join(shown);
}

// Compares the whole word in any case: "-FILE" matches, "-files" does not.
bool IsFileOption(const std::string& word) { return strcasecmp(word.c_str(), "-file") == 0; }

// The arguments without their -file and its words: the WAD files are the host's.
std::vector<std::string> WithoutFileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  bool inFile = false;
  for (const std::string& argument : arguments) {
    // Each word with a leading '-' decides anew whether a -file run is on, before the word itself
    // is kept or dropped, so -file goes with its words: "-nosound -file A.WAD B.WAD -extratic"
    // leaves "-nosound -extratic".
    if (!argument.empty() && argument[0] == '-') inFile = IsFileOption(argument);
    if (!inFile) kept.push_back(argument);
  }
  return kept;
}

// One choice the joiner made otherwise: the host's and the joiner's words.
struct Difference {
  std::string host, own;
};

// Works through one comparison. The steps read the joiner's choices from own_, which stays
// unchanged, and write the host's into taking_, so a comparison is not disturbed by what an
// earlier step took. It keeps references to the caller's objects and must not outlive them.
class Taker {
 public:
  Taker(const GameDescription& host, const std::string& label, const LaunchRecord& own, const RunOptions& options,
        const JoinerFacts& facts)
      : host_(host), label_(label), own_(own), facts_(facts) {
    // Starting from the joiner's own launch and options means that whatever no step sets stays the
    // joiner's.
    taking_.launch = own;
    taking_.options = options;
  }

  // Once the runners match, a refusal ends only the step that found it; the later steps still run,
  // so the player sees the reasons together. With refusals the launch may be half changed and is
  // not one to start.
  Taking Take() {
    // The later checks depend on the runner (connections, engine family, where an IWAD is looked
    // for), so a mismatch is the only refusal given, and launch and options come back untouched.
    if (!SameRunner()) return taking_;
    // The differences in the order the line names them.
    Differ(DescribedGameTitle(host_.game), GameTitle(own_.game));
    TakeConnection();
    TakeGameAndRules();
    TakeWads();
    TakeEngine();
    CheckIwad();
    if (taking_.refusals.empty()) taking_.line = Line();
    return taking_;
  }

 private:
  // The reason continues the sentence "alpha's game ...", so it has to start with a verb: "is for
  // 3 players".
  void Refuse(const std::string& why) { taking_.refusals.push_back(label_ + "'s game " + why); }
  // Compares the words shown, not the values behind them: two choices that read the same are no
  // difference.
  void Differ(const std::string& hostText, const std::string& ownText) {
    if (hostText != ownText) differences_.push_back({hostText, ownText});
  }
  bool Native() const { return host_.runner == GameDescription::Native; }

  bool SameRunner() {
    const bool nativeHere = taking_.options.runner == RunOptions::Native;
    if (Native() == nativeHere) return true;
    Refuse(std::string("runs ") + (Native() ? "in a native engine (kob --native)" : "in DOSBox (kob --dosbox)") +
           "; this kob runs " + (nativeHere ? "a native engine" : "DOSBox") + ": start it with " +
           (Native() ? "--native" : "--dosbox"));
    return false;
  }

  // Each refusal returns before the connection, driver lines or player count are changed. A native
  // engine can change between connections other than TCP/IP; DOSBox needs the same one on both
  // sides.
  void TakeConnection() {
    LaunchRecord& launch = taking_.launch;
    const LaunchRecord::Connection theirs = LaunchConnection(host_.connection);
    // F2 on TCP/IP left the connection to the host.
    const bool left = own_.connectionFromHost;
    // A connection left to the host does not count as the joiner's own choice of TCP/IP, or the
    // mismatch test below would refuse it.
    const bool tcp = theirs == LaunchRecord::TCP, tcpHere = own_.connection == LaunchRecord::TCP && !left;
    launch.connectionFromHost = false;
    if (left && tcp) {
      Refuse(std::string("is over TCP/IP, whose host comes from the computers picked in KOB.LST: start kob without ") +
             (taking_.options.join ? "--join" : "--peer") + " and pick them on the panel");
      return;
    }
    if (left && !Native()) {
      Refuse("is " + ConnectionName(theirs, ConnectionWords::Over) +
             ", and DOSBox's links need the same connection on both sides: choose " +
             ConnectionName(theirs, ConnectionWords::Item) + " on the panel and press F2 again");
      return;
    }
    // Example: the host plays over IPX and the joiner chose serial. Natively the test is false and
    // the host's connection is taken; in DOSBox it refuses. TCP/IP on just one side is refused
    // with either runner.
    if (theirs != own_.connection && (!Native() || tcp || tcpHere)) {
      Refuse("is " + ConnectionName(theirs, ConnectionWords::Over) + "; you chose to play " +
             ConnectionName(own_.connection, ConnectionWords::Over) + ": " +
             (Native() ? "a TCP/IP game takes its computers from KOB.LST, so choose the same connection"
                       : "DOSBox's links need the same connection on both sides"));
      return;
    }
    // Here both sides are on TCP/IP. The player count is that of the computers picked, so it
    // cannot simply be overwritten with the host's.
    if (tcp && host_.players != own_.players) {
      Refuse("is for " + std::to_string(host_.players) + " players; you picked " + std::to_string(own_.players) +
             " computers: pick the same computers as the others");
      return;
    }
    Differ(ConnectionName(theirs, ConnectionWords::Over), ConnectionName(own_.connection, ConnectionWords::Over));
    // With the same connection the joiner's own driver lines stay as they are.
    if (theirs != own_.connection) SetConnection(theirs);
    Differ(std::to_string(host_.players) + " players", std::to_string(own_.players) + " players");
    launch.players = host_.players;
    // Covers IPX on both sides with another count: 2 players here and 3 at the host turn the node
    // lines into {3}. With equal counts the existing lines are kept.
    if (theirs == LaunchRecord::IPX && host_.players != own_.players) launch.nodeLines = {host_.players};
  }

  // The driver lines as the joiner's panel writes them for the connection.
  void SetConnection(LaunchRecord::Connection connection) {
    // Every field that belongs to a connection is set or cleared here, so nothing of the former
    // one is left in the launch, such as a COM port in an IPX game.
    LaunchRecord& launch = taking_.launch;
    const LaunchRecord::OwnItems& items = own_.own;
    launch.connection = connection;
    const bool serialLine = connection == LaunchRecord::Serial || connection == LaunchRecord::Modem;
    launch.comLines = serialLine ? items.comLines : std::vector<int>{};
    // The first of the COM lines is the port; 0 when the connection is not serial or modem, or
    // there are no lines.
    launch.com = serialLine && !items.comLines.empty() ? items.comLines[0] : 0;
    launch.modem = connection == LaunchRecord::Modem ? items.modem : LaunchRecord::NoModem;
    launch.answer = launch.modem == LaunchRecord::Wait;
    // Cleared first, so a number remains only for a modem that calls.
    launch.dial.reset();
    if (launch.modem == LaunchRecord::Call) launch.dial = items.dial;
    launch.nodeLines.clear();
    if (connection == LaunchRecord::IPX) launch.nodeLines = {host_.players};
  }

  void TakeEngine() {
    if (!Native()) return;
    RunOptions& options = taking_.options;
    const std::string theirs = FamilyProgram(host_.game, host_.family);
    // Named for the host's game, not the joiner's, so that a different game alone does not show up
    // as a different engine too.
    const std::string ours = FamilyProgram(host_.game, FamilyOf(options.engine));
    // Only a family given with --engine is held to; one that was not chosen gives way to the
    // host's below.
    if (options.engineChosen && FamilyOf(options.engine) != host_.family) {
      const char* word = host_.family == GameDescription::Crispy ? "crispy" : "chocolate";
      Refuse("runs " + theirs + "; you gave --engine for " + ours + ": leave --engine out or give --engine " + word);
      return;
    }
    if (!facts_.installed[host_.family]) {
      const RunOptions::Engine family =
          host_.family == GameDescription::Crispy ? RunOptions::Crispy : RunOptions::Chocolate;
      Refuse("runs " + theirs + ", which is not installed here (Debian package " + EnginePackage(family) + ")");
      return;
    }
    Differ(theirs, ours);
    options.engine = host_.family == GameDescription::Crispy ? RunOptions::Crispy : RunOptions::Chocolate;
    options.engineChosen = true;  // the host's family, or none: no other stands in
  }

  // Takes nothing over, only refuses: the IWAD must match in size and SHA-1, whatever its name.
  void CheckIwad() {
    const Engine* engine = EngineOf(host_.game);
    // Falls back to the described IWAD name when the game has no known engine entry or that entry
    // has no Freedoom file.
    const std::string name = host_.freedoom && engine && engine->freedoom
                                 ? std::string("Freedoom's ") + engine->freedoom
                                 : "the IWAD " + host_.iwad.name;
    const std::string theirs = DescribedFileText(name, {host_.iwad.size, host_.iwad.sha1});
    // What to do: the same file, where this side's runner finds it.
    const std::string where = !Native() ? "put that same file into this directory (drive C: of DOSBox)"
                              : host_.freedoom && !facts_.iwadFound
                                  ? "install Debian's package freedoom, or put that same file into this directory"
                              : host_.freedoom ? "put that same file into this directory"
                                               : "put that same file into this directory or where the engines look "
                                                 "for it (/usr/share/games/doom)";
    if (!facts_.iwadFound)
      Refuse("is played on " + theirs + "; this computer has no IWAD of " + DescribedGameTitle(host_.game) +
             ": it needs " + name + ": " + where);
    else if (facts_.iwad.size != host_.iwad.size || facts_.iwad.sha1 != host_.iwad.sha1)
      Refuse("is played on " + theirs + "; this computer's is " + DescribedFileText(facts_.iwadText, facts_.iwad) +
             ": it needs " + name + ": " + where);
  }

  void TakeWads() {
    std::vector<std::string> names, theirs;
    for (const DescribedFile& wad : host_.wads) {
      const OwnFile* found = nullptr;
      // Matches by content, not name. The first match wins, and the launch's own files come first
      // in facts_.files, so a file the joiner already loads keeps the name it was given.
      for (const OwnFile& file : facts_.files)
        if (!found && file.digest.size == wad.size && file.digest.sha1 == wad.sha1) found = &file;
      if (!found) {
        Refuse("needs the WAD file " + DescribedFileText(wad.name, {wad.size, wad.sha1}) +
               ", which this computer does not have: put it into this directory or KOB.LST's WAD section");
        // Goes on with the next file, so each missing one gets its own refusal.
        continue;
      }
      // The launch needs this computer's name for the file, the line the host's, hence two lists.
      names.push_back(found->name);
      theirs.push_back(wad.name);
    }
    const std::vector<std::string> ownNames = LaunchWadNames(own_);
    // The order counts as well: A, B against B, A is a change. When the lists are equal the launch
    // keeps its form, a -file among the arguments included.
    if (names == ownNames) return;
    Differ(WadsText(theirs), WadsText(ownNames));
    LaunchRecord& launch = taking_.launch;
    launch.wadList = !names.empty();
    launch.wads = names;
    // The WAD list now holds all the files, so a -file left in the arguments would add the
    // joiner's own files to the host's.
    launch.arguments = WithoutFileArguments(launch.arguments);
  }

  void TakeGameAndRules() {
    LaunchRecord& launch = taking_.launch;
    Differ(RulesText(host_.deathmatch, host_.altDeathmatch), RulesText(own_.deathmatch, own_.altDeathmatch));
    Differ(NumberText("skill", host_.skill), NumberText("skill", own_.skill));
    Differ(NumberText("turbo", host_.turbo), NumberText("turbo", own_.turbo));
    Differ(NumberText("timer", host_.timer), NumberText("timer", own_.timer));
    Differ(host_.respawn ? "respawning" : "no respawning", own_.respawn ? "respawning" : "no respawning");
    Differ(host_.noMonsters ? "no monsters" : "monsters", own_.noMonsters ? "no monsters" : "monsters");
    Differ(MapText(host_.game, host_.episode, host_.map), MapText(own_.game, own_.episode, own_.map));
    launch.game = host_.game;
    launch.episode = host_.episode;
    launch.map = host_.map;
    launch.skill = host_.skill;
    launch.turbo = host_.turbo;
    launch.timer = host_.timer;
    launch.respawn = host_.respawn;
    launch.noMonsters = host_.noMonsters;
    launch.deathmatch = host_.deathmatch;
    launch.altDeathmatch = host_.altDeathmatch;
    // The class stays the player's own.
    launch.hexenClass.reset();
    // A launch of another game may carry no class; then the one from the joiner's own items is
    // used. Other games are left without a class.
    if (host_.game == "HEXEN") launch.hexenClass = own_.hexenClass ? *own_.hexenClass : own_.own.hexenClass;
  }

  // The host's words first, the game always; then what the joiner had.
  std::string Line() const {
    if (differences_.empty()) return "";
    std::vector<std::string> theirs = {DescribedGameTitle(host_.game)}, ours;
    for (const Difference& difference : differences_) {
      // When the games differ, the host's title is already the first entry and is not repeated;
      // the joiner's title is still added to the other half.
      if (difference.host != theirs[0]) theirs.push_back(difference.host);
      ours.push_back(difference.own);
    }
    return "Taking " + label_ + "'s game: " + Join(theirs) + "; you had chosen " + Join(ours);
  }

  const GameDescription& host_;
  const std::string& label_;
  const LaunchRecord& own_;
  const JoinerFacts& facts_;
  Taking taking_;
  std::vector<Difference> differences_;
};

}  // namespace

std::vector<std::string> LaunchWadNames(const LaunchRecord& launch) {
  // The list's names count only while the list is switched on; words after any -file count
  // regardless. The scan must agree with WithoutFileArguments, which drops exactly the words
  // gathered here.
  std::vector<std::string> names = launch.wadList ? launch.wads : std::vector<std::string>{};
  bool inFile = false;
  for (const std::string& argument : launch.arguments) {
    if (!argument.empty() && argument[0] == '-')
      inFile = IsFileOption(argument);
    else if (inFile)
      names.push_back(argument);
  }
  return names;
}

std::string DescribedFileText(const std::string& name, const FileDigest& digest) {
  // The SHA-1 passes through Printable like the name, since both can come from the host's
  // description.
  return Printable(name) + " (" + std::to_string(digest.size) + " bytes, SHA-1 " + Printable(digest.sha1) + ")";
}

std::string FamilyProgram(const std::string& game, GameDescription::Family family) {
  const Engine* engine = EngineOf(game);
  if (!engine || family == GameDescription::NoFamily) return "";
  // The programs are stored with Chocolate's at index 0 and Crispy's at 1.
  return engine->programs[family == GameDescription::Crispy ? 1 : 0];
}

Taking TakeHostGame(const GameDescription& host, const std::string& label, const LaunchRecord& own,
                    const RunOptions& options, const JoinerFacts& facts) {
  // The Taker lives only for this expression, within the life of the arguments it refers to; the
  // result is a copy.
  return Taker(host, label, own, options, facts).Take();
}
