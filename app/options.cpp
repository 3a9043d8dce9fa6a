// SPDX-License-Identifier: GPL-2.0-or-later
// kob's own options taken from the command line, and the texts of --help and --version.
#include "app/options.h"

#include <algorithm>
#include <cstring>

#include "files/printable.h"
#include "net/peer.h"
#include "runner/runner.h"
#include "version.h"

namespace {

// What else an option needs on the command line.
enum class Needs { Nothing, Runner, Native };

// Whether an option takes a value: an optional one only as "--NAME=VALUE".
enum class Value { None, Required, Optional };

// One of kob's own options: its name, whether it takes a value, and what it
// does to the options. take returns false with the reason in why when the
// value is wrong.
struct OwnOption {
  // Spelled with both dashes, since Find compares it whole with the typed word up to any '='.
  const char* name;
  Value value;
  // Checked only after the whole command line is read, so the runner may stand before or after the
  // option that needs it.
  Needs needs;
  // Gets "" for an option given without a value. It writes straight into the options, so a
  // repeated option overwrites what the earlier one set.
  bool (*take)(const std::string& value, OwnOptions& options, std::string& why);
};

// --dosbox or --native: one runner, given once or more, never both.
bool TakeRunner(RunOptions::Runner runner, OwnOptions& o, std::string& why) {
  // The same runner given twice passes. With "--dosbox --native" the second call finds DosBox set,
  // refuses, and leaves DosBox in place.
  if (o.run.runner != RunOptions::NoRunner && o.run.runner != runner) {
    why = "--dosbox and --native cannot be used together";
    return false;
  }
  o.run.runner = runner;
  return true;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// take. A new option needs its row here and its own lines in UsageText.
const OwnOption Table[] = {
    {"--help", Value::None, Needs::Nothing,
     [](const std::string&, OwnOptions& o, std::string&) {
       // Only the Panel action is replaced, so an earlier error stays and the first of --help and
       // --version wins: "--version --help" shows the version.
       if (o.action == OwnOptions::Panel) o.action = OwnOptions::Help;
       return true;
     }},
    {"--version", Value::None, Needs::Nothing,
     [](const std::string&, OwnOptions& o, std::string&) {
       if (o.action == OwnOptions::Panel) o.action = OwnOptions::Version;
       return true;
     }},
    {"--dosbox", Value::None, Needs::Nothing,
     [](const std::string&, OwnOptions& o, std::string& why) { return TakeRunner(RunOptions::DosBox, o, why); }},
    {"--native", Value::None, Needs::Nothing,
     [](const std::string&, OwnOptions& o, std::string& why) { return TakeRunner(RunOptions::Native, o, why); }},
    {"--engine", Value::Required, Needs::Native,
     [](const std::string& value, OwnOptions& o, std::string& why) {
       // The match is exact, case included: "Crispy" is refused.
       if (value == "chocolate") {
         o.run.engine = RunOptions::Chocolate;
       } else if (value == "crispy") {
         o.run.engine = RunOptions::Crispy;
       } else {
         why = "--engine: no engine family \"" + Printable(value) + "\" (chocolate or crispy)";
         return false;
       }
       // Set even when the value names the default family, so that "--engine chocolate" can be
       // told from no --engine at all.
       o.run.engineChosen = true;
       return true;
     }},
    // A repeated --peer replaces the whole earlier value, port and all.
    {"--peer", Value::Required, Needs::Runner,
     [](const std::string& value, OwnOptions& o, std::string& why) {
       // A host left in peerHost is also how the checks at the end of ParseOwnOptions know that
       // --peer was given.
       return ParsePeer(value, o.run.peerHost, o.run.peerPort, why);
     }},
    {"--port", Value::Required, Needs::Runner,
     [](const std::string& value, OwnOptions& o, std::string& why) {
       // A result of 0 means the value was refused. The field then holds 0, but the action becomes
       // Bad.
       o.run.port = ParsePort(value);
       if (o.run.port != 0) return true;
       why = "--port needs a number from 1 to 65535";
       return false;
     }},
    // --join or --join=NAME: the game of any host, or of the computer NAME.
    {"--join", Value::Optional, Needs::Runner,
     [](const std::string& value, OwnOptions& o, std::string& why) {
       // An empty value can only come from a bare --join here: ParseOwnOptions refuses "--join="
       // before calling take.
       if (!value.empty() && !IsHostName(value)) {
         why = "--join=NAME: \"" + Printable(value) + "\" is no computer's name";
         return false;
       }
       o.run.join = true;
       // Assigned for a bare --join too, so "--join=ALPHA --join" ends with no name and accepts
       // any host again.
       o.run.joinName = value;
       return true;
     }},
    {"--wait", Value::Required, Needs::Runner,
     [](const std::string& value, OwnOptions& o, std::string& why) {
       // As with the port, 0 stands for a refused value, so a wait of no seconds cannot be asked
       // for.
       o.run.waitSeconds = ParseWaitSeconds(value);
       if (o.run.waitSeconds != 0) return true;
       why = "--wait needs a number of seconds from 1 to " + std::to_string(LongestWaitSeconds);
       return false;
     }},
    {"--serve", Value::None, Needs::Runner,
     [](const std::string&, OwnOptions& o, std::string&) {
       // The clash with --join or --peer is not looked for here, because either may still follow
       // on the command line.
       o.run.serve = true;
       return true;
     }},
    {"--no-upnp", Value::None, Needs::Runner,
     [](const std::string&, OwnOptions& o, std::string&) {
       o.run.noUpnp = true;
       return true;
     }},
    {"--fetch", Value::None, Needs::Runner,
     [](const std::string&, OwnOptions& o, std::string&) {
       o.run.fetch = true;
       return true;
     }},
    {"--no-share", Value::None, Needs::Runner,
     [](const std::string&, OwnOptions& o, std::string&) {
       o.run.noShare = true;
       return true;
     }},
    {"--no-discovery", Value::None, Needs::Runner,
     [](const std::string&, OwnOptions& o, std::string&) {
       // Port 0 is the mark for discovery turned off, and the check against --join reads it after
       // the loop.
       o.run.discoveryPort = 0;
       return true;
     }},
};

// Whole names only: an abbreviation such as "--nat" finds nothing and ends as an unknown option.
// The pointer returned leads into Table, so it stays valid for the whole run.
const OwnOption* Find(const std::string& name) {
  for (const OwnOption& option : Table)
    if (name == option.name) return &option;
  return nullptr;
}

// Words of the games and engines that are also one of kob's own options
// with a dash fewer: given with one dash they are the game's.
const char* const GameWords[] = {"-port", "-version"};

// A word with one dash that is the name of one of kob's own options and no
// game takes: a slip for that option, most likely. The note for it, or "".
std::string OwnOptionWithOneDash(const char* arg) {
  // An empty argument fails the first test, so the later characters are not read. A lone "-" gives
  // no note either.
  if (arg[0] != '-' || arg[1] == '-' || arg[1] == '\0') return "";
  for (const char* word : GameWords)
    if (strcmp(arg, word) == 0) return "";
  // One more dash makes "-peer" into "--peer", which is in the table. The word is not cut at '=',
  // so "-peer=HOST" finds nothing and gets no note.
  const OwnOption* option = Find(std::string("-") + arg);
  if (!option) return "";
  return std::string(arg) + " goes to the game; kob's own option is " + option->name;
}

}  // namespace

// Works in two passes: the loop splits and takes each option, then the checks below look at
// combinations. That makes the result of those checks independent of the order in which the
// options were typed.
OwnOptions ParseOwnOptions(int argc, char** argv, std::vector<char*>& gameArgs) {
  OwnOptions options;
  gameArgs.clear();
  // Keeps the first error and ignores later ones, while parsing goes on. It also replaces Help and
  // Version, so "--help --bogus" reports the unknown option instead of showing the usage.
  auto bad = [&options](const std::string& why) {
    if (options.action != OwnOptions::Bad) {
      options.action = OwnOptions::Bad;
      options.error = why;
    }
  };

  // Only options whose take succeeded get in, so one with a wrong value is not tested for its
  // runner as well.
  std::vector<const OwnOption*> given;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // The program's name goes to gameArgs whatever it looks like, which keeps the game's first
    // argument at index 1.
    if (i == 0 || strncmp(arg, "--", 2) != 0) {
      // The pointer itself is passed on, not a copy of the text, so gameArgs is good only as long
      // as argv is.
      gameArgs.push_back(argv[i]);
      const std::string note = i == 0 ? "" : OwnOptionWithOneDash(arg);
      if (!note.empty() && std::find(options.notes.begin(), options.notes.end(), note) == options.notes.end())
        options.notes.push_back(note);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Cut at the first '=' only: "--peer=a=b" gives the name "--peer" and the value "a=b".
    const size_t equals = name.find('=');
    if (equals != std::string::npos) {
      // The value has to be copied out before resize drops it from name.
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    const OwnOption* option = Find(name);
    if (!option) {
      bad("unknown option " + Printable(name));
      continue;
    }
    // Only a Required option reaches for the next word. In "--join ALPHA" the value stays empty
    // and ALPHA goes to the game, while "--port=" counts as having a value and is left for take to
    // refuse.
    if (option->value == Value::Required && !hasValue) {
      if (i + 1 >= argc) {
        bad(name + " needs a value");
        continue;
      }
      // Stepping i keeps the value from being read again as an argument. The word is taken
      // whatever it is: "--port --serve" hands "--serve" to ParsePort and does not turn serving
      // on.
      value = argv[++i];
    } else if (option->value == Value::Optional && hasValue && value.empty()) {
      bad(name + "= has nothing after the '='");
      continue;
    } else if (option->value == Value::None && hasValue) {
      bad(name + " takes no value");
      continue;
    }
    std::string why;
    if (!option->take(value, options, why)) {
      bad(why);
      continue;
    }
    given.push_back(option);
  }

  // Runs in the order typed, so the first option lacking its runner gives the message. "--engine
  // crispy --dosbox" passes the Runner test but fails the Native one.
  for (const OwnOption* option : given) {
    if (option->needs == Needs::Runner && options.run.runner == RunOptions::NoRunner)
      bad(std::string(option->name) + " only goes with --dosbox or --native");
    if (option->needs == Needs::Native && options.run.runner != RunOptions::Native)
      bad(std::string(option->name) + " only goes with --native");
  }
  // From here on the checks read the final options, not the words typed. An error found earlier
  // still stands, since bad keeps the first.
  if (options.run.join && !options.run.peerHost.empty()) bad("--join finds the game by itself: give it no --peer");
  if (options.run.join && options.run.discoveryPort == 0)
    bad("--join finds the game by kob's discovery, which --no-discovery turns off");
  // With both --join and --peer given, the check above has already set the error, so this message
  // never has to name two options.
  if (options.run.serve && (options.run.join || !options.run.peerHost.empty()))
    bad(std::string("--serve relays the game for the others, who join it: give it no ") +
        (options.run.join ? "--join" : "--peer"));
  // Anyone on the network can answer a search: only a host named by the
  // player is trusted with files in advance.
  if (options.run.fetch && options.run.peerHost.empty() && options.run.joinName.empty())
    bad("--fetch fetches without asking only from a host named by --peer HOST or --join=NAME");
  return options;
}

std::string BadOptionText(const OwnOptions& options) {
  // The error may quote what was typed: in its safe form.
  return "kob: " + PrintableText(options.error) + "\nTry 'kob --help' for more information.\n";
}

// The version first, then copyright and licence, as GNU programs print them.
std::string VersionLine() {
  // Starting from a std::string makes each + a string join; the literals after the version are
  // merged into one by the compiler.
  return std::string("kob ") + KobVersion +
         "\n"
         "Copyright (C) 2026 KOB developers\n"
         "License GPL-2.0-or-later: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string UsageText() {
  // One long literal, typed by hand. The --wait range here does not follow LongestWaitSeconds,
  // unlike the error text of --wait, so a change to that constant has to be repeated here.
  return "Usage: kob [--dosbox | --native [--engine NAME]]\n"
         "           [--peer HOST[:PORT] | --join[=NAME] | --serve] [--port N]\n"
         "           [--wait SECONDS] [--fetch] [--no-share] [--no-upnp] [--no-discovery]\n"
         "           [GAME ARGUMENTS...]\n"
         "       kob --help | --version\n"
         "\n"
         "The set-up panel for DOOM, DOOM 2, HERETIC and HEXEN games, alone or over\n"
         "serial cable, modem, IPX or TCP/IP. It works in the current directory.\n"
         "\n"
         "Options (every other argument is handed on to the game; -verbose first\n"
         "shows the arguments and the launch texts):\n"
         "  --dosbox          after a launch, run KOBLAN.BAT in DOSBox with the\n"
         "                    directory as drive C: and the network link set up\n"
         "  --native          after a launch, run the game in its native engine\n"
         "  --engine NAME     with --native: the engine family, chocolate (the\n"
         "                    default: chocolate-doom, -heretic, -hexen) or crispy\n"
         "                    (crispy-doom, -heretic, -hexen); without --engine the\n"
         "                    other family stands in when the default is missing\n"
         "  --peer HOST[:PORT]  join the game hosted on HOST (with --dosbox or\n"
         "                    --native); without it this computer hosts\n"
         "  --port N          the port this computer hosts on (with --join: only a\n"
         "                    game hosted on that port is joined)\n"
         "  --join[=NAME]     join a game on the local network, found by kob with no\n"
         "                    address typed (UDP port 23400); with several, pick one,\n"
         "                    or take the one of the computer NAME\n"
         "  --wait SECONDS    how long a joining side waits for its host (1-86400,\n"
         "                    default 120)\n"
         "  --serve           with --dosbox or --native: after F2, relay the IPX\n"
         "                    game for players who join with --peer, instead of\n"
         "                    playing it (on a computer the players all reach);\n"
         "                    without a terminal, as its service runs it, the\n"
         "                    game of KOB.CFG as F2 would take it\n"
         "  --fetch           with --peer HOST or --join=NAME: fetch the host's WAD\n"
         "                    files this computer lacks without asking\n"
         "  --no-share        when hosting, do not offer the game's WAD files to\n"
         "                    joiners that lack them\n"
         "  --no-upnp         when hosting, do not ask the router to open the port\n"
         "                    to the internet (UPnP, NAT-PMP)\n"
         "  --no-discovery    when hosting, neither answer --join on the local network\n"
         "                    nor look there for another host of this game\n"
         "  --help            show this text and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "The native engine gets the game's IWAD from the first place that has it:\n"
         "this directory (the DOS name in any case), $DOOMWADDIR, each entry of\n"
         "$DOOMWADPATH (a directory or a file), $XDG_DATA_HOME/games/doom, then doom\n"
         "and games/doom under each directory of $XDG_DATA_DIRS; for DOOM and DOOM 2\n"
         "Freedoom's when none is found.\n"
         "\n"
         "Keys: arrows move, Space or Enter switches an option, F1 starts a\n"
         "single-player game, F2 a network game, F3 chooses WAD files, Esc leaves.\n"
         "\n"
         "Files: reads KOB.CFG (the settings) and KOB.LST (computers and WAD files);\n"
         "writes KOB.CFG, KOBLAN.BAT and KOB.TMP, for TCP/IP WATTCP.CFG, and with\n"
         "--dosbox KOBBOX.CONF; a WAD file a joiner fetches from its host.\n"
         "\n"
         "See kob(1) for more.\n";
}
