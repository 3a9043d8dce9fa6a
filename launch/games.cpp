// SPDX-License-Identifier: GPL-2.0-or-later
// The five launches: each writes KOBLAN.BAT (and KOB.TMP, or for TCP/IP
// WATTCP.CFG) into the current directory; running KOBLAN.BAT starts the game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "conio/error.h"
#include "files/dosfile.h"
#include "files/listfile.h"
#include "files/wads.h"
#include "files/wattcp.h"
#include "launch/launch.h"
#include "panel/rules.h"
#include "panel/settings.h"
#include "window/menu.h"
#include "window/window.h"

namespace {

const char* const CannotOpen = "KOB Error: Couldn't open KOBLAN.bat file\n";

// Opens a launch file, or ends the program when it cannot be opened, naming
// the file and the reason.
class OpenLaunchFile : public LaunchFile {
 public:
  explicit OpenLaunchFile(const char* name) : LaunchFile(name) {
    if (!IsOpen()) Error(WithReason(CannotOpen, name, OpenError()).c_str());
  }
};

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

// What every launch records: the connection, the game and its parameters.
void Record(WindowList WList, LaunchRecord::Connection connection, const std::string& batchLine,
            const std::string& parameters) {
  LastLaunch = LaunchRecord{};
  LastLaunch.connection = connection;
  LastLaunch.program = batchLine.substr(0, batchLine.find_first_of(" \n"));
  LastLaunch.game = GameOf(WList);
  LastLaunch.parameters = parameters;
  if (connection != LaunchRecord::Single) LastLaunch.players = PlayersOf(WList);
  if (connection == LaunchRecord::Serial || connection == LaunchRecord::Modem) {
    LastLaunch.players = 2;
    LastLaunch.com = ComOf(WList);
  }
  if (connection == LaunchRecord::Modem) LastLaunch.modem = ModemModeOf(WList);
}

// What the launches with a response file differ in.
struct ResponseLaunch {
  const char* doomLine;  // batch line for DOOM/HERETIC; null: chosen by the HERETIC probe
  const char* doom2Line;
  const char* hexenLine;
  void (*connectionLines)(WindowList WList, std::string& Parametros);  // null: none
  const char* batchEnding;
  LaunchRecord::Connection connection;
};

int RunResponseLaunch(WindowList WList, const ResponseLaunch& launch) {
  OpenLaunchFile BatFile("KOBLAN.BAT");
  OpenLaunchFile ParFile("KOB.TMP");
  std::string String, Parametros;

  if (IsOn(WList, ItemDoomHeretic)) {
    String = launch.doomLine          ? launch.doomLine
             : HereticPresent() ? "HERETIC @KOB.TMP\n"
                                : "DOOM @KOB.TMP\n";
    Parametros = "-warp " + Num(_ED1) + " " + Num(_LD1) + "\n";
  }
  if (IsOn(WList, ItemDoom2)) {
    String = launch.doom2Line;
    Parametros = "-warp " + Num(_LD2) + "\n";
  }
  if (IsOn(WList, ItemHexen)) {
    String = launch.hexenLine;
    Parametros = "-warp " + Num(_LH) + "\n";
  }
  if (launch.connectionLines) launch.connectionLines(WList, Parametros);
  AddParameters(WList, Parametros);
  if (IsOn(WList, ItemWadlist)) {
    const size_t from = Parametros.size();
    AddWads(_Wads, Parametros);
    for (const std::string& word : SplitWords(Parametros.substr(from)))
      RefuseControlCharacters(word, "WAD file name", "KOB.TMP");
  }

  if (Verbose == 1) {
    tty_printf("\n\n KOBLAN.BAT :\n%s", String.c_str());
    tty_printf("\n\n KOB.TMP\t:\n%s", Parametros.c_str());
    WaitForKey();
  }
  String += launch.batchEnding;
  // The response file first: KOBLAN.BAT must never stand whole beside a
  // KOB.TMP that was cut short.
  ParFile.Write(Parametros);
  BatFile.Write(String);
  Record(WList, launch.connection, String, Parametros);
  return 0;
}

void ComLines(WindowList WList, std::string& Parametros) {
  if (IsOn(WList, ItemCom1)) Parametros += "-COM1\n";
  if (IsOn(WList, ItemCom2)) Parametros += "-COM2\n";
  if (IsOn(WList, ItemCom3)) Parametros += "-COM3\n";
  if (IsOn(WList, ItemCom4)) Parametros += "-COM4\n";
}

void ModemLines(WindowList WList, std::string& Parametros) {
  ComLines(WList, Parametros);
  if (IsOn(WList, ItemWait)) Parametros += "-answer\n";
  if (IsOn(WList, ItemCall)) {
    // The number as typed may hold blanks, hyphens or brackets; the modem
    // gets its digits only. The copy keeps TransNumero within the record's
    // 30 characters even if the stored number lost its terminating zero.
    const std::string typed(_Telefono, strnlen(_Telefono, TelefonoSize));
    char Numero[TelefonoSize + 1];
    TransNumero(typed.c_str(), Numero);
    Parametros += std::string("-dial ") + Numero + "\n";
  }
}

void NodesLines(WindowList WList, std::string& Parametros) {
  if (IsOn(WList, Item2Players)) Parametros += "-nodes 2\n";
  if (IsOn(WList, Item3Players)) Parametros += "-nodes 3\n";
  if (IsOn(WList, Item4Players)) Parametros += "-nodes 4\n";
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
  Window notice(15, 9, 50, 6, WinFrame | WinShadow | WinSaveBackground, 15, 4, KOB_FRAME);
  notice.DrawWindow();
  notice.WinCenter(0, 2, 15, 4, line.c_str());
  notice.WinCenter(0, 4, 15, 4, "Press any key");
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
    ShowNotice("KOB.LST lists " + Num(hosts) + (hosts == 1 ? " computer" : " computers") +
               "; this game needs " + Num(needed));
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
                       " characters after the program name; DOS passes at most " +
                       Num(DosTailLimit) + ", so tcpsetup will not see the rest");
}

}  // namespace

