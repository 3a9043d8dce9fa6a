// SPDX-License-Identifier: GPL-2.0-or-later
// Launch records for the tests, written as the lines of KOB.TMP they stand
// for: "-warp 5\n-nodes 4\n-deathmatch\n" reads better in a table of cases
// than the record's fields.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "model/record.h"

namespace testing_support {

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The record whose KOB.TMP lines are `parameters`, on top of `base`. A
// -file line that ends in a blank is the WAD list's, as the launches write
// it; a line they would not write is taken as arguments kob was started with.
inline LaunchRecord WithParameters(LaunchRecord record, const std::string& parameters) {
  std::istringstream lines(parameters);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& option = w[0];
    auto number = [&w](size_t i) { return i < w.size() ? std::stoi(w[i]) : 0; };
    if (option == "-warp" && w.size() == 3) {
      record.episode = number(1);
      record.map = number(2);
    } else if (option == "-warp") {
      record.map = number(1);
    } else if (option == "-skill") {
      record.skill = number(1);
    } else if (option == "-turbo") {
      record.turbo = number(1);
    } else if (option == "-timer") {
      record.timer = number(1);
    } else if (option == "-respawn") {
      record.respawn = true;
    } else if (option == "-nomonsters") {
      record.noMonsters = true;
    } else if (option == "-deathmatch") {
      record.deathmatch = true;
    } else if (option == "-altdeath") {
      record.deathmatch = false;
      record.altDeathmatch = true;
    } else if (option == "-class") {
      record.hexenClass = number(1);
    } else if (option.size() == 5 && option.rfind("-COM", 0) == 0) {
      record.comLines.push_back(option[4] - '0');
    } else if (option == "-answer") {
      record.answer = true;
    } else if (option == "-dial") {
      record.dial = w.size() > 1 ? w[1] : "";
    } else if (option == "-nodes") {
      record.nodeLines.push_back(number(1));
    } else if (option == "-file" && line.back() == ' ') {
      record.wadList = true;
      record.wads.assign(w.begin() + 1, w.end());
    } else {
      record.arguments.insert(record.arguments.end(), w.begin(), w.end());
    }
  }
  return record;
}

}  // namespace testing_support
