// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/relay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/description.h"
#include "runner/join_block.h"

namespace {

using L = LaunchRecord;

// A launch for three players over IPX or TCP and for two over any other connection, so `Single`
// gets two as well. Fields not set here keep the defaults of `LaunchRecord`.
LaunchRecord Launch(L::Connection connection, const std::string& game) {
  LaunchRecord launch;
  launch.connection = connection;
  launch.game = game;
  launch.players = connection == L::IPX || connection == L::TCP ? 3 : 2;
  return launch;
}

// Port and engine choice stay at their defaults; a test that needs others sets them on the
// returned copy.
RunOptions Serving(RunOptions::Runner runner) {
  RunOptions options;
  options.runner = runner;
  options.serve = true;
  return options;
}

}  // namespace

// The relay carries IPX games only; the native one DOOM and DOOM 2 only,
// the engines' dedicated server being Chocolate Doom's.
TEST(Relay, RefusesWhatItCannotCarryInOneLine) {
  // The trailing space lets each row below append the kind of game it expects to be named.
  const std::string ipxOnly = "the relay carries IPX games, not ";
  struct Case {
    L::Connection connection;
    const char* game;
    RunOptions::Runner runner;
    // A row gives only the first words, since the rest of a refusal may name the game; the one
    // full text is compared after the loop.
    std::string refusal;  // its start; "" for none
  } cases[] = {
      {L::Single, "DOOM2", RunOptions::Native, ipxOnly + "a game alone"},
      {L::Serial, "DOOM2", RunOptions::DosBox, ipxOnly + "a serial cable game"},
      {L::Modem, "DOOM", RunOptions::Native, ipxOnly + "a modem game"},
      {L::TCP, "DOOM2", RunOptions::Native, ipxOnly + "a TCP/IP game"},
      {L::IPX, "DOOM", RunOptions::Native, ""},
      {L::IPX, "DOOM2", RunOptions::Native, ""},
      {L::IPX, "HERETIC", RunOptions::Native, "the native relay serves DOOM and DOOM 2"},
      {L::IPX, "HEXEN", RunOptions::Native, "the native relay serves DOOM and DOOM 2"},
      {L::IPX, "HERETIC", RunOptions::DosBox, ""},
      {L::IPX, "HEXEN", RunOptions::DosBox, ""},
      {L::IPX, "", RunOptions::DosBox, "no game was chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + " " + std::to_string(c.connection));
    const std::string refusal = RelayRefusal(Launch(c.connection, c.game), Serving(c.runner));
    // The empty case needs its own exact check: every string starts with "", so the prefix test
    // below would let any refusal through.
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      // `rfind` with position 0 can match only at the very start, so a result of 0 means "starts
      // with" and anything else is `npos`.
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
      EXPECT_EQ(refusal.find('\n'), std::string::npos);
    }
  }
  // Compared whole, because the table above stops before the part that names the refused game and
  // points to `--serve --dosbox`.
  EXPECT_EQ(RelayRefusal(Launch(L::IPX, "HEXEN"), Serving(RunOptions::Native)),
            "the native relay serves DOOM and DOOM 2: the engines' dedicated server is Chocolate Doom's, and the "
            "HEXEN engine does not show that it plays through it; kob --serve --dosbox relays any IPX game");
}

// The family's dedicated server, the other family's standing in without
// --engine; with --engine only the one chosen.
TEST(Relay, TheNativeRelayIsTheFamilysDedicatedServer) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory. The steps below build on one another: first nothing is installed, then only
  // `crispy-doom`, then both programs.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kob-relay-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Puts an executable stub of the given name into the directory and returns its full path, which
  // the tests expect as the first word of `argv`. The unnamed stream is closed at the end of its
  // statement, so the file is written before `chmod` runs.
  auto install = [&](const char* program) {
    const std::string path = (dir / program).string();
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), 0755);
    return path;
  };
  NativeEnvironment environment;
  // Only the temporary directory is given as the search path and the games directory is emptied,
  // so engines installed on the machine running the test do not change the results.
  environment.path = dir.string();
  environment.gamesDir.clear();
  RunOptions options = Serving(RunOptions::Native);

  RelayProgram none = NativeRelay(options, environment);
  EXPECT_EQ(none.error,
            "neither chocolate-server nor crispy-doom is installed (Debian package chocolate-doom or crispy-doom)");
  const std::string crispy = install("crispy-doom");
  RelayProgram standIn = NativeRelay(options, environment);
  // With the port left at its default the command has no `-port`; the case with port 2400 below
  // shows it added.
  EXPECT_EQ(standIn.argv, (std::vector<std::string>{crispy, "-dedicated", "-privateserver"}));
  EXPECT_EQ(standIn.family, "crispy");
  EXPECT_TRUE(standIn.crispy);
  options.engineChosen = true;  // --engine chocolate
  EXPECT_EQ(NativeRelay(options, environment).error,
            "chocolate-server is not installed (Debian package chocolate-doom)");

  const std::string chocolate = install("chocolate-server");
  options.port = 2400;
  RelayProgram own = NativeRelay(options, environment);
  EXPECT_EQ(own.argv, (std::vector<std::string>{chocolate, "-privateserver", "-port", "2400"}));
  EXPECT_EQ(own.name, "chocolate-server");
  // `family` is empty when the options' own family serves; it was "crispy" above, where the other
  // one stood in.
  EXPECT_EQ(own.family, "");
  std::filesystem::remove_all(dir);
}

