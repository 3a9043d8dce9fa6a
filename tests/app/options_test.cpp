// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how ParseOwnOptions splits a command line into kob's own options and the words left for
// the game, and what it reports when an option is wrong. Parse builds an argv from a list of words
// and hands back both results, so a table row can hold one whole command line. Each call works on
// its own copy of the words. Refused command lines are checked for their stored values too,
// because the parser keeps what it could read besides the mistake.
struct Parsed {
  OwnOptions options;
  std::vector<std::string> gameArgs;
};

// Takes the words by value, because the parser wants writable char pointers and the program name
// has to go in front. The pointers are taken only after that insertion, since a growing vector
// would move the strings and leave them dangling.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kob");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<char*> game;
  // The call fills game by reference while the first member is being initialized, and gameArgs
  // starts empty until the loop below copies the words over.
  Parsed parsed{ParseOwnOptions(static_cast<int>(argv.size()), argv.data(), game), {}};
  // Copied into strings because args ends with this function, and pointers into it would not
  // outlive the return.
  for (char* a : game) parsed.gameArgs.emplace_back(a);
  return parsed;
}

}  // namespace

// Refused rows show that the parser reads on after a mistake: "--port x --dosbox" is Bad, yet its
// runner is DosBox. When the two runners clash, the first one stays, so "--native --dosbox" leaves
// Native. A missing runner does not undo a good value either: "--peer h" alone is Bad but still
// stores the host "h".
TEST(OwnOptions, CommandLines) {
  using O = OwnOptions;
  using R = RunOptions;
  struct Case {
    std::vector<std::string> args;
    O::Action action;
    R::Runner runner;
    std::string peer;
    // A port of 0 means that none was given. It cannot be mixed up with a typed one, as 0 is
    // refused on the command line.
    int peerPort, port;
    std::vector<std::string> game;  // after "kob"
    // The last two members have defaults so that rows without --engine can leave them out. A
    // refused engine name such as "Crispy" also leaves both at these values.
    R::Engine engine = R::Chocolate;
    bool engineChosen = false;
  } cases[] = {
      {{}, O::Panel, R::NoRunner, "", 0, 0, {}},
      {{"--help"}, O::Help, R::NoRunner, "", 0, 0, {}},
      {{"--version"}, O::Version, R::NoRunner, "", 0, 0, {}},
      {{"--dosbox", "--peer", "h:5000"}, O::Panel, R::DosBox, "h", 5000, 0, {}},
      {{"--native", "--peer=host.lan"}, O::Panel, R::Native, "host.lan", 0, 0, {}},
      {{"--dosbox", "--peer", "[::1]:213"}, O::Panel, R::DosBox, "::1", 213, 0, {}},
      {{"--native", "--peer", "[2001:db8::7]"}, O::Panel, R::Native, "2001:db8::7", 0, 0, {}},
      {{"--dosbox", "--port", "65535"}, O::Panel, R::DosBox, "", 0, 65535, {}},
      {{"-verbose", "x", "--dosbox"}, O::Panel, R::DosBox, "", 0, 0, {"-verbose", "x"}},
      {{"-warp", "--native", "3", "-", "-x"}, O::Panel, R::Native, "", 0, 0, {"-warp", "3", "-", "-x"}},
      // A repeated --peer replaces the whole earlier value, its port too.
      {{"--dosbox", "--peer", "a:5000", "--peer", "b"}, O::Panel, R::DosBox, "b", 0, 0, {}},
      {{"--native", "--peer", "a", "--peer=b:6000"}, O::Panel, R::Native, "b", 6000, 0, {}},
      {{"--native", "--port", "1", "--port", "2"}, O::Panel, R::Native, "", 0, 2, {}},
      {{"--native", "--engine", "crispy"}, O::Panel, R::Native, "", 0, 0, {}, R::Crispy, true},
      {{"--engine=chocolate", "--native"}, O::Panel, R::Native, "", 0, 0, {}, R::Chocolate, true},
      {{"--native", "--engine", "chocolate", "--engine", "crispy"}, O::Panel, R::Native, "", 0, 0, {}, R::Crispy, true},
      {{"--help", "--native"}, O::Help, R::Native, "", 0, 0, {}},
      // A wrong option wins over --help.
      {{"--help", "--frob"}, O::Bad, R::NoRunner, "", 0, 0, {}},
      {{"--peer"}, O::Bad, R::NoRunner, "", 0, 0, {}},
      {{"--peer", "h"}, O::Bad, R::NoRunner, "h", 0, 0, {}},
      {{"--port", "x", "--dosbox"}, O::Bad, R::DosBox, "", 0, 0, {}},
      {{"--frob"}, O::Bad, R::NoRunner, "", 0, 0, {}},
      {{"--"}, O::Bad, R::NoRunner, "", 0, 0, {}},
      {{"--dosbox=1"}, O::Bad, R::NoRunner, "", 0, 0, {}},
      {{"--dosbox", "--native"}, O::Bad, R::DosBox, "", 0, 0, {}},
      {{"--native", "--dosbox"}, O::Bad, R::Native, "", 0, 0, {}},
      {{"--native", "--engine"}, O::Bad, R::Native, "", 0, 0, {}},
      {{"--native", "--engine", "Crispy"}, O::Bad, R::Native, "", 0, 0, {}},
      {{"--native", "--engine="}, O::Bad, R::Native, "", 0, 0, {}},
      {{"--engine", "crispy"}, O::Bad, R::NoRunner, "", 0, 0, {}, R::Crispy, true},
      {{"--dosbox", "--engine", "crispy"}, O::Bad, R::DosBox, "", 0, 0, {}, R::Crispy, true},
  };
  for (const Case& c : cases) {
    // The words joined again, so that a failure names its command line.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.action, c.action) << line << p.options.error;
    EXPECT_EQ(p.options.run.runner, c.runner) << line;
    EXPECT_EQ(p.options.run.peerHost, c.peer) << line;
    EXPECT_EQ(p.options.run.peerPort, c.peerPort) << line;
    EXPECT_EQ(p.options.run.port, c.port) << line;
    EXPECT_EQ(p.options.run.engine, c.engine) << line;
    EXPECT_EQ(p.options.run.engineChosen, c.engineChosen) << line;
    // The error text and the Bad action must go together: a text without Bad fails here, and so
    // does Bad without a text.
    EXPECT_EQ(p.options.action == O::Bad, !p.options.error.empty()) << line;
    std::vector<std::string> game = c.game;
    // The parser passes the program name on as the first game argument, so even a row with no game
    // words expects one entry.
    game.insert(game.begin(), "kob");
    // Refused rows do not state which words were left for the game, so their lists are not
    // compared.
    if (c.action != O::Bad) {
      EXPECT_EQ(p.gameArgs, game) << line;
    }
  }
}

