// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"
#include "app/computer_picker.h"
#include "launch/launch.h"
#include "launch/launch_fixture.h"
#include "launch/writer.h"

using namespace conio;

using S = ScriptedConsole;

namespace {

// Adds the WAD marks to the launch fixture. A test sets up items, values, arguments and files,
// runs one launch function on the settings, then reads back KOBLAN.BAT, KOB.TMP, the returned
// record or the screen.
class Launch : public LaunchTest {
 protected:
  // Marks are row numbers of the WAD list, and -1 ends them. The list must fit the array, because
  // the copy does not check its length.
  void SetMarks(std::vector<int16_t> marks) {
    // The places after the given marks become 0, which is a valid row number and no end mark. A
    // list without its closing -1 would therefore run on into row 0.
    std::fill(std::begin(settings._Wads), std::end(settings._Wads), 0);
    std::copy(marks.begin(), marks.end(), settings._Wads);
  }
};

using LaunchFunction = LaunchRecord (*)(const Settings&, const ProcessValues&);

// The TCP/IP launch on the panel's pickers.
LaunchRecord TcpLaunch(const Settings& settings, const ProcessValues& process) {
  // TCPGame needs a picker and may return no record, so this wrapper gives it the signature of the
  // other launch functions and lets it stand in the same tables. A launch without a result becomes
  // a default record.
  PanelComputerPicker picker;
  return TCPGame(settings, process, picker).value_or(LaunchRecord{});
}

}  // namespace

