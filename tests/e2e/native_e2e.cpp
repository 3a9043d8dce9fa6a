// SPDX-License-Identifier: GPL-2.0-or-later
// kob --native with the real Chocolate Doom, Crispy Doom and Freedoom,
// headless (SDL's dummy drivers, -nosound): F1 starts the game at the chosen
// skill and map, two engines play a two-player IPX game over 127.0.0.1, and
// the IWAD is found where the engines look for it.
//
// The engine is reached through a small script first on PATH that writes its
// pid and arguments and then becomes the engine (exec keeps the pid), so each
// test ends its engines by their own pids.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "panel_screen.h"

using e2e::FreeUdpPort;
using e2e::Kob;
using e2e::SerialHelp;

namespace {

const char* const Freedoom2 = "/usr/share/games/doom/freedoom2.wad";
const std::string NoDoom2 = "no IWAD DOOM2.WAD in this directory or where the engines look for it";

// The settings file of a first run, with some values changed.
std::string Settings(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string text =
      "SERIAL = 1\r\nMODEM = 0\r\nIPX = 0\r\nTCP = 0\r\n2PLAYERS = 1\r\n3PLAYERS = 0\r\n4PLAYERS = 0\r\n"
      "COOPERATIVE = 1\r\nDEATHMATCH2 = 0\r\nDEATHMATCH = 0\r\nCOM1 = 1\r\nCOM2 = 0\r\nCOM3 = 0\r\nCOM4 = 0\r\n"
      "HEXEN = 0\r\nDOOM = 0\r\nDOOM2 = 1\r\nALREADY = 1\r\nCALL = 0\r\nWAIT = 0\r\nSKILL = 0\r\nWADLIST = 0\r\n"
      "TIMER = 0\r\nRESPAWN = 0\r\nNOMONSTER = 0\r\nTURBO = 0\r\nTURBOVAL = 100\r\nTIMERVAL = 1\r\n"
      "SKILLVAL = 3\r\nEPISODE = 1\r\nLEVEL = 1\r\nD2_LEVEL = 1\r\nH_LEVEL = 1\r\nNUMBER = 555-0100\r\n"
      "HEXEN_CLASS = 0\r\n-1";
  for (int i = 1; i < 64; ++i) text += " 0";
  return e2e::SettingsWith(text, changes);
}

std::string RealEngine(const std::string& program) {
  for (const char* dir : {"/usr/games", "/usr/local/bin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/" + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// One kob --native run with the engine script on its PATH. The destructor
// ends an engine still running, by its pid.
class NativeRun {
 public:
  explicit NativeRun(const std::string& settings, const std::string& program = "chocolate-doom") : program_(program) {
    kob.WriteFile("KOB.CFG", settings);
    std::filesystem::create_directory(kob.Dir() + "/bin");
    const std::string script = kob.Dir() + "/bin/" + program;
    // A query (the hosting kob asks its own engine) is no game: it notes nothing.
    std::ofstream(script) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*) exec " << RealEngine(program)
                          << " \"$@\";; esac\necho $$ > engine.pid\nprintf '%s\\n' \"$@\" > engine.args\nexec "
                          << RealEngine(program) << " \"$@\"\n";
    chmod(script.c_str(), 0755);
    kob.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
  }
  ~NativeRun() { EndEngine(SIGKILL); }
  NativeRun(const NativeRun&) = delete;
  NativeRun& operator=(const NativeRun&) = delete;

  // Starts kob and presses the launch key once the panel is there.
  ::testing::AssertionResult Launch(const std::vector<std::string>& args, const std::string& key) {
    kob.Start(args);
    if (auto shown = kob.WaitForText(SerialHelp); !shown) return shown;
    kob.Keys({key});
    return ::testing::AssertionSuccess();
  }

  // Sends the signal to the engine, if it runs; true when it did.
  bool EndEngine(int sig) {
    const pid_t pid = EnginePid();
    if (pid <= 0) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == program_ && kill(pid, sig) == 0;
  }

  Kob kob;

 private:
  std::string program_;
  pid_t EnginePid() const {
    std::ifstream in(kob.Dir() + "/engine.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
};

::testing::AssertionResult EngineReady(const std::string& program = "chocolate-doom") {
  if (RealEngine(program).empty()) return ::testing::AssertionFailure() << program << " is not installed";
  if (access(Freedoom2, R_OK) != 0) return ::testing::AssertionFailure() << Freedoom2 << " is not installed";
  return ::testing::AssertionSuccess();
}

constexpr int EngineStartMs = 30000;

// A stand-in engine first on PATH: a shell script that notes its pid, then
// runs `script` (a hosting kob's question to it finds no game); with the
// IWAD a DOOM 2 launch needs.
void StandInEngine(Kob& kob, const std::string& script) {
  kob.WriteFile("KOB.CFG", Settings({}));
  kob.WriteFile("DOOM2.WAD", std::string("IWAD") + std::string(8, '\0'));
  std::filesystem::create_directory(kob.Dir() + "/bin");
  const std::string path = kob.Dir() + "/bin/chocolate-doom";
  std::ofstream(path) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*) exit 1;; esac\necho $$ > engine.pid\n" << script;
  chmod(path.c_str(), 0755);
  kob.env = {"PATH=" + kob.Dir() + "/bin:/usr/bin:/bin", "PS1=ready> "};
}

// The state letter of a process (R, S, T ...), '?' when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

pid_t EnginePidOf(const Kob& kob) {
  try {
    return static_cast<pid_t>(std::stol("0" + kob.ReadFile("engine.pid")));
  } catch (...) {
    return 0;
  }
}

}  // namespace

TEST(NativeE2E, F1StartsDoom2WithFreedoomAtTheChosenSkillAndMap) {
  ASSERT_TRUE(EngineReady());
  NativeRun run(Settings({{"SKILL", "1"}, {"SKILLVAL", "4"}, {"D2_LEVEL", "7"}}));
  ASSERT_TRUE(run.Launch({"--native", "-nosound"}, "F1"));

  // The engine counts skills from 0.
  ASSERT_TRUE(run.kob.WaitForText("startskill 3  deathmatch: 0  startmap: 7", EngineStartMs));
  EXPECT_NE(run.kob.History().find("Starting chocolate-doom with Freedoom's freedoom2.wad (" + NoDoom2 + ")\n"),
            std::string::npos)
      << run.kob.History();
  EXPECT_EQ(run.kob.ReadFile("engine.args"), std::string("-iwad\n") + Freedoom2 + "\n-warp\n7\n-skill\n4\n-nosound\n");

  ASSERT_TRUE(run.EndEngine(SIGTERM));
  ASSERT_TRUE(run.kob.WaitForExit());
  EXPECT_EQ(run.kob.ExitSignal(), SIGTERM);  // kob ends with the engine's status
  EXPECT_TRUE(run.kob.Capture().Contains("kob: chocolate-doom was ended by signal 15"));
  EXPECT_EQ(run.kob.ReadFile("KOBLAN.BAT"), "DOOM2 @KOB.TMP\r\n");
  EXPECT_EQ(run.kob.ReadFile("KOB.TMP"), "-warp 7\r\n-skill 4\r\n-nosound\r\n");
}

TEST(NativeE2E, TwoPlayerIpxGameOverTheLoopback) {
  ASSERT_TRUE(EngineReady());
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  const std::string ipx =
      Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"COOPERATIVE", "0"}, {"DEATHMATCH", "1"}, {"D2_LEVEL", "3"}});
  NativeRun host(ipx), joining(ipx);
  // --no-upnp and --no-discovery: a test never asks the machine's own router
  // for anything, nor searches the machine's own network.
  ASSERT_TRUE(
      host.Launch({"--native", "--no-upnp", "--no-discovery", "--port", std::to_string(port), "-nosound"}, "F2"));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  ASSERT_TRUE(joining.Launch({"--native", "--peer", "127.0.0.1:" + std::to_string(port), "-nosound"}, "F2"));

