// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "app/computer_picker.h"
#include "launch/launch.h"
#include "launch/launch_fixture.h"
#include "launch/writer.h"

using S = ScriptedConsole;

namespace {

// Drives TCPGame with scripted keys and checks the screen, the returned record and the files it
// leaves. A launch has two picks: the first marks the own computer and leads to WATTCP.CFG, the
// second marks the others, whose addresses end up after -nodes in KOBLAN.BAT. SetUp supplies a
// list of four hosts, and the tests switch items on and queue keys before the call. A launch that
// wants more keys than were queued ends in ScriptExhausted, which lets a test look at the screen
// or files at the point where the program waits.
class Tcp : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    Put("KOB.LST", FourHosts);
    Put("KOBLAN.BAT", "");  // as start-up leaves it
    // A line that no launch here would produce, so a KOB.TMP rewritten by TCPGame shows up in the
    // comparison.
    Put("KOB.TMP", "-warp 9\r\n");
  }
  // The row of the screen that holds the text, 0 when none does.
  static int RowWith(const std::string& text) {
    // Rows count from 1, which leaves 0 free to mean not found; the topmost match wins.
    for (int y = 1; y <= 25; ++y)
      if (S::Row(y).find(text) != std::string::npos) return y;
    return 0;
  }
  void SetMarks(std::vector<int16_t> marks) {
    // Clears what an earlier case marked. Since 0 is itself a valid mark, the first WAD of the
    // list, callers end their marks with -1: {0, 1, -1} stands for CASTLE.WAD and STATION.WAD. The
    // marks must fit into _Wads, as the copy checks no bounds.
    std::fill(std::begin(settings._Wads), std::end(settings._Wads), 0);
    std::copy(marks.begin(), marks.end(), settings._Wads);
  }
  PanelComputerPicker picker;
  // Builds the whole file expected for an own computer. Only name and address vary, because the
  // four hosts share their netmask, name server, gateway and domain.
  static std::string Config(const char* name, const char* ip) {
    return std::string("; WATTCP.CFG file . Written by KOB 1.1g\r\n;Nombre = ") + name + "\r\nmy_ip = " + ip +
           "\r\nnetmask = 255.255.255.0\r\nnameserver = 192.0.2.1\r\ngateway = 192.0.2.254\r\n"
           "domainslist = \"lan\"\r\n";
  }
  // A host is six words: name, address, name server, gateway, netmask and domain. WATTCP.CFG has
  // them in another order, with the netmask ahead of the name server. Changing a shared value here
  // means changing Config too.
  static constexpr const char* FourHosts =
      "Our club\r\n_START\r\n"
      "alpha 192.0.2.10 192.0.2.1 192.0.2.254 255.255.255.0 lan\r\n"
      "beta 192.0.2.11 192.0.2.1 192.0.2.254 255.255.255.0 lan\r\n"
      "gamma 192.0.2.12 192.0.2.1 192.0.2.254 255.255.255.0 lan\r\n"
      "delta 192.0.2.13 192.0.2.1 192.0.2.254 255.255.255.0 lan\r\n"
      "_END\r\n_WADSTART Castle CASTLE.WAD Station C:\\WADS\\STATION.WAD _END\r\n";
};

}  // namespace

