// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/native.h"

#include "files/dosname.h"
#include "support/launch_text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/file_fixture.h"
#include "join_fixture.h"
#include "runner_fixture.h"

namespace {

using L = LaunchRecord;
using Argv = std::vector<std::string>;

// A directory with the files a case needs; Freedoom's IWADs in "freedoom".
class Native : public FileTest {
 protected:
  // Creates the missing directories of each path and gives the file the four bytes "IWAD", so that
  // it passes for an IWAD by its beginning. Tests that need other content, such as a script or a
  // PWAD, call this first for the directory and then overwrite the file with Put.
  static void Files(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      const std::filesystem::path parent = std::filesystem::path(path).parent_path();
      // A bare name such as DOOM2.WAD has an empty parent path, so there is no directory to
      // create.
      if (!parent.empty()) std::filesystem::create_directories(parent);
      Put(path.c_str(), "IWAD");
    }
  }
  // Empties whatever directory is current, so it may run only while that is the test's own. The
  // table tests that build commands call it between cases, or a file of one case would be found by
  // the next.
  static void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
  }
  // Puts both files where Env's freedoomDir points. They count as IWADs because Files writes the
  // right first bytes.
  static void InstallFreedoom() { Files({"freedoom/freedoom1.wad", "freedoom/freedoom2.wad"}); }

  // The player count is a field of its own and is not read here from a "-nodes" in the text. The
  // IPX cases that have both give the same number twice, and the network arguments expected of the
  // engine can be had from the count alone.
  static L Launch(L::Connection connection, const char* game, const char* parameters, int players = 1) {
    L launch;
    launch.connection = connection;
    launch.game = game;
    launch.players = players;
    // The text holds one option to a line, as in "-warp 7\n-skill 4\n". The record returned is the
    // one to use, as the tests rely on the value and not on a change to the argument.
    return testing_support::WithParameters(launch, parameters);
  }
  // The test directory's own places: nothing of the machine's is searched.
  static NativeEnvironment Env() {
    NativeEnvironment env;
    // A relative path, so an engine is found only if a test has put one in bin, and the name it
    // runs under is "bin/chocolate-doom".
    env.path = "bin";
    // No games directory: otherwise an engine installed on the machine could turn up in the cases
    // that expect a missing one.
    env.gamesDir = "";
    // With no XDG_DATA_HOME the search goes to home/.local/share, which a test fills when it wants
    // an IWAD found there.
    env.home = "home";
    // Two entries, so that a test can tell whether the data directories are searched in their
    // order.
    env.xdgDataDirs = "share1:share2";
    env.freedoomDir = "freedoom";
    return env;
  }
  // The full path of a file of the test directory, as the engine gets it.
  static std::string In(const std::string& path) { return std::filesystem::current_path().string() + "/" + path; }
  // A port of 0 stands for one not given: the engine then gets no port in its arguments, while the
  // summary names the default, 2342.
  static RunOptions Options(const std::string& peer = "", int peerPort = 0, int port = 0) {
    return RunnerOptions(RunOptions::Native, peer, peerPort, port);
  }
  // Neither a peer nor a peer port is set: the host is known only after a search, so a command
  // built from these options has no network arguments yet.
  static RunOptions Join(int port = 0) {
    RunOptions options = Options("", 0, port);
    options.join = true;
    return options;
  }
  // The index counts places in launch.hosts and not the rows of the list. In Tcp the third
  // computer is at row 3 but has index 2, so Tcp(3) with TcpHostAt(2) makes the user's own
  // computer the host.
  static RunOptions TcpHostAt(size_t index, int port = 0) {
    RunOptions options = Options("", 0, port);
    options.tcpHost = index;
    return options;
  }
};

// The mode decides which side this computer is: Wait hosts, Call has to be given a peer or --join,
// and Already joins when a peer is given.
L Modem(L::ModemMode mode, const char* parameters) {
  L launch;
  launch.connection = L::Modem;
  launch.game = "DOOM2";
  launch.players = 2;
  launch.com = 1;
  launch.modem = mode;
  return testing_support::WithParameters(launch, parameters);
}

// Three picked computers; the user's own is the one at row `own`.
L Tcp(int own) {
  // The rows are 0, 1 and 3, with a gap, so that a mix-up of row and index shows. An `own` of 2
  // would mark no computer as the user's.
  L launch;
  launch.connection = L::TCP;
  launch.game = "DOOM2";
  launch = testing_support::WithParameters(launch, "-warp 5\n-deathmatch\n");
  // The text above has no -nodes, so the "-nodes 3" expected of a hosting side has to come from
  // the record itself.
  launch.players = 3;
  launch.hosts = {
      {0, "192.0.2.10", own == 0, "alpha"}, {1, "192.0.2.11", own == 1, "beta"}, {3, "192.0.2.13", own == 3, "delta"}};
  return launch;
}

}  // namespace

