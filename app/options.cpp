// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.h"

#include <cstring>

#include "runner/network.h"

namespace {

// A port number 1 to 65535 written in decimal digits only; 0 when it is not.
int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

// A host name or address, as a resolver takes it: letters, digits, '.', '-'
// and '_', or an IPv6 address in brackets. Nothing that a shell, a DOSBox
// configuration line or a DOS command line would read as more than a name.
bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host)
    if (!isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool IsBracketedIPv6(const std::string& host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (size_t i = 1; i + 1 < host.size(); ++i)
    if (!isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') return false;
  return true;
}

// HOST or HOST:PORT; false with a reason when it is not one.
bool ParsePeer(const std::string& value, RunOptions& run, std::string& error) {
  std::string host = value;
  const size_t colon = value.rfind(':');
  const size_t bracket = value.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = value.substr(0, colon);
    run.peerPort = ParsePort(value.substr(colon + 1));
    if (run.peerPort == 0) {
      error = "--peer: the port after ':' must be a number from 1 to 65535";
      return false;
    }
  }
  if (host.empty()) {
    error = "--peer needs a host name or address";
    return false;
  }
  if (IsBracketedIPv6(host)) {
    host = host.substr(1, host.size() - 2);
  } else if (!IsHostName(host)) {
    error = "--peer: a host holds only letters, digits, '.', '-' and '_' (an IPv6 address in [ ])";
    return false;
  }
  run.peerHost = host;
  return true;
}

}  // namespace

OwnOptions ParseOwnOptions(int argc, char** argv, std::vector<char*>& gameArgs) {
  OwnOptions options;
  gameArgs.clear();
  bool dosbox = false, native = false, peerGiven = false, portGiven = false, waitGiven = false;
  auto bad = [&options](const std::string& why) {
    if (options.action != OwnOptions::Bad) {
      options.action = OwnOptions::Bad;
      options.error = why;
    }
  };

  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (i == 0 || strncmp(arg, "--", 2) != 0) {
      gameArgs.push_back(argv[i]);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    const size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    const bool takesValue = name == "--peer" || name == "--port" || name == "--wait";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) {
        bad(name + " needs a value");
        continue;
      }
      value = argv[++i];
      hasValue = true;
    } else if (!takesValue && hasValue) {
      bad(name + " takes no value");
      continue;
    }

    if (name == "--help") {
      if (options.action == OwnOptions::Panel) options.action = OwnOptions::Help;
    } else if (name == "--version") {
      if (options.action == OwnOptions::Panel) options.action = OwnOptions::Version;
    } else if (name == "--dosbox") {
      dosbox = true;
    } else if (name == "--native") {
      native = true;
    } else if (name == "--no-upnp") {
      options.run.noUpnp = true;
    } else if (name == "--peer") {
      peerGiven = true;
      std::string why;
      if (!ParsePeer(value, options.run, why)) bad(why);
    } else if (name == "--port") {
      portGiven = true;
      options.run.port = ParsePort(value);
      if (options.run.port == 0) bad("--port needs a number from 1 to 65535");
    } else if (name == "--join") {
      options.run.join = true;
    } else if (name == "--wait") {
      waitGiven = true;
      options.run.waitSeconds = ParseWaitSeconds(value);
      if (options.run.waitSeconds == 0)
        bad("--wait needs a number of seconds from 1 to " + std::to_string(LongestWaitSeconds));
    } else {
      bad("unknown option " + name);
    }
  }

  if (dosbox && native) bad("--dosbox and --native cannot be used together");
  if ((peerGiven || portGiven) && !dosbox && !native)
    bad(std::string(peerGiven ? "--peer" : "--port") + " only goes with --dosbox or --native");
  if (options.run.join && peerGiven) bad("--join finds the game by itself: give it no --peer");
  if (options.run.join && dosbox)
    bad("--join finds only the native engines' games: with --dosbox name the host with --peer HOST[:PORT]");
  if ((options.run.join || waitGiven) && !dosbox && !native)
    bad(std::string(options.run.join ? "--join" : "--wait") + " only goes with --dosbox or --native");
  if (dosbox) options.run.runner = RunOptions::DosBox;
  if (native) options.run.runner = RunOptions::Native;
  return options;
}

std::string VersionLine() { return "kob 1.1g\n"; }

std::string UsageText() {
  return "Usage: kob [--dosbox | --native] [--peer HOST[:PORT]] [--port N] [--no-upnp]\n"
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
         "                    (chocolate-doom, chocolate-heretic, chocolate-hexen)\n"
         "  --peer HOST[:PORT]  join the game hosted on HOST (with --dosbox or\n"
         "                    --native); without it this computer hosts\n"
         "  --port N          the port this computer hosts on\n"
         "  --no-upnp         when hosting, do not ask the router to open that\n"
         "                    port to the internet (UPnP, NAT-PMP)\n"
         "  --help            show this text and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "Keys: arrows move, Space or Enter switches an option, F1 starts a\n"
         "single-player game, F2 a network game, F3 chooses WAD files, Esc leaves.\n"
         "\n"
         "Files: reads KOB.CFG (the settings) and KOB.LST (computers and WAD files);\n"
         "writes KOB.CFG, KOBLAN.BAT and KOB.TMP, for TCP/IP WATTCP.CFG, and with\n"
         "--dosbox KOBBOX.CONF.\n"
         "\n"
         "See kob(1) for more.\n";
}
