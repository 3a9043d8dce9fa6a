// SPDX-License-Identifier: GPL-2.0-or-later
// What the README tells a newcomer, done as the README says: the panel of a
// first start as its text picture shows it (drawn with the real program and
// compared, so a change to the screen fails until the README shows it);
// `make run`, which ends in a game; and what kob says after a launch.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "panel_screen.h"

using e2e::Kob;
using e2e::Screen;

namespace {

// The picture stands in the first ```text block after this line.
const std::string PictureMark = "<!-- The first start, as drawn by kob (checked by a test) -->";

// The rows of the picture in the README; empty when it has none.
std::vector<std::string> ReadmePicture() {
  std::ifstream readme(KOB_E2E_DIR "/../../README.md");
  std::vector<std::string> rows;
  bool marked = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (!marked) {
      marked = line == PictureMark;
    } else if (!inBlock) {
      inBlock = line == "```text";
    } else if (line == "```") {
      return rows;
    } else {
      rows.push_back(line);
    }
  }
  return {};
}

std::string WithoutTrailingBlanks(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace

TEST(ReadmeE2E, ThePictureIsTheScreenOfAFirstStart) {
  Kob kob;
  kob.Start();
  ASSERT_TRUE(kob.WaitFor(
      [](const Screen& s) { return s.At(75, 23).ch == "\u255D" && s.Row(24).find("KOB.CFG not found") == 0; },
      "the panel of a first start"));
  const Screen screen = kob.Capture();
  std::vector<std::string> drawn;
  std::string block = "```text\n";
  for (int y = 1; y <= screen.height; ++y) {
    drawn.push_back(WithoutTrailingBlanks(screen.Row(y)));
    block += drawn.back() + "\n";
  }
  block += "```\n";
  EXPECT_EQ(ReadmePicture(), drawn) << "The README's picture (after the line " << PictureMark
                                    << ") differs from the screen; the screen is:\n"
                                    << block;
  kob.Keys({"Escape"});
  ASSERT_TRUE(kob.WaitForExit());
}

namespace {

const std::string SourceDir = KOB_E2E_DIR "/../..";
const std::string BuildDir = std::filesystem::path(KOB_BINARY).parent_path().string();

// The line `make run` starts kob with, for the make variables given: what
// `make -n` shows, so nothing is installed, configured, built or run. BUILD
// is this build, DIR the directory given; the make and RUNNER of the
// environment are left out.
std::string MakeRunLine(const std::string& dir, const std::vector<std::string>& variables) {
  std::vector<std::string> argv = {
      "env", "-u", "MAKEFLAGS", "-u",  "MAKELEVEL",         "-u",        "MFLAGS", "-u", "RUNNER", "make",
      "-n",  "-C", SourceDir,   "run", "BUILD=" + BuildDir, "DIR=" + dir};
  argv.insert(argv.end(), variables.begin(), variables.end());
  const e2e::RunResult made = e2e::RunCommand(argv);
  EXPECT_EQ(made.status, 0) << made.err;
  std::istringstream lines(made.out);
  std::string start;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("cd \"", 0) == 0) start = line;
  return start.substr(0, start.find_last_not_of(' ') + 1);
}

std::string RealEngine(const std::string& program) {
  for (const char* dir : {"/usr/games", "/usr/local/bin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/" + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

pid_t EnginePid(const Kob& kob) {
  std::istringstream in(kob.ReadFile("engine.pid"));
  pid_t pid = 0;
  in >> pid;
  return pid;
}

}  // namespace

TEST(ReadmeE2E, MakeRunStartsKobWithTheNativeRunnerUnlessToldOtherwise) {
  const std::string kob = "\"" + BuildDir + "/kob\"";
  struct Case {
    std::vector<std::string> variables;
    std::string args;  // after kob
  } cases[] = {
      {{}, " --native"},
      {{"ARGS=-nosound"}, " --native -nosound"},
      {{"RUNNER="}, ""},
      {{"RUNNER=--dosbox", "ARGS=-nosound"}, " --dosbox -nosound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(MakeRunLine("/tmp/games dir", c.variables), "cd \"/tmp/games dir\" && " + kob + c.args);
  }
}

// A DIR that is not there: one line that names it and what to give instead,
// before anything is installed or built (the BUILD given stays unmade).
TEST(ReadmeE2E, MakeRunInAMissingDirectorySaysSoFirst) {
  const std::string build = std::filesystem::temp_directory_path() / ("kob-unmade-" + std::to_string(getpid()));
  const e2e::RunResult made =
      e2e::RunCommand({"env", "-u", "MAKEFLAGS", "-u", "MAKELEVEL", "-u", "MFLAGS", "make", "--no-print-directory",
                       "-C", SourceDir, "run", "BUILD=" + build, "DIR=/no/such/dir"});
  EXPECT_NE(made.status, 0);
  EXPECT_EQ(made.out, "");
  std::istringstream lines(made.err);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first,
            "make run: no directory /no/such/dir: give DIR the directory of your games (mkdir -p it first for a new "
            "one), or leave DIR out for play/")
      << made.err;
  EXPECT_FALSE(std::filesystem::exists(build));
}

// The README's first command, in a directory of the test's own: the panel
// of a first start, F1, and DOOM 2 runs in Chocolate Doom with Freedoom's
// IWAD. The engine is reached through a script first on PATH that notes its
// pid, so the test ends it by that pid.
TEST(ReadmeE2E, MakeRunEndsInAGame) {
  const std::string engine = RealEngine("chocolate-doom");
  ASSERT_FALSE(engine.empty()) << "chocolate-doom is not installed";
  ASSERT_EQ(access("/usr/share/games/doom/freedoom2.wad", R_OK), 0) << "freedoom is not installed";
  Kob kob;
  std::filesystem::create_directory(kob.Dir() + "/bin");
  const std::string script = kob.Dir() + "/bin/chocolate-doom";
  std::ofstream(script) << "#!/bin/sh\ncase \" $* \" in *\" -query \"*) exec " << engine
                        << " \"$@\";; esac\necho $$ > engine.pid\nexec " << engine << " \"$@\"\n";
  chmod(script.c_str(), 0755);
  kob.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=" + kob.Dir() + "/bin:/usr/bin:/bin"};
  const std::string line = MakeRunLine(kob.Dir(), {});
  ASSERT_FALSE(line.empty());
  kob.StartInShell(line + "; echo \"kob ended with $?\"; read end");
  ASSERT_TRUE(e2e::WaitForHelp(kob, e2e::SerialHelp));
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("startmap: 1", 30000)) << kob.History();
  EXPECT_NE(kob.History().find("Starting chocolate-doom with Freedoom's freedoom2.wad"), std::string::npos)
      << kob.History();
  const pid_t pid = EnginePid(kob);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  ASSERT_TRUE(kob.WaitForText("kob ended with"));
}

// What a newcomer's slips and first launch show once the panel has ended: a
// one-dash option of kob's own goes to the game with a line that names the
// one meant, said before the panel and once more after it, where the panel
// hid it no more, and the summary names both runners and the key to press
// again.
TEST(ReadmeE2E, AOneDashOwnOptionIsNamedAndTheSummarySaysHowToPlay) {
  Kob kob;
  kob.StartInShell(R"("$KOB" -native -nosound; echo "kob ended with $?"; read end)");
  ASSERT_TRUE(e2e::WaitForHelp(kob, e2e::SerialHelp));
  EXPECT_EQ(kob.Capture().Dump().find("goes to the game"), std::string::npos) << "the notice on the panel";
  kob.Keys({"F1"});
  ASSERT_TRUE(kob.WaitForText("kob ended with"));
  const Screen screen = kob.Capture();
  const std::vector<std::string> expected = {
      "kob: -native goes to the game; kob's own option is --native",
      "kob: -native goes to the game; kob's own option is --native",
      "KOBLAN.BAT starts DOOM2, with the parameters in KOB.TMP.",
      "The game gets: -warp 1 -native -nosound",
      "Run KOBLAN.BAT in a DOS emulator with this directory as drive C:,",
      "or start kob again with a runner and press F1:",
      "  kob --native   plays it here in a native engine, without the DOS game",
      "  kob --dosbox   plays it in DOSBox, with the DOS game in this directory",
      "kob ended with 0",
  };
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(WithoutTrailingBlanks(screen.Row(static_cast<int>(i) + 1)), expected[i]) << screen.Dump();
  EXPECT_EQ(kob.ReadFile("KOB.TMP"), "-warp 1\r\n-native\r\n-nosound\r\n");
}
