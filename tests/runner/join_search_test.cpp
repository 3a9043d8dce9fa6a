// SPDX-License-Identifier: GPL-2.0-or-later
// The games of the local network: how a game found is named and which can
// be joined, the picker on the scripted console, --join's search against
// hosting kobs on loopback, and the hosting side's look for another host.
#include "runner/join_search.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "conio/conio.h"
#include "files/file_fixture.h"
#include "join_fixture.h"
#include "panel/pickers.h"
#include "support/scripted.h"
#include "window/menu.h"

using namespace conio;

namespace {

constexpr uint32_t Alpha = 0x0A4D0001;  // 10.77.0.1

FoundGame Found(const std::string& host, int taken = 1, int players = 2, bool running = false, int port = 2342) {
  FoundGame game{Alpha, HostedGame(host, players)};
  game.description.taken = taken;
  game.description.running = running;
  game.description.port = port;
  return game;
}

RunOptions JoinOptions(const std::string& name = "", int port = 0) {
  RunOptions options = LoopbackSearch(RunnerOptions(RunOptions::Native, "", 0, port));
  options.join = true;
  options.joinName = name;
  return options;
}

// FindGameToJoin with its output: a picker that fails the test unless
// `picked` is given (then it notes the labels it was shown).
struct Joined {
  int status = -1;
  std::string out, err;
  std::vector<std::string> shown;
};
Joined Join(RunOptions& options, int picked = -2) {
  Joined joined;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  joined.status = FindGameToJoin(options, [&](const std::vector<FoundGame>& games) {
    for (const FoundGame& game : games) joined.shown.push_back(FoundGameLabel(game));
    if (picked == -2) ADD_FAILURE() << "the picker opened";
    return picked;
  });
  joined.out = testing::internal::GetCapturedStdout();
  joined.err = testing::internal::GetCapturedStderr();
  return joined;
}

}  // namespace