// The one line that says what is wrong, as kob prints it before the pointer
// to --help.
TEST(OwnOptions, AWrongOptionIsToldInOneLine) {
  // The error is only the middle of the output, and the check below adds "kob: " and the pointer
  // to --help. In the row with control characters, the bytes 1B and 07 must each come out as '?',
  // so that a typed word cannot send commands to the terminal.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frob"}, "unknown option --frob"},
      {{"--fr\x1b]0;x\x07"}, "unknown option --fr?]0;x?"},
      {{"--peer"}, "--peer needs a value"},
      {{"--native=yes"}, "--native takes no value"},
      {{"--engine", "crispy"}, "--engine only goes with --native"},
      {{"--native", "--engine", "boom"}, "--engine: no engine family \"boom\" (chocolate or crispy)"},
      {{"--port", "5000"}, "--port only goes with --dosbox or --native"},
      {{"--native", "--dosbox"}, "--dosbox and --native cannot be used together"},
      {{"--dosbox", "--peer", "[abc]"}, "--peer: what stands in [ ] must be an IPv6 address"},
      {{"--dosbox", "--peer", "h:0"}, "--peer: the port after ':' must be a number from 1 to 65535"},
      // Longer than a value may be shown: kob's own words are never cut.
      {{"--dosbox", "--peer", "-h"},
       "--peer: a host holds only letters, digits, '.', '-' and '_', and does not begin with '-' (an IPv6 "
       "address goes in [ ])"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.action, OwnOptions::Bad) << c.error;
    // Compares the whole text, so an extra line or a shortened message fails as well.
    EXPECT_EQ(BadOptionText(p.options), "kob: " + std::string(c.error) + "\nTry 'kob --help' for more information.\n");
  }
}