// Runs each launch that hands its parameters over in KOB.TMP and compares both files byte for
// byte, line ends included.
TEST_F(Launch, ResponseFileLaunchesWriteTheirFiles) {
  struct Case {
    const char* name;
    LaunchFunction launch;
    std::vector<int> on;
    // Runs after the items are set and fills in what a flag cannot say. The phone number "(0)
    // 12-34 x5" must come out as "-dial 012345", its digits in order, while "-" has no digit and
    // leaves "-dial " with nothing behind it.
    std::function<void()> values;
    std::vector<std::string> args;
    bool heretic;  // HERETIC.EXE present
    // A game started directly gives one line end, SERSETUP and IPXSETUP give a second, empty line.
    // Without a game item there is no program to start and the batch is empty.
    const char* bat;
    // The order of the lines is part of the check: map, driver words, game options, typed
    // arguments, then the WAD files. An argument that begins with '-' opens a new line and others
    // join the line before, so "-x", "5", "-y" give "-x 5" and "-y".
    const char* tmp;
  } cases[] = {
      {"DOOM 2 map 7, skill 4",
       SinglePlayer,
       {ItemDoom2, ItemSkill},
       [&] { settings._LD2 = 7, settings._Skill = 4; },
       {},
       false,
       "DOOM2 @KOB.TMP\r\n",
       "-warp 7\r\n-skill 4\r\n"},
      {"HERETIC.EXE present",
       SinglePlayer,
       {ItemDoomHeretic},
       [&] { settings._ED1 = 2, settings._LD1 = 3; },
       {},
       true,
       "HERETIC @KOB.TMP\r\n",
       "-warp 2 3\r\n"},
      {"HERETIC.EXE absent",
       SinglePlayer,
       {ItemDoomHeretic},
       [&] { settings._ED1 = 2, settings._LD1 = 3; },
       {},
       false,
       "DOOM @KOB.TMP\r\n",
       "-warp 2 3\r\n"},
      {"HEXEN map 4, Mage",
       SinglePlayer,
       {ItemHexen},
       [&] { settings._LH = 4, settings.HexenClass = 2; },
       {},
       true,
       "HEXEN @KOB.TMP\r\n",
       "-warp 4\r\n-class 2\r\n"},
      {"no game item", SinglePlayer, {ItemTurbo}, [&] {}, {"-x", "5", "-y"}, false, "", "-turbo 100\r\n-x 5\r\n-y\r\n"},
      {"arguments with '%'",
       SinglePlayer,
       {ItemDoom2},
       [&] {},
       {"%s", "-p%d"},
       false,
       "DOOM2 @KOB.TMP\r\n",
       "-warp 1\r\n%s\r\n-p%d\r\n"},
      {"serial COM 2, map 5",
       SerialGame,
       {ItemSerial, ItemCom2, ItemDoom2, ItemWait, ItemCall},
       [&] { settings._LD2 = 5; },
       {},
       false,
       "SERSETUP @KOB.TMP\r\n\r\n",
       "-warp 5\r\n-COM2\r\n"},
      {"serial, HERETIC, no COM item",
       SerialGame,
       {ItemSerial, ItemDoomHeretic},
       [&] {},
       {},
       true,
       "SERSETUP @KOB.TMP\r\n\r\n",
       "-warp 1 1\r\n"},
      {"modem dials the digits",
       ModemGame,
       {ItemModem, ItemCom3, ItemDoom2, ItemCall},
       [&] { strcpy(settings._Telefono, "(0) 12-34 x5"); },
       {},
       false,
       "SERSETUP @KOB.TMP\r\n\r\n",
       "-warp 1\r\n-COM3\r\n-dial 012345\r\n"},
      {"modem answers before it dials",
       ModemGame,
       {ItemModem, ItemCom4, ItemHexen, ItemWait, ItemCall, ItemSkill},
       [&] { strcpy(settings._Telefono, "-"); },
       {},
       false,
       "SERSETUP @KOB.TMP\r\n\r\n",
       "-warp 1\r\n-COM4\r\n-answer\r\n-dial \r\n-skill 3\r\n-class 0\r\n"},
      {"modem already connected",
       ModemGame,
       {ItemModem, ItemCom1, ItemDoom2, ItemAlready, ItemTimer},
       [&] {},
       {},
       false,
       "SERSETUP @KOB.TMP\r\n\r\n",
       "-warp 1\r\n-COM1\r\n-timer 1\r\n"},
      {"IPX HEXEN map 3, four players",
       IPXGame,
       {ItemIPX, Item4Players, ItemHexen},
       [&] { settings._LH = 3, settings.HexenClass = 1; },
       {},
       false,
       "IPXSETUP @KOB.TMP\r\n\r\n",
       "-warp 3\r\n-nodes 4\r\n-class 1\r\n"},
      {"IPX DOOM, no probe",
       IPXGame,
       {ItemIPX, Item3Players, ItemDoomHeretic, ItemDeathmatch2},
       [&] { settings._ED1 = 4, settings._LD1 = 9; },
       {},
       true,
       "IPXSETUP @KOB.TMP\r\n\r\n",
       "-warp 4 9\r\n-nodes 3\r\n-deathmatch\r\n-altdeath\r\n"},
      {"IPX without a player item",
       IPXGame,
       {ItemIPX, ItemDoom2},
       [&] {},
       {},
       false,
       "IPXSETUP @KOB.TMP\r\n\r\n",
       "-warp 1\r\n"},
      {"WAD list last, after the arguments",
       IPXGame,
       {ItemIPX, Item2Players, ItemDoom2, ItemWadlist, ItemNomonsters},
       [&] {
         // Rows 0 and 1 of the club's list give CASTLE.WAD and C:\WADS\STATION.WAD. Each name is
         // followed by a blank, so the line ends in a blank too.
         SetMarks({0, 1, -1});
       },
       {"-verbose"},
       false,
       "IPXSETUP @KOB.TMP\r\n\r\n",
       "-warp 1\r\n-nodes 2\r\n-nomonsters\r\n-verbose\r\n-file CASTLE.WAD "
       "C:\\WADS\\STATION.WAD \r\n"},
      {"WAD list on, no marks",
       SinglePlayer,
       {ItemDoom2, ItemWadlist},
       [&] {},
       {},
       false,
       "DOOM2 @KOB.TMP\r\n",
       "-warp 1\r\n-file \r\n"},
      {"marks kept, WAD list off",
       SinglePlayer,
       {ItemDoom2},
       [&] {
         // The same marks as in the case with the WAD list, but without ItemWadlist: marks alone
         // must not produce a -file line.
         SetMarks({0, 1, -1});
       },
       {},
       false,
       "DOOM2 @KOB.TMP\r\n",
       "-warp 1\r\n"},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so settings, items, arguments and files are all set anew. The
    // values come after the reset, which would otherwise wipe them out.
    settings = Settings{};
    AllOff();
    On(c.on);
    c.values();
    Args(c.args);
    // An earlier case may have left this file, and its presence alone decides between HERETIC and
    // DOOM.
    std::filesystem::remove("HERETIC.EXE");
    if (c.heretic) Put("HERETIC.EXE", "MZ");
    Put("KOB.LST", ClubList);
    Put("KOBLAN.BAT", "old batch line that is longer\r\n");
    // Much longer than any expected text, so a launch that wrote over the old bytes without
    // cutting the file would leave some of them at the end.
    Put("KOB.TMP", std::string(2000, 'o'));
    EXPECT_NE(c.launch(settings, process).connection, LaunchRecord::None) << c.name;
    EXPECT_EQ(Get("KOBLAN.BAT"), c.bat) << c.name;
    EXPECT_EQ(Get("KOB.TMP"), c.tmp) << c.name;
  }
  EXPECT_EQ(con.KeysLeft(), 0u);
}