LaunchRecord LastLaunch;

int SinglePlayer(WindowList WList) {
  return RunResponseLaunch(WList, {nullptr, "DOOM2 @KOB.TMP\n", "HEXEN @KOB.TMP\n", nullptr, "",
                                    LaunchRecord::Single});
}

int SerialGame(WindowList WList) {
  const char* line = "SERSETUP @KOB.TMP\n";
  return RunResponseLaunch(WList, {line, line, line, ComLines, "\n", LaunchRecord::Serial});
}

int ModemGame(WindowList WList) {
  const char* line = "SERSETUP @KOB.TMP\n";
  return RunResponseLaunch(WList, {line, line, line, ModemLines, "\n", LaunchRecord::Modem});
}

int IPXGame(WindowList WList) {
  const char* line = "IPXSETUP @KOB.TMP\n";
  return RunResponseLaunch(WList, {line, line, line, NodesLines, "\n", LaunchRecord::IPX});
}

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
  WriteWATTCP(own, ListaHost);
  CutToFirstWords(ListaHost);

  OpenLaunchFile BatFile("KOBLAN.BAT");
  std::string String, warp;
  if (IsOn(WList, ItemDoomHeretic)) {
    warp = Num(_ED1) + " " + Num(_LD1);
    String = std::string(HereticPresent() ? "tcpsetup -heretic -warp " : "tcpsetup -warp ") + warp + " ";
  }
  if (IsOn(WList, ItemDoom2)) {
    warp = Num(_LD2);
    String = "tcpsetup -doom2 -warp " + warp + " ";
  }
  if (IsOn(WList, ItemHexen)) {
    warp = Num(_LH);
    String = "tcpsetup -exe hexen -warp " + warp + " ";
  }

  const size_t parametersFrom = String.size();
  AddParameters(WList, String);
  if (IsOn(WList, ItemWadlist)) {
    const size_t from = String.size();
    AddWads(_Wads, String);
    for (const std::string& word : SplitWords(String.substr(from)))
      RefuseCommandLineWord(word, "WAD file name");
  }
  // For the record, the game's own parameters as a response file would hold them.
  const std::string parameters = (warp.empty() ? "" : "-warp " + warp + "\n") + String.substr(parametersFrom);
  // The parameter lines become one command line.
  std::replace(String.begin(), String.end(), '\n', ' ');
  String += " -nodes ";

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
  std::vector<LaunchRecord::Host> picked;
  for (int row : others) {
    const std::vector<std::string> words = SplitWords(ListaHost[row]);
    RefuseCommandLineWord(words[1], "Address");
    String += words[1] + " ";
    picked.push_back({row, words[1], false, words[0]});
  }
  const std::vector<std::string> ownWords = SplitWords(ListaHost[own]);
  picked.push_back({own, ownWords[1], true, ownWords[0]});
  std::sort(picked.begin(), picked.end(),
            [](const LaunchRecord::Host& a, const LaunchRecord::Host& b) { return a.row < b.row; });

  if (Verbose == 1) {
    tty_printf("\n\n KOBLAN.BAT :\n%s", String.c_str());
    WaitForKey();
  }
  NoteLongCommandLine(String);
  String += "\n";
  BatFile.Write(String);
  Record(WList, LaunchRecord::TCP, String, parameters);
  LastLaunch.players = 1 + (pick ? pick->others : 0);
  LastLaunch.hosts = picked;
  return 0;
}
