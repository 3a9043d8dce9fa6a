// SPDX-License-Identifier: GPL-2.0-or-later
// The joiner takes its host's game: what it takes, what it says, and what
// it refuses, as a table of cases; and what this computer has for it.
#include "runner/take_game.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/digest.h"
#include "runner/join_game.h"
#include "runner_fixture.h"

namespace {

using L = LaunchRecord;
using D = GameDescription;

// Each sum has 40 characters, the length of a SHA-1 in hex, and repeats one character of its own,
// so two files agree in content only where a case gives them the same constant.
const std::string Doom2Sum(40, '2'), FreedoomSum(40, 'f'), StationSum(40, '5'), OtherSum(40, '0');

// What a case starts from: a host of DOOM 2 for 3 players over IPX,
// deathmatch, map 7, in Chocolate Doom; a joiner who chose 2 players,
// cooperative, map 1, with the same IWAD and both families installed.
struct Choices {
  D host;
  L own;
  RunOptions options;
  JoinerFacts facts;

  Choices() {
    host.runner = D::Native;
    host.family = D::Chocolate;
    host.game = "DOOM2";
    host.connection = D::IPX;
    host.players = 3;
    host.map = 7;
    host.deathmatch = true;
    host.iwad = {"DOOM2.WAD", 14604584, Doom2Sum};
    host.port = 2342;
    host.hostName = "alpha";
    own.connection = L::IPX;
    own.game = "DOOM2";
    own.players = 2;
    // Over IPX the player count also stands in nodeLines, so a case that changes one has to keep
    // the other in step.
    own.nodeLines = {2};
    own.map = 1;
    own.arguments = {"-nosound"};
    // The inner own holds this computer's COM port, modem and class apart from the launch chosen.
    // The launch itself has no comLines here, so a 2 found there after the taking came from these
    // values.
    own.own.comLines = {2};
    own.own.modem = L::Call;
    own.own.dial = "5551234";
    own.own.hexenClass = 2;
    options.runner = RunOptions::Native;
    options.peerHost = "10.77.0.1";
    facts.iwadFound = true;
    // Size and sum equal the host's IWAD, so the IWAD raises no refusal until a case changes one
    // side.
    facts.iwad = {14604584, Doom2Sum};
    facts.iwadText = "DOOM2.WAD";
    facts.installed[D::Chocolate] = facts.installed[D::Crispy] = true;
  }
  // The host's game as the joiner chose it: nothing to take.
  void Same() {
    // Cases call this first and then change what they test, so that the expected line names those
    // differences alone.
    own.players = 3;
    own.nodeLines = {3};
    own.deathmatch = true;
    own.map = 7;
  }
};

// A case's setup changes a fresh Choices, which then goes through TakeHostGame. The line and the
// refusals are compared word for word, and a refused game has an empty line.
struct Case {
  const char* name;
  std::function<void(Choices&)> setup;
  std::string line;                   // the taking line; "" for none
  std::vector<std::string> refusals;  // each line
  // The default does nothing but can be called; an empty std::function would throw when a case
  // leaves the check out.
  std::function<void(const Taking&)> check = [](const Taking&) {};
};

const std::vector<Case>& Cases() {
  // The table is built on the first call, from within a test, when the sums that its refusals are
  // put together from have already been initialised.
  static const std::vector<Case> cases = {
      {"the host's game, chosen the same",
       [](Choices& s) { s.Same(); },
       "",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.players, 3);
         EXPECT_EQ(t.launch.arguments, std::vector<std::string>{"-nosound"});
         // The host's engine family is carried into the options even when there is nothing to
         // tell.
         EXPECT_EQ(t.options.engine, RunOptions::Chocolate);
       }},
      {"players, rules and map taken",
       [](Choices&) {},
       "Taking alpha's game: DOOM 2, 3 players, deathmatch, map 7; you had chosen 2 players, cooperative, map 1",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.players, 3);
         EXPECT_EQ(t.launch.nodeLines, std::vector<int>{3});  // IPXSETUP's -nodes, as the panel writes it
         EXPECT_TRUE(t.launch.deathmatch);
         EXPECT_EQ(t.launch.map, 7);
         EXPECT_EQ(t.launch.arguments, std::vector<std::string>{"-nosound"});  // the player's own
       }},
      {"another game, with its episode",
       [](Choices& s) {
         s.Same();
         s.own.game = "HERETIC";
         // The host gives no episode, so the joiner's 2 must go back to 0 and not linger in a DOOM
         // 2 launch.
         s.own.episode = 2;
         s.own.map = 3;
       },
       "Taking alpha's game: DOOM 2, map 7; you had chosen HERETIC, episode 2 map 3",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.game, "DOOM2");
         EXPECT_EQ(t.launch.episode, 0);
       }},
      {"every rule",
       [](Choices& s) {
         s.Same();
         s.host.skill = 4;
         s.host.turbo = 150;
         s.host.respawn = true;
         // The two deathmatch modes exclude each other in the result: the joiner has deathmatch
         // from Same(), and taking the host's 2.0 must also switch that off. Likewise the joiner's
         // timer of 10 and noMonsters are cleared because the host has neither.
         s.host.deathmatch = false;
         s.host.altDeathmatch = true;
         s.own.timer = 10;
         s.own.noMonsters = true;
       },
       "Taking alpha's game: DOOM 2, deathmatch 2.0, skill 4, turbo 150, no timer, respawning, monsters; you had "
       "chosen deathmatch, no skill, no turbo, timer 10, no respawning, no monsters",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.skill, 4);
         EXPECT_EQ(t.launch.turbo, 150);
         EXPECT_FALSE(t.launch.timer);
         EXPECT_TRUE(t.launch.respawn && t.launch.altDeathmatch && !t.launch.noMonsters && !t.launch.deathmatch);
       }},
      {"HEXEN: the class stays the player's own",
       [](Choices& s) {
         s.Same();
         s.host.game = "HEXEN";
         s.host.iwad = {"HEXEN.WAD", 20083672, Doom2Sum};
         // Only the size needs changing here, as both sides keep the same sum; otherwise the IWAD
         // would be refused before the class could be looked at.
         s.facts.iwad.size = 20083672;
       },
       "Taking alpha's game: HEXEN; you had chosen DOOM 2",
       {},
       [](const Taking& t) { EXPECT_EQ(t.launch.hexenClass, 2); }},
      {"a HEXEN joiner of another game plays with no class",
       [](Choices& s) {
         s.Same();
         s.own.game = "HEXEN";
         s.own.hexenClass = 1;
       },
       "Taking alpha's game: DOOM 2; you had chosen HEXEN",
       {},
       [](const Taking& t) { EXPECT_FALSE(t.launch.hexenClass); }},
      {"--native takes the connection, with this computer's COM port",
       [](Choices& s) {
         s.Same();
         s.host.connection = D::Serial;
         // Same() left the joiner at 3 players, so the count is taken along with the cable and
         // appears in the line.
         s.host.players = 2;
         s.own.connection = L::IPX;
       },
       "Taking alpha's game: DOOM 2, over the serial cable, 2 players; you had chosen over IPX, 3 players",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.connection, L::Serial);
         EXPECT_EQ(t.launch.comLines, std::vector<int>{2});
         EXPECT_EQ(t.launch.com, 2);
         // What belongs to the connection given up is emptied, so no -nodes value stays in a
         // serial launch.
         EXPECT_TRUE(t.launch.nodeLines.empty());
       }},
      {"--native takes the modem, with this computer's number",
       [](Choices& s) {
         s.host.connection = D::Modem;
         s.host.players = 2;
         // Same() is not used, because it would set 3 players. The joiner already has the host's
         // 2, so with the rules and map made equal only the connection is left to tell.
         s.own.deathmatch = true;
         s.own.map = 7;
       },
       "Taking alpha's game: DOOM 2, over the modem; you had chosen over IPX",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.modem, L::Call);
         EXPECT_EQ(t.launch.dial, "5551234");
         EXPECT_FALSE(t.launch.answer);
         EXPECT_EQ(t.launch.comLines, std::vector<int>{2});
       }},
      {"--native takes IPX from the serial cable",
       [](Choices& s) {
         s.Same();
         s.own.connection = L::Serial;
         s.own.players = 2;
         s.own.comLines = {2};
         s.own.com = 2;
         s.own.nodeLines.clear();
       },
       "Taking alpha's game: DOOM 2, over IPX, 3 players; you had chosen over the serial cable, 2 players",
       {},
       [](const Taking& t) {
         EXPECT_TRUE(t.launch.comLines.empty());
         EXPECT_EQ(t.launch.com, 0);
         // The 3 comes from the host's player count, as the joiner's own nodeLines were empty; the
         // COM port fields are cleared in turn.
         EXPECT_EQ(t.launch.nodeLines, std::vector<int>{3});
       }},
      {"TCP/IP is not taken",
       [](Choices& s) {
         s.Same();
         s.host.connection = D::TCP;
       },
       "",
       {"alpha's game is over TCP/IP; you chose to play over IPX: a TCP/IP game takes its computers from KOB.LST, so "
        "choose the same connection"}},
      {"--native takes the host's connection for a TCP/IP panel that left it to the host",
       [](Choices& s) {
         s.Same();
         s.own.connection = L::TCP;
         // This flag is what lets a TCP/IP launch give way to the host's connection. It is false
         // in the result, since the connection is then settled.
         s.own.connectionFromHost = true;
         s.own.nodeLines.clear();
       },
       "Taking alpha's game: DOOM 2, over IPX; you had chosen over TCP/IP",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.launch.connection, L::IPX);
         EXPECT_FALSE(t.launch.connectionFromHost);
         EXPECT_EQ(t.launch.nodeLines, std::vector<int>{3});
       }},
      {"a TCP/IP host is joined from KOB.LST's computers, not from --peer",
       [](Choices& s) {
         s.Same();
         // With both sides on TCP/IP the connections agree, but connectionFromHost is set and the
         // joiner picked no computers of its own, so the game is refused. The later TCP/IP case
         // leaves the flag unset and gets as far as comparing the player counts.
         s.host.connection = D::TCP, s.own.connection = L::TCP;
         s.own.connectionFromHost = true;
       },
       "",
       {"alpha's game is over TCP/IP, whose host comes from the computers picked in KOB.LST: start kob without --peer "
        "and pick them on the panel"}},
      {"DOSBox names the connection to choose on the panel",
       [](Choices& s) {
         s.Same();
         s.host.runner = D::DosBox;
         s.host.family = D::NoFamily;
         s.options.runner = RunOptions::DosBox;
         s.host.connection = D::Serial;
         s.own.connection = L::TCP;
         // With --native this flag would let the host's connection be taken. Under DOSBox it only
         // changes the refusal, which names the panel's choice to make.
         s.own.connectionFromHost = true;
       },
       "",
       {"alpha's game is over the serial cable, and DOSBox's links need the same connection on both sides: choose "
        "Serial Cable on the panel and press F2 again"}},
      {"TCP/IP takes no player count from the host",
       [](Choices& s) {
         s.Same();
         s.host.connection = D::TCP, s.own.connection = L::TCP;
         // Over IPX a count of 2 against 3 is simply taken. Over TCP/IP the count stands for the
         // computers picked, so it is refused.
         s.own.players = 2;
       },
       "",
       {"alpha's game is for 3 players; you picked 2 computers: pick the same computers as the others"}},
      {"DOSBox takes no other connection",
       [](Choices& s) {
         s.Same();
         s.host.runner = D::DosBox;
         s.host.family = D::NoFamily;
         s.options.runner = RunOptions::DosBox;
         s.own.connection = L::Serial;
       },
       "",
       {"alpha's game is over IPX; you chose to play over the serial cable: DOSBox's links need the same connection on "
        "both sides"}},
      {"DOSBox takes the players",
       [](Choices& s) {
         s.host.runner = D::DosBox;
         s.host.family = D::NoFamily;
         s.options.runner = RunOptions::DosBox;
         // No native engine is installed, and the game must still be taken: a DOSBox host has no
         // engine family to look for.
         s.facts.installed[D::Chocolate] = s.facts.installed[D::Crispy] = false;
       },
       "Taking alpha's game: DOOM 2, 3 players, deathmatch, map 7; you had chosen 2 players, cooperative, map 1",
       {},
       [](const Taking& t) { EXPECT_EQ(t.launch.nodeLines, std::vector<int>{3}); }},
      {"another runner",
       [](Choices& s) {
         s.host.runner = D::DosBox;
         s.host.family = D::NoFamily;
       },
       "",
       {"alpha's game runs in DOSBox (kob --dosbox); this kob runs a native engine: start it with --dosbox"}},
      {"the engine family taken",
       [](Choices& s) {
         s.Same();
         // The joiner did not give --engine, so its chocolate-doom is only a default and yields to
         // the host's family.
         s.host.family = D::Crispy;
       },
       "Taking alpha's game: DOOM 2, crispy-doom; you had chosen chocolate-doom",
       {},
       [](const Taking& t) {
         EXPECT_EQ(t.options.engine, RunOptions::Crispy);
         EXPECT_TRUE(t.options.engineChosen);  // no other family stands in for it
       }},
      {"the family is not installed",
       [](Choices& s) {
         s.Same();
         s.host.game = "HERETIC";
         s.host.episode = 1;
         s.host.family = D::Crispy;
         // Chocolate is still installed but may not stand in. The refusal names the program for
         // the host's game, crispy-heretic, and the package that holds it, crispy-doom. The
         // differing game is not told, as a refused taking has no line.
         s.facts.installed[D::Crispy] = false;
       },
       "",
       {"alpha's game runs crispy-heretic, which is not installed here (Debian package crispy-doom)"}},
      {"another --engine",
       [](Choices& s) {
         s.Same();
         s.host.family = D::Crispy;
         // The difference is the same as when the family is taken, but an engine the player asked
         // for is not overruled, so it becomes a refusal.
         s.options.engineChosen = true;
       },
       "",
       {"alpha's game runs crispy-doom; you gave --engine for chocolate-doom: leave --engine out or give --engine "
        "crispy"}},
      {"WAD files matched by content, under this computer's names",
       [](Choices& s) {
         s.Same();
         s.host.wads = {{"STATION.WAD", 123456, StationSum}};
         // ELSE.WAD has the right size but another sum and must be passed over. The match is the
         // second file, and the launch gets its name on this computer, not the host's STATION.WAD.
         s.facts.files = {{"ELSE.WAD", {123456, OtherSum}}, {"C:\\WADS\\STATION.WAD", {123456, StationSum}}};
         // The -file option goes together with its file, while the options on both sides of it
         // stay: "-nosound -file mine.wad -fast" becomes "-nosound -fast".
         s.own.arguments = {"-nosound", "-file", "mine.wad", "-fast"};
       },
       "Taking alpha's game: DOOM 2, the WAD file STATION.WAD; you had chosen the WAD file mine.wad",
       {},
       [](const Taking& t) {
         EXPECT_TRUE(t.launch.wadList);
         EXPECT_EQ(t.launch.wads, std::vector<std::string>{"C:\\WADS\\STATION.WAD"});
         EXPECT_EQ(t.launch.arguments, (std::vector<std::string>{"-nosound", "-fast"}));
       }},
      {"the joiner's own WAD files, the same by content",
       [](Choices& s) {
         s.Same();
         s.host.wads = {{"STATION.WAD", 123456, StationSum}};
         s.own.wadList = true;
         // The name differs from the host's in case only and the content is equal, so nothing is
         // told and the joiner's spelling is kept.
         s.own.wads = {"station.wad"};
         s.facts.files = {{"station.wad", {123456, StationSum}}};
       },
       "",
       {},
       [](const Taking& t) { EXPECT_EQ(t.launch.wads, std::vector<std::string>{"station.wad"}); }},
      {"no WAD files in the host's game",
       [](Choices& s) {
         s.Same();
         s.own.wadList = true;
         s.own.wads = {"station.wad"};
       },
       "Taking alpha's game: DOOM 2, no WAD files; you had chosen the WAD file station.wad",
       {},
       [](const Taking& t) {
         EXPECT_FALSE(t.launch.wadList);
         EXPECT_TRUE(t.launch.wads.empty());
       }},
      {"a WAD file this computer does not have, the same name with other bytes",
       [](Choices& s) {
         s.Same();
         s.host.wads = {{"STATION.WAD", 123456, StationSum}, {"CASTLE.WAD", 99, OtherSum}};
         s.own.wadList = true;
         s.own.wads = {"STATION.WAD"};
         // CASTLE.WAD agrees in size and sum, so the refusal names STATION.WAD alone, whose size
         // fits but whose sum does not.
         s.facts.files = {{"STATION.WAD", {123456, OtherSum}}, {"CASTLE.WAD", {99, OtherSum}}};
       },
       "",
       {"alpha's game needs the WAD file STATION.WAD (123456 bytes, SHA-1 " + StationSum +
        "), which this computer does not have: put it into this directory or KOB.LST's WAD section"}},
      {"another IWAD, and a WAD file missing too",
       [](Choices& s) {
         s.Same();
         s.host.wads = {{"STATION.WAD", 123456, StationSum}};
         // Both faults must be reported in one go, the WAD file first and then the IWAD, so the
         // checks may not stop at the first refusal.
         s.facts.iwad = {28592816, FreedoomSum};
         s.facts.iwadText = "Freedoom's freedoom2.wad";
       },
       "",
       {"alpha's game needs the WAD file STATION.WAD (123456 bytes, SHA-1 " + StationSum +
            "), which this computer does not have: put it into this directory or KOB.LST's WAD section",
        "alpha's game is played on the IWAD DOOM2.WAD (14604584 bytes, SHA-1 " + Doom2Sum +
            "); this computer's is Freedoom's freedoom2.wad (28592816 bytes, SHA-1 " + FreedoomSum +
            "): it needs the IWAD DOOM2.WAD: put that same file into this directory or where the engines look for it "
            "(/usr/share/games/doom)"}},
      {"no IWAD of the host's game",
       [](Choices& s) {
         s.Same();
         // The host's iwad still says DOOM2.WAD, which shows where the words come from: the file
         // to get is named from host.iwad, the IWAD lacking here from host.game.
         s.host.game = "HEXEN";
         s.host.freedoom = false;
         s.facts.iwadFound = false;
       },
       "",
       {"alpha's game is played on the IWAD DOOM2.WAD (14604584 bytes, SHA-1 " + Doom2Sum +
        "); this computer has no IWAD of HEXEN: it needs the IWAD DOOM2.WAD: put that same file into this directory or "
        "where the engines look for it (/usr/share/games/doom)"}},
      {"Freedoom's against this computer's own",
       [](Choices& s) {
         s.Same();
         s.host.iwad = {"DOOM2.WAD", 28592816, FreedoomSum};
         // This flag, not the file name in host.iwad, decides that the IWAD is called Freedoom's
         // freedoom2.wad. The advice then leaves out the engines' directory.
         s.host.freedoom = true;
       },
       "",
       {"alpha's game is played on Freedoom's freedoom2.wad (28592816 bytes, SHA-1 " + FreedoomSum +
        "); this computer's is DOOM2.WAD (14604584 bytes, SHA-1 " + Doom2Sum +
        "): it needs Freedoom's freedoom2.wad: put that same file into this directory"}},
      {"Freedoom's on both sides",
       [](Choices& s) {
         s.Same();
         s.host.iwad = {"DOOM2.WAD", 28592816, FreedoomSum};
         s.host.freedoom = true;
         // The facts' iwadText still says DOOM2.WAD; equal size and sum are enough, whatever the
         // text.
         s.facts.iwad = {28592816, FreedoomSum};
       },
       "",
       {}},
      {"a host with no name is named by its address",
       [](Choices& s) { s.host.hostName.clear(); },
       "Taking 10.77.0.1's game: DOOM 2, 3 players, deathmatch, map 7; you had chosen 2 players, cooperative, map 1",
       {}},
  };
  return cases;
}