// The second pick starts on the first computer again, wherever the first one ended. In the HEXEN
// case two Downs and Space take gamma as the own computer; then three Downs reach delta, two Ups
// beta and one more Up alpha, which gives the addresses ending in 10, 11 and 13.
TEST_F(Tcp, PicksWriteTheConfigurationAndOneCommandLine) {
  struct Case {
    const char* name;
    std::vector<int> on;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::vector<int> keys;  // both picks
    // Compared to the last space: two stand before -nodes, or three when a WAD list comes before
    // it, and one follows each address.
    const char* bat;
    std::string wattcp;
  } cases[] = {
      // The own computer cannot be taken in the second pick: Space on it and
      // an early Esc change nothing.
      {"DOOM 2 map 5, two players",
       {ItemTCP, Item2Players, ItemDoom2},
       [&] { settings._LD2 = 5; },
       {},
       {KeySpace, KeyEsc, KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc},
       "tcpsetup -doom2 -warp 5  -nodes 192.0.2.11 \r\n",
       Config("alpha", "192.0.2.10")},
      // Marked delta, beta, alpha: the addresses come in list order.
      {"HEXEN, four players",
       {ItemTCP, Item4Players, ItemHexen},
       [&] { settings._LH = 3, settings.HexenClass = 1; },
       {},
       {KeyDown, KeyDown, KeySpace, KeyEsc, KeyDown, KeyDown, KeyDown, KeySpace, KeyUp, KeyUp, KeySpace, KeyUp,
        KeySpace, KeyEsc},
       "tcpsetup -exe hexen -warp 3 -class 1  -nodes 192.0.2.10 192.0.2.11 192.0.2.13 \r\n",
       Config("gamma", "192.0.2.12")},
      {"HERETIC, skill, deathmatch 2.0, WAD list",
       {ItemTCP, Item3Players, ItemDoomHeretic, ItemSkill, ItemDeathmatch2, ItemWadlist},
       [&] {
         // Episode 3 and map 7 become "-warp 3 7". The game is called -heretic only because
         // HERETIC.EXE is put in place below; the next case has the same item on without the file
         // and gets no game switch.
         settings._ED1 = 3, settings._LD1 = 7;
         SetMarks({0, 1, -1});
         Put("HERETIC.EXE", "MZ");
       },
       {},
       {KeyDown, KeyDown, KeyDown, KeySpace, KeyEsc, KeySpace, KeyDown, KeyDown, KeySpace, KeyEsc},
       "tcpsetup -heretic -warp 3 7 -skill 3 -deathmatch -altdeath -file CASTLE.WAD "
       "C:\\WADS\\STATION.WAD   -nodes 192.0.2.10 192.0.2.12 \r\n",
       Config("delta", "192.0.2.13")},
      {"DOOM without HERETIC.EXE, arguments",
       {ItemTCP, Item2Players, ItemDoomHeretic},
       [&] {},
       {"-x", "5", "-y"},
       {KeyDown, KeySpace, KeyEsc, KeySpace, KeyEsc},
       "tcpsetup -warp 1 1 -x 5 -y  -nodes 192.0.2.10 \r\n",
       Config("beta", "192.0.2.11")},
      // A KOB.CFG edited to leave no player item on: one pick only, and the
      // own computer still stays off the command line.
      {"no player item",
       {ItemTCP, ItemDoom2},
       [&] {},
       {},
       {KeySpace, KeyEsc},
       "tcpsetup -doom2 -warp 1  -nodes \r\n",
       Config("alpha", "192.0.2.10")},
      // WATTCP.CFG cannot be written: reported, and the launch goes on.
      {"WATTCP.CFG cannot be opened",
       {ItemTCP, Item2Players, ItemDoom2},
       [&] { std::filesystem::create_directory("WATTCP.CFG"); },
       {},
       {KeySpace, KeyEsc, KeyDown, KeyDown, KeyDown, KeySpace, KeyEsc},
       "tcpsetup -doom2 -warp 1  -nodes 192.0.2.13 \r\n",
       ""},
  };
  for (const Case& c : cases) {
    settings = Settings{};
    AllOff();
    On(c.on);
    std::filesystem::remove("HERETIC.EXE");
    // Has to come before setup, since a file left by the previous case would stand in the way of
    // the directory that the last case creates under this name.
    std::filesystem::remove_all("WATTCP.CFG");
    c.setup();
    Args(c.args);
    for (int key : c.keys) con.Keys({key});
    EXPECT_TRUE(TCPGame(settings, process, picker)) << c.name;
    // Shows that the picks closed at the expected key. If the early Esc of the first case were
    // accepted, the keys after it would be left over.
    EXPECT_EQ(con.KeysLeft(), 0u) << c.name;
    EXPECT_EQ(Get("KOBLAN.BAT"), c.bat) << c.name;
    EXPECT_EQ(Get("KOB.TMP"), "-warp 9\r\n") << c.name;  // not touched
    if (std::filesystem::is_directory("WATTCP.CFG")) {
      // Printed at the cursor, where the picker left it.
      std::string screen;
      // The rows are joined without a separator, so a message that wraps at column 80 is still
      // found.
      for (int y = 1; y <= 25; ++y) screen += S::Row(y);
      EXPECT_NE(screen.find("KOB Error: Couldn't open WATTCP.CFG file"), std::string::npos);
    } else {
      EXPECT_EQ(Get("WATTCP.CFG"), c.wattcp) << c.name;
      for (int y = 1; y <= 25; ++y) EXPECT_EQ(S::Row(y), std::string(80, ' ')) << c.name << y;
    }
    ConsoleReset();
  }
}

