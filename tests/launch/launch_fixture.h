// SPDX-License-Identifier: GPL-2.0-or-later
// A launch test: a fresh directory, the settings at their defaults, a window
// list with every item off, and a command line to pass on.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "files/file_fixture.h"
#include "panel/options.h"

class LaunchTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    WList = InitWindowList();
    ASSERT_NE(WList, nullptr);
  }
  void TearDown() override {
    FinishWindowList(WList);
    FileTest::TearDown();
  }
  void On(const std::vector<int>& items) {
    for (int item : items) WList[item]->State = 1;
  }
  void AllOff() {
    for (int i = 0; i < ItemCount; ++i) WList[i]->State = 0;
  }
  // The panel's own command line; argument 0 is the program.
  void Args(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "kob");
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    _argc = static_cast<int>(args_.size());
    _pargv = argv_.data();
  }

  WindowList WList = nullptr;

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