TEST_F(Launch, ResponseFileWithBigTexts) {
  // Far beyond the old fixed buffers: everything is written, nothing cut.
  std::string list = "_WADSTART\n";
  // Each row is a label and a file name of 74 characters. With its blank a name takes 75 bytes, so
  // 62 of them put 4650 bytes on one -file line. The labels must not show up there.
  for (int i = 0; i < 62; ++i) list += "L" + std::to_string(i) + " " + std::string(70, 'a' + i % 26) + ".WAD\n";
  Put("KOB.LST", list);
  std::vector<int16_t> all;
  for (int16_t i = 0; i < 62; ++i) all.push_back(i);
  // Without the end mark, the zeros behind the 62 marks would count as marks of row 0.
  all.push_back(-1);
  SetMarks(all);
  On({ItemDoom2, ItemWadlist});
  EXPECT_EQ(SinglePlayer(settings, process).connection, LaunchRecord::Single);
  std::string tmp = "-warp 1\r\n-file ";
  for (int i = 0; i < 62; ++i) tmp += std::string(70, 'a' + i % 26) + ".WAD ";
  EXPECT_EQ(Get("KOB.TMP"), tmp + "\r\n");
}

// Launches twice with the same settings: first without a key, to see the screen and the files
// during the wait, then with one key, to see the launch finish.
TEST_F(Launch, VerboseShowsBothTextsBeforeWriting) {
  process.Verbose = 1;
  On({ItemSerial, ItemCom1, ItemDoom2});
  // Without a key the launch stops at its wait: both files are open and empty.
  EXPECT_THROW(SerialGame(settings, process), ScriptExhausted);
  EXPECT_EQ(Get("KOBLAN.BAT"), "");
  EXPECT_EQ(Get("KOB.TMP"), "");
  // The last number is the length of the text compared. The batch text is shown from row 3 on and
  // the parameters from row 7 on, each under its file's name.
  EXPECT_EQ(S::Text(1, 3, 13), " KOBLAN.BAT :");
  EXPECT_EQ(S::Text(1, 4, 17), "SERSETUP @KOB.TMP");
  EXPECT_EQ(S::Text(1, 7, 8), " KOB.TMP");
  EXPECT_EQ(S::Text(1, 8, 7), "-warp 1");
  EXPECT_EQ(S::Text(1, 9, 5), "-COM1");

  // The first launch was cut off at its wait, so the second one starts on a fresh console, with
  // the key it will read queued beforehand.
  ConsoleReset();
  con.Keys({0x3E00});  // F4: an extended key is taken whole
  EXPECT_EQ(SerialGame(settings, process).connection, LaunchRecord::Serial);
  EXPECT_EQ(Get("KOBLAN.BAT"), "SERSETUP @KOB.TMP\r\n\r\n");
  EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n-COM1\r\n");
  EXPECT_THROW(kbhit(), ScriptExhausted);  // no half of the key left over
}

