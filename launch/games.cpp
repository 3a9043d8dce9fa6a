// SPDX-License-Identifier: GPL-2.0-or-later
// The five launches: each has the launch chosen from the settings and the
// writer put KOBLAN.BAT (and KOB.TMP, or for TCP/IP WATTCP.CFG) into the
// current directory.
#include "launch/launch.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "conio/error.h"
#include "files/dosfile.h"
#include "files/listfile.h"
#include "files/printable.h"
#include "files/wads.h"
#include "launch/writer.h"
#include "model/choice.h"
#include "model/items.h"

using namespace conio;

namespace {

bool HereticPresent() {
  FILE* probe = OpenDosFileForReading("HERETIC.EXE");
  if (!probe) return false;
  fclose(probe);
  return true;
}

// One key press, not echoed and not used; an extended key is read whole.
void WaitForKey() {
  if (getch() == 0) getch();
}

std::string Num(int value) { return std::to_string(value); }

// What the launch of these settings needs from the directory and the
// command line.
LaunchPicks PicksOf(const Settings& settings, const ProcessValues& process) {
  LaunchPicks picks;
  if (IsOn(settings, ItemDoomHeretic)) picks.hereticPresent = HereticPresent();
  if (IsOn(settings, ItemWadlist)) picks.wads = MarkedWads(settings._Wads);
  picks.arguments = GameArguments(process);
  return picks;
}

// DOS reads an argument typed with a blank as two; the native engines get
// it whole. Said once the panel is gone.
void NoteArgumentsWithBlanks(const LaunchRecord& record) {
  for (const std::string& argument : ArgumentsWithBlanks(record))
    ConsoleNoteAfterExit("KOB warning: DOS reads the argument \"" + Printable(argument) + "\" as more than one word");
}

void ShowVerbose(const LaunchRecord& record, const ProcessValues& process) {
  if (process.Verbose != 1) return;
  tty_printf("\n\n KOBLAN.BAT :\n%s", BatchCommand(record).c_str());
  if (record.connection != LaunchRecord::TCP) tty_printf("\n\n KOB.TMP\t:\n%s", ResponseFileText(record).c_str());
  WaitForKey();
}

// The launches with a response file: KOB.TMP holds the game's parameters,
// KOBLAN.BAT starts the game or its network driver on it.
LaunchRecord RunResponseLaunch(const Settings& settings, const ProcessValues& process,
                               LaunchRecord::Connection connection) {
  // Both emptied first: an Error later in the launch leaves nothing to run.
  EmptyLaunchFile("KOBLAN.BAT");
  EmptyLaunchFile("KOB.TMP");
  const LaunchRecord record = ChooseLaunch(settings, connection, PicksOf(settings, process));
  for (const std::string& name : record.wads) RefuseControlCharacters(name, "WAD file name", "KOB.TMP");
  ShowVerbose(record, process);
  WriteResponseAndBatchFiles(record);
  NoteArgumentsWithBlanks(record);
  return record;
}

// --- TCP/IP ---------------------------------------------------------------

int CountEntries(const RowList& Lista) {
  int n = 0;
  while (n < static_cast<int>(Lista.size()) && !Lista[n].empty()) ++n;
  return n;
}

// The pickers show the computers' names, the first word of each entry.
void CutToFirstWords(RowList& Lista) {
  for (std::string& row : Lista) {
    std::vector<std::string> words = SplitWords(row);
    if (!words.empty()) row = words[0];
  }
}

// Whether the host list, as just read, can still serve the game: a pick could
// never close with fewer computers than the game needs, and the computers
// picked so far must still be there. KOB.LST is read again for each step, so
// it may have changed since the last one. When it cannot, the launch is given
// up with a notice.
bool HostsServe(ComputerPicker& picker, const RowList& ListaHost, int needed, const std::vector<int>& picked) {
  const int hosts = CountEntries(ListaHost);
  if (hosts < needed) {
    picker.Notice("KOB.LST lists " + Num(hosts) + (hosts == 1 ? " computer" : " computers") + "; this game needs " +
                  Num(needed));
    return false;
  }
  for (int index : picked) {
    if (index < 0 || index >= hosts) {
      picker.Notice("KOB.LST changed during the pick; try again");
      return false;
    }
  }
  return true;
}

// DOS hands a program at most 126 characters of command tail, everything
// after the program name. A longer line is still written as it is; the user
// is told once the panel is gone.
constexpr size_t DosTailLimit = 126;

void NoteLongCommandLine(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  size_t tail = 0;
  if (start != std::string::npos) {
    size_t end = line.find(' ', start);
    tail = end == std::string::npos ? 0 : line.size() - end;
  }
  if (tail <= DosTailLimit) return;
  ConsoleNoteAfterExit("KOB warning: the tcpsetup command line in KOBLAN.BAT has " + Num(tail) +
                       " characters after the program name; DOS passes at most " + Num(DosTailLimit) +
                       ", so tcpsetup will not see the rest");
}

// The picked computers, the user's own too, in list order. The others'
// addresses go onto the command line, so they must not change what it does.
std::vector<LaunchRecord::Host> PickedHosts(const RowList& ListaHost, const std::vector<int>& others, int own) {
  std::vector<LaunchRecord::Host> hosts;
  for (int row : others) {
    const std::vector<std::string> words = SplitWords(ListaHost[row]);
    RefuseCommandLineWord(words[1], "Address");
    hosts.push_back({row, words[1], false, words[0]});
  }
  const std::vector<std::string> ownWords = SplitWords(ListaHost[own]);
  hosts.push_back({own, ownWords[1], true, ownWords[0]});
  std::sort(hosts.begin(), hosts.end(),
            [](const LaunchRecord::Host& a, const LaunchRecord::Host& b) { return a.row < b.row; });
  return hosts;
}

}  // namespace