TEST(Relay, DosBoxRunsTheTunnelServerAloneWithNoWindowAndNoSound) {
  // The text from `[autoexec]` to the end is compared whole, so that section has to stay the last
  // one of the configuration.
  const std::string config = DosBoxRelayConfig(23000);
  // The newline at the end of each piece makes the value match in full: "cycles=fixed 10" would
  // not pass for "cycles=fixed 1". The `ipx=true` piece includes its section's heading, so the
  // setting must stand directly below it.
  for (const char* line : {"cycles=fixed 1\n", "nosound=true\n", "[ipx]\nipx=true\n", "pcspeaker=false\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  // The autoexec starts the server and nothing else.
  EXPECT_EQ(config.substr(config.find("[autoexec]")), "[autoexec]\nipxnet startserver 23000\n");
}

TEST(Relay, RestartsThreeTimesAMinuteAtMost) {
  using Clock = RestartBudget::Clock;
  const Clock::time_point start = Clock::now();
  // The budget is handed its times, so a minute passes here without any sleeping.
  auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  RestartBudget budget;
  EXPECT_TRUE(budget.Take(at(0)));
  EXPECT_TRUE(budget.Take(at(10)));
  EXPECT_TRUE(budget.Take(at(20)));
  // A refused restart uses up nothing. Had the one at 59 been counted, the minute before 60 would
  // hold 10, 20 and 59 and the next call would be refused too; instead it holds 10 and 20, and 60
  // is the third. At 61 those three are all still recent, and by 80 the one at 10 has dropped out.
  EXPECT_FALSE(budget.Take(at(59)));  // the fourth within a minute
  EXPECT_TRUE(budget.Take(at(60)));   // the first is a minute old
  EXPECT_FALSE(budget.Take(at(61)));
  EXPECT_TRUE(budget.Take(at(80)));
}

// A fresh start at once the first time, then once each 10 s at most.
TEST(Relay, FreshStartsComeOnceEachTenSecondsAtMost) {
  using Clock = FreshStartBound::Clock;
  const Clock::time_point start = Clock::now();
  auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  FreshStartBound bound;
  // `Next` only tells the earliest time allowed and `Take` records a start. After a start at 0,
  // asking at 1 gives 0 + 10 = 10; asking at 12 gives 12 itself, as the bound has passed; after a
  // start at 12 the next is 22.
  EXPECT_EQ(bound.Next(at(0)), at(0));
  bound.Take(at(0));
  EXPECT_EQ(bound.Next(at(1)), at(10));
  EXPECT_EQ(bound.Next(at(12)), at(12));
  bound.Take(at(12));
  EXPECT_EQ(bound.Next(at(12)), at(22));
}

// Seat lines up to their budget; past it one line says they are held back,
// and the first line of the next window how many were.
TEST(Relay, SeatLinesAreHeldBackPastTheirBudget) {
  using Clock = SeatLineBudget::Clock;
  const Clock::time_point start = Clock::now();
  SeatLineBudget budget;
  size_t shown = 0;
  // All these lines come at the same instant, so they fill one window's budget exactly and each is
  // still shown.
  for (int i = 0; i < MostSeatLines; ++i) shown += budget.Pass({"a took a seat"}, start).size();
  EXPECT_EQ(shown, static_cast<size_t>(MostSeatLines));
  EXPECT_EQ(
      budget.Pass({"a left", "b left"}, start),
      (std::vector<std::string>{"The seats change too often to tell each change: the lines are held back for 10 s."}));
  // One second before the window ends: the line is dropped without a second notice, but it is
  // counted.
  EXPECT_TRUE(budget.Pass({"c left"}, start + std::chrono::seconds(SeatLineSeconds - 1)).empty());
  // A call without lines at the window's end prints nothing and does not use up the count, which
  // waits for the next real line.
  EXPECT_TRUE(budget.Pass({}, start + std::chrono::seconds(SeatLineSeconds)).empty());
  // The 3 are "a left", "b left" and "c left"; the notice itself is not counted.
  EXPECT_EQ(budget.Pass({"d took a seat"}, start + std::chrono::seconds(SeatLineSeconds)),
            (std::vector<std::string>{"3 lines about seats were held back", "d took a seat"}));
}

namespace {

// A change of seats as the description's server tells it.
SeatChange Change(int of, std::vector<HeldSeat> seats, std::vector<HeldSeat> came, std::vector<GoneSeat> went = {}) {
  SeatChange change;
  change.of = of;
  // Taken from the list, so the count and the seats cannot disagree. It must be read before the
  // next line moves `seats` away.
  change.taken = static_cast<int>(seats.size());
  change.seats = std::move(seats);
  change.came = std::move(came);
  change.went = std::move(went);
  return change;
}

}  // namespace

TEST(Relay, SeatLinesTellWhoCameAndLeftAndTheFullGame) {
  const HeldSeat beta{"beta", "81.2.69.1", 1}, gamma{"gamma", "81.2.69.2", 2};
  EXPECT_EQ(SeatLines(Change(3, {beta}, {beta})),
            std::vector<std::string>{"beta (81.2.69.1) took a seat: 1 of 3 players"});
  EXPECT_EQ(SeatLines(Change(2, {beta, gamma}, {gamma})),
            (std::vector<std::string>{"gamma (81.2.69.2) took a seat: 2 of 2 players",
                                      "The game is full (2 of 2): it starts once every player's game has connected."}));
  // A seat that went is already absent from `seats`, so the count told is the one after the
  // change: 1 of 2.
  EXPECT_EQ(SeatLines(Change(2, {gamma}, {}, {{beta, GoneSeat::Left}})),
            std::vector<std::string>{"beta (81.2.69.1) left: 1 of 2 players"});
  // Nobody came or went, so there is nothing to tell, whatever the seats held.
  EXPECT_EQ(SeatLines(Change(2, {gamma}, {})), std::vector<std::string>{});
}

// Two seats of one name and address are two: each came and went is told
// once; a seat that went for another reason than its player's leaving says
// why.
TEST(Relay, SeatLinesTellEachSeatOnceAndWhyItWent) {
  // The two differ only in their last value, which is all that tells them apart.
  const HeldSeat first{"evil", "10.77.0.9", 1}, second{"evil", "10.77.0.9", 2};
  // Both lines say 2 of 3: the count is the state after the whole change, not a running one for
  // each seat.
  EXPECT_EQ(SeatLines(Change(3, {first, second}, {first, second})),
            (std::vector<std::string>{"evil (10.77.0.9) took a seat: 2 of 3 players",
                                      "evil (10.77.0.9) took a seat: 2 of 3 players"}));
  EXPECT_EQ(SeatLines(Change(3, {}, {}, {{first, GoneSeat::GivenBack}, {second, GoneSeat::LineGone}})),
            (std::vector<std::string>{
                "evil (10.77.0.9) left (its seat was given back: its game did not join in time): 0 of 3 players",
                "evil (10.77.0.9) left (its line went silent): 0 of 3 players"}));
  EXPECT_EQ(SeatLines(Change(2, {}, {}, {{first, GoneSeat::Restarted}})),
            std::vector<std::string>{"evil (10.77.0.9) left (the relay's server started afresh): 0 of 2 players"});
}

// DOSBox's tunnel starts afresh only once all its places are taken and a
// seat's player (or, with no seat held, any player to come) has none.
TEST(Relay, DosBoxTunnelIsBlockedWhenFullAndASeatHasNoPlace) {
  std::vector<std::string> full(DosBoxRelayClients + 1, "10.0.0.66");
  full[0] = "127.0.0.1";
  std::vector<std::string> fullWithPlayer = full;
  // The player replaces an entry instead of being appended, so the list stays exactly full.
  fullWithPlayer[1] = "10.77.0.2";
  const std::vector<std::string> notFull(full.begin(), full.end() - 1);
  struct Case {
    // A reference, so the lists above must outlive the table.
    const std::vector<std::string>& clients;
    std::vector<std::string> seats;
    bool blocked;
  } cases[] = {
      {notFull, {}, false},
      {notFull, {"10.77.0.2"}, false},
      {full, {}, true},
      {full, {"10.77.0.2"}, true},
      {fullWithPlayer, {"10.77.0.2"}, false},
      {fullWithPlayer, {"10.77.0.2", "10.77.0.3"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosBoxTunnelBlocked(c.clients, c.seats), c.blocked) << c.clients.size() << " " << c.seats.size();
}

TEST(Relay, TheBlockTellsTheCommandAndWhatTheFirewallMustLetIn) {
  HostInfo info;
  info.game = "DOOM2";
  info.players = 3;
  info.addresses = {"203.0.113.7", "127.0.0.1"};
  info.describePort = 2343;
  // Runner and port are the defaults here. The loopback address is listed, but no command is
  // offered for it.
  EXPECT_EQ(RelayBlockText(info),
            "This computer relays DOOM 2 for 3 players over IPX, on UDP port 2342 and TCP port 2343 for kob's "
            "description of the game.\n"
            "Its addresses: 203.0.113.7, 127.0.0.1 (this computer only)\n"
            "The players type: kob --native --peer 203.0.113.7:2342\n"
            "No router needs to open anything for the players: their kob connects out to this computer.\n"
            "This computer's firewall must let in UDP 2342 (the relay) and TCP 2343 (the game's description).\n"
            "Behind a cloud provider's one-to-one NAT, the players type the public address the provider gives, "
            "with :2342.\n"
            "The relay goes on after each game, for the next one, until kob is ended (Ctrl-C).\n");

  // DOSBox on two networks, the description not served.
  info.runner = RunOptions::DosBox;
  // The same `info` goes on with its game and players; only what differs for DOSBox is set.
  info.port = 19900;
  info.describePort = 0;
  info.describeNote =
      "kob cannot describe this game to the players (no IWAD of DOOM 2 in this directory): their "
      "kob cannot check it or claim a seat.";
  info.addresses = {"203.0.113.7", "10.0.0.5", "127.0.0.1"};
  const std::string block = RelayBlockText(info);
  // Without a description port the first line ends after the UDP port, and the note follows on a
  // line of its own.
  EXPECT_NE(block.find("on UDP port 19900.\n" + info.describeNote + "\n"), std::string::npos) << block;
  EXPECT_NE(block.find("The players type: kob --dosbox --peer 203.0.113.7:19900\n"
                       "              or: kob --dosbox --peer 10.0.0.5:19900\n"),
            std::string::npos)
      << block;
  // The closing bracket and full stop right after the UDP port show that no TCP port is asked for.
  EXPECT_NE(block.find("must let in UDP 19900 (the relay).\n"), std::string::npos) << block;
}

// A relay's description: no seat of its own, and it says it relays.
TEST(Relay, ItsDescriptionCountsNoSeatOfItsOwn) {
  GameDescription d;
  d.game = "DOOM2";
  d.family = GameDescription::Chocolate;
  d.players = 3;
  d.taken = 0;
  d.port = 2342;
  d.iwad = {"DOOM2.WAD", 14604584, std::string(40, 'a')};
  std::string why;
  // No seat taken is refused for a host; `relay` is the only field changed before the next check,
  // so it alone makes the same description valid.
  EXPECT_FALSE(CheckDescription(d, why));  // a host holds its own seat
  d.relay = true;
  EXPECT_TRUE(CheckDescription(d, why)) << why;
  GameDescription read;
  // Written out and read back, the description must come out equal, so the relay mark survives the
  // trip. A failed parse ends the test here, as `read` would not be worth comparing.
  ASSERT_TRUE(ParseDescription(DescriptionText(d), read, why)) << why;
  EXPECT_EQ(read, d);
  // The newlines on both sides make sure it is a whole line and not part of another.
  EXPECT_NE(DescriptionText(d).find("\nRELAY 1\n"), std::string::npos);
  d.relay = false;
  d.taken = 1;
  EXPECT_EQ(DescriptionText(d).find("RELAY"), std::string::npos);  // a host's says nothing of it
}