TEST(TakeGame, TheHostsGameIsTakenOrRefused) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Every case gets its own Choices, so what one setup changes cannot reach the next.
    Choices s;
    c.setup(s);
    // TakeHostGame is given the name to use in its lines, so the fall-back to the address is made
    // here, with the same address as options.peerHost.
    const std::string label = s.host.hostName.empty() ? "10.77.0.1" : s.host.hostName;
    const Taking t = TakeHostGame(s.host, label, s.own, s.options, s.facts);
    EXPECT_EQ(t.refusals, c.refusals);
    EXPECT_EQ(t.line, c.line);
    // The launch and options of a refused taking are not looked at.
    if (t.refusals.empty()) c.check(t);
  }
}

TEST(TakeGame, LaunchWadNamesAreTheListsAndTheArgumentsFiles) {
  L launch;
  launch.wadList = true;
  launch.wads = {"A.WAD", "C:\\B.WAD"};
  // -FILE counts in either case and takes the names up to the next option: c.wad and d.wad, but
  // not the 3 that follows -warp. A second -file adds e.wad, and the list's own names come first.
  launch.arguments = {"-nosound", "-FILE", "c.wad", "d.wad", "-warp", "3", "-file", "e.wad"};
  EXPECT_EQ(LaunchWadNames(launch), (std::vector<std::string>{"A.WAD", "C:\\B.WAD", "c.wad", "d.wad", "e.wad"}));
  // The names stay in launch.wads, but without the flag they no longer count.
  launch.wadList = false;
  EXPECT_EQ(LaunchWadNames(launch), (std::vector<std::string>{"c.wad", "d.wad", "e.wad"}));
}

}  // namespace