TEST(FoundGames, TheirNamesAndWhetherTheyCanBeJoined) {
  EXPECT_EQ(FoundGameText(Found("alpha")), "alpha (10.77.0.1): DOOM 2 over IPX, 1 of 2 players");
  EXPECT_EQ(FoundGameLabel(Found("")), "10.77.0.1");
  FoundGame serial = Found("", 1, 2);
  serial.description.connection = GameDescription::Serial;
  serial.description.game = "HERETIC";
  EXPECT_EQ(FoundGameText(serial), "10.77.0.1: HERETIC over the serial cable, 1 of 2 players");

  struct Case {
    FoundGame game;
    std::string why;
  } cases[] = {
      {Found("alpha", 1, 2), ""},
      {Found("alpha", 2, 3), ""},
      {Found("alpha", 2, 2), "alpha's game is full: 2 of 2"},
      {Found("alpha", 1, 3, true), "alpha's game has started"},  // a seat given back since
      {Found("alpha", 2, 2, true), "alpha's game is full: 2 of 2"},
      {Found("", 3, 3), "10.77.0.1's game is full: 3 of 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyNotJoinable(c.game), c.why) << FoundGameText(c.game);

  EXPECT_TRUE(LookedFor(Found("alpha"), JoinOptions()));
  EXPECT_TRUE(LookedFor(Found("Alpha"), JoinOptions("aLPHA")));  // host names in any case
  EXPECT_FALSE(LookedFor(Found("alpha"), JoinOptions("alp")));
  EXPECT_FALSE(LookedFor(Found(""), JoinOptions("10.77.0.1")));  // by the name its description gives only
  EXPECT_TRUE(LookedFor(Found("alpha", 1, 2, false, 5000), JoinOptions("", 5000)));
  EXPECT_FALSE(LookedFor(Found("alpha"), JoinOptions("", 5000)));
}

// The picker's rows: host, game, connection and seats in columns; the
// label gives way first when a row is too wide, then the row is cut.
TEST(FoundGames, ThePickersRowsNameTheGames) {
  FoundGame heretic = Found("beta-with-a-long-name", 2, 4);
  heretic.description.game = "HERETIC";
  heretic.description.connection = GameDescription::Serial;
  FoundGame unnamed = Found("", 1, 3);
  unnamed.description.connection = GameDescription::Modem;
  const std::vector<FoundGame> games = {Found("alpha", 1, 3), heretic, unnamed};
  const std::vector<std::vector<std::string>> fields = PickerFields(games);
  EXPECT_EQ(fields[1], (std::vector<std::string>{"beta-with-a-long-name", "HERETIC", "Serial", "2 of 4"}));
  EXPECT_EQ(JoinPickerRows(fields, 68), (std::vector<std::string>{
                                            "alpha                  DOOM 2   IPX     1 of 3",
                                            "beta-with-a-long-name  HERETIC  Serial  2 of 4",
                                            "10.77.0.1              DOOM 2   Modem   1 of 3",
                                        }));
  EXPECT_EQ(JoinPickerRows(fields, 32), (std::vector<std::string>{
                                            "alpha    DOOM 2   IPX     1 of 3",
                                            "beta-w~  HERETIC  Serial  2 of 4",
                                            "10.77.~  DOOM 2   Modem   1 of 3",
                                        }));
  for (const std::string& row : JoinPickerRows(fields, 14)) EXPECT_EQ(row.size(), 14u) << row;
  EXPECT_EQ(JoinPickerRows(PickerFields({Found("alpha", 1, 3, false, 2342), Found("alpha", 2, 3, false, 5000)}), 68),
            (std::vector<std::string>{"alpha:2342  DOOM 2  IPX  1 of 3", "alpha:5000  DOOM 2  IPX  2 of 3"}));
}

// The picker in the panel's frame, a game a row; Esc takes the one switched
// on, or none; the only game starts switched on.
TEST(FoundGames, ThePlayerPicksOneInTheListPicker) {
  ScriptedConsole con;
  const std::vector<FoundGame> games = {Found("alpha", 1, 2, false, 2342), Found("alpha", 1, 2, false, 5000),
                                        Found("beta")};
  con.Keys({KeyDown});
  EXPECT_THROW(PickGame(games, PickJoinGame), ScriptExhausted);  // the picker on the screen
  EXPECT_NE(ScriptedConsole::Row(3).find("KOB V"), std::string::npos) << ScriptedConsole::Row(3);
  EXPECT_NE(ScriptedConsole::Row(9).find("Select the game to join. ESC to finish"), std::string::npos);
  EXPECT_EQ(ScriptedConsole::Text(4, 11, 35), "( ) alpha:2342  DOOM 2  IPX  1 of 2");
  EXPECT_EQ(ScriptedConsole::Text(4, 12, 35), "( ) alpha:5000  DOOM 2  IPX  1 of 2");
  EXPECT_EQ(ScriptedConsole::Text(4, 13, 35), "( ) beta        DOOM 2  IPX  1 of 2");

  con.Keys({KeyDown, KeyDown, KeySpace, KeyEsc});
  EXPECT_EQ(PickGame(games, PickJoinGame), 2);
  con.Keys({KeySpace, KeySpace, KeyEsc});  // on and off again
  EXPECT_EQ(PickGame(games, PickJoinGame), -1);
  con.Keys({KeySpace, KeyDown, KeySpace, KeyEsc});  // a second one is refused
  EXPECT_EQ(PickGame(games, PickJoinGame), 0);
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(ScriptedConsole::Row(12), std::string(80, ' '));  // the screen as it was

  // The only game found: shown on, one key takes it.
  const std::vector<FoundGame> one = {Found("beta")};
  con.Keys({KeyEsc});
  EXPECT_EQ(PickGame(one, PickJoinGame), 0);
  con.Keys({KeySpace, KeyEsc});
  EXPECT_EQ(PickGame(one, PickJoinGame), -1);
}

// With no picker to show them on, one line lists the games found and the
// way to take one.
TEST(FoundGames, WithoutAPickerTheGamesAreListedInALine) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(PickGameOnTerminal({Found("alpha"), Found("", 1, 2, false, 5000)}, {}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kob: cannot show the games to pick from (no list picker); found on this network: alpha at "
            "10.77.0.1:2342, 10.77.0.1 at 10.77.0.1:5000; take one with --peer ADDRESS:PORT\n");
}

// More games than one column holds: two columns, each row cut to its width.
TEST(FoundGames, ManyGamesTakeTwoColumns) {
  ScriptedConsole con;
  std::vector<FoundGame> games;
  for (int i = 0; i < PickerRowsInOneColumn + 1; ++i)
    games.push_back(Found("host-with-a-long-name-" + std::to_string(10 + i)));
  con.Keys({});
  EXPECT_THROW(PickGame(games, PickJoinGame), ScriptExhausted);
  // 16 rows: a window of 14 rows from row 5, the columns at 4 and 40.
  EXPECT_EQ(ScriptedConsole::Text(4, 8, 36), "( ) host-with-~  DOOM 2  IPX  1 of 2");
  EXPECT_EQ(ScriptedConsole::Text(40, 8, 36), "( ) host-with-~  DOOM 2  IPX  1 of 2");
}

// Hosting kobs on loopback: a full game is skipped, the one left is shown
// in the picker, taken and named, and the options join it as --peer would.
TEST(JoinSearch, TheOneGameLeftIsTakenAndNamed) {
  RunOptions options = JoinOptions();
  LoopbackHost alpha(HostedGame("alpha"), options.discoveryPort), beta(HostedGame("beta"), options.discoveryPort);
  ASSERT_TRUE(alpha.Ready() && beta.Ready() && alpha.Fill());
  const Joined joined = Join(options, 0);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.shown, std::vector<std::string>{"beta"});  // the player sees it first
  EXPECT_EQ(joined.out, "Joining beta (127.0.0.1): DOOM 2 over IPX, 1 of 2 players\n");
  EXPECT_EQ(joined.err, "");
  EXPECT_FALSE(options.join);
  EXPECT_EQ(options.peerHost, "127.0.0.1");
  EXPECT_EQ(options.peerPort, beta.GamePort());
  EXPECT_GE(options.waitSeconds, 119);
}

TEST(JoinSearch, SeveralGamesGoToThePickerInTheOrderOfTheirNames) {
  RunOptions options = JoinOptions();
  LoopbackHost gamma(HostedGame("gamma", 3), options.discoveryPort), beta(HostedGame("Beta"), options.discoveryPort);
  ASSERT_TRUE(gamma.Ready() && beta.Ready());
  Joined joined = Join(options, 1);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.shown, (std::vector<std::string>{"Beta", "gamma"}));
  EXPECT_EQ(joined.out, "Joining gamma (127.0.0.1): DOOM 2 over IPX, 1 of 3 players\n");
  EXPECT_EQ(options.peerPort, gamma.GamePort());

  // Esc in the picker: nothing is joined.
  RunOptions esc = JoinOptions();
  esc.discoveryPort = options.discoveryPort;
  joined = Join(esc, -1);
  EXPECT_EQ(joined.status, 1);
  EXPECT_EQ(joined.out, "");
  EXPECT_TRUE(esc.join);
  EXPECT_EQ(esc.peerHost, "");

  // --join=NAME takes that computer's game, its name in any case.
  RunOptions named = JoinOptions("beta");
  named.discoveryPort = options.discoveryPort;
  joined = Join(named);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out, "Joining Beta (127.0.0.1): DOOM 2 over IPX, 1 of 2 players\n");
  EXPECT_EQ(named.peerPort, beta.GamePort());
}

