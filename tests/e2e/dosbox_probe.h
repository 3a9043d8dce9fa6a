// SPDX-License-Identifier: GPL-2.0-or-later
// The real DOSBox under the end-to-end tests: headless (SDL's dummy drivers,
// no sound), on tiny stand-in DOS programs the test writes itself, each
// DOSBox started through a `dosbox` on PATH that notes its pid, so a hung
// one is killed by its own pid; kob keeps its output in KOBBOX.LOG.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "harness.h"

namespace e2e {

inline constexpr int DosBoxMs = 30000;  // bound of every wait on DOSBox

// A .COM program: creates `record` and writes its command tail (PSP 80h: the
// length, 81h: the text) into it; then waits until the file `waitFor`
// exists (the record itself when none is given) and ends with status 0.
inline std::string StandIn(const std::string& record, const std::string& waitFor = "") {
  const unsigned recordAt = 0x100 + 51;
  const unsigned waitAt = waitFor.empty() ? recordAt : recordAt + static_cast<unsigned>(record.size()) + 1;
  auto low = [](unsigned at) { return static_cast<unsigned char>(at & 0xFF); };
  auto high = [](unsigned at) { return static_cast<unsigned char>(at >> 8); };
  const unsigned char code[] = {
      0xB4, 0x3C,          0x31,           0xC9,                    // mov ah,3Ch; xor cx,cx: create
      0xBA, low(recordAt), high(recordAt),                          // mov dx,record
      0xCD, 0x21,          0x72,           0x13,                    // int 21h; jc wait
      0x89, 0xC3,          0xB4,           0x40, 0x31, 0xC9,        // mov bx,ax; mov ah,40h; xor cx,cx: write
      0x8A, 0x0E,          0x80,           0x00, 0xBA, 0x81, 0x00,  // mov cl,[80h]; mov dx,81h
      0xCD, 0x21,          0xB4,           0x3E, 0xCD, 0x21,        // int 21h; mov ah,3Eh; int 21h: close
      0xB8, 0x00,          0x3D,                                    // wait: mov ax,3D00h: open
      0xBA, low(waitAt),   high(waitAt),                            // mov dx,waitFor
      0xCD, 0x21,          0x72,           0xF6,                    // int 21h; jc wait
      0x89, 0xC3,          0xB4,           0x3E, 0xCD, 0x21,        // mov bx,ax; mov ah,3Eh; int 21h
      0xB8, 0x00,          0x4C,           0xCD, 0x21,              // mov ax,4C00h; int 21h
  };
  static_assert(sizeof code == 51);
  std::string program(reinterpret_cast<const char*>(code), sizeof code);
  program += record + '\0';
  if (!waitFor.empty()) program += waitFor + '\0';
  return program;
}

inline std::string RealDosBox() {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/dosbox";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

inline ::testing::AssertionResult WaitUntil(const std::function<bool()>& ready, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DosBoxMs);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return ::testing::AssertionFailure() << "timed out: " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return ::testing::AssertionSuccess();
}

// The `dosbox` kob finds on PATH: notes its pid in a directory of its own
// and becomes the real DOSBox. The destructor kills a DOSBox still running,
// by that pid.
class DosBoxProbe {
 public:
  DosBoxProbe() {
    char pattern[] = "/tmp/kob-dosbox-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    const std::string real = RealDosBox();
    if (real.empty()) ADD_FAILURE() << "dosbox is not installed (Debian package dosbox)";
    std::ofstream(dir_ + "/dosbox") << "#!/bin/sh\necho $$ > '" << dir_ << "/pid'\nexec '" << real << "' \"$@\"\n";
    chmod((dir_ + "/dosbox").c_str(), 0755);
  }
  ~DosBoxProbe() {
    if (Running()) kill(Pid(), SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  DosBoxProbe(const DosBoxProbe&) = delete;
  DosBoxProbe& operator=(const DosBoxProbe&) = delete;

  std::string Path() const { return "PATH=" + dir_ + ":/usr/local/bin:/usr/bin:/bin"; }
  bool Started() const { return Pid() > 0; }
  pid_t Pid() const {
    std::ifstream in(dir_ + "/pid");
    pid_t pid = 0;
    in >> pid;
    return in ? pid : 0;
  }
  bool Running() const {
    if (!Started()) return false;
    std::ifstream comm("/proc/" + std::to_string(Pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "dosbox";
  }

 private:
  std::string dir_;
};

// kob --dosbox in a game directory below the test's directory, the probe on
// its PATH, DOSBox headless and silent, with no user settings but these; the
// directory holds DOOM 2's IWAD.
inline void Prepare(Kob& kob, const DosBoxProbe& probe, const std::string& gameDir) {
  kob.env = {probe.Path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  std::filesystem::create_directories(kob.Dir() + "/" + gameDir);
  kob.WriteFile(gameDir + "/DOOM2.WAD", "IWAD");
  std::filesystem::create_directories(kob.Dir() + "/.dosbox");  // HOME is the test's directory
  kob.WriteFile(".dosbox/dosbox-0.74-3.conf", "[mixer]\nnosound=true\n");
}

}  // namespace e2e
