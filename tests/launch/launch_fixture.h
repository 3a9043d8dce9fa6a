// SPDX-License-Identifier: GPL-2.0-or-later
// A launch test: a fresh directory, the settings at their defaults, the
// items turned on as a test says, and a command line to pass on.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "files/file_fixture.h"
#include "model/items.h"

class LaunchTest : public FileTest {
 protected:
  // Every item off, the values at their defaults.
  void SetUp() override {
    FileTest::SetUp();
    AllOff();
  }
  void On(const std::vector<int>& items) {
    for (int item : items) FlagOf(settings, item) = 1;
  }
  void AllOff() {
    for (int i = 0; i < ItemCount; ++i) FlagOf(settings, i) = 0;
  }
  // The panel's own command line; argument 0 is the program.
  void Args(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "kob");
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    process._argc = static_cast<int>(args_.size());
    process._pargv = argv_.data();
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// In the process of a death test: files may grow to `bytes` at most, and a
// write beyond that fails (EFBIG) as a write to a full disk does.
inline void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}