// Both runners take their peer from this one parser: what it refuses,
// neither runner ever sees.
TEST(OwnOptions, BadPeersAndPortsAreRefused) {
  // Each bad peer is tried with both runners, so a check made for only one of them would show up
  // here.
  for (const char* runner : {"--dosbox", "--native"}) {
    for (const char* peer : {"",   ":5000",  "h:0",       "h:65536", "h:",   "h:5x",   "a b",     "h;rm",   "h\"",
                             "h'", "h\tx",   "h\x01",     "a$b",     "[::1", "[zz]:1", "h:1:2",   "[.]",    "[abc]",
                             "[]", "[::1]x", "[1.2.3.4]", "-foo",    "-",    "--x",    "-h:5000", "[-::1]", "::1"}) {
      const Parsed p = Parse({runner, "--peer", peer});
      EXPECT_EQ(p.options.action, OwnOptions::Bad) << runner << " " << peer;
      EXPECT_NE(p.options.error.find("--peer"), std::string::npos) << peer;
      // A refused value is not stored even in part: "h:65536" leaves the host empty although "h"
      // alone would be good.
      EXPECT_EQ(p.options.run.peerHost, "") << peer;
    }
  }
  // "+1" and " 1" are here because the usual C number conversions accept a sign or leading blanks,
  // while a port must be digits alone. "12a" checks that the whole word is read, not just its
  // beginning.
  for (const char* port : {"0", "65536", "-1", "", "12a", "999999", "+1", " 1"})
    EXPECT_EQ(Parse({"--native", "--port", port}).options.action, OwnOptions::Bad) << port;
}

// The switch is off unless given, takes no value, and is removed from the game's words, while
// -nosound beside it passes through.
TEST(OwnOptions, NoUpnpIsOneRunsSwitch) {
  EXPECT_FALSE(Parse({"--native"}).options.run.noUpnp);
  const Parsed off = Parse({"--native", "--no-upnp", "-nosound"});
  EXPECT_EQ(off.options.action, OwnOptions::Panel);
  EXPECT_TRUE(off.options.run.noUpnp);
  EXPECT_EQ(off.gameArgs, (std::vector<std::string>{"kob", "-nosound"}));
  EXPECT_EQ(Parse({"--dosbox", "--no-upnp=yes"}).options.action, OwnOptions::Bad);
  // The usage text names the option twice, in brackets in the summary and with its description in
  // the list, so both places are looked for.
  EXPECT_NE(UsageText().find("[--no-upnp]"), std::string::npos);
  EXPECT_NE(UsageText().find("  --no-upnp "), std::string::npos);
}

// --fetch needs a runner and a host given by name, through --peer or --join=NAME. The rule looks
// at the command line as a whole, so --fetch may stand before the option that names the host.
// --no-share needs just a runner.
TEST(OwnOptions, FetchOnlyFromANamedHostAndNoShare) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"--native", "--peer", "alpha", "--fetch"}, true},
      {{"--dosbox", "--fetch", "--join=alpha"}, true},
      // Anyone on the network can answer a plain --join; a host asks no one.
      {{"--native", "--join", "--fetch"}, false},
      {{"--native", "--fetch"}, false},
      {{"--fetch", "--peer", "alpha"}, false},
      {{"--native", "--peer", "alpha", "--fetch=yes"}, false},
      {{"--native", "--no-share"}, true},
      {{"--no-share"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.action != OwnOptions::Bad, c.ok) << line << p.options.error;
  }
  EXPECT_TRUE(Parse({"--native", "--peer", "alpha", "--fetch"}).options.run.fetch);
  EXPECT_FALSE(Parse({"--native", "--peer", "alpha"}).options.run.fetch);
  EXPECT_TRUE(Parse({"--native", "--no-share"}).options.run.noShare);
  // The refusal has to tell the user which two forms would name a host.
  EXPECT_NE(Parse({"--native", "--join", "--fetch"}).options.error.find("--peer HOST or --join=NAME"),
            std::string::npos);
  for (const char* text : {"[--fetch]", "[--no-share]", "  --fetch ", "  --no-share "})
    EXPECT_NE(UsageText().find(text), std::string::npos) << text;
}

