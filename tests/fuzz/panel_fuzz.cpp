// SPDX-License-Identifier: GPL-2.0-or-later
// The whole panel on the scripted console: start-up, the main loop and
// shutdown, with a fuzzed KOB.CFG, KOB.LST and key script.
//
// Input: one byte of flags, then KOB.CFG, three NUL bytes, KOB.LST, three NUL
// bytes, and the keys, one byte each as a DOS program reads them (an extended
// key is 0 and its scan code: F1 is "\0;", Up "\0H"). When the keys run out,
// Esc follows a few times, as a user would leave.
//
// What must hold, however the run ends:
// - KOBLAN.BAT never holds '<', '>', '|' or '%', nor a control byte other
//   than its CR LF line ends; KOB.TMP and WATTCP.CFG hold no other control
//   byte either;
// - nothing is written outside the directory, and in it only the files of
//   the panel (no temporary file is left);
// - a run that the fatal exit ends leaves KOBLAN.BAT empty and KOB.CFG as it
//   was; a run that ends normally leaves either complete lines that start
//   the program the launch recorded or an empty KOBLAN.BAT, and saves KOB.CFG
//   so that the next start reads the same settings back.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <string>

#include "app/mainloop.h"
#include "app/vortan.h"
#include "files/config.h"
#include "fuzz_support.h"
#include "launch/launch.h"
#include "launch/writer.h"
#include "panel/options.h"
#include "model/settings.h"
#include "support/scripted.h"
#include "window/window.h"

namespace {

// KOB.LST can also be a link to /dev/zero: a list without end, which must be
// read within bounds.
enum Flags { HereticExe = 1, NoConfig = 2, NoList = 4, VerboseArg = 8, EndlessList = 16 };
constexpr size_t MaxKeys = 4096;
constexpr int EscapesAtTheEnd = 16;

// Keys from the input; once they are used up, Esc a few times, then the
// script ends (ScriptExhausted).
class FuzzConsole : public ScriptedConsole {
 public:
  explicit FuzzConsole(const std::string& keys) : keys_(keys.begin(), keys.end()) {}
  bool KeyReady(const ScreenModel& screen) override {
    Refill();
    return ScriptedConsole::KeyReady(screen);
  }
  int ReadKey(const ScreenModel& screen) override {
    Refill();
    return ScriptedConsole::ReadKey(screen);
  }