// ---- What this computer has, found in a directory of the test's own

namespace {

// Like the sharing tests, these run in a temporary current directory, since KOB.LST and the WAD
// files are looked for by relative name.
class JoinerFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kob-facts-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void Put(const std::string& name, const std::string& bytes) {
    // A bare file name has an empty parent path, which create_directories cannot make, so "."
    // stands in for it.
    std::filesystem::create_directories(
        std::filesystem::path(name).parent_path().empty() ? "." : std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << bytes;
  }

 private:
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(JoinerFactsTest, TheFilesThatMayBeTheHostsAreFoundByContentEachOnce) {
  // Both are 12 bytes long, so size cannot tell them apart; CASTLE.WAD is expected in the result
  // although its content is not the host's. OTHER.WAD, with 20 bytes, is left out.
  const std::string station = "PWAD station", castle = "PWAD castle!";  // of one size
  // The entry C:\LEVELS\ST.WAD has to find LEVELS/st.wad despite the drive and the case, and keeps
  // its DOS name in the result. NONE.WAD is listed but does not exist, and must be skipped without
  // failing.
  Put("KOB.LST", "_WADSTART\r\nSt C:\\LEVELS\\ST.WAD\r\nBad 100%.WAD\r\nGone NONE.WAD\r\n_END\r\n");
  Put("LEVELS/st.wad", station);
  Put("100%.WAD", station);         // a name no launch file can carry
  Put("station.wad", station);      // the same content again, another file
  Put("longer-name.wad", station);  // no DOS 8.3 name
  Put("OTHER.WAD", "PWAD of another size");
  Put("CASTLE.WAD", castle);
  Put("DOOM2.WAD", "IWAD here");
  D host;
  host.game = "DOOM2";
  host.wads = {{"STATION.WAD", station.size(), Sha1Hex(station)}};
  L own;
  own.wadList = true;
  own.wads = {"CASTLE.WAD"};  // the launch's own first
  TestFacts steps;
  // TestFacts calls iwadFor without checking it, so it has to be set before the facts are
  // gathered. The path it gives is the file whose content is hashed: the sum expected below is
  // that of "IWAD here".
  steps.iwadFor = [](const std::string& game, std::string& path, std::string& text) {
    EXPECT_EQ(game, "DOOM2");
    path = "./DOOM2.WAD";
    text = "DOOM2.WAD";
    return true;
  };
  steps.installed = [](const std::string& program) { return program == "crispy-doom"; };
  const JoinerFacts facts = GatherJoinerFacts(host, own, steps);
  EXPECT_TRUE(facts.iwadFound);
  EXPECT_EQ(facts.iwad.sha1, Sha1Hex("IWAD here"));
  std::vector<std::string> names;
  for (const OwnFile& file : facts.files) names.push_back(file.name);
  // The order is the launch's own file, then KOB.LST's, then what else lies in the directory.
  // CASTLE.WAD is in the directory too but appears once, while station.wad is kept beside ST.WAD
  // because it is another file with the same content.
  EXPECT_EQ(names, (std::vector<std::string>{"CASTLE.WAD", "C:\\LEVELS\\ST.WAD", "station.wad"}));
  EXPECT_EQ(facts.files[1].digest.sha1, Sha1Hex(station));
  EXPECT_FALSE(facts.installed[D::Chocolate]);
  EXPECT_TRUE(facts.installed[D::Crispy]);

  // A host without WAD files: nothing is read.
  host.wads.clear();
  // The launch still names CASTLE.WAD, yet the list is empty, as there is no host file it could
  // be.
  EXPECT_TRUE(GatherJoinerFacts(host, own, steps).files.empty());
}

}  // namespace
