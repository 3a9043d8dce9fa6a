// SPDX-License-Identifier: GPL-2.0-or-later
// The common game parameters and the five launches, which record the
// choices and write the launch files from the record.
#pragma once

#include <string>
#include <vector>

#include "launch/record.h"
#include "panel/options.h"

// The rules, the class and the arguments kob was started with, from the
// settings into the record.
void RecordRules(WindowList WList, LaunchRecord& record);
// The same as KOB.TMP's lines, appended to String.
int AddParameters(WindowList WList, std::string& String);
int SinglePlayer(WindowList WList);
int SerialGame(WindowList WList);
int ModemGame(WindowList WList);
int IPXGame(WindowList WList);
// -1 when the launch was given up because the host list, read again for each
// step, cannot serve the game; KOBLAN.BAT is then empty and the panel goes on.
int TCPGame(WindowList WList);
// The connection F2 launches: the first connection item that is on, in the
// order Modem, Serial Cable, IPX Network, TCP/IP Network; None when none is.
LaunchRecord::Connection NetworkConnection(WindowList WList);
// F2: the launch of that connection. -1 when none is on or the TCP/IP launch
// was given up, so the panel goes on.
int NetworkGame(WindowList WList);

// Set before the panel when a runner joins a host named or found for it
// (--peer, --join), which has a connection of its own: F2 on TCP/IP then
// writes no launch and opens no computer picker, and LastLaunch holds the
// game with connection TCP and no computers, for the runner to take the
// host's connection and write its launch.
extern bool ConnectionFromHost;

// What the launch of this run chose, for whatever starts it after the panel
// has ended (a DOS emulator, a native engine). Every launch fills it in when
// it has written its files; it stays at its defaults after Esc.
extern LaunchRecord LastLaunch;
