// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.TMP, KOBLAN.BAT and WATTCP.CFG from a launch record, byte for byte as
// the launches have always written them.
#include "launch/writer.h"

#include "conio/error.h"
#include "files/dosfile.h"
#include "files/wattcp.h"

namespace {

const char* const CannotOpen = "KOB Error: Couldn't open KOBLAN.bat file\n";

// Opens a launch file, or ends the program when it cannot be opened, naming
// the file and the reason.
class OpenLaunchFile : public LaunchFile {
 public:
  // The base class opens the file before this body runs, so the constructor tests the result and
  // hands a failure to Error. Code that holds the object can write without a check of its own.
  explicit OpenLaunchFile(const char* name) : LaunchFile(name) {
    if (!IsOpen()) Error(WithReason(CannotOpen, name, OpenError()).c_str());
  }
};

std::string Num(int value) { return std::to_string(value); }

// Picks between the two warp forms. An empty game also counts as one with a map alone, so
// ParameterLines and BatchCommand test for an empty name before they use the answer.
bool DoomOrHeretic(const std::string& game) { return game == "DOOM" || game == "HERETIC"; }

// The warp as the game takes it: "2 7" for DOOM and HERETIC, "7" for the others.
std::string WarpWords(const LaunchRecord& record) {
  // Gives just the numbers, since the beginnings that BatchCommand picks for TCP/IP end in "-warp
  // " themselves.
  return DoomOrHeretic(record.game) ? Num(record.episode) + " " + Num(record.map) : Num(record.map);
}

ParameterLine Line(std::vector<std::string> words) { return {std::move(words), false}; }

// The items are tested independently and can appear together: comLines {2} with dial "555" gives
// "-COM2" and then "-dial 555".
void AddDriverLines(const LaunchRecord& record, std::vector<ParameterLine>& lines) {
  for (int com : record.comLines) lines.push_back(Line({"-COM" + Num(com)}));
  if (record.answer) lines.push_back(Line({"-answer"}));
  if (record.dial) lines.push_back(Line({"-dial", *record.dial}));
  for (int nodes : record.nodeLines) lines.push_back(Line({"-nodes", Num(nodes)}));
}

}  // namespace

// The optionals are tested for presence, not for their value, so a skill of 0 still gives "-skill
// 0". ParameterLines and AddParameters both build on this order.
std::vector<ParameterLine> CommonParameterLines(const LaunchRecord& record) {
  std::vector<ParameterLine> lines;
  if (record.skill) lines.push_back(Line({"-skill", Num(*record.skill)}));
  if (record.turbo) lines.push_back(Line({"-turbo", Num(*record.turbo)}));
  if (record.timer) lines.push_back(Line({"-timer", Num(*record.timer)}));
  if (record.respawn) lines.push_back(Line({"-respawn"}));
  if (record.noMonsters) lines.push_back(Line({"-nomonsters"}));
  if (record.deathmatch) lines.push_back(Line({"-deathmatch"}));
  // With both kinds on, the result is "-deathmatch", "-deathmatch", "-altdeath".
  if (record.altDeathmatch) {
    lines.push_back(Line({"-deathmatch"}));
    lines.push_back(Line({"-altdeath"}));
  }
  if (record.hexenClass) lines.push_back(Line({"-class", Num(*record.hexenClass)}));
  // An option keeps its values beside it: an argument that begins with '-'
  // starts a new line, any other joins the line before it.
  for (size_t i = 0; i < record.arguments.size(); ++i) {
    const std::string& argument = record.arguments[i];
    // The first argument starts a line whatever it is, so it never becomes a value of the rule or
    // class before it, and lines.back() below exists. The empty test must come before argument[0].
    // Example: "-file", "A.WAD", "-fast" gives the lines "-file A.WAD" and "-fast".
    if (i == 0 || (!argument.empty() && argument[0] == '-'))
      lines.push_back(Line({argument}));
    else
      lines.back().words.push_back(argument);
  }
  return lines;
}

