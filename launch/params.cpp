// SPDX-License-Identifier: GPL-2.0-or-later
// The common game parameters: the rules, the class and the arguments kob
// was started with, as every launch records and writes them.
#include <string>

#include "launch/launch.h"
#include "launch/writer.h"
#include "model/choice.h"

int AddParameters(const Settings& settings, const ProcessValues& process, std::string& String) {
  LaunchRecord record;
  RecordRules(settings, GameArguments(process), record);
  String += ParameterText(CommonParameterLines(record));
  return 0;
}