// Builds the command without running it, so no engine has to be installed: the program's name, the
// IWAD's full path and the network arguments are checked as data. Which side this computer takes
// follows from the connection together with the options, and the pairs of hosting and joining
// cases cover both.
TEST_F(Native, LaunchesGiveTheEngineCommandLine) {
  struct Case {
    const char* name;
    // Files made besides Freedoom's two. Their spelling on disk matters, because the command and
    // the summary must give that and not the DOS name.
    std::vector<std::string> files;
    L launch;
    RunOptions options;
    Argv argv;
    // The host alone, without a port, as the computer to be looked up before the start. It is
    // empty for a single game, for a hosting side and for --join, where no host is known yet.
    std::string peer;
    std::string summary;
  } cases[] = {
      {"single DOOM 2 with Freedoom",
       {},
       Launch(L::Single, "DOOM2", "-warp 7\n-skill 4\n"),
       Options(),
       {"chocolate-doom", "-iwad", In("freedoom/freedoom2.wad"), "-warp", "7", "-skill", "4"},
       "",
       "Starting chocolate-doom with Freedoom's freedoom2.wad (no IWAD DOOM2.WAD in this directory or where the "
       "engines look for it)"},
      {"single DOOM with its own IWAD in lower case, a peer has no use",
       {"doom.wad"},
       Launch(L::Single, "DOOM", "-warp 2 7\n-deathmatch\n-nosound\n"),
       Options("gamehost", 5000, 6000),
       {"chocolate-doom", "-iwad", In("doom.wad"), "-warp", "2", "7", "-deathmatch", "-nosound"},
       "",
       "Starting chocolate-doom with doom.wad from this directory"},
      {"HERETIC",
       {"Heretic.Wad"},
       Launch(L::Single, "HERETIC", "-warp 1 3\n-turbo 150\n-timer 20\n"),
       Options(),
       {"chocolate-heretic", "-iwad", In("Heretic.Wad"), "-warp", "1", "3", "-turbo", "150", "-timer", "20"},
       "",
       "Starting chocolate-heretic with Heretic.Wad from this directory"},
      {"HEXEN",
       {"HEXEN.WAD"},
       Launch(L::Single, "HEXEN", "-warp 3\n-respawn\n-nomonsters\n-class 2\n"),
       Options(),
       {"chocolate-hexen", "-iwad", In("HEXEN.WAD"), "-warp", "3", "-respawn", "-nomonsters", "-class", "2"},
       "",
       "Starting chocolate-hexen with HEXEN.WAD from this directory"},
      {"IPX hosting",
       {"DOOM2.WAD"},
       Launch(L::IPX, "DOOM2", "-warp 5\n-nodes 4\n-deathmatch\n-altdeath\n", 4),
       Options("", 0, 5000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-deathmatch", "-altdeath", "-privateserver",
        "-nodes", "4", "-port", "5000"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, hosting 4 players on UDP port 5000"},
      {"IPX joining",
       {"DOOM2.WAD"},
       Launch(L::IPX, "DOOM2", "-warp 5\n-nodes 4\n", 4),
       Options("gamehost", 5000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-connect", "gamehost:5000", "-nodes", "4"},
       "gamehost",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on gamehost port 5000"},
      {"IPX joining on the port of --port",
       {"DOOM2.WAD"},
       Launch(L::IPX, "DOOM2", "-warp 5\n-nodes 3\n", 3),
       Options("127.0.0.1", 0, 6000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-connect", "127.0.0.1:6000", "-nodes", "3"},
       "127.0.0.1",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 127.0.0.1 port 6000"},
      {"serial hosting",
       {"DOOM2.WAD"},
       Launch(L::Serial, "DOOM2", "-warp 1\n-COM2\n-skill 2\n", 2),
       Options(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-skill", "2", "-privateserver", "-nodes", "2"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, hosting 2 players on UDP port 2342"},
      {"serial joining",
       {"DOOM2.WAD"},
       Launch(L::Serial, "DOOM2", "-warp 1\n-com2\n", 2),
       Options("192.0.2.10"),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-connect", "192.0.2.10"},
       "192.0.2.10",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 192.0.2.10 port 2342"},
      {"modem waiting for the call",
       {"DOOM2.WAD"},
       Modem(L::Wait, "-warp 1\n-COM1\n-answer\n"),
       Options(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-privateserver", "-nodes", "2"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, hosting 2 players on UDP port 2342"},
      {"modem calling",
       {"DOOM2.WAD"},
       Modem(L::Call, "-warp 1\n-COM1\n-dial 5550100\n-turbo 120\n"),
       Options("gamehost", 7000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-turbo", "120", "-connect", "gamehost:7000"},
       "gamehost",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on gamehost port 7000"},
      {"modem already connected, joining",
       {"DOOM2.WAD"},
       Modem(L::Already, "-warp 1\n-COM1\n"),
       Options("gamehost"),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-connect", "gamehost"},
       "gamehost",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on gamehost port 2342"},
      {"TCP/IP, the own computer first in the list hosts",
       {"DOOM2.WAD"},
       Tcp(0),
       Options("", 0, 5000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-deathmatch", "-privateserver", "-nodes", "3",
        "-port", "5000"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, hosting 3 players on UDP port 5000"},
      {"TCP/IP, the others join the first",
       {"DOOM2.WAD"},
       Tcp(3),
       Options("", 0, 5000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-deathmatch", "-connect", "192.0.2.10:5000"},
       "192.0.2.10",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 192.0.2.10 port 5000"},
      {"TCP/IP, the own computer hosts where the host rule says",
       {"DOOM2.WAD"},
       Tcp(3),
       TcpHostAt(2),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-deathmatch", "-privateserver", "-nodes", "3"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, hosting 3 players on UDP port 2342"},
      {"TCP/IP, the host rule's computer is joined",
       {"DOOM2.WAD"},
       Tcp(0),
       TcpHostAt(1, 5000),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5", "-deathmatch", "-connect", "192.0.2.11:5000"},
       "192.0.2.11",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 192.0.2.11 port 5000"},
      // --join: no network arguments until kob has found the game (then as --peer).
      {"IPX --join",
       {"DOOM2.WAD"},
       Launch(L::IPX, "DOOM2", "-warp 5\n-nodes 3\n", 3),
       Join(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "5"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining a game found on this network"},
      {"serial --join with --port",
       {"DOOM2.WAD"},
       Launch(L::Serial, "DOOM2", "-warp 1\n-COM1\n", 2),
       Join(23456),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining a game found on this network"},
      {"the calling modem with --join",
       {"DOOM2.WAD"},
       Modem(L::Call, "-warp 1\n-COM1\n-dial 555\n"),
       Join(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory, joining a game found on this network"},
      {"extra WADs with DOS paths, in any case, merged into one -file",
       {"DOOM2.WAD", "castle.wad", "Wads/Station.WAD", "-odd.wad", "e1.wad"},
       Launch(L::Single, "DOOM2",
              "-warp 1\n-skill 3\n-file E1.WAD\n-file CASTLE.WAD C:\\WADS\\STATION.WAD -ODD.WAD \n"),
       Options(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-skill", "3", "-file", "./e1.wad", "./castle.wad",
        "./Wads/Station.WAD", "./-odd.wad"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory"},
      {"an empty WAD line gives no -file",
       {"DOOM2.WAD"},
       Launch(L::Single, "DOOM2", "-warp 1\n-skill 3\n-file \n"),
       Options(),
       {"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-skill", "3"},
       "",
       "Starting chocolate-doom with DOOM2.WAD from this directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the DOOM2.WAD of one case would still be there for the next, and a case that
    // expects Freedoom would find it.
    Clear();
    // Freedoom is there for every case, so a game's own IWAD must win over it; the first case has
    // no DOOM2.WAD and falls back on freedoom2.wad.
    InstallFreedoom();
    Files(c.files);
    const NativeCommand command = BuildNativeCommand(c.launch, c.options, Env());
    EXPECT_EQ(command.error, "");
    EXPECT_EQ(command.argv, c.argv);
    EXPECT_EQ(command.peer, c.peer);
    EXPECT_EQ(command.summary, c.summary);
  }
}

// Each case has one reason to fail, and its message must come back exactly, since it is what the
// player reads. Files or Freedoom are added where their absence would otherwise be reported
// instead of the fault meant.
TEST_F(Native, LaunchesThatCannotStartSayWhy) {
  struct Case {
    const char* name;
    // Whether Freedoom is installed. The HERETIC case has it on purpose, to show that it stands in
    // for DOOM's games only.
    bool freedoom;
    std::vector<std::string> files;
    L launch;
    RunOptions options;
    // 2 when the options do not fit the launch, such as a --peer for the waiting modem; 1 when
    // something the launch needs is missing, such as a WAD, an IWAD or the game's name.
    int status;
    // Without the "kob: " in front, which is added when RunNative prints it.
    std::string error;
  } cases[] = {
      {"DOOM 2 without its IWAD or Freedoom",
       false,
       {"DOOM.WAD"},
       Launch(L::Single, "DOOM2", "-warp 1\n"),
       Options(),
       1,
       "no IWAD DOOM2.WAD in this directory or where the engines look for it, and Freedoom's freedoom2.wad is not in "
       "freedoom (Debian package freedoom)\n"
       "DOOM 2's data comes from your own copy of the game (DOOM2.WAD), from Debian's game-data-packager, which "
       "packages the commercial IWADs, or from Freedoom for kob --native (Debian package freedoom)."},
      {"HERETIC without its IWAD, Freedoom does not stand in",
       true,
       {"DOOM.WAD"},
       Launch(L::Single, "HERETIC", "-warp 1 1\n"),
       Options(),
       1,
       "no IWAD HERETIC.WAD or HERETIC1.WAD in this directory or where the engines look for it: chocolate-heretic "
       "needs the IWAD of HERETIC\n"
       "HERETIC's data comes from your own copy of the game (HERETIC.WAD), from Debian's game-data-packager, which "
       "packages the commercial IWADs, or from the shareware HERETIC1.WAD."},
      {"a directory is no IWAD",
       false,
       {"HEXEN.WAD/x"},
       Launch(L::Single, "HEXEN", "-warp 1\n"),
       Options(),
       1,
       "no IWAD HEXEN.WAD in this directory or where the engines look for it: chocolate-hexen needs the IWAD of HEXEN\n"
       "HEXEN's data comes from your own copy of the game (HEXEN.WAD) or from Debian's game-data-packager, which "
       "packages the commercial IWADs."},
      {"a missing extra WAD",
       true,
       {"castle.wad"},
       Launch(L::Single, "DOOM2", "-warp 1\n-file CASTLE.WAD C:\\WADS\\GONE.WAD \n"),
       Options(),
       1,
       "the WAD file C:\\WADS\\GONE.WAD is not in this directory (drive C:)"},
      {"an extra WAD on another drive",
       true,
       {"CASTLE.WAD"},
       Launch(L::Single, "DOOM2", "-warp 1\n-file D:\\CASTLE.WAD \n"),
       Options(),
       1,
       "the WAD file D:\\CASTLE.WAD is on drive D:; only C:, the directory kob runs in, is there"},
      {"no game",
       true,
       {},
       Launch(L::Single, "", "-skill 3\n"),
       Options(),
       1,
       "the launch names no game, so there is no engine to start"},
      {"the waiting modem with a peer",
       true,
       {},
       Modem(L::Wait, "-warp 1\n-answer\n"),
       Options("gamehost"),
       2,
       "this modem game waits for the call, so this computer hosts: --peer is for the side that calls"},
      {"the calling modem without a peer",
       true,
       {},
       Modem(L::Call, "-warp 1\n-dial 555\n"),
       Options(),
       2,
       "this modem game calls the other computer: name it with --peer HOST[:PORT] or find it with --join"},
      {"the waiting modem with --join",
       true,
       {},
       Modem(L::Wait, "-warp 1\n-answer\n"),
       Join(),
       2,
       "this modem game waits for the call, so this computer hosts: --join is for the side that calls"},
      {"TCP/IP with a peer",
       true,
       {},
       Tcp(1),
       Options("gamehost"),
       2,
       "a TCP/IP game takes its host from the computers picked in KOB.LST, not from --peer"},
      {"TCP/IP with --join",
       true,
       {},
       Tcp(1),
       Join(),
       2,
       "a TCP/IP game takes its host from the computers picked in KOB.LST, not from --join"},
      {"an IPv6 peer",
       true,
       {},
       Launch(L::IPX, "DOOM2", "-warp 1\n", 2),
       Options("::1", 5000),
       2,
       "the engines play over IPv4 only: ::1 is an IPv6 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    if (c.freedoom) InstallFreedoom();
    // A path such as HEXEN.WAD/x makes HEXEN.WAD a directory, which is how the case of a directory
    // with an IWAD's name is set up.
    Files(c.files);
    const NativeCommand command = BuildNativeCommand(c.launch, c.options, Env());
    EXPECT_EQ(command.error, c.error);
    EXPECT_EQ(command.status, c.status);
    // A failed build leaves no arguments, so a caller that overlooked the error would have no
    // command to run.
    EXPECT_TRUE(command.argv.empty());
  }
}

// Words of KOB.LST never become options of their own: a host address that
// starts with '-' or holds more than a name is refused.
TEST_F(Native, TcpAddressesThatAreNoHostNamesAreRefused) {
  // The IWAD is there, so that the address is the only thing left to refuse.
  Files({"DOOM2.WAD"});
  // An option, a name with a port, two words and an empty one: each would change the meaning of
  // the engine's "-connect" if it were passed on.
  for (const char* address : {"-privateserver", "host:1", "a b", ""}) {
    SCOPED_TRACE(address);
    // The user's own computer is the second, so this side joins the first, and that is the one
    // whose address is spoiled below.
    L launch = Tcp(1);
    launch.hosts[0].address = address;
    const NativeCommand command = BuildNativeCommand(launch, Options(), Env());
    // 1 and not 2: the bad word stands in KOB.LST, not among the options on the command line.
    EXPECT_EQ(command.status, 1);
    EXPECT_EQ(command.error,
              "the address \"" + std::string(address) + "\" of the hosting computer in KOB.LST is no host name");
  }
}

// A path is followed from the directory that stands for C:, part by part and in any case, and the
// result carries the names as they are on disk behind "./". Both kinds of slash separate, and a
// drive letter may be left out.
TEST_F(Native, DosPathsMapOntoTheDirectory) {
  // Stored in lower or mixed case while the DOS paths below are mostly upper case, so an exact
  // match would not find them. "resp" lies beside "@resp" to catch a lookup that drops the "@".
  Files({"castle.wad", "Wads/Station.WAD", "-odd.wad", "@resp", "resp"});
  struct Case {
    const char* dos;
    // Empty when nothing is to be found. "C:\WADS\CASTLE.WAD" is such a case: castle.wad exists,
    // but one level up, so a match of the last name alone is not enough.
    const char* found;
  } cases[] = {
      {"CASTLE.WAD", "./castle.wad"},
      {"c:\\wads\\station.wad", "./Wads/Station.WAD"},
      {"C:/WADS/STATION.WAD", "./Wads/Station.WAD"},
      {"WADS\\\\.\\STATION.WAD", "./Wads/Station.WAD"},
      {"C:\\..\\..\\CASTLE.WAD", "./castle.wad"},  // never above C:
      {"C:\\WADS\\..\\CASTLE.WAD", "./castle.wad"},
      {"-ODD.WAD", "./-odd.wad"},
      {"@RESP", "./@resp"},           // not the engine's response file "resp"
      {"C:\\WADS", ""},               // a directory
      {"C:\\CASTLE.WAD\\X.WAD", ""},  // a file is no directory
      {"C:\\", ""},
      {"C:\\WADS\\CASTLE.WAD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string why;
    EXPECT_EQ(FindDosFile(c.dos, why), c.found);
    // A path and a reason exclude each other: `why` stays empty exactly when a file was found.
    EXPECT_EQ(why.empty(), *c.found != '\0');
  }
}

// A word of KOB.LST reaches the engine as a file name only, whatever it
// begins with: the engine would take "@resp" for a response file and read
// its options from "resp".
TEST_F(Native, WadNamesNeverBecomeOptionsOrResponseFiles) {
  // Each odd name exists as a file, so the lookup succeeds and the test is about how the names are
  // passed on, not about whether they are found.
  Files({"DOOM2.WAD", "@resp", "resp", "-config", "+x.wad"});
  const NativeCommand command =
      BuildNativeCommand(Launch(L::Single, "DOOM2", "-warp 1\n-file @RESP -CONFIG +X.WAD \n"), Options(), Env());
  EXPECT_EQ(command.error, "");
  // The "./" in front makes a dot the first character of each name, so none of them begins with
  // "@", "-" or "+" when the engine reads its arguments.
  EXPECT_EQ(command.argv, (Argv{"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "-file", "./@resp",
                                "./-config", "./+x.wad"}));
}

// The IWAD comes from the first place of the engines' own search that has
// one of the game's names, in any case; a file of that name that is no IWAD
// is skipped with a note, and Freedoom stands in only when nothing is found.
TEST_F(Native, TheIwadIsWhereTheEnginesLookForIt) {
  struct Case {
    const char* name;
    std::vector<std::string> iwads;   // files that begin with "IWAD"
    std::vector<std::string> others;  // files that do not
    // One place is tried with all of the game's names before the next place. With DOOM1.WAD and
    // doom.wad both in wd, doom.wad wins; but a doom1.wad in the current directory comes before a
    // doom.wad in wd.
    const char* game;
    // The value of DOOMWADDIR, a single directory searched after the current one; empty for not
    // set.
    const char* doomWadDir;
    // The value of DOOMWADPATH, entries parted by ":", each a directory or a file. In "p1::p2:p3"
    // p1 does not exist and the empty entry is passed over, so p2 is taken before p3. In
    // "files/mine.wad:files/Doom2.wad:p2" the first file has the wrong name and the second is
    // taken.
    const char* doomWadPath;
    // When it is empty the search uses .local/share under Env's home instead.
    const char* xdgDataHome;
    std::string iwad;                  // as the engine gets it, in the test directory
    // A "$" stands for the test directory, whose path is known only while the test runs.
    std::string from;                  // the summary's "NAME from WHERE"
    std::vector<std::string> skipped;  // the notes, of files in the test directory
  } cases[] = {
      {"the directory first, the DOS name in any case",
       {"Doom2.Wad", "wd/doom2.wad", "share1/doom/doom2.wad"},
       {},
       "DOOM2",
       "wd",
       "",
       "",
       "Doom2.Wad",
       "Doom2.Wad from this directory",
       {}},
      {"DOOMWADDIR before DOOMWADPATH",
       {"wd/doom2.wad", "p1/doom2.wad"},
       {},
       "DOOM2",
       "wd",
       "p1",
       "",
       "wd/doom2.wad",
       "doom2.wad from $/wd",
       {}},
      {"DOOMWADPATH in its order, an empty entry left out",
       {"p2/DOOM2.WAD", "p3/doom2.wad"},
       {},
       "DOOM2",
       "",
       "p1::p2:p3",
       "",
       "p2/DOOM2.WAD",
       "DOOM2.WAD from $/p2",
       {}},
      {"a file in DOOMWADPATH counts by its name",
       {"files/Doom2.wad", "files/mine.wad", "p2/doom2.wad"},
       {},
       "DOOM2",
       "",
       "files/mine.wad:files/Doom2.wad:p2",
       "",
       "files/Doom2.wad",
       "Doom2.wad from $/files",
       {}},
      {"a file in DOOMWADPATH of another game's name",
       {"files/doom.wad", "share2/games/doom/doom2.wad"},
       {},
       "DOOM2",
       "",
       "files/doom.wad",
       "",
       "share2/games/doom/doom2.wad",
       "doom2.wad from $/share2/games/doom",
       {}},
      {"XDG_DATA_HOME before XDG_DATA_DIRS",
       {"data/games/doom/doom2.wad", "share1/doom/doom2.wad"},
       {},
       "DOOM2",
       "",
       "",
       "data",
       "data/games/doom/doom2.wad",
       "doom2.wad from $/data/games/doom",
       {}},
      {"without XDG_DATA_HOME, HOME/.local/share",
       {"home/.local/share/games/doom/doom2.wad", "share1/doom/doom2.wad"},
       {},
       "DOOM2",
       "",
       "",
       "",
       "home/.local/share/games/doom/doom2.wad",
       "doom2.wad from $/home/.local/share/games/doom",
       {}},
      {"doom before games/doom in one data directory",
       {"share1/games/doom/doom2.wad", "share1/doom/doom2.wad"},
       {},
       "DOOM2",
       "",
       "",
       "",
       "share1/doom/doom2.wad",
       "doom2.wad from $/share1/doom",
       {}},
      {"the data directories in their order",
       {"share2/doom/doom2.wad", "share1/games/doom/doom2.wad"},
       {},
       "DOOM2",
       "",
       "",
       "",
       "share1/games/doom/doom2.wad",
       "doom2.wad from $/share1/games/doom",
       {}},
      {"DOOM: doom.wad before the shareware doom1.wad",
       {"wd/DOOM1.WAD", "wd/doom.wad"},
       {},
       "DOOM",
       "wd",
       "",
       "",
       "wd/doom.wad",
       "doom.wad from $/wd",
       {}},
      {"the shareware doom1.wad of an earlier place first",
       {"doom1.wad", "wd/doom.wad"},
       {},
       "DOOM",
       "wd",
       "",
       "",
       "doom1.wad",
       "doom1.wad from this directory",
       {}},
      {"HERETIC: the shareware heretic1.wad",
       {"share2/games/doom/heretic1.wad"},
       {},
       "HERETIC",
       "",
       "",
       "",
       "share2/games/doom/heretic1.wad",
       "heretic1.wad from $/share2/games/doom",
       {}},
      {"HEXEN",
       {"data/games/doom/HEXEN.WAD"},
       {},
       "HEXEN",
       "",
       "",
       "data",
       "data/games/doom/HEXEN.WAD",
       "HEXEN.WAD from $/data/games/doom",
       {}},
      {"a file that is no IWAD is skipped, and the search goes on",
       {"share1/doom/doom2.wad"},
       {"DOOM2.WAD", "wd/doom2.wad", "files/DOOM2.WAD"},
       "DOOM2",
       "wd",
       "files/DOOM2.WAD",
       "",
       "share1/doom/doom2.wad",
       "doom2.wad from $/share1/doom",
       {"DOOM2.WAD", "wd/doom2.wad", "files/DOOM2.WAD"}},
      {"a directory of the name is passed over",
       {"share1/doom/doom2.wad"},
       {},
       "DOOM2",
       "doom2.wad",
       "",
       "",
       "share1/doom/doom2.wad",
       "doom2.wad from $/share1/doom",
       {}},
      {"Freedoom when nothing is found",
       {"wd/doom.wad", "share1/doom/heretic.wad"},
       {"doom2.wad"},
       "DOOM2",
       "wd",
       "",
       "",
       "freedoom/freedoom2.wad",
       "Freedoom's freedoom2.wad (no IWAD DOOM2.WAD in this directory or where the engines look for it)",
       {"doom2.wad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    InstallFreedoom();
    Files(c.iwads);
    for (const std::string& other : c.others) {
      // Makes the directory and a file that passes as an IWAD; the content is spoiled in the next
      // step, so the order of the two matters.
      Files({other});
      // Two ways to be no IWAD: another kind of WAD with four bytes, and a file of two bytes that
      // ends before the whole word could be read.
      Put(other.c_str(), other == "DOOM2.WAD" ? "PWAD" : "IW");
    }
    // The case is known by the words in its name, so they must stay as they are. The outer
    // doom2.wad is a directory where the current directory is searched, and since DOOMWADDIR names
    // it too, the inner one is a directory where that is searched. Neither is taken and neither
    // gives a note.
    if (std::string(c.name).find("directory of the name") != std::string::npos)
      std::filesystem::create_directories("doom2.wad/doom2.wad");
    // A fresh copy for each case, so the variables of one do not reach the next.
    NativeEnvironment env = Env();
    env.doomWadDir = c.doomWadDir;
    env.doomWadPath = c.doomWadPath;
    env.xdgDataHome = c.xdgDataHome;
    const NativeCommand command = BuildNativeCommand(Launch(L::Single, c.game, "-warp 1\n"), Options(), env);
    // An assertion that ends the test, because the lines below read argv by index and a failed
    // build leaves it empty.
    ASSERT_EQ(command.error, "");
    EXPECT_EQ(command.iwad, In(c.iwad));
    // Index 2 is the value after the program and "-iwad". It has to be the same full path as the
    // command's iwad field, even where the environment gave a relative one such as "wd".
    EXPECT_EQ(command.argv.at(2), In(c.iwad));
    std::string from = c.from;
    // Turns "doom2.wad from $/wd" into the same line with the full path of the test directory. A
    // line without "$", such as one that says "from this directory", stays as it is.
    if (from.find('$') != std::string::npos) from.replace(from.find('$'), 1, std::filesystem::current_path().string());
    EXPECT_EQ(command.summary, "Starting " + command.argv[0] + " with " + from);
    std::vector<std::string> notes;
    // The notes come in the order of the search: for the case with three bad files the current
    // directory's, then DOOMWADDIR's, then the one in DOOMWADPATH.
    for (const std::string& skipped : c.skipped)
      notes.push_back(In(skipped) + " is no IWAD (it does not begin with \"IWAD\"): skipped");
    EXPECT_EQ(command.notes, notes);
  }
}

// The fallback is checked like any other IWAD: the error reports it as not there, and the note
// tells which file was passed over and why.
TEST_F(Native, AFreedoomThatIsNoIwadDoesNotStandIn) {
  Files({"freedoom/freedoom1.wad"});
  // Overwrites the content that Files gave; the call before it was needed for the directory.
  Put("freedoom/freedoom1.wad", "PWAD");
  const NativeCommand command = BuildNativeCommand(Launch(L::Single, "DOOM", "-warp 1 1\n"), Options(), Env());
  EXPECT_EQ(command.status, 1);
  EXPECT_EQ(command.error,
            "no IWAD DOOM.WAD or DOOM1.WAD in this directory or where the engines look for it, and Freedoom's "
            "freedoom1.wad is not in freedoom (Debian package freedoom)\n"
            "DOOM's data comes from your own copy of the game (DOOM.WAD), from Debian's game-data-packager, which "
            "packages the commercial IWADs, from the shareware DOOM1.WAD, or from Freedoom for kob --native (Debian "
            "package freedoom).");
  EXPECT_EQ(command.notes, std::vector<std::string>{In("freedoom/freedoom1.wad") +
                                                    " is no IWAD (it does not begin with \"IWAD\"): skipped"});
}

TEST_F(Native, TheCrispyFamilyTakesTheSameCommandLine) {
  Files({"HEXEN.WAD", "DOOM2.WAD", "HERETIC.WAD"});
  RunOptions crispy = Options("gamehost", 5000);
  // Only the family is set here. With engineChosen left alone the command still names the crispy
  // programs, as building it does not look at what is installed.
  crispy.engine = RunOptions::Crispy;
  struct Case {
    // Also the name of the IWAD without ".WAD", from which the expected path and summary are put
    // together.
    const char* game;
    const char* program;
    Argv warp;  // DOOM and HERETIC warp to an episode and a map
  } cases[] = {{"DOOM", "crispy-doom", {"1", "1"}},
               {"DOOM2", "crispy-doom", {"1"}},
               {"HERETIC", "crispy-heretic", {"1", "1"}},
               {"HEXEN", "crispy-hexen", {"1"}}};
  // The fourth game's IWAD. Each game needs its own here, as Freedoom is not installed in this
  // test.
  Files({"DOOM.WAD"});
  for (const Case& c : cases) {
    // Writes the option as the launch holds it: {"1", "1"} becomes "-warp 1 1" and {"1"} becomes
    // "-warp 1", each with its line end.
    const std::string warp = "-warp " + c.warp[0] + (c.warp.size() > 1 ? " " + c.warp[1] : "") + "\n";
    // Two players and no "-nodes" in the text, so the "-nodes 2" expected below is made from the
    // player count.
    const NativeCommand command = BuildNativeCommand(Launch(L::IPX, c.game, warp.c_str(), 2), crispy, Env());
    Argv argv = {c.program, "-iwad", In(std::string(c.game) + ".WAD"), "-warp"};
    argv.insert(argv.end(), c.warp.begin(), c.warp.end());
    argv.insert(argv.end(), {"-connect", "gamehost:5000", "-nodes", "2"});
    EXPECT_EQ(command.argv, argv);
    EXPECT_EQ(command.summary, std::string("Starting ") + c.program + " with " + c.game +
                                   ".WAD from this directory, joining the game on gamehost port 5000");
  }
}

// RunNative on stand-in engines in the test directory's bin.
class RunNativeTest : public Native {
 protected:
  void SetUp() override {
    Native::SetUp();
    // The tests of this fixture that start an engine play DOOM 2, so its IWAD is put in place
    // once; a test that wants it bad overwrites it.
    Files({"DOOM2.WAD"});
  }
  // Writes a shell script that stands in for an engine: it notes the name it was started by in
  // engine.name and its arguments in engine.args, then does what `script` says. Both files land in
  // the test directory, so a missing engine.args proves that no engine ran.
  static void Engine(const std::string& script, const char* program = "chocolate-doom") {
    const std::string path = std::string("bin/") + program;
    Files({path});
    // One argument to a line, so that "a b" as one argument can be told from two. The notes are
    // written before `script` runs, as that may end the shell or be killed.
    Put(path.c_str(), "#!/bin/sh\necho $0 > engine.name\nprintf '%s\\n' \"$@\" > engine.args\n" + script + "\n");
    // Needed for the search to find it: a file that cannot be executed is passed over.
    chmod(path.c_str(), 0755);
  }
  struct Outcome {
    int status;
    std::string out, err;
  };
  // Runs the whole of RunNative inside the test program and gives back its status and what it
  // printed. The options go in as a const reference, so one set can serve several runs.
  static Outcome Run(const L& launch, const RunOptions& options) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunNative(launch, options, Env());
    // Both captures have to be ended before the next run, since the test library allows one at a
    // time on each stream.
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
  }
};

TEST_F(RunNativeTest, TheEngineGetsTheArgumentsAndGivesItsStatus) {
  Engine("exit 3");
  const Outcome o = Run(Launch(L::Single, "DOOM2", "-warp 7\n-skill 4\n"), Options());
  // The engine's own exit status becomes kob's, and one other than 0 is also told on the error
  // stream.
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.out, "Starting chocolate-doom with DOOM2.WAD from this directory\nchocolate-doom gets: -iwad " +
                       In("DOOM2.WAD") + " -warp 7 -skill 4\n");
  EXPECT_EQ(o.err, "kob: chocolate-doom ended with exit status 3\n");
  // The program's name is not among the arguments a shell script sees, so the list begins with
  // -iwad.
  EXPECT_EQ(Get("engine.args"), "-iwad\n" + In("DOOM2.WAD") + "\n-warp\n7\n-skill\n4\n");
}

TEST_F(RunNativeTest, TheEnginesEndIsToldTrulyAndGivesKobsStatus) {
  for (const EndCase& c : EndCases("chocolate-doom")) {
    SCOPED_TRACE(c.script);
    Engine(c.script);
    const Outcome o = Run(Launch(L::Single, "DOOM2", "-warp 1\n"), Options());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(RunNativeTest, NothingStartsWhenThePeerCannotBeFound) {
  Engine("exit 0");
  // A label longer than 63 characters: the resolver refuses it before it
  // sends any query.
  const std::string unresolvable = std::string(64, 'x') + ".invalid";
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 2\n", 2), Options(unresolvable));
  EXPECT_EQ(o.status, 1);
  // The peer is looked up before the start is announced, so a failure leaves not even the
  // "Starting" line.
  EXPECT_EQ(o.out, "");
  // Compares the beginning only: after the colon comes the reason, whose words depend on the
  // system.
  EXPECT_EQ(o.err.rfind("kob: cannot find the computer " + unresolvable + ": ", 0), 0u) << o.err;
  EXPECT_FALSE(Exists("engine.args"));
}

TEST_F(RunNativeTest, AnErrorOfTheLaunchStartsNothing) {
  Engine("exit 0");
  // The error comes from building the command, so this shows what RunNative does with it: "kob: "
  // in front, the command's status returned, and no engine started although one is installed.
  const Outcome o = Run(Modem(L::Call, "-warp 1\n-dial 555\n"), Options());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "kob: this modem game calls the other computer: name it with --peer HOST[:PORT] or find it with --join\n");
  EXPECT_FALSE(Exists("engine.args"));
}

// The stand-in engine answers its own query (or local search) as told by
// the script, counting the questions in `asked` (with shell builtins only:
// PATH holds just the stand-in); a game run writes engine.args.
class JoiningTest : public RunNativeTest {
 protected:
  static void Engine(const std::string& onQuestion) {
    Files({"bin/chocolate-doom"});
    // The blanks around the arguments let the pattern match a word wherever it stands. The count
    // is kept in a file because each question is a new process, and the noise on both streams lets
    // a test see that it is kept from the terminal. question.args holds the last question only.
    Put("bin/chocolate-doom",
        "#!/bin/sh\n"
        "case \" $* \" in *\" -query \"*|*\" -localsearch \"*)\n"
        "  n=0; [ -e asked ] && read n < asked; n=$((n+1)); echo $n > asked\n"
        "  echo 'engine noise'; echo 'more noise' >&2\n"
        "  printf '%s\\n' \"$@\" > question.args\n" +
            onQuestion + "\nesac\nprintf '%s\\n' \"$@\" > engine.args\n");
    chmod("bin/chocolate-doom", 0755);
  }
  // The "0" in front makes a missing count read as 0 where an empty text would throw. "03" with
  // its line end is read as 3, as the number is taken as decimal and reading stops at the line
  // end.
  static int Asked() { return std::stoi("0" + Get("asked")); }
};

TEST_F(JoiningTest, AJoiningSideWaitsUntilTheHostAnswers) {
  // The first two questions fail and the third succeeds, so a wait that gave up early or asked on
  // after the answer would show in the count.
  Engine("[ $n -ge 3 ] && exit 0; exit 255");
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 2\n", 2), Options("127.0.0.1", 2400));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Asked(), 3);
  // The question names the IWAD too and gives the same address and port as the game's -connect
  // below, so what was asked is what is joined.
  EXPECT_EQ(Get("question.args"), "-iwad\n" + In("DOOM2.WAD") + "\n-query\n127.0.0.1:2400\n");
  EXPECT_EQ(Get("engine.args"), "-iwad\n" + In("DOOM2.WAD") + "\n-warp\n1\n-connect\n127.0.0.1:2400\n-nodes\n2\n");
  // The engine's answers to the query stay out of the terminal; the start
  // is told once the host has answered.
  EXPECT_EQ(o.out,
            "Waiting for the game at 127.0.0.1:2400 ... (Ctrl-C to stop)\n"
            "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 127.0.0.1 port 2400\n"
            "chocolate-doom gets: -iwad " +
                In("DOOM2.WAD") + " -warp 1 -connect 127.0.0.1:2400 -nodes 2\n");
  // No kob was set up to describe a game at this peer, and this line is what is told of it. The
  // join below, against a LoopbackHost, expects nothing on the error stream.
  EXPECT_EQ(o.err, UncheckedLine(2400));
}

TEST_F(JoiningTest, NoAnswerWithinTheBoundStartsNothing) {
  Engine("exit 255");
  // The port given: with none, kob would also ask the other runner's default
  // port, where another test may host a game meanwhile.
  RunOptions options = Options("127.0.0.1", EngineDefaultPort);
  options.waitSeconds = 1;
  const Outcome o = Run(Launch(L::Serial, "DOOM2", "-warp 1\n", 2), options);
  EXPECT_EQ(o.status, 1);
  // A refused question is repeated within the single second allowed; the exact number depends on
  // the machine's speed.
  EXPECT_GE(Asked(), 2);
  EXPECT_FALSE(Exists("engine.args"));
  EXPECT_EQ(o.out.find("Starting"), std::string::npos) << o.out;  // nothing started, nothing said to
  EXPECT_EQ(o.err, "kob: the game at 127.0.0.1:2342 did not answer in 1 s (see --wait)\n");
}

// The engine's query is a probe: without the player's display, reading
// nothing, ended at its bound and asked again, and Ctrl-C while it runs
// ends the wait as ever. The game itself gets the display.
TEST_F(JoiningTest, TheEnginesQueryIsBoundedAndHasNoDisplay) {
  // Set in the test program itself, as RunNative runs there and an engine would inherit it. It is
  // taken away again after the loop.
  setenv("DISPLAY", ":7", 1);
  struct Case {
    const char* name;
    // In each script exit 0 means that the condition under test held. One that does not hold ends
    // in 255, the wait then runs out, and the status is not the one expected.
    const char* onQuestion;
    // 130 is the shell's usual status for an end by Ctrl-C: 128 plus 2, the number of SIGINT.
    int status;
    int asked;  // at least
    std::string err;
  } cases[] = {
      {"the first query never answers", "[ $n -ge 2 ] && exit 0; exec /bin/sleep 60", 0, 2, ""},
      {"no display, dummy drivers",
       "[ -z \"${DISPLAY+x}\" ] && [ \"$SDL_VIDEODRIVER $SDL_AUDIODRIVER\" = 'dummy dummy' ] && exit 0; exit 255", 0, 1,
       ""},
      {"reads its input", "[ \"$(/usr/bin/readlink /proc/self/fd/0)\" = /dev/null ] && read x || exit 0; exit 255", 0,
       1, ""},
      {"Ctrl-C while it runs", "kill -INT $PPID; exec /bin/sleep 60", 130, 1,
       "kob: stopped waiting for the game at 127.0.0.1:2400\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts decide by the count, so one left from the case before would make "[ $n -ge 2 ]"
    // true at the first question. An engine.args left over would likewise look like a game
    // started.
    std::filesystem::remove("asked");
    std::filesystem::remove("engine.args");
    // Ends the branch for questions and opens one for every other call, which the script's own
    // "esac" then closes. A game run thus notes the display it was given.
    Engine(std::string(c.onQuestion) + "\n;;\n*) echo \"$DISPLAY\" > engine.display");
    // A wait longer than a query's bound: the one that hangs is ended and
    // asked again within it.
    RunOptions options = Options("127.0.0.1", 2400);
    options.waitSeconds = 10;
    // In the Ctrl-C case the script signals its parent, which is this test program. RunNative has
    // to take the signal itself and return, or the whole test run would end here.
    const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 2\n", 2), options);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_GE(Asked(), c.asked);
    if (c.status == 0) {
      EXPECT_EQ(o.err, UncheckedLine(2400));
      // The game is given the display that the question was denied, so it must be withheld from
      // the question's process alone and not removed from kob's environment.
      EXPECT_EQ(Get("engine.display"), ":7\n");
    } else {
      // Stopping the wait is told in a line of its own and not as a failure of the engine.
      EXPECT_EQ(o.err, c.err);
      EXPECT_FALSE(Exists("engine.args"));
    }
  }
  unsetenv("DISPLAY");
}

// --join: kob's discovery finds the host (on loopback here), and from then
// on it is joined as with --peer: by its address, its kob's game taken, its
// engine asked.
TEST_F(JoiningTest, JoinFindsTheHostAndJoinsItByItsAddress) {
  // The first question fails and the second succeeds: a host found by the search still goes
  // through the same wait as one given with --peer.
  Engine("[ $n -ge 2 ] && exit 0; exit 255");
  FileDigest iwad;
  std::string why;
  // The host below has to describe the very IWAD this side has; HostedGame's own default is a
  // digest that fits no file here.
  ASSERT_TRUE(DigestFile("DOOM2.WAD", iwad, why)) << why;
  // By its name: the only game of that name is taken without the picker.
  RunOptions options = LoopbackSearch(Join());
  options.joinName = "alpha";
  // Shares the discovery port chosen for the options, so the search on loopback reaches this host.
  // Three seats, as in the launch below.
  LoopbackHost alpha(HostedGame("alpha", 3, iwad), options.discoveryPort);
  ASSERT_TRUE(alpha.Ready());
  // The game's port is found free at run time, so the expected texts are put together from it. The
  // description is served on the next one.
  const std::string port = std::to_string(alpha.GamePort());
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 3\n", 3), options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Asked(), 2);
  EXPECT_EQ(Get("question.args"), "-iwad\n" + In("DOOM2.WAD") + "\n-query\n127.0.0.1:" + port + "\n");
  // The found address and port stand where those of --peer would; the name "alpha" is used for the
  // search and does not reach the engine.
  EXPECT_EQ(Get("engine.args"),
            "-iwad\n" + In("DOOM2.WAD") + "\n-warp\n1\n-connect\n127.0.0.1:" + port + "\n-nodes\n3\n");
  EXPECT_EQ(o.out,
            "Joining alpha (127.0.0.1): DOOM 2 over IPX, 1 of 3 players\n"
            "Waiting for the game at 127.0.0.1:" +
                port +
                " ... (Ctrl-C to stop)\n"
                "Starting chocolate-doom with DOOM2.WAD from this directory, joining the game on 127.0.0.1 port " +
                port +
                "\n"
                "chocolate-doom gets: -iwad " +
                In("DOOM2.WAD") + " -warp 1 -connect 127.0.0.1:" + port + " -nodes 3\n");
  EXPECT_EQ(o.err, "");
}

// A host whose kob says its engine is up (its own question to it) is not
// asked by this side's engine: the engine starts once the seat is granted.
TEST_F(JoiningTest, AHostWhoseEngineIsUpStartsTheEngineWithoutItsQuery) {
  Engine("exit 255");  // the engine's own query never finds the host
  FileDigest iwad;
  std::string why;
  ASSERT_TRUE(DigestFile("DOOM2.WAD", iwad, why)) << why;
  RunOptions options = LoopbackSearch(Join());
  options.joinName = "alpha";
  // Keeps the test short if the engine should be asked after all: its answer is never yes, so the
  // wait would last to this bound.
  options.waitSeconds = 5;
  LoopbackHost alpha(HostedGame("alpha", 3, iwad), options.discoveryPort);
  ASSERT_TRUE(alpha.Ready());
  alpha.Server().SetEngineStatus(true, 1);
  bool up = false;  // the server takes the status from its own thread
  // At most 50 tries a tenth of a second apart, so about five seconds before the test gives up.
  for (int tries = 0; tries < 50 && !up; ++tries) {
    const DescribeResult asked = AskDescription(0x7F000001, alpha.GamePort() + 1);
    up = asked.outcome == DescribeResult::Described && asked.description.engine == GameDescription::Up;
    if (!up) usleep(100000);
  }
  ASSERT_TRUE(up);
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 3\n", 3), options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Asked(), 0);
  EXPECT_NE(Get("engine.args").find("-connect\n127.0.0.1:" + std::to_string(alpha.GamePort()) + "\n"),
            std::string::npos);
  // With nothing to wait for, the line that announces the wait is left out too.
  EXPECT_EQ(o.out.find("Waiting for"), std::string::npos) << o.out;
}

TEST_F(JoiningTest, TheHostSaysHowToJoinAndAsksNothing) {
  Engine("exit 0");
  // The search is kept to loopback and a discovery port of the test's own, so hosts on the real
  // network can neither be found nor answer.
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 3\n", 3), LoopbackSearch(Options("", 0, 23456)));
  EXPECT_EQ(o.status, 0) << o.err;
  // None but its own engine, for its count of players.
  // (A question the end of the game cut short may have left no record.)
  const std::string question = Get("question.args");
  // The question for the count is "-query" and the address alone, without the "-iwad" that a
  // joining side's question has.
  EXPECT_TRUE(question.empty() || question == "-query\n127.0.0.1:23456\n") << question;
  // The second port is the game's plus one, 23456 and 23457; one is UDP and the other TCP.
  EXPECT_NE(o.out.find("This computer hosts DOOM 2 for 3 players over IPX, on UDP port 23456 and TCP port 23457 for "
                       "kob's description of the game.\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("kob --native --join   (on this network)\n"), std::string::npos) << o.out;
}

// The port after the game's carries kob's description: the last port
// leaves none, and a host is refused it before anything starts.
TEST_F(JoiningTest, TheLastPortIsRefusedToAHost) {
  Engine("exit 0");
  // 65535 is the highest port there is, and the description would need 65536. A host on 65534
  // still has a port left for it.
  const Outcome o = Run(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 3\n", 3), Options("", 0, 65535));
  // Refused as an option that does not fit, before the start is told.
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "kob: --port 65535 leaves no port for kob's description of the game (the next one): host on 65534 or "
            "below\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(Exists("engine.args"));
}

TEST_F(JoiningTest, TcpIpPicksTheHostByAddressAndRefusesAnUnknownComputer) {
  Engine("exit 0");
  L launch = Tcp(1);  // own computer 192.0.2.11; 192.0.2.10 is lower and comes later in this list
  launch.hosts = {{0, "192.0.2.13", false, "delta"}, {1, "127.0.0.1", true, "mine"}, {3, "192.0.2.10", false, "alpha"}};
  Outcome o = Run(launch, Options());
  EXPECT_EQ(o.status, 0) << o.err;
  // 127.0.0.1 is the lowest: this computer hosts, and asks nobody but its
  // own engine, for its count of players.
  // (A question the end of the game cut short may have left no record.)
  const std::string question = Get("question.args");
  EXPECT_TRUE(question.empty() || question == "-query\n127.0.0.1:2342\n") << question;
  EXPECT_EQ(Get("engine.args"), "-iwad\n" + In("DOOM2.WAD") + "\n-warp\n5\n-deathmatch\n-privateserver\n-nodes\n3\n");

  // The run before wrote it, and the check at the end is that this run does not.
  std::filesystem::remove("engine.args");
  // Index 2 is the computer at row 3. Names under .invalid are reserved never to exist, so the
  // lookup fails on any network. The order of the addresses cannot be settled without it, so
  // nothing may start.
  launch.hosts[2].address = "no-such-host.invalid";
  o = Run(launch, Options());
  EXPECT_EQ(o.status, 1);
  // The message gives both the name from the list and the address that failed; the reason after it
  // is the system's.
  EXPECT_EQ(o.err.rfind("kob: cannot find the computer alpha of KOB.LST at no-such-host.invalid: ", 0), 0u) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(Exists("engine.args"));
}

TEST_F(RunNativeTest, AFileSkippedAsNoIwadIsToldBeforeTheStart) {
  Engine("exit 0");
  // A good IWAD at a later place of the search, so that the launch still succeeds once the bad one
  // is passed over.
  Files({"home/.local/share/games/doom/doom2.wad"});
  // Spoils the IWAD that SetUp put in the directory, which is the first place searched.
  Put("DOOM2.WAD", "PWAD");
  const Outcome o = Run(Launch(L::Single, "DOOM2", "-warp 1\n"), Options());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "kob: " + In("DOOM2.WAD") + " is no IWAD (it does not begin with \"IWAD\"): skipped\n");
  EXPECT_EQ(o.out, "Starting chocolate-doom with doom2.wad from " + In("home/.local/share/games/doom") +
                       "\nchocolate-doom gets: -iwad " + In("home/.local/share/games/doom/doom2.wad") + " -warp 1\n");
}

// Without --engine the other family stands in for a missing default one;
// with --engine only the family asked for runs.
TEST_F(RunNativeTest, TheEngineFamily) {
  struct Case {
    const char* name;
    std::vector<const char*> installed;
    // Null means that no family was asked for, which differs from asking for chocolate: with
    // crispy-doom alone installed the first runs it, the second fails with status 1.
    const char* engine;  // --engine, or null
    int status;
    const char* ran;  // the program that ran, or ""
    std::string out, err;
  } cases[] = {
      {"the default",
       {"chocolate-doom", "crispy-doom"},
       nullptr,
       0,
       "chocolate-doom",
       "Starting chocolate-doom with DOOM2.WAD from this directory\n",
       ""},
      {"crispy asked for",
       {"chocolate-doom", "crispy-doom"},
       "crispy",
       0,
       "crispy-doom",
       "Starting crispy-doom with DOOM2.WAD from this directory\n",
       ""},
      {"crispy stands in",
       {"crispy-doom"},
       nullptr,
       0,
       "crispy-doom",
       "Starting crispy-doom (chocolate-doom is not installed) with DOOM2.WAD from this directory\n",
       ""},
      {"chocolate asked for, and missing",
       {"crispy-doom"},
       "chocolate",
       1,
       "",
       "",
       "kob: chocolate-doom is not installed (Debian package chocolate-doom)\n"},
      {"crispy asked for, and missing",
       {"chocolate-doom"},
       "crispy",
       1,
       "",
       "",
       "kob: crispy-doom is not installed (Debian package crispy-doom)\n"},
      {"neither",
       {},
       nullptr,
       1,
       "",
       "",
       "kob: neither chocolate-doom nor crispy-doom is installed (Debian package chocolate-doom or crispy-doom)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the engines of the case before. Engine makes the directory again for those of this
    // one, and with none installed it stays missing.
    std::filesystem::remove_all("bin");
    // Otherwise a case in which nothing starts would find the name noted by an earlier one.
    std::filesystem::remove("engine.name");
    for (const char* program : c.installed) Engine("exit 0", program);
    RunOptions options = Options();
    if (c.engine) {
      options.engine = std::string(c.engine) == "crispy" ? RunOptions::Crispy : RunOptions::Chocolate;
      // Marks the family as asked for, which forbids the other to stand in. The family alone
      // cannot tell, since chocolate is also what is tried first by default.
      options.engineChosen = true;
    }
    const Outcome o = Run(Launch(L::Single, "DOOM2", "-warp 1\n"), options);
    EXPECT_EQ(o.status, c.status);
    // The start line, then what the engine that runs gets.
    EXPECT_EQ(o.out, c.out + (*c.ran ? std::string(c.ran) + " gets: -iwad " + In("DOOM2.WAD") + " -warp 1\n" : ""));
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(Get("engine.name"), *c.ran ? "bin/" + std::string(c.ran) + "\n" : "");
  }
}

// Root's PATH has no /usr/games: the engine is found there after PATH.
TEST_F(RunNativeTest, TheGamesDirectoryComesAfterPath) {
  Engine("exit 0", "crispy-doom");
  // Written without the right to execute, which it gets only further down.
  Files({"games/crispy-doom"});
  NativeEnvironment env = Env();
  // A directory that does not exist is passed over, and the search goes on to bin.
  env.path = "nowhere:bin";
  env.gamesDir = "games";
  EXPECT_EQ(FindEngine("crispy-doom", env), "bin/crispy-doom");
  // With nothing in PATH only the games directory is left, which holds the file in both checks
  // below; its right to execute makes the difference.
  env.path = "";
  EXPECT_EQ(FindEngine("crispy-doom", env), "");  // not executable
  chmod("games/crispy-doom", 0755);
  EXPECT_EQ(FindEngine("crispy-doom", env), "games/crispy-doom");
}

// A SIGTERM sent to kob while the engine's query runs reaches the query,
// and then ends kob by the same signal, as it would with no program running.
TEST_F(JoiningTest, ASigtermDuringAQuestionEndsKobByIt) {
  // The signal goes to the script's parent, which is kob. The sleep keeps the question running
  // while kob deals with it.
  Engine("kill -TERM $PPID; sleep 5; exit 255");
  RunOptions options = Options("127.0.0.1", EngineDefaultPort);  // as above: this test's port alone
  // Run in a child process, as the signal is meant to end it and would otherwise end the test
  // program. The empty pattern accepts whatever was printed; what counts is an end by SIGTERM
  // itself and not an exit with some status.
  EXPECT_EXIT(RunNative(Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 2\n", 2), options, Env()),
              testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(Exists("engine.args"));
}

// Checks the words of launch.arguments, a list apart from the options in the parameters' text:
// they keep their spelling and their order, and stand after the launch's own options and before
// the network ones.
TEST_F(Native, ArgumentsReachTheEngineAsTyped) {
  Files({"DOOM2.WAD"});
  L launch = Launch(L::IPX, "DOOM2", "-warp 1\n-nodes 2\n", 2);
  // A blank inside an argument keeps it one; the DOS drivers' words among
  // them are left out with their values, as the engine's networking
  // replaces them.
  launch.arguments = {"x -connect", "mDA", "-nodes", "3", "-fast"};
  const NativeCommand command = BuildNativeCommand(launch, Options(), Env());
  // "-nodes" and its value 3 are both gone from among the typed words, or the 3 would be left as a
  // stray argument; the "-nodes 2" at the end is the launch's own count.
  EXPECT_EQ(command.argv, (Argv{"chocolate-doom", "-iwad", In("DOOM2.WAD"), "-warp", "1", "x -connect", "mDA", "-fast",
                                "-privateserver", "-nodes", "2"}));
}
