// SPDX-License-Identifier: GPL-2.0-or-later
// The TCP/IP launch's questions, asked on the panel's pickers.
#pragma once

#include <string>
#include <vector>

#include "launch/launch.h"
#include "panel/pickers.h"

class PanelComputerPicker : public ComputerPicker {
 public:
  int PickOwn(const RowList& names) override { return own_ = PickOwnComputer(names); }
  // The user's own computer is shown taken.
  std::vector<int> PickOthers(const RowList& names, int others) override {
    return PickOtherComputers(names, others, own_);
  }
  void Notice(const std::string& line) override { ShowNotice(line); }

 private:
  int own_ = -1;
};