// Looks at the returned record instead of the files. Unlike the command line, its host list
// includes the own computer, flagged as own, and players counts it too. Delta is marked before
// alpha, yet the hosts come in list order, and beta, never marked, is absent.
TEST_F(Tcp, RecordHoldsThePickedComputersInListOrder) {
  On({ItemTCP, Item3Players, ItemDoom2, ItemSkill});
  settings._LD2 = 4;
  // Own computer gamma; the others delta and alpha.
  con.Keys(
      {KeyDown, KeyDown, KeySpace, KeyEsc, KeyDown, KeyDown, KeyDown, KeySpace, KeyUp, KeyUp, KeyUp, KeySpace, KeyEsc});
  const std::optional<LaunchRecord> launched = TCPGame(settings, process, picker);
  // Must stop the test here, because reading an empty optional below would be undefined.
  ASSERT_TRUE(launched);
  const LaunchRecord& launch = *launched;
  EXPECT_EQ(launch.connection, LaunchRecord::TCP);
  EXPECT_EQ(BatchProgram(launch), "tcpsetup");
  EXPECT_EQ(launch.game, "DOOM2");
  EXPECT_EQ(ParameterText(ParameterLines(launch)), "-warp 4\n-skill 3\n");
  EXPECT_EQ(launch.players, 3);
  ASSERT_EQ(launch.hosts.size(), 3u);
  const std::vector<std::pair<std::string, bool>> want = {
      {"192.0.2.10", false}, {"192.0.2.12", true}, {"192.0.2.13", false}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(launch.hosts[i].address, want[i].first) << i;
    EXPECT_EQ(launch.hosts[i].own, want[i].second) << i;
  }
}