// Checks the order of the steps through their failures: KOBLAN.BAT is opened, then KOB.TMP, and
// KOB.LST is read after both. A failure at a later step finds the earlier files already emptied,
// so no old batch remains to be run.
TEST_F(Launch, FailuresLeaveTheLaunchFilesEmpty) {
  // EXPECT_EXIT runs the launch in a child process and matches its stderr. The screen has to be
  // dumped there for the message, on row 01, to be seen.
  con.dumpOnClose = true;
  // The WAD list is on from the start although KOB.LST does not exist. The first two launches
  // still report a file they cannot open, since they end before the list is read.
  On({ItemDoom2, ItemWadlist});
  // The message speaks of KOBLAN.bat for both files. The part in parentheses, added by each check,
  // tells which one failed.
  const std::string cannotOpen = "01\\|KOB Error: Couldn't open KOBLAN.bat file ";

  // A directory under the file's name makes opening for writing fail whatever rights the user has.
  std::filesystem::create_directory("KOBLAN.BAT");
  EXPECT_EXIT(SinglePlayer(settings, process), ::testing::ExitedWithCode(1),
              cannotOpen + "\\(KOBLAN.BAT: Is a directory\\) *\\|");
  std::filesystem::remove("KOBLAN.BAT");

  // KOB.TMP cannot be opened: KOBLAN.BAT has already been emptied.
  std::filesystem::create_directory("KOB.TMP");
  // Old text is needed here, or an empty file afterwards would prove nothing. The child process
  // works in the same directory, so what it did to the files can be read after it has ended.
  Put("KOBLAN.BAT", "DOOM2 @KOB.TMP\r\n");
  EXPECT_EXIT(IPXGame(settings, process), ::testing::ExitedWithCode(1),
              cannotOpen + "\\(KOB.TMP: Is a directory\\) *\\|");
  EXPECT_EQ(Get("KOBLAN.BAT"), "");
  std::filesystem::remove("KOB.TMP");

  // No KOB.LST for the WAD line: both files stay empty.
  Put("KOBLAN.BAT", "DOOM2 @KOB.TMP\r\n");
  Put("KOB.TMP", "-warp 1\r\n");
  EXPECT_EXIT(ModemGame(settings, process), ::testing::ExitedWithCode(1),
              "01\\|KOB Error: Couldn't read WAD data file \\(KOB.LST: No such file or directory\\)");
  EXPECT_EQ(Get("KOBLAN.BAT"), "");
  EXPECT_EQ(Get("KOB.TMP"), "");
}

TEST_F(Launch, ResponseFileTakesWadNamesAsTheyAre) {
  // Not run by the command interpreter, so no word is refused there.
  Put("KOB.LST", "_WADSTART A a>b|c%d.WAD _END");
  // The list stands on one line here. Row 0 is the pair "A" and "a>b|c%d.WAD", and the "%d" must
  // come through as plain text.
  SetMarks({0, -1});
  On({ItemDoom2, ItemWadlist});
  EXPECT_EQ(SinglePlayer(settings, process).connection, LaunchRecord::Single);
  EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n-file a>b|c%d.WAD \r\n");
}

// Checks the record a launch returns, field by field, and then that KOB.TMP can be derived from
// it.
TEST_F(Launch, RecordSaysWhatWasLaunched) {
  struct Case {
    const char* name;
    LaunchFunction launch;
    std::vector<int> on;
    bool heretic;
    LaunchRecord::Connection connection;
    // What the batch starts, which is the driver and not the game when there is a link. The
    // record's game still names the game itself.
    const char* program;
    const char* game;
    // A single game has 1 player even with Item4Players on, and serial and modem games have 2. IPX
    // follows the item and falls back to 2 without one, although KOB.TMP then has no -nodes line.
    // A com of 0 means no port.
    int players, com;
    LaunchRecord::ModemMode modem;
  } cases[] = {
      {"single DOOM 2",
       SinglePlayer,
       {ItemDoom2, Item4Players},
       false,
       LaunchRecord::Single,
       "DOOM2",
       "DOOM2",
       1,
       0,
       LaunchRecord::NoModem},
      {"single HERETIC",
       SinglePlayer,
       {ItemDoomHeretic},
       true,
       LaunchRecord::Single,
       "HERETIC",
       "HERETIC",
       1,
       0,
       LaunchRecord::NoModem},
      {"no game item", SinglePlayer, {}, false, LaunchRecord::Single, "", "", 1, 0, LaunchRecord::NoModem},
      {"serial COM 3",
       SerialGame,
       {ItemSerial, ItemCom3, ItemHexen},
       false,
       LaunchRecord::Serial,
       "SERSETUP",
       "HEXEN",
       2,
       3,
       LaunchRecord::NoModem},
      {"modem waits",
       ModemGame,
       {ItemModem, ItemCom1, ItemWait, ItemDoom2},
       false,
       LaunchRecord::Modem,
       "SERSETUP",
       "DOOM2",
       2,
       1,
       LaunchRecord::Wait},
      {"IPX three players",
       IPXGame,
       {ItemIPX, Item3Players, ItemDoomHeretic},
       false,
       LaunchRecord::IPX,
       "IPXSETUP",
       "DOOM",
       3,
       0,
       LaunchRecord::NoModem},
      {"IPX without a player item",
       IPXGame,
       {ItemIPX, ItemDoom2},
       false,
       LaunchRecord::IPX,
       "IPXSETUP",
       "DOOM2",
       2,
       0,
       LaunchRecord::NoModem},
  };
  for (const Case& c : cases) {
    settings = Settings{};
    AllOff();
    On(c.on);
    std::filesystem::remove("HERETIC.EXE");
    if (c.heretic) Put("HERETIC.EXE", "MZ");
    const LaunchRecord launched = c.launch(settings, process);
    EXPECT_EQ(launched.connection, c.connection) << c.name;
    EXPECT_EQ(BatchProgram(launched), c.program) << c.name;
    EXPECT_EQ(launched.game, c.game) << c.name;
    EXPECT_EQ(launched.players, c.players) << c.name;
    EXPECT_EQ(launched.com, c.com) << c.name;
    EXPECT_EQ(launched.modem, c.modem) << c.name;
    // The parameters are what KOB.TMP holds, without the DOS line ends.
    std::string tmp = Get("KOB.TMP");
    // The record's text uses bare '\n', so every '\r' is taken out of the file's text before the
    // two are compared.
    for (size_t at; (at = tmp.find('\r')) != std::string::npos;) tmp.erase(at, 1);
    EXPECT_EQ(ResponseFileText(launched), tmp) << c.name;
  }
}