// A plain --join leaves the name empty, and a later one also clears an earlier name: "--join=alpha
// --join" ends with none. Waiting is not tied to joining, so --wait is accepted with --peer or
// with a runner alone.
TEST(OwnOptions, JoinAndWait) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // Checked for refused rows too. A conflict such as --join with --peer leaves it true, while a
    // malformed "--join=" or "--join=-x" leaves it false.
    bool join;
    std::string name;  // --join=NAME's
    // 120 seconds apply when --wait is absent or has no value.
    int wait;
    std::string error;  // part of it, for the refused
  } cases[] = {
      {{"--native", "--join"}, true, true, "", 120, ""},
      {{"--dosbox", "--join"}, true, true, "", 120, ""},
      {{"--native", "--join", "--port", "23456"}, true, true, "", 120, ""},
      {{"--native", "--join=alpha"}, true, true, "alpha", 120, ""},
      {{"--dosbox", "--join=10.77.0.1", "--wait", "3"}, true, true, "10.77.0.1", 3, ""},
      {{"--native", "--join=alpha", "--join"}, true, true, "", 120, ""},  // the later one counts
      {{"--native", "--peer", "h", "--wait", "5"}, true, false, "", 5, ""},
      {{"--dosbox", "--peer", "h", "--wait=86400"}, true, false, "", 86400, ""},
      {{"--native", "--wait", "1"}, true, false, "", 1, ""},
      {{"--native", "--join", "--peer", "h"}, false, true, "", 120, "no --peer"},
      {{"--native", "--join", "--no-discovery"}, false, true, "", 120, "--no-discovery turns off"},
      {{"--join"}, false, true, "", 120, "--join only goes with --dosbox or --native"},
      {{"--wait", "5"}, false, false, "", 5, "only goes with"},
      {{"--native", "--join="}, false, false, "", 120, "--join= has nothing after the '='"},
      {{"--native", "--join=-x"}, false, false, "", 120, "--join=NAME: \"-x\" is no computer's name"},
      {{"--native", "--join=a b"}, false, false, "", 120, "is no computer's name"},
      {{"--native", "--wait"}, false, false, "", 120, "needs a value"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.action == OwnOptions::Bad, !c.ok) << line;
    EXPECT_EQ(p.options.run.join, c.join) << line;
    EXPECT_EQ(p.options.run.joinName, c.name) << line;
    EXPECT_EQ(p.options.run.waitSeconds, c.wait) << line;
    // An empty part is found at position 0 of any text, so this line checks nothing for accepted
    // rows and the action check above covers them.
    EXPECT_NE(p.options.error.find(c.error), std::string::npos) << line << p.options.error;
  }
  // The value of --join goes only with '=': a word after it is the game's.
  const Parsed apart = Parse({"--native", "--join", "alpha"});
  // The separate word must not be taken for a bad value either, so the run is accepted with no
  // name, and "alpha" goes to the game.
  EXPECT_EQ(apart.options.action, OwnOptions::Panel);
  EXPECT_EQ(apart.options.run.joinName, "");
  EXPECT_EQ(apart.gameArgs, (std::vector<std::string>{"kob", "alpha"}));
  // --no-discovery turns kob's discovery off for a hosting side.
  EXPECT_EQ(Parse({"--native"}).options.run.discoveryPort, DiscoveryPort);
  // A discovery port of 0 stands for discovery turned off, in place of the default port.
  EXPECT_EQ(Parse({"--dosbox", "--no-discovery"}).options.run.discoveryPort, 0);
  EXPECT_NE(Parse({"--no-discovery"}).options.error.find("only goes with"), std::string::npos);
  EXPECT_NE(UsageText().find("--join[=NAME]"), std::string::npos);
  // 0 and 86401 are the nearest values outside the range, and the table above accepts both ends, 1
  // and 86400. Fractions, signs, leading blanks and trailing letters are refused as well.
  for (const char* wait : {"0", "-1", "", "1.5", "12a", "86401", "999999", "+3", " 3"}) {
    const Parsed p = Parse({"--native", "--wait", wait});
    EXPECT_EQ(p.options.action, OwnOptions::Bad) << wait;
    // One wording serves each kind of bad number, the empty value included.
    EXPECT_EQ(p.options.error, "--wait needs a number of seconds from 1 to 86400") << wait;
  }
}