 private:
  void Refill() {
    if (KeysLeft() > 0) return;
    if (!keys_.empty()) {
      Type(std::string(1, static_cast<char>(keys_.front())));
      keys_.pop_front();
    } else if (escapes_ < EscapesAtTheEnd) {
      ++escapes_;
      Keys({27});
    }
  }
  std::deque<unsigned char> keys_;
  int escapes_ = 0;
};

// Splits at the first three NUL bytes: the part before, and the rest after.
std::string Take(std::string& rest) {
  const size_t at = rest.find(std::string(3, '\0'));
  std::string part = rest.substr(0, at);
  rest = at == std::string::npos ? "" : rest.substr(at + 3);
  return part;
}

// Control bytes only in CR LF pairs.
void CheckDosText(const char* name, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = bytes[i];
    const bool lineEnd =
        (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') || (c == '\n' && i > 0 && bytes[i - 1] == '\r');
    fuzz::Check(lineEnd || (c >= 32 && c != 127), std::string(name) + " holds no control byte", bytes);
  }
}

void CheckDirectory(unsigned flags) {
  std::set<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::WorkParent()))
    outside.insert(entry.path().filename());
  fuzz::Check(outside == std::set<std::string>{"work"}, "nothing is written outside the directory");
  static const std::set<std::string> panelFiles = {"KOB.CFG", "KOB.LST",    "KOBLAN.BAT",
                                                   "KOB.TMP", "WATTCP.CFG", "HERETIC.EXE"};
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::WorkDir())) {
    const std::string name = entry.path().filename();
    fuzz::Check(panelFiles.count(name) == 1, "only the panel's files are written", name);
    if (name == "KOB.LST" && (flags & EndlessList)) continue;
    struct stat st;
    fuzz::Check(lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode), "the panel's files are plain files", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("panel");
  fuzz::ClearWorkDir();
  if (size == 0) return 0;
  const unsigned flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string config = Take(rest);
  const std::string list = Take(rest);
  if (rest.size() > MaxKeys) rest.resize(MaxKeys);
  if (!(flags & NoConfig)) fuzz::Put("KOB.CFG", config);
  if (flags & EndlessList)
    std::filesystem::create_symlink("/dev/zero", "KOB.LST");
  else if (!(flags & NoList))
    fuzz::Put("KOB.LST", list);
  if (flags & HereticExe) fuzz::Put("HERETIC.EXE", "");

  // A new run: the settings at their defaults, nothing launched, the frame
  // holding the screen as it stood before the panel.
  Settings settings;
  LaunchRecord launched;
  ProcessValues process;
  static char program[] = "kob", verbose[] = "-verbose";
  static char* args[] = {program, verbose, nullptr};
  process._argc = flags & VerboseArg ? 2 : 1;
  process._pargv = args;
  process.Verbose = flags & VerboseArg ? 1 : 0;
  FuzzConsole console(rest);
  MainWindow.SaveBackground();

  WindowList WList = nullptr;
  bool fatal = false, ended = false;
  std::string saved;
  try {
    WList = InitVORTAN(settings, process);
    launched = MainLoop(WList, settings, process).value_or(LaunchRecord{});
    WindowList done = WList;
    WList = nullptr;
    EndVORTAN(done, settings, process);
    ended = true;
    saved = fuzz::SettingsText(settings);
  } catch (const FatalExit&) {
    fatal = true;
  } catch (const ScriptExhausted&) {
  }
  if (WList) FinishWindowList(WList);

  const std::string bat = fuzz::Get("KOBLAN.BAT");
  for (char c : bat)
    fuzz::Check(c != '<' && c != '>' && c != '|' && c != '%', "KOBLAN.BAT holds no redirection, pipe or %", bat);
  CheckDosText("KOBLAN.BAT", bat);
  CheckDosText("KOB.TMP", fuzz::Get("KOB.TMP"));
  CheckDosText("WATTCP.CFG", fuzz::Get("WATTCP.CFG"));
  CheckDirectory(flags);

  if (fatal) {
    fuzz::Check(bat.empty(), "a run ended by an error leaves KOBLAN.BAT empty", bat);
    const bool hadConfig = !(flags & NoConfig);
    fuzz::Check(fuzz::Exists("KOB.CFG") == hadConfig && (!hadConfig || fuzz::Get("KOB.CFG") == config),
                "a run ended by an error does not save KOB.CFG");
  }
  if (ended) {
    fuzz::Check(fuzz::Exists("KOB.CFG"), "a run that ends saves KOB.CFG");
    // The next start finds the settings as this one left them.
    Settings reread;
    ReadConfig(reread);
    fuzz::Check(fuzz::SettingsText(reread) == saved, "the saved settings read back the same",
                saved + "\n  read " + fuzz::SettingsText(reread) + "\n  file " + fuzz::Get("KOB.CFG"));
    if (launched.connection == LaunchRecord::None)
      fuzz::Check(bat.empty(), "a run without a launch leaves KOBLAN.BAT empty", bat);
    // With no game item on, a launch writes an empty batch line: nothing runs.
    fuzz::Check(bat.empty() || (bat.size() >= 2 && bat.compare(bat.size() - 2, 2, "\r\n") == 0),
                "KOBLAN.BAT is empty or whole lines", bat);
    const std::string program = BatchProgram(launched);
    fuzz::Check(bat.compare(0, program.size(), program) == 0, "KOBLAN.BAT starts the program the launch recorded",
                program + "\n  " + bat);
  }
  return 0;
}