// A host whose discovery answers before its description does (it refused
// the first question) is asked again as it answers again, in the same
// search.
TEST(JoinSearch, AHostThatDescribesItsGameLateIsAskedAgain) {
  RunOptions options = JoinOptions("alpha");
  options.waitSeconds = 10;
  // The port held on every address, bound but not listening, so that it is
  // refused until the description takes it over and nothing else takes it
  // meanwhile.
  const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any = SocketAddress(INADDR_ANY, 0);
  socklen_t size = sizeof any;
  ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&any), &size), 0);
  const int port = ntohs(any.sin_port);
  GameDescription game = HostedGame("alpha");
  game.port = port - 1;
  DiscoveryResponder responder(port, options.discoveryPort);
  ASSERT_TRUE(responder.Ready()) << responder.Why();
  DescriptionServer server(game, nullptr);
  std::string why;
  bool started = false;
  std::thread late([&] {
    usleep(500 * 1000);
    close(held);
    started = server.Start(port, why);
  });
  const Joined joined = Join(options);
  late.join();
  ASSERT_TRUE(started) << why;
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(options.peerPort, port - 1);
}

// Past the bound: the networks searched, and why the games found were not
// joined. An answer whose description names another game port is none.
TEST(JoinSearch, NoGameWithinTheBoundSaysWhereKobLooked) {
  RunOptions options = JoinOptions();
  options.waitSeconds = 1;
  GameDescription odd = HostedGame("odd");
  odd.port = 9999;
  LoopbackHost alpha(HostedGame("alpha"), options.discoveryPort), other(odd, options.discoveryPort);
  ASSERT_TRUE(alpha.Ready() && other.Ready() && alpha.Fill());
  Joined joined = Join(options);
  EXPECT_EQ(joined.status, 1);
  EXPECT_EQ(joined.out, "Waiting for a game on this network ... (Ctrl-C to stop)\n");
  EXPECT_EQ(joined.err,
            "kob: found no game to join in 1 s on 127.255.255.255 (see --wait); alpha's game is full: 2 of 2\n");
  EXPECT_EQ(options.peerHost, "");

  RunOptions named = JoinOptions("delta");
  named.discoveryPort = options.discoveryPort;
  named.waitSeconds = 1;
  joined = Join(named);
  EXPECT_EQ(joined.status, 1);
  EXPECT_EQ(joined.out, "Waiting for delta's game on this network ... (Ctrl-C to stop)\n");
  EXPECT_EQ(joined.err, "kob: found no game of delta in 1 s on 127.255.255.255 (see --wait)\n");
}