// A word with one dash that is one of kob's own options goes to the game all
// the same (the game's arguments are the user's), with a note that names the
// option meant; words the engines take themselves get none.
TEST(OwnOptions, AnOwnOptionWithOneDashGoesToTheGameWithANote) {
  // The match is exact, so "-native=1" and "-Native" get no note. A note does not change the
  // parsing: "-peer alpha" sets no peer, and both words stay with the game.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes;
  } cases[] = {
      {{"-native"}, {"-native goes to the game; kob's own option is --native"}},
      {{"-dosbox", "-warp", "3"}, {"-dosbox goes to the game; kob's own option is --dosbox"}},
      {{"--native", "-engine", "crispy", "-peer", "alpha", "-join", "-wait", "5", "-no-upnp"},
       {"-engine goes to the game; kob's own option is --engine", "-peer goes to the game; kob's own option is --peer",
        "-join goes to the game; kob's own option is --join", "-wait goes to the game; kob's own option is --wait",
        "-no-upnp goes to the game; kob's own option is --no-upnp"}},
      {{"-native", "-native"}, {"-native goes to the game; kob's own option is --native"}},  // named once
      {{"-help"}, {"-help goes to the game; kob's own option is --help"}},
      // The engines' own -port and -version, and other words, are no slips.
      {{"--native", "-port", "5000", "-version", "-nosound", "-", "-native=1", "-Native", "native"}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.action, OwnOptions::Panel) << line;
    // Comparing whole lists checks the number and the order of the notes, which follow the command
    // line.
    EXPECT_EQ(p.options.notes, c.notes) << line;
    std::vector<std::string> game = {"kob"};
    // In this table --native is the only word that kob takes for itself, so dropping it gives the
    // game's list, with values such as "crispy" and "5" and repeated words still in place.
    for (const std::string& a : c.args)
      if (a != "--native") game.push_back(a);
    EXPECT_EQ(p.gameArgs, game) << line;
  }
}

// --serve relays for the others: it needs a runner, and joins nothing.
TEST(OwnOptions, ServeNeedsARunnerAndNoPeer) {
  // The two conflict messages differ only in the option they name at the end, so the full text is
  // compared to make sure that the right one is blamed.
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "" when accepted
  } cases[] = {
      {{"--native", "--serve"}, ""},
      {{"--dosbox", "--serve", "--port", "23000"}, ""},
      {{"--serve"}, "--serve only goes with --dosbox or --native"},
      {{"--native", "--serve", "--peer", "alpha"},
       "--serve relays the game for the others, who join it: give it no --peer"},
      {{"--native", "--serve", "--join"}, "--serve relays the game for the others, who join it: give it no --join"},
      {{"--native", "--serve=1"}, "--serve takes no value"},
  };
  for (const Case& c : cases) {
    const OwnOptions own = Parse(c.args).options;
    // For accepted rows the expected text is empty, so this also checks that no error was left
    // behind.
    EXPECT_EQ(own.error, c.error) << c.args[0];
    EXPECT_EQ(own.action, c.error.empty() ? OwnOptions::Panel : OwnOptions::Bad);
    // The flag is checked only for accepted rows, and what a refused one leaves in it is not fixed
    // here.
    if (c.error.empty()) {
      EXPECT_TRUE(own.run.serve);
    }
  }
}