TEST_F(Launch, LaunchFilesAreFoundUnderTheirNamesInAnyCase) {
  // Written in place: DOSBox would show two files of one name.
  Put("koblan.bat", "old\r\n");
  Put("Kob.Tmp", "old\r\n");
  Put("heretic.exe", "MZ");
  Put("kob.lst", ClubList);
  // Marks the second row alone, so the -file line must start with STATION.WAD and not with the
  // first row.
  SetMarks({1, -1});
  On({ItemDoomHeretic, ItemWadlist});
  EXPECT_EQ(SinglePlayer(settings, process).connection, LaunchRecord::Single);
  EXPECT_EQ(Get("koblan.bat"), "HERETIC @KOB.TMP\r\n");
  EXPECT_EQ(Get("Kob.Tmp"), "-warp 1 1\r\n-file C:\\WADS\\STATION.WAD \r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order. Sorting by bytes puts the capital K first, and the
  // exact list then proves that no second KOBLAN.BAT or KOB.TMP was made beside the old one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Kob.Tmp", "heretic.exe", "kob.lst", "koblan.bat"}));

  // A directory of that name is no HERETIC.
  std::filesystem::remove("heretic.exe");
  // HERETIC.EXE has to be a file to count. With a directory of that name the same item starts
  // DOOM.
  std::filesystem::create_directory("Heretic.Exe");
  EXPECT_EQ(SinglePlayer(settings, process).connection, LaunchRecord::Single);
  EXPECT_EQ(Get("koblan.bat"), "DOOM @KOB.TMP\r\n");
}

TEST_F(Launch, WriteProtectedOrNotAFileEndsTheLaunch) {
  con.dumpOnClose = true;
  On({ItemDoom2});
  struct Case {
    const char* name;
    // Spoils one file after an ordinary KOBLAN.BAT has been put in place.
    std::function<void()> make;
    const char* bat;     // KOBLAN.BAT afterwards
    const char* reason;  // the file and the reason the message gives
  } cases[] = {
      // No write bit: protected, for root too, and left as it was.
      {"read-only KOBLAN.BAT", [&] { chmod("KOBLAN.BAT", 0444); }, "old\r\n", "KOBLAN.BAT: Permission denied"},
      {"read-only KOB.TMP", [&] { Put("KOB.TMP", "keep\r\n"), chmod("KOB.TMP", 0444); }, "",
       "KOB.TMP: Permission denied"},
      {"directory koblan.bat",
       [&] { std::filesystem::remove("KOBLAN.BAT"), std::filesystem::create_directory("koblan.bat"); }, nullptr,
       "koblan.bat: Is a directory"},
      {"directory kob.tmp", [&] { std::filesystem::create_directory("kob.tmp"); }, "", "kob.tmp: Is a directory"},
      // A FIFO is no file, and opening it must not wait for a reader.
      {"FIFO KOB.TMP", [&] { mkfifo("KOB.TMP", 0666); }, "", "KOB.TMP: Invalid argument"},
  };
  for (const Case& c : cases) {
    // Names are matched in any case, so a leftover in either spelling would be found by the next
    // case's launch.
    for (const char* name : {"KOBLAN.BAT", "koblan.bat", "KOB.TMP", "kob.tmp"}) {
      if (std::filesystem::exists(name)) chmod(name, 0644);
      std::filesystem::remove_all(name);
    }
    Put("KOBLAN.BAT", "old\r\n");
    c.make();
    EXPECT_EXIT(SinglePlayer(settings, process), ::testing::ExitedWithCode(1),
                std::string("01\\|KOB Error: Couldn't open KOBLAN.bat file \\(") + c.reason + "\\) *\\|")
        << c.name;
    // Null stands for the case where the name belongs to a directory and there is no text to read.
    if (c.bat) {
      EXPECT_EQ(Get("KOBLAN.BAT"), c.bat) << c.name;
    }
    // The test for a regular file keeps the FIFO out, since reading it would wait for a writer. A
    // KOB.TMP newly made by a launch that failed on KOBLAN.BAT would lack this text and be
    // noticed.
    if (Exists("KOB.TMP") && std::filesystem::is_regular_file("KOB.TMP")) {
      EXPECT_EQ(Get("KOB.TMP"), "keep\r\n") << c.name;
    }
  }
}

TEST_F(Launch, ControlCharacterInAWadNameIsRefused) {
  con.dumpOnClose = true;
  // The second name needs its length of 6, because the NUL would otherwise end the string after
  // "A". The message shows a '?' for each control character, giving "A?.WAD" or "?".
  for (const std::string& name : {std::string("A\x01.WAD"), std::string("A\0.WAD", 6), std::string("\x7f")}) {
    Put("KOB.LST", "_WADSTART Castle CASTLE.WAD Bad " + name + " _END");
    Put("KOBLAN.BAT", "old\r\n");
    // The good row comes first, so the refusal comes after a usable name, and still nothing of it
    // may reach KOB.TMP.
    SetMarks({0, 1, -1});
    On({ItemDoom2, ItemWadlist});
    EXPECT_EXIT(SinglePlayer(settings, process), ::testing::ExitedWithCode(1),
                "\nKOB Error: WAD file name \"(A\\?\\.WAD|\\?)\" in KOB.LST holds a control character, "
                "which KOB.TMP cannot carry\n");
    EXPECT_EQ(Get("KOBLAN.BAT"), "");
    EXPECT_EQ(Get("KOB.TMP"), "");
  }
}

TEST_F(Launch, LaunchFileThatCannotBeWrittenWholeLeavesNothingToRun) {
  con.dumpOnClose = true;
  struct Case {
    const char* name;
    LaunchFunction launch;
    std::vector<int> on;
    std::vector<std::string> args;
    std::vector<int> keys;
    // Each limit is below what the file needs. For the single game, "-warp 1" and the argument of
    // 151 characters take 9 + 153 = 162 bytes against 100. In the last case the argument alone has
    // 301 characters against 250.
    rlim_t limit;  // bytes a file may hold
    const char* message;
  } cases[] = {
      // The limit leaves room for the screen's first row on stderr.
      {"KOB.TMP of a single-player game", SinglePlayer, {ItemDoom2}, {"-" + std::string(150, 'x')}, {}, 100, "KOB.TMP"},
      {"KOB.TMP of an IPX game",
       IPXGame,
       {ItemIPX, Item2Players, ItemDoom2},
       {"-" + std::string(150, 'x')},
       {},
       100,
       "KOB.TMP"},
      {"WATTCP.CFG of a TCP/IP game",
       TcpLaunch,
       {ItemTCP, Item2Players, ItemDoom2},
       {},
       {KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc},
       100,
       "WATTCP.CFG"},
      {"KOBLAN.BAT of a TCP/IP game",
       TcpLaunch,
       {ItemTCP, Item2Players, ItemDoom2},
       {"-" + std::string(300, 'x')},
       {KeySpace, KeyEsc, KeyDown, KeySpace, KeyEsc},
       250,
       "KOBLAN.BAT"},
  };
  for (const Case& c : cases) {
    settings = Settings{};
    AllOff();
    On(c.on);
    Args(c.args);
    Put("KOB.LST", ClubList);
    Put("KOBLAN.BAT", "old\r\n");
    // Each case gets a console of its own, so keys left from one case cannot steer the pickers of
    // the next. The TCP/IP keys form two rounds, each ended by Esc: Space at once, then Down and
    // Space.
    ScriptedConsole keys;
    keys.dumpOnClose = true;
    for (int key : c.keys) keys.Keys({key});
    // The limit is set inside the child process, so it does not bind the test program itself. The
    // extra parentheses keep the comma expression together as one macro argument.
    EXPECT_EXIT((LimitFileSize(c.limit), c.launch(settings, process)), ::testing::ExitedWithCode(1),
                std::string("01\\|KOB Error: Couldn't write ") + c.message + " file \\(File too large\\) *\\|")
        << c.name;
    EXPECT_EQ(Get("KOBLAN.BAT"), "") << c.name;
    EXPECT_EQ(Get(c.message), "") << c.name;  // not left cut short
  }
  // The console of the last case no longer exists, so the fixture's own has to be put back in use.
  ConsoleUse(&con);
}

TEST_F(Launch, AnArgumentWithABlankIsKeptWholeAndDosIsWarned) {
  AllOff();
  On({ItemIPX, Item2Players, ItemDoom2});
  // The first argument holds a blank, and "mDA" does not begin with '-', so both share one line of
  // KOB.TMP. DOS would read "x", "-connect" and "mDA" there, which is why the warning is due.
  Args({"x -connect", "mDA", "-y"});
  ConsoleReset();
  const LaunchRecord launched = IPXGame(settings, process);
  EXPECT_EQ(launched.connection, LaunchRecord::IPX);
  // KOB.TMP keeps its lines as they were; the record keeps the arguments whole.
  EXPECT_EQ(Get("KOB.TMP"), "-warp 1\r\n-nodes 2\r\nx -connect mDA\r\n-y\r\n");
  EXPECT_EQ(launched.arguments, (std::vector<std::string>{"x -connect", "mDA", "-y"}));
  ::testing::internal::CaptureStderr();
  // The warning is printed when the console closes, so the capture of stderr has to begin before
  // this call.
  ConsoleClose();
  const std::string notes = ::testing::internal::GetCapturedStderr();
  ConsoleUse(&con);
  EXPECT_EQ(notes, "KOB warning: DOS reads the argument \"x -connect\" as more than one word\n");
}

TEST_F(Launch, TheWriterTakesARecordAlone) {
  // Another computer's choices, never seen by this panel: the files are
  // written from the record as the panel would have written them.
  LaunchRecord record;
  record.connection = LaunchRecord::IPX;
  record.game = "HEXEN";
  record.map = 7;
  record.players = 3;
  // The -nodes line comes from this list and not from the player count, which can be 2 in an IPX
  // game that has no such line.
  record.nodeLines = {3};
  record.deathmatch = true;
  record.hexenClass = 2;
  record.wadList = true;
  record.wads = {"castle.wad"};
  WriteResponseAndBatchFiles(record);
  EXPECT_EQ(Get("KOB.TMP"), "-warp 7\r\n-nodes 3\r\n-deathmatch\r\n-class 2\r\n-file castle.wad \r\n");
  EXPECT_EQ(Get("KOBLAN.BAT"), "IPXSETUP @KOB.TMP\r\n\r\n");

  record.connection = LaunchRecord::TCP;
  // In a TCP/IP game -nodes is followed by addresses, so the IPX count is taken out of the record
  // first.
  record.nodeLines.clear();
  record.hosts = {{0, "10.0.0.1", true, "alpha"}, {2, "10.0.0.3", false, "gamma"}};
  // A TCP/IP game carries its parameters in the batch line itself, so the writer must leave this
  // file as it is.
  Put("KOB.TMP", "kept\r\n");
  WriteResponseAndBatchFiles(record);
  EXPECT_EQ(Get("KOB.TMP"), "kept\r\n");
  EXPECT_EQ(Get("KOBLAN.BAT"),
            "tcpsetup -exe hexen -warp 7 -deathmatch -class 2 -file castle.wad   -nodes 10.0.0.3 \r\n");
}