std::vector<ParameterLine> ParameterLines(const LaunchRecord& record, bool withDrivers) {
  std::vector<ParameterLine> lines;
  if (!record.game.empty()) {
    // Episode 2, map 7 gives "-warp 2 7" for DOOM; map 7 gives "-warp 7" for DOOM2. This line must
    // stay first, because BatchCommand removes the front line when a game is set.
    std::vector<std::string> warp = {"-warp", Num(DoomOrHeretic(record.game) ? record.episode : record.map)};
    if (DoomOrHeretic(record.game)) warp.push_back(Num(record.map));
    lines.push_back(Line(warp));
  }
  if (withDrivers) AddDriverLines(record, lines);
  for (ParameterLine& line : CommonParameterLines(record)) lines.push_back(std::move(line));
  if (record.wadList) {
    ParameterLine files = Line({"-file"});
    files.words.insert(files.words.end(), record.wads.begin(), record.wads.end());
    // Set even when wads is empty, which gives "-file" and a blank.
    files.endsInBlank = true;
    lines.push_back(files);
  }
  return lines;
}

std::string ParameterText(const std::vector<ParameterLine>& lines) {
  std::string text;
  for (const ParameterLine& line : lines) {
    for (size_t i = 0; i < line.words.size(); ++i) text += (i ? " " : "") + line.words[i];
    text += line.endsInBlank ? " \n" : "\n";
  }
  return text;
}

std::string ResponseFileText(const LaunchRecord& record) {
  return record.connection == LaunchRecord::TCP ? "" : ParameterText(ParameterLines(record));
}

std::string BatchCommand(const LaunchRecord& record) {
  const std::string& game = record.game;
  // Launches other than TCP/IP pass their parameters through KOB.TMP, so the command just names
  // that file. Single and None share the default case, where the game itself is started.
  if (record.connection != LaunchRecord::TCP) {
    if (game.empty()) return "";
    switch (record.connection) {
      case LaunchRecord::Serial:
      case LaunchRecord::Modem:
        return "SERSETUP @KOB.TMP\n";
      case LaunchRecord::IPX:
        return "IPXSETUP @KOB.TMP\n";
      default:
        return game + " @KOB.TMP\n";
    }
  }
  // TCP/IP: everything on tcpsetup's command line, the parameter lines
  // joined by blanks, then the other computers' addresses in list order.
  std::string line;
  if (game == "HERETIC") line = "tcpsetup -heretic -warp ";
  if (game == "DOOM") line = "tcpsetup -warp ";
  if (game == "DOOM2") line = "tcpsetup -doom2 -warp ";
  if (game == "HEXEN") line = "tcpsetup -exe hexen -warp ";
  if (!game.empty()) line += WarpWords(record) + " ";
  std::vector<ParameterLine> lines = ParameterLines(record, false);
  // Without the test, a record with no game would lose its first rule here, or erase from an empty
  // vector.
  if (!game.empty()) lines.erase(lines.begin());  // the warp is on the line already
  std::string parameters = ParameterText(lines);
  // The last line's end turns into a blank too: "-skill 4\n-respawn\n" becomes "-skill 4 -respawn
  // ", and the text added next brings a second blank before "-nodes".
  for (char& c : parameters)
    if (c == '\n') c = ' ';
  line += parameters + " -nodes ";
  for (const LaunchRecord::Host& host : record.hosts)
    if (!host.own) line += host.address + " ";
  return line;
}

std::string BatchFileText(const LaunchRecord& record) {
  const std::string command = BatchCommand(record);
  // The commands built for KOB.TMP already end in "\n", so the one added here makes an empty line
  // after them. The TCP/IP command has no line end, and this one closes it.
  return record.connection == LaunchRecord::Single ? command : command + "\n";
}

std::string BatchProgram(const LaunchRecord& record) {
  const std::string text = BatchFileText(record);
  // A text that begins with "\n" gives "", since the first word then has length 0. Without a blank
  // or line end, find_first_of returns npos and the whole text is taken.
  return text.substr(0, text.find_first_of(" \n"));
}

std::vector<std::string> ArgumentsWithBlanks(const LaunchRecord& record) {
  std::vector<std::string> found;
  for (const std::string& argument : record.arguments)
    if (argument.find_first_of(" \t") != std::string::npos) found.push_back(argument);
  return found;
}

void EmptyLaunchFile(const char* name) { OpenLaunchFile file(name); }

int WriteWattcpFile(const LaunchRecord& record) { return WriteWattcpWords(record.ownEntry); }

void WriteResponseAndBatchFiles(const LaunchRecord& record) {
  // The inner block matters: ParFile is destroyed at its end, before KOBLAN.BAT is opened and
  // filled.
  if (record.connection != LaunchRecord::TCP) {
    OpenLaunchFile ParFile("KOB.TMP");
    ParFile.Write(ResponseFileText(record));
  }
  OpenLaunchFile BatFile("KOBLAN.BAT");
  BatFile.Write(BatchFileText(record));
}