LaunchRecord SinglePlayer(const Settings& settings, const ProcessValues& process) {
  return RunResponseLaunch(settings, process, LaunchRecord::Single);
}

LaunchRecord SerialGame(const Settings& settings, const ProcessValues& process) {
  return RunResponseLaunch(settings, process, LaunchRecord::Serial);
}

LaunchRecord ModemGame(const Settings& settings, const ProcessValues& process) {
  return RunResponseLaunch(settings, process, LaunchRecord::Modem);
}

LaunchRecord IPXGame(const Settings& settings, const ProcessValues& process) {
  return RunResponseLaunch(settings, process, LaunchRecord::IPX);
}

std::optional<LaunchRecord> TCPGame(const Settings& settings, const ProcessValues& process, ComputerPicker& picker) {
  RowList ListaHost;
  const int others = OtherComputers(settings);
  const int needed = 1 + others;
  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(picker, ListaHost, needed, {})) return std::nullopt;

  CutToFirstWords(ListaHost);
  const int own = picker.PickOwn(ListaHost);

  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(picker, ListaHost, needed, {own})) return std::nullopt;
  LaunchPicks picks = PicksOf(settings, process);
  picks.ownEntry = SplitWords(ListaHost[own]);
  LaunchRecord record = ChooseLaunch(settings, LaunchRecord::TCP, picks);
  WriteWattcpFile(record);
  CutToFirstWords(ListaHost);

  EmptyLaunchFile("KOBLAN.BAT");
  for (const std::string& name : record.wads) RefuseCommandLineWord(name, "WAD file name");

  // No player item on: no other computer; the user's own is never on the line.
  const std::vector<int> picked = others > 0 ? picker.PickOthers(ListaHost, others) : std::vector<int>{};
  std::vector<int> all = picked;
  all.push_back(own);
  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(picker, ListaHost, needed, all)) return std::nullopt;
  picks.hosts = PickedHosts(ListaHost, picked, own);
  record = ChooseLaunch(settings, LaunchRecord::TCP, picks);

  ShowVerbose(record, process);
  NoteLongCommandLine(BatchCommand(record));
  WriteResponseAndBatchFiles(record);
  NoteArgumentsWithBlanks(record);
  return record;
}

std::optional<LaunchRecord> NetworkGame(const Settings& settings, const ProcessValues& process,
                                        ComputerPicker& picker) {
  switch (NetworkConnection(settings)) {
    case LaunchRecord::Modem:
      return ModemGame(settings, process);
    case LaunchRecord::Serial:
      return SerialGame(settings, process);
    case LaunchRecord::IPX:
      return IPXGame(settings, process);
    case LaunchRecord::TCP:
      if (process.connectionFromHost) {
        LaunchRecord record = ChooseLaunch(settings, LaunchRecord::TCP, PicksOf(settings, process));
        record.connectionFromHost = true;
        return record;
      }
      return TCPGame(settings, process, picker);
    default:
      return std::nullopt;
  }
}