  ASSERT_TRUE(host.kob.WaitForEngineLog("player 1 of 2 (2 nodes)", EngineStartMs));
  ASSERT_TRUE(joining.kob.WaitForText("player 2 of 2 (2 nodes)", EngineStartMs));
  // The joining engine plays the game the host serves.
  EXPECT_TRUE(joining.kob.Capture().Contains("deathmatch: 1  startmap: 3"));
  EXPECT_NE(host.kob.History().find("Starting chocolate-doom with Freedoom's freedoom2.wad (" + NoDoom2 +
                                    "), hosting 2 players on UDP port " + std::to_string(port) + "\n"),
            std::string::npos)
      << host.kob.History();
  EXPECT_NE(joining.kob.History().find("joining the game on 127.0.0.1 port " + std::to_string(port) + "\n"),
            std::string::npos)
      << joining.kob.History();
  EXPECT_EQ(host.kob.ReadFile("KOB.TMP"), "-warp 3\r\n-nodes 2\r\n-deathmatch\r\n-nosound\r\n");

  EXPECT_TRUE(joining.EndEngine(SIGTERM));
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  EXPECT_TRUE(host.kob.WaitForExit());
  EXPECT_TRUE(joining.kob.WaitForExit());
}

TEST(NativeE2E, CrispyDoomStartsAtTheChosenSkillAndMap) {
  ASSERT_TRUE(EngineReady("crispy-doom"));
  NativeRun run(Settings({{"SKILL", "1"}, {"SKILLVAL", "2"}, {"D2_LEVEL", "12"}}), "crispy-doom");
  ASSERT_TRUE(run.Launch({"--native", "--engine", "crispy", "-nosound"}, "F1"));

  ASSERT_TRUE(run.kob.WaitForText("startskill 1  deathmatch: 0  startmap: 12", EngineStartMs));
  EXPECT_NE(run.kob.History().find("Starting crispy-doom with Freedoom's freedoom2.wad (" + NoDoom2 + ")\n"),
            std::string::npos)
      << run.kob.History();
  EXPECT_EQ(run.kob.ReadFile("engine.args"), std::string("-iwad\n") + Freedoom2 + "\n-warp\n12\n-skill\n2\n-nosound\n");
  ASSERT_TRUE(run.EndEngine(SIGTERM));
  ASSERT_TRUE(run.kob.WaitForExit());
  EXPECT_EQ(run.kob.ExitSignal(), SIGTERM);
}