// A host's seats: every one taken, the game is full; a seat given back
// opens it again, as a claim that came and went is no game begun (only the
// engine's count begins it).
TEST(JoinSearch, AGameIsFullWhileItsSeatsAreHeldAndOpenOnceOneIsGivenBack) {
  const int discovery = FreeLoopbackPort(SOCK_DGRAM);
  LoopbackHost alpha(HostedGame("alpha"), discovery);
  ASSERT_TRUE(alpha.Ready());
  const uint32_t loopback = 0x7F000001;
  const int port = alpha.GamePort() + 1;
  EXPECT_EQ(WhyNotJoinable({loopback, AskDescription(loopback, port).description}), "");
  SeatClaim seat = SeatClaim::Ask(loopback, port, "beta");
  ASSERT_EQ(seat.outcome, SeatClaim::Granted);
  EXPECT_EQ(WhyNotJoinable({loopback, AskDescription(loopback, port).description}), "alpha's game is full: 2 of 2");
  seat.Release();
  DescribeResult after;
  for (int i = 0; i < 100 && (after = AskDescription(loopback, port)).description.taken != 1; ++i) usleep(10000);
  EXPECT_EQ(after.description.taken, 1);
  EXPECT_FALSE(after.description.running);
  EXPECT_EQ(WhyNotJoinable({loopback, after.description}), "");
  EXPECT_EQ(DescriptionText(after.description).find("\nRUNNING"), std::string::npos);
}

// The hosting side: its own answer is not another host; a game that this
// kob could take is named with the command that joins it, one it could not
// take (another IWAD) is not; with --no-discovery nothing answers.
class HostOnNetworkTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    Put("DOOM2.WAD", "IWAD");
    std::string why;
    ASSERT_TRUE(DigestFile("DOOM2.WAD", iwad_, why)) << why;
    facts_.iwadFor = [](const std::string& game, std::string& path, std::string& text) {
      path = text = "DOOM2.WAD";
      return game == "DOOM2";
    };
    facts_.installed = [](const std::string& program) { return program == "chocolate-doom"; };
    launch_.connection = LaunchRecord::IPX;
    launch_.game = "DOOM2";
    launch_.players = 2;
    launch_.map = 1;
  }
  std::string Line(const RunOptions& options, HostInfo& info) {
    HostOnNetwork host(launch_, options, facts_, {"127.0.0.1"}, info);
    return host.OtherHostLine();
  }
  FileDigest iwad_;
  TestFacts facts_;
  LaunchRecord launch_;
};

TEST_F(HostOnNetworkTest, AnotherHostOfAGameThisKobCouldTakeIsNamed) {
  RunOptions options = LoopbackSearch(RunnerOptions(RunOptions::Native, "", 0, 0));
  HostInfo info;
  info.describePort = FreeLoopbackPort(SOCK_STREAM);
  EXPECT_EQ(Line(options, info), "");  // its own answer alone
  EXPECT_TRUE(info.joinServes);
  EXPECT_EQ(info.joinNote, "");

  GameDescription otherIwad = HostedGame("gamma", 2, {iwad_.size + 1, iwad_.sha1});
  LoopbackHost gamma(otherIwad, options.discoveryPort);
  ASSERT_TRUE(gamma.Ready());
  EXPECT_EQ(Line(options, info), "");

  LoopbackHost beta(HostedGame("beta", 3, iwad_), options.discoveryPort);
  ASSERT_TRUE(beta.Ready());
  EXPECT_EQ(Line(options, info),
            "Another host of this game: beta (127.0.0.1): DOOM 2 over IPX, 1 of 3 players; to join "
            "it instead, end this one and type kob --native --peer 127.0.0.1:" +
                std::to_string(beta.GamePort()));

  options.discoveryPort = 0;  // --no-discovery
  EXPECT_EQ(Line(options, info), "");
  EXPECT_FALSE(info.joinServes);
}