TEST_F(Tcp, FilesChangeBetweenThePicks) {
  On({ItemTCP, Item3Players, ItemDoom2});
  Put("KOBLAN.BAT", "tcpsetup -doom2 -warp 1  -nodes 10.0.0.1 \r\n");
  // First pick: the names only; nothing written yet.
  EXPECT_THROW(TCPGame(settings, process, picker), ScriptExhausted);
  EXPECT_NE(S::Row(10).find("Select your computer. ESC to finish"), std::string::npos);
  // The grid fills column by column: alpha and beta go down the first, gamma and delta down the
  // second. Each entry is 18 characters wide, so the second column starts at 4 + 18 = 22.
  EXPECT_EQ(S::Text(4, 12, 36), "( ) alpha         ( ) gamma         ");
  EXPECT_EQ(S::Text(4, 13, 36), "( ) beta          ( ) delta         ");
  EXPECT_FALSE(Exists("WATTCP.CFG"));
  EXPECT_EQ(Get("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1  -nodes 10.0.0.1 \r\n");

  // Second pick: WATTCP.CFG written, KOBLAN.BAT emptied, the own computer
  // shown in yellow.
  ConsoleReset();
  // Takes beta and leaves no key for the second pick, which is therefore open when the exception
  // comes.
  con.Keys({KeyDown, KeySpace, KeyEsc});
  EXPECT_THROW(TCPGame(settings, process, picker), ScriptExhausted);
  // Three players less the own computer makes 2.
  EXPECT_NE(S::Row(10).find("Select 2 other computers. ESC to finish"), std::string::npos);
  EXPECT_EQ(S::Text(4, 13, 8), "( ) beta");
  // The mask keeps the foreground colour. Column 8 is the first letter of beta, after the four
  // characters "( ) "; column 22 is where the entry of gamma begins.
  EXPECT_EQ(S::Attr(8, 13) & 0x0F, 14);
  EXPECT_EQ(S::Attr(22, 12) & 0x0F, 15);
  EXPECT_EQ(Get("WATTCP.CFG"), Config("beta", "192.0.2.11"));
  EXPECT_EQ(Get("KOBLAN.BAT"), "");
}

// Every case lists fewer complete hosts than the game needs. A list without _END still counts, but
// a host cut short does not: "d 1 2" has three of its six words, so that list has 3 computers.
// With no player item on, one computer is needed.
TEST_F(Tcp, TooFewComputersGiveUpWithANotice) {
  struct Case {
    const char* list;
    std::vector<int> on;
    const char* notice;
  } cases[] = {
      {"no hosts here", {Item2Players}, "KOB.LST lists 0 computers; this game needs 2"},
      {"_START _END", {}, "KOB.LST lists 0 computers; this game needs 1"},
      {"_START a 1 2 3 4 5 _END", {Item2Players}, "KOB.LST lists 1 computer; this game needs 2"},
      {"_START a 1 2 3 4 5 b 1 2 3 4 5", {Item3Players}, "KOB.LST lists 2 computers; this game needs 3"},
      {"_START a 1 2 3 4 5 b 1 2 3 4 5 c 1 2 3 4 5 d 1 2",
       {Item4Players},
       "KOB.LST lists 3 computers; this game needs 4"},
  };
  for (const Case& c : cases) {
    AllOff();
    On({ItemTCP, ItemDoom2});
    // Adds the player item to the two already on.
    On(c.on);
    Put("KOB.LST", c.list);
    Put("WATTCP.CFG", "old");
    // Removed so that its absence after the launch proves that nothing was written.
    std::filesystem::remove("KOB.TMP");

    // The notice while it waits for its key.
    ConsoleReset();
    EXPECT_THROW(TCPGame(settings, process, picker), ScriptExhausted) << c.list;
    const std::string notice = c.notice;
    // The notice is centred in a box that runs from column 15 to 65. "KOB.LST lists 1 computer;
    // this game needs 2" has 43 characters, so it starts at 15 + 7 / 2 = 18; the plural with 44
    // also starts at 18.
    const int column = 15 + (50 - static_cast<int>(notice.size())) / 2;
    EXPECT_EQ(S::Text(column, 11, notice.size()), notice);
    EXPECT_EQ(S::Attr(column, 11), 0x4F);
    EXPECT_EQ(S::Text(33, 13, 13), "Press any key");
    EXPECT_EQ(S::Char(15, 9), 201);
    EXPECT_EQ(S::Char(65, 15), 188);
    EXPECT_EQ(S::Attr(66, 16), 8);  // shadow

    // After the key: the screen as it was, nothing written, -1.
    ConsoleReset();
    con.Keys({'x'});
    // Giving up is reported as an empty optional, after the notice has taken its key.
    EXPECT_FALSE(TCPGame(settings, process, picker)) << c.list;
    EXPECT_EQ(con.KeysLeft(), 0u);
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(S::Row(y), std::string(80, ' ')) << c.list << y;
    EXPECT_EQ(Get("KOBLAN.BAT"), "");
    EXPECT_EQ(Get("WATTCP.CFG"), "old");
    EXPECT_FALSE(Exists("KOB.TMP"));
  }
}

// A word bound for the command line that holds a character special to the command interpreter, or
// a control character, ends the program with code 1. The check comes after both picks, so
// WATTCP.CFG is already written by then.
TEST_F(Tcp, WordsThatWouldChangeTheCommandAreRefused) {
  struct Case {
    const char* list;
    bool wads;
    const char* message;  // a regular expression
  } cases[] = {
      {"_START a 10.0.0.1 n g m d b 10.0.0.2|x n g m d _END", false,
       "01\\|KOB Error: Address \"10.0.0.2\\|x\" in KOB.LST holds"},
      {"_START a 10.0.0.1 n g m d b <in n g m d _END", false, "Address \"<in\""},
      {"_START a 10.0.0.1 n g m d b >out n g m d _END", false, "Address \">out\""},
      {"_START a 10.0.0.1 n g m d b %PATH% n g m d _END", false, "Address \"%PATH%\""},
      {"_START a 10.0.0.1 n g m d b 10.0.0.2\x1b[2J n g m d _END", false, "Address \"10.0.0.2\\?\\[2J\""},
      {"_START a 10.0.0.1 n g m d b 10\x7f n g m d _END", false, "Address \"10\\?\""},
      {"_START a 1 n g m d b 2 n g m d _END _WADSTART Castle CASTLE.WAD Bad 50%OFF.WAD _END", true,
       "01\\|KOB Error: WAD file name \"50%OFF.WAD\" in KOB.LST holds"},
      {"_START a 1 n g m d b 2 n g m d _END _WADSTART Castle CASTLE.WAD Bad x\x02y _END", true,
       "WAD file name \"x\\?y\""},
  };
  for (const Case& c : cases) {
    AllOff();
    On({ItemTCP, Item2Players, ItemDoom2});
    if (c.wads) On({ItemWadlist});
    SetMarks({0, 1, -1});
    Put("KOB.LST", c.list);
    Put("KOBLAN.BAT", "old");
    // The death test reads the keys in a child process, so the queue of the parent stays full;
    // keys added to the same console for the next case would pile up behind them.
    ScriptedConsole keys;  // a fresh script for each launch
    keys.dumpOnClose = true;
    keys.Keys({KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc});
    // The child works in the same directory, so the files it wrote can be checked here after it
    // has exited.
    EXPECT_EXIT(TCPGame(settings, process, picker), ::testing::ExitedWithCode(1), c.message) << c.list;
    EXPECT_EQ(Get("KOBLAN.BAT"), "") << c.list;  // emptied, never written
    EXPECT_NE(Get("WATTCP.CFG").find(";Nombre = a\r\n"), std::string::npos);
  }
  // The consoles of the loop are gone, so the fixture's own one has to be the device again.
  ConsoleUse(&con);
}

// The counterpart of the refusals above: a bar in the own address does not stop the launch, and
// reaches my_ip unchanged.
TEST_F(Tcp, OwnComputerIsNotCheckedForTheCommandLine) {
  // Its words go only into WATTCP.CFG, which no command interpreter reads.
  Put("KOB.LST", "_START a 10.0.0.1|x n g m d b 10.0.0.2 n g m d _END");
  On({ItemTCP, Item2Players, ItemDoom2});
  con.Keys({KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc});
  EXPECT_TRUE(TCPGame(settings, process, picker));
  EXPECT_EQ(Get("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1  -nodes 10.0.0.2 \r\n");
  EXPECT_NE(Get("WATTCP.CFG").find("my_ip = 10.0.0.1|x\r\n"), std::string::npos);
}

// No keys are queued: the list is read, and the program ended, before the first pick waits for
// one.
TEST_F(Tcp, MissingListEndsTheProgram) {
  con.dumpOnClose = true;
  std::filesystem::remove("KOB.LST");
  On({ItemTCP, Item2Players, ItemDoom2});
  EXPECT_EXIT(TCPGame(settings, process, picker), ::testing::ExitedWithCode(1),
              "01\\|KOB Error: Couldn't read HOST data file");
}

TEST_F(Tcp, LongCommandLineIsWrittenAndNoted) {
  // "tcpsetup" and then 37 characters besides the argument's.
  for (int length : {89, 90}) {
    ConsoleReset();
    AllOff();
    On({ItemTCP, Item2Players, ItemDoom2});
    const std::string arg = "-" + std::string(length, 'x');
    Args({arg});
    con.Keys({KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc});
    EXPECT_TRUE(TCPGame(settings, process, picker));
    const std::string line = "tcpsetup -doom2 -warp 1 " + arg + "  -nodes 192.0.2.11 ";
    // The line is written whole even when it is too long for DOS; the length only leads to a note.
    EXPECT_EQ(Get("KOBLAN.BAT"), line + "\r\n");
    ::testing::internal::CaptureStderr();
    // The note comes out when the console closes, so stderr is captured around this call.
    ConsoleClose();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    ConsoleUse(&con);
    // The 8 is the length of "tcpsetup". With 89 the rest is 37 + 89 = 126 characters, which just
    // fits and stays silent; with 90 it is 127 and the note appears.
    if (line.size() - 8 <= 126)
      EXPECT_EQ(notes, "") << line.size();
    else
      EXPECT_EQ(notes,
                "KOB warning: the tcpsetup command line in KOBLAN.BAT has 127 characters after "
                "the program name; DOS passes at most 126, so tcpsetup will not see the rest\n");
  }
}

// With Verbose set, the launch shows the command line and waits for a key before it writes
// KOBLAN.BAT. The first run has no key left for that wait and leaves the file empty; the second
// adds 'k' and gets the line written.
TEST_F(Tcp, VerboseShowsTheCommandLineOnly) {
  process.Verbose = 1;
  On({ItemTCP, Item2Players, ItemDoom2});
  con.Keys({KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc});
  EXPECT_THROW(TCPGame(settings, process, picker), ScriptExhausted);
  const int row = RowWith(" KOBLAN.BAT :");
  // Stops here when nothing was found, since row + 1 would then point at an unrelated row.
  ASSERT_GT(row, 0);
  // The command line has 43 characters; the 44th column must be blank, so no line end is drawn on
  // the screen.
  EXPECT_EQ(S::Text(1, row + 1, 44), "tcpsetup -doom2 -warp 1  -nodes 192.0.2.11  ");
  EXPECT_EQ(RowWith("KOB.TMP"), 0);
  EXPECT_EQ(Get("KOBLAN.BAT"), "");

  ConsoleReset();
  con.Keys({KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc, 'k'});
  EXPECT_TRUE(TCPGame(settings, process, picker));
  EXPECT_EQ(Get("KOBLAN.BAT"), "tcpsetup -doom2 -warp 1  -nodes 192.0.2.11 \r\n");
  EXPECT_EQ(Get("KOB.TMP"), "-warp 9\r\n");
}

namespace {

// Rewrites KOB.LST when the given Esc has been read, as an editor saving the
// list while a pick is open would, and keeps the screen as it stood when the
// last key was read.
class ListChangingConsole : public ScriptedConsole {
 public:
  ListChangingConsole(int escapes, std::string list) : escapes_(escapes), list_(std::move(list)) {}
  int ReadKey(const ScreenModel& screen) override {
    const int key = ScriptedConsole::ReadKey(screen);
    // The count drops only on Esc and hits zero once, so the list is rewritten a single time. The
    // temporary stream closes at the end of this statement, which puts the new list on disk before
    // the pick sees the key and closes.
    if (key == KeyEsc && --escapes_ == 0) std::ofstream("KOB.LST", std::ios::binary) << list_;
    // Replaced at every key, so after the launch it holds the screen on which the last key was
    // read.
    lastScreen.clear();
    for (int y = 1; y <= 25; ++y) lastScreen += Row(y) + "\n";
    return key;
  }

  std::string lastScreen;

 private:
  // Counts every Esc, including one that a pick ignores, so the scripts using it must not contain
  // an early Esc.
  int escapes_;
  std::string list_;
};

}  // namespace

// The list is looked at again after each pick, and the number of computers decides the notice. Two
// hosts are too few for three players, which gives the count; for two players they are enough, so
// there the missing delta is what gives the "changed" notice.
TEST_F(Tcp, ListThatChangesUnderAPickGivesUpWithANotice) {
  const std::string twoHosts = "_START alpha 10.0.0.1 n g m d beta 10.0.0.2 n g m d _END";
  struct Case {
    const char* name;
    int player;
    int escapes;  // the list changes when this Esc closes a pick
    // The final 'x' answers the notice.
    std::vector<int> keys;
    const char* notice;
    bool wattcp;  // written before the change was seen
  } cases[] = {
      {"too few after the first pick",
       Item3Players,
       1,
       {KeySpace, KeyEsc, 'x'},
       "KOB.LST lists 2 computers; this game needs 3",
       false},
      {"own computer gone",
       Item2Players,
       1,
       {KeyDown, KeyDown, KeyDown, KeySpace, KeyEsc, 'x'},
       "KOB.LST changed during the pick; try again",
       false},
      {"too few after the second pick",
       Item3Players,
       2,
       {KeySpace, KeyEsc, KeyDown, KeySpace, KeyDown, KeySpace, KeyEsc, 'x'},
       "KOB.LST lists 2 computers; this game needs 3",
       true},
      {"other computer gone",
       Item2Players,
       2,
       {KeySpace, KeyEsc, KeyDown, KeyDown, KeyDown, KeySpace, KeyEsc, 'x'},
       "KOB.LST changed during the pick; try again",
       true},
  };
  for (const Case& c : cases) {
    AllOff();
    On({ItemTCP, ItemDoom2, c.player});
    // Puts the four hosts back, since the console of the previous case left only two in the file.
    Put("KOB.LST", FourHosts);
    std::filesystem::remove("WATTCP.CFG");
    ListChangingConsole keys(c.escapes, twoHosts);
    for (int key : c.keys) keys.Keys({key});
    EXPECT_FALSE(TCPGame(settings, process, picker)) << c.name;
    EXPECT_EQ(keys.KeysLeft(), 0u) << c.name;
    // The last key was read by the notice.
    EXPECT_NE(keys.lastScreen.find(c.notice), std::string::npos) << c.name << "\n" << keys.lastScreen;
    EXPECT_EQ(Get("KOBLAN.BAT"), "") << c.name;
    EXPECT_EQ(Exists("WATTCP.CFG"), c.wattcp) << c.name;
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(S::Row(y), std::string(80, ' ')) << c.name << y;
  }
  // The last console of the loop no longer exists, so con must take over before the fixture uses
  // the device again.
  ConsoleUse(&con);
}