TEST(NativeE2E, TwoCrispyEnginesPlayOverTheLoopback) {
  ASSERT_TRUE(EngineReady("crispy-doom"));
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  const std::string ipx = Settings({{"SERIAL", "0"}, {"IPX", "1"}, {"D2_LEVEL", "4"}});
  NativeRun host(ipx, "crispy-doom"), joining(ipx, "crispy-doom");
  ASSERT_TRUE(host.Launch(
      {"--native", "--engine=crispy", "--no-upnp", "--no-discovery", "--port", std::to_string(port), "-nosound"},
      "F2"));
  ASSERT_TRUE(host.kob.WaitForEngineLog("Connected to local server", EngineStartMs));
  ASSERT_TRUE(joining.Launch(
      {"--native", "--engine", "crispy", "--peer", "127.0.0.1:" + std::to_string(port), "-nosound"}, "F2"));

  ASSERT_TRUE(host.kob.WaitForEngineLog("player 1 of 2 (2 nodes)", EngineStartMs));
  ASSERT_TRUE(joining.kob.WaitForText("player 2 of 2 (2 nodes)", EngineStartMs));
  EXPECT_TRUE(joining.kob.Capture().Contains("deathmatch: 0  startmap: 4"));
  EXPECT_NE(joining.kob.History().find("Starting crispy-doom with Freedoom's freedoom2.wad (" + NoDoom2 +
                                       "), joining the game on 127.0.0.1 port " + std::to_string(port) + "\n"),
            std::string::npos)
      << joining.kob.History();

  EXPECT_TRUE(joining.EndEngine(SIGTERM));
  EXPECT_TRUE(host.EndEngine(SIGTERM));
  EXPECT_TRUE(host.kob.WaitForExit());
  EXPECT_TRUE(joining.kob.WaitForExit());
}

