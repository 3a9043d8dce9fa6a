// SPDX-License-Identifier: GPL-2.0-or-later
// A test that runs in a fresh temporary directory on the scripted console,
// with the settings at their defaults.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/settings.h"
#include "support/scripted.h"

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = Settings{};
    char pattern[] = "/tmp/kob-files-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void Put(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Get(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const char* name) { return std::filesystem::exists(name); }

  ScriptedConsole con;
  Settings settings;
  ProcessValues process;
  std::string dir_;
  std::filesystem::path old_;
};

// The club list: two computers and two WAD files, as DOS text.
inline const char* const ClubList =
    "Computers and levels of our club\r\n"
    "_START\r\n"
    "alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n"
    "beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0 lan\r\n"
    "_END\r\n"
    "_WADSTART\r\n"
    "Castle CASTLE.WAD\r\n"
    "Station C:\\WADS\\STATION.WAD\r\n"
    "_END\r\n";
inline const char* const AlphaRow = "alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan";
inline const char* const BetaRow = "beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0 lan";
