// SPDX-License-Identifier: GPL-2.0-or-later
// The lines kob prints after a launch: what was written and how to run it.
#include "app/summary.h"

#include "files/printable.h"
#include "launch/writer.h"

namespace {

// The game's parameters as one line: each parameter line of KOB.TMP, with
// its blanks as they are, joined by one blank.
std::string OneLine(const std::string& parameters) {
  std::string line, word;
  for (char c : parameters + "\n") {
    if (c == '\n' || c == ' ') {
      if (!word.empty()) line += (line.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word += c;
    }
  }
  return line;
}

}  // namespace

std::string LaunchSummary(const LaunchRecord& launch, const RunOptions& options) {
  if (launch.connection == LaunchRecord::None) return "";
  const std::string program = BatchProgram(launch);
  std::string summary;
  if (program.empty()) {
    summary += "KOBLAN.BAT starts nothing: no game was chosen.\n";
  } else {
    summary += "KOBLAN.BAT starts " + program;
    if (!launch.game.empty() && launch.game != program) summary += " for " + launch.game;
    summary += launch.connection == LaunchRecord::TCP ? ", with everything on its command line.\n"
                                                      : ", with the parameters in KOB.TMP.\n";
  }
  // The parameters hold words of KOB.LST and of the command line: shown in
  // their safe form, so none can send the terminal a control sequence.
  const std::string parameters = PrintableText(OneLine(ParameterText(ParameterLines(launch))));
  summary += parameters.empty() ? "The game gets no parameters.\n" : "The game gets: " + parameters + "\n";
  // With a runner, the runner says what it starts once its checks have
  // passed; an empty KOBLAN.BAT is worth running nowhere. kob --dosbox
  // refuses modem and TCP/IP: only the native engines and DOS machines serve
  // them. The others both runners play, the native one without the DOS game.
  if (options.runner != RunOptions::NoRunner || program.empty()) return summary;
  if (launch.connection == LaunchRecord::Modem || launch.connection == LaunchRecord::TCP)
    return summary +
           "Run KOBLAN.BAT on a DOS machine,\n"
           "or play it over the network in a native engine: kob --native\n";
  const std::string key = launch.connection == LaunchRecord::Single ? "F1" : "F2";
  return summary +
         "Run KOBLAN.BAT in a DOS emulator with this directory as drive C:,\n"
         "or start kob again with a runner and press " +
         key +
         ":\n"
         "  kob --native   plays it here in a native engine, without the DOS game\n"
         "  kob --dosbox   plays it in DOSBox, with the DOS game in this directory\n";
}