// The player's own copy of the game where the engines look for it (here
// Freedoom's IWAD under the name of DOOM 2's, in HOME's data directory) is
// taken before Freedoom, and the engine gets its full path.
TEST(NativeE2E, TheIwadFromTheDataDirectoryOfHome) {
  ASSERT_TRUE(EngineReady());
  NativeRun run(Settings({{"D2_LEVEL", "2"}}));
  const std::string data = run.kob.Dir() + "/.local/share/games/doom";
  std::filesystem::create_directories(data);
  std::filesystem::create_symlink(Freedoom2, data + "/doom2.wad");
  ASSERT_TRUE(run.Launch({"--native", "-nosound"}, "F1"));

  ASSERT_TRUE(run.kob.WaitForText("startmap: 2", EngineStartMs));
  EXPECT_NE(run.kob.History().find("Starting chocolate-doom with doom2.wad from " + data + "\n"), std::string::npos)
      << run.kob.History();
  EXPECT_EQ(run.kob.ReadFile("engine.args"), "-iwad\n" + data + "/doom2.wad\n-warp\n2\n-nosound\n");
  ASSERT_TRUE(run.EndEngine(SIGTERM));
  ASSERT_TRUE(run.kob.WaitForExit());
}

// Without the IWAD nothing starts; kob names every name the IWAD goes by
// and where the game's data comes from.
TEST(NativeE2E, WithoutTheIwadNothingStarts) {
  struct Case {
    const char* game;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* told;
    const char* parameters;  // KOB.TMP, as written
  } cases[] = {
      {"HEXEN",
       {{"HEXEN", "1"}, {"DOOM2", "0"}},
       "kob: no IWAD HEXEN.WAD in this directory or where the engines look for it: chocolate-hexen needs the IWAD "
       "of HEXEN\n"
       "HEXEN's data comes from your own copy of the game (HEXEN.WAD) or from Debian's game-data-packager, which "
       "packages the commercial IWADs.\n",
       "-warp 1\r\n-class 0\r\n"},
      // The panel's DOOM is HERETIC when HERETIC.EXE is in the directory.
      {"HERETIC",
       {{"DOOM", "1"}, {"DOOM2", "0"}},
       "kob: no IWAD HERETIC.WAD or HERETIC1.WAD in this directory or where the engines look for it: "
       "chocolate-heretic needs the IWAD of HERETIC\n"
       "HERETIC's data comes from your own copy of the game (HERETIC.WAD), from Debian's game-data-packager, which "
       "packages the commercial IWADs, or from the shareware HERETIC1.WAD.\n",
       "-warp 1 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    NativeRun run(Settings(c.settings));
    if (std::string(c.game) == "HERETIC") run.kob.WriteFile("HERETIC.EXE", "");
    ASSERT_TRUE(run.Launch({"--native"}, "F1"));
    ASSERT_TRUE(run.kob.WaitForExit());
    EXPECT_EQ(run.kob.ExitStatus(), 1);
    EXPECT_NE(run.kob.History().find(c.told), std::string::npos) << run.kob.History();
    EXPECT_FALSE(run.kob.Exists("engine.pid"));
    EXPECT_EQ(run.kob.ReadFile("KOBLAN.BAT"), std::string(c.game) + " @KOB.TMP\r\n");
    EXPECT_EQ(run.kob.ReadFile("KOB.TMP"), c.parameters);
  }
}

TEST(NativeE2E, EscStartsNothing) {
  NativeRun run(Settings({}));
  ASSERT_TRUE(run.Launch({"--native"}, "Escape"));
  ASSERT_TRUE(run.kob.WaitForExit());
  EXPECT_EQ(run.kob.ExitStatus(), 0);
  EXPECT_FALSE(run.kob.Exists("engine.pid"));
  EXPECT_EQ(run.kob.ReadFile("KOBLAN.BAT"), "");
}

TEST(NativeE2E, CtrlZStopsThePanelAndThenTheGameWithKobAndFgResumesEachWithItsTerminal) {
  Kob kob;
  // The game changes the terminal's modes, as a game does, and puts them
  // back at its end.
  StandInEngine(kob,
                "stty -echo -icanon\necho 'game running'\nread line\nstty -a > game.stty\n"
                "stty echo icanon\necho \"game got $line\"\nexit 7\n");
  kob.StartInShell("exec bash --norc --noprofile -i");  // a shell with job control
  ASSERT_TRUE(kob.WaitForText("ready>"));
  kob.Type("\"$KOB\" --native");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText(SerialHelp));
  // Ctrl-Z in the panel stops kob with the terminal restored; fg brings
  // the panel back.
  kob.Keys({"C-z"});
  ASSERT_TRUE(kob.WaitForText("Stopped"));
  EXPECT_EQ(kob.PaneInfo("#{alternate_on}"), "0");
  kob.Type("fg");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText(SerialHelp));
  EXPECT_EQ(kob.PaneInfo("#{alternate_on}"), "1");
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("game running"));
  const pid_t game = EnginePidOf(kob);
  ASSERT_GT(game, 0);

  kob.Keys({"C-z"});
  auto stops = [&] {
    const std::string history = kob.History();
    int count = 0;
    for (size_t at = history.find("Stopped"); at != std::string::npos; at = history.find("Stopped", at + 1)) ++count;
    return count;
  };
  ASSERT_TRUE(kob.WaitFor([&](const e2e::Screen&) { return stops() == 2; }, "the second stop"));
  EXPECT_EQ(ProcessState(game), 'T');
  EXPECT_EQ(kob.PaneInfo("#{alternate_on}"), "0");
  EXPECT_FALSE(kob.Capture().Contains("KOB V 1.1g")) << kob.Capture().Dump();

  kob.Type("fg; echo \"kob ended with $?\"; stty -a > shell.stty");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitFor([&](const e2e::Screen&) { return ProcessState(game) != 'T'; }, "the game resumed"));
  kob.Type("go");
  kob.Keys({"Enter"});
  ASSERT_TRUE(kob.WaitForText("kob ended with 7"));
  ASSERT_TRUE(kob.WaitFor([&](const e2e::Screen&) { return kob.Exists("shell.stty"); }, "shell.stty"));

  const e2e::Screen screen = kob.Capture();
  EXPECT_TRUE(screen.Contains("game got go")) << screen.Dump();
  EXPECT_TRUE(screen.Contains("kob: chocolate-doom ended with exit status 7")) << screen.Dump();
  EXPECT_FALSE(screen.Contains("KOB V 1.1g")) << screen.Dump();  // the panel never came back
  EXPECT_EQ(kob.PaneInfo("#{alternate_on}"), "0");
  // The game got its terminal back as it had left it; the shell has its own.
  const std::string gameModes = kob.ReadFile("game.stty"), shellModes = kob.ReadFile("shell.stty");
  EXPECT_NE(gameModes.find(" -echo "), std::string::npos) << gameModes;
  EXPECT_NE(gameModes.find(" -icanon "), std::string::npos) << gameModes;
  EXPECT_EQ(shellModes.find(" -echo "), std::string::npos) << shellModes;
  EXPECT_EQ(shellModes.find(" -icanon "), std::string::npos) << shellModes;
}

TEST(NativeE2E, SigtermAndSighupGoToTheGameAndEndKobTheSameWay) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Kob kob;
    StandInEngine(kob,
                  "trap 'echo noted > got; exit 3' TERM HUP\necho 'game running'\n"
                  "while :; do sleep 0.1; done\n");
    kob.Start({"--native"});
    ASSERT_TRUE(kob.WaitForText(SerialHelp));
    kob.Keys({"F1"});
    ASSERT_TRUE(kob.WaitForText("game running"));
    kob.Signal(sig);
    ASSERT_TRUE(kob.WaitForExit());
    EXPECT_EQ(kob.ExitSignal(), sig);
    EXPECT_EQ(kob.ReadFile("got"), "noted\n");  // the game had it and ended first
    EXPECT_TRUE(kob.Capture().Contains("kob: chocolate-doom ended with exit status 3")) << kob.Capture().Dump();
  }
}
