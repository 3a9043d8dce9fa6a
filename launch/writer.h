// SPDX-License-Identifier: GPL-2.0-or-later
// The launch files written from a launch record: KOB.TMP and KOBLAN.BAT, and
// for TCP/IP WATTCP.CFG and the one command line. Pure texts, and their
// writing, which needs no console.
#pragma once

#include <string>
#include <vector>

#include "model/record.h"

// One line of KOB.TMP: an option and its values, each word as the game
// gets it. An argument the user typed with a blank stays one word. The
// -file line of the WAD list ends in a blank, as KOB.TMP has always had it.
struct ParameterLine {
  std::vector<std::string> words;
  bool endsInBlank = false;
};

// The game's parameter lines in KOB.TMP's order: the warp, the driver lines
// (withDrivers: the COM port, the modem's answer and dial, the nodes), the
// rules, the class, the arguments kob was started with (an argument that
// begins with '-' starts a line, any other joins the line before it) and
// the -file line of the WAD list.
std::vector<ParameterLine> ParameterLines(const LaunchRecord& record, bool withDrivers = true);

// The rules, the class and the arguments, as the common parameters give them.
std::vector<ParameterLine> CommonParameterLines(const LaunchRecord& record);

// The lines as text: the words of a line joined by one blank, each line
// ended by "\n" (KOB.TMP's text before its DOS line ends).
std::string ParameterText(const std::vector<ParameterLine>& lines);

// KOB.TMP's text; "" for TCP/IP, which has none.
std::string ResponseFileText(const LaunchRecord& record);
// KOBLAN.BAT's text ("\n" line ends).
std::string BatchFileText(const LaunchRecord& record);
// What KOBLAN.BAT starts: the first word of its first line; "" for none.
std::string BatchProgram(const LaunchRecord& record);
// WATTCP.CFG's text for the user's own computer; "" without its six words.
std::string WattcpText(const LaunchRecord& record);

// The arguments the user typed with a blank in them, which DOS reads as
// more than one.
std::vector<std::string> ArgumentsWithBlanks(const LaunchRecord& record);

// KOBLAN.BAT's command without the line end that ends the file (a network
// launch's empty line), as verbose mode shows it.
std::string BatchCommand(const LaunchRecord& record);

// Creates the launch file or cuts it to length 0 now, so that an Error later
// in the launch leaves it empty; one that cannot be opened ends the program
// through Error.
void EmptyLaunchFile(const char* name);
// Writes WATTCP.CFG for the user's own computer, as WriteWATTCP does.
int WriteWattcpFile(const LaunchRecord& record);
// Writes KOB.TMP (not for TCP/IP) and then KOBLAN.BAT, so that KOBLAN.BAT
// never stands whole beside a KOB.TMP cut short. A file that cannot be
// opened or written ends the program through Error, KOBLAN.BAT left empty.
void WriteResponseAndBatchFiles(const LaunchRecord& record);
