// SPDX-License-Identifier: GPL-2.0-or-later
// The five launches: each records the player's choices and has the writer put
// KOBLAN.BAT (and KOB.TMP, or for TCP/IP WATTCP.CFG) into the current directory.
#include "launch/launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "conio/error.h"
#include "files/dosfile.h"
#include "files/printable.h"
#include "files/listfile.h"
#include "files/wads.h"
#include "files/wattcp.h"
#include "launch/writer.h"
#include "panel/rules.h"
#include "panel/settings.h"
#include "window/menu.h"
#include "window/window.h"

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

// The game that runs, as the game items and the HERETIC probe choose it.
std::string GameOf(WindowList WList) {
  if (IsOn(WList, ItemHexen)) return "HEXEN";
  if (IsOn(WList, ItemDoom2)) return "DOOM2";
  if (IsOn(WList, ItemDoomHeretic)) return HereticPresent() ? "HERETIC" : "DOOM";
  return "";
}

// The first player item that is on gives the number of players; network
// drivers default to two.
int PlayersOf(WindowList WList) {
  if (IsOn(WList, Item2Players)) return 2;
  if (IsOn(WList, Item3Players)) return 3;
  if (IsOn(WList, Item4Players)) return 4;
  return 2;
}

int ComOf(WindowList WList) {
  for (int port = 1; port <= 4; ++port)
    if (IsOn(WList, ItemCom1 + port - 1)) return port;
  return 0;
}

LaunchRecord::ModemMode ModemModeOf(WindowList WList) {
  if (IsOn(WList, ItemCall)) return LaunchRecord::Call;
  if (IsOn(WList, ItemWait)) return LaunchRecord::Wait;
  if (IsOn(WList, ItemAlready)) return LaunchRecord::Already;
  return LaunchRecord::NoModem;
}

// The digits of the number to call, as the modem gets them. The copy keeps
// TransNumero within the record's 30 characters even if the stored number
// lost its terminating zero.
std::string DialDigits() {
  const std::string typed(_Telefono, strnlen(_Telefono, TelefonoSize));
  char Numero[TelefonoSize + 1];
  TransNumero(typed.c_str(), Numero);
  return Numero;
}

// The items of this computer that another launch would use.
LaunchRecord::OwnItems OwnItemsOf(WindowList WList) {
  LaunchRecord::OwnItems own;
  for (int port = 1; port <= 4; ++port)
    if (IsOn(WList, ItemCom1 + port - 1)) own.comLines.push_back(port);
  own.modem = ModemModeOf(WList);
  own.dial = DialDigits();
  own.hexenClass = HexenClass;
  return own;
}

// The game's own choices, common to every launch: the game, the warp, the
// rules, the WAD list and the arguments kob was started with.
LaunchRecord GameRecord(WindowList WList, LaunchRecord::Connection connection) {
  LaunchRecord record;
  record.connection = connection;
  record.game = GameOf(WList);
  if (record.game == "DOOM" || record.game == "HERETIC") {
    record.episode = _ED1;
    record.map = _LD1;
  } else if (record.game == "DOOM2") {
    record.map = _LD2;
  } else if (record.game == "HEXEN") {
    record.map = _LH;
  }
  RecordRules(WList, record);
  if (IsOn(WList, ItemWadlist)) {
    record.wadList = true;
    record.wads = MarkedWads(_Wads);
  }
  record.own = OwnItemsOf(WList);
  return record;
}

// The COM lines, and the modem's answer and dial.
void RecordDrivers(WindowList WList, LaunchRecord& record) {
  for (int port = 1; port <= 4; ++port)
    if (IsOn(WList, ItemCom1 + port - 1)) record.comLines.push_back(port);
  record.com = ComOf(WList);
  record.players = 2;
  if (record.connection != LaunchRecord::Modem) return;
  record.modem = ModemModeOf(WList);
  record.answer = IsOn(WList, ItemWait);
  // The number as typed may hold blanks, hyphens or brackets; the modem
  // gets its digits only.
  if (IsOn(WList, ItemCall)) record.dial = DialDigits();
}

// DOS reads an argument typed with a blank as two; the native engines get
// it whole. Said once the panel is gone.
void NoteArgumentsWithBlanks(const LaunchRecord& record) {
  for (const std::string& argument : ArgumentsWithBlanks(record))
    ConsoleNoteAfterExit("KOB warning: DOS reads the argument \"" + Printable(argument) + "\" as more than one word");
}

void ShowVerbose(const LaunchRecord& record) {
  if (Verbose != 1) return;
  tty_printf("\n\n KOBLAN.BAT :\n%s", BatchCommand(record).c_str());
  if (record.connection != LaunchRecord::TCP) tty_printf("\n\n KOB.TMP\t:\n%s", ResponseFileText(record).c_str());
  WaitForKey();
}

// The launches with a response file: KOB.TMP holds the game's parameters,
// KOBLAN.BAT starts the game or its network driver on it.
int RunResponseLaunch(WindowList WList, LaunchRecord::Connection connection) {
  // Both emptied first: an Error later in the launch leaves nothing to run.
  EmptyLaunchFile("KOBLAN.BAT");
  EmptyLaunchFile("KOB.TMP");
  LaunchRecord record = GameRecord(WList, connection);
  if (connection == LaunchRecord::Serial || connection == LaunchRecord::Modem) RecordDrivers(WList, record);
  if (connection == LaunchRecord::IPX) {
    record.players = PlayersOf(WList);
    for (int item : {Item2Players, Item3Players, Item4Players})
      if (IsOn(WList, item)) record.nodeLines.push_back(item - Item2Players + 2);
  }
  for (const std::string& name : record.wads) RefuseControlCharacters(name, "WAD file name", "KOB.TMP");
  ShowVerbose(record);
  WriteResponseAndBatchFiles(record);
  NoteArgumentsWithBlanks(record);
  LastLaunch = record;
  return 0;
}

// --- TCP/IP ---------------------------------------------------------------

struct PlayerPick {
  int item;
  const char* title;
  int others;  // computers besides the user's own
};

const PlayerPick PlayerPicks[] = {
    {Item2Players, "Select the other computer. ESC to finish", 1},
    {Item3Players, "Select 2 other computers. ESC to finish", 2},
    {Item4Players, "Select 3 other computers. ESC to finish", 3},
};

// The panel keeps one player item on; of a hand-edited KOB.CFG with more,
// the first counts. Null when none is on.
const PlayerPick* PlayerPickOf(WindowList WList) {
  for (const PlayerPick& pick : PlayerPicks)
    if (IsOn(WList, pick.item)) return &pick;
  return nullptr;
}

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

void ShowNotice(const std::string& line) {
  Window notice(15, 9, 50, 6, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);
  notice.DrawWindow();
  notice.WinCenter(0, 2, WHITE, RED, line.c_str());
  notice.WinCenter(0, 4, WHITE, RED, "Press any key");
  WaitForKey();
  notice.CloseWindow();
}

// Whether the host list, as just read, can still serve the game: a pick could
// never close with fewer computers than the game needs, and the computers
// picked so far must still be there. KOB.LST is read again for each step, so
// it may have changed since the last one. When it cannot, the launch is given
// up with a notice.
bool HostsServe(const RowList& ListaHost, int needed, const std::vector<int>& picked) {
  const int hosts = CountEntries(ListaHost);
  if (hosts < needed) {
    ShowNotice("KOB.LST lists " + Num(hosts) + (hosts == 1 ? " computer" : " computers") + "; this game needs " +
               Num(needed));
    return false;
  }
  for (int index : picked) {
    if (index < 0 || index >= hosts) {
      ShowNotice("KOB.LST changed during the pick; try again");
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

LaunchRecord LastLaunch;
bool ConnectionFromHost = false;

int SinglePlayer(WindowList WList) { return RunResponseLaunch(WList, LaunchRecord::Single); }

int SerialGame(WindowList WList) { return RunResponseLaunch(WList, LaunchRecord::Serial); }

int ModemGame(WindowList WList) { return RunResponseLaunch(WList, LaunchRecord::Modem); }

int IPXGame(WindowList WList) { return RunResponseLaunch(WList, LaunchRecord::IPX); }

int TCPGame(WindowList WList) {
  RowList ListaHost;
  int16_t Destino[64];
  Destino[0] = -1;

  const PlayerPick* pick = PlayerPickOf(WList);
  const int needed = 1 + (pick ? pick->others : 0);
  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(ListaHost, needed, {})) return -1;

  CutToFirstWords(ListaHost);
  MenuWindowSelec("Select your computer. ESC to finish", ListaHost, Destino, Destino, 1, 0);
  const int own = Destino[0];

  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(ListaHost, needed, {own})) return -1;
  LaunchRecord record = GameRecord(WList, LaunchRecord::TCP);
  record.players = needed;
  record.ownEntry = SplitWords(ListaHost[own]);
  WriteWattcpFile(record);
  CutToFirstWords(ListaHost);

  EmptyLaunchFile("KOBLAN.BAT");
  for (const std::string& name : record.wads) RefuseCommandLineWord(name, "WAD file name");

  if (pick)
    MenuWindowSelec(pick->title, ListaHost, Destino, Destino, pick->others, 0);
  else
    Destino[0] = -1;  // no other computer; the user's own is never on the line

  // The other computers' addresses, in list order.
  std::vector<int> others;
  for (int i = 0; i < 64 && Destino[i] != -1; ++i) others.push_back(Destino[i]);
  std::vector<int> all = others;
  all.push_back(own);
  LeeDatos("KOB.LST", ListaHost);
  if (!HostsServe(ListaHost, needed, all)) return -1;
  record.hosts = PickedHosts(ListaHost, others, own);

  ShowVerbose(record);
  NoteLongCommandLine(BatchCommand(record));
  WriteResponseAndBatchFiles(record);
  NoteArgumentsWithBlanks(record);
  LastLaunch = record;
  return 0;
}

LaunchRecord::Connection NetworkConnection(WindowList WList) {
  if (IsOn(WList, ItemModem)) return LaunchRecord::Modem;
  if (IsOn(WList, ItemSerial)) return LaunchRecord::Serial;
  if (IsOn(WList, ItemIPX)) return LaunchRecord::IPX;
  if (IsOn(WList, ItemTCP)) return LaunchRecord::TCP;
  return LaunchRecord::None;
}

int NetworkGame(WindowList WList) {
  switch (NetworkConnection(WList)) {
    case LaunchRecord::Modem:
      return ModemGame(WList);
    case LaunchRecord::Serial:
      return SerialGame(WList);
    case LaunchRecord::IPX:
      return IPXGame(WList);
    case LaunchRecord::TCP:
      if (ConnectionFromHost) {
        const PlayerPick* pick = PlayerPickOf(WList);
        LastLaunch = GameRecord(WList, LaunchRecord::TCP);
        LastLaunch.players = 1 + (pick ? pick->others : 0);
        LastLaunch.connectionFromHost = true;
        return 0;
      }
      return TCPGame(WList);
    default:
      return -1;
  }
}
