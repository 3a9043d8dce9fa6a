// SPDX-License-Identifier: GPL-2.0-or-later
// The common game parameters and the launches.
#pragma once

#include <string>
#include <vector>

#include "panel/options.h"

int AddParameters(WindowList WList, std::string& String);
int SinglePlayer(WindowList WList);
int SerialGame(WindowList WList);
int ModemGame(WindowList WList);
int IPXGame(WindowList WList);
// -1 when the launch was given up because the host list, read again for each
// step, cannot serve the game; KOBLAN.BAT is then empty and the panel goes on.
int TCPGame(WindowList WList);

// What the launch of this run wrote, for whatever starts it after the panel
// has ended (a DOS emulator, a native engine). Every launch fills it in when
// it has written its files; it stays at its defaults after Esc.
struct LaunchRecord {
  enum Connection { None, Single, Serial, Modem, IPX, TCP };
  enum ModemMode { NoModem, Already, Wait, Call };
  struct Host {
    int row;              // index of the computer in the host section of KOB.LST
    std::string address;  // its address, as written on the tcpsetup line
    bool own;             // the user's own computer
    std::string name;     // its name, the first word of its entry
  };

  Connection connection = None;
  std::string program;     // what KOBLAN.BAT starts: DOOM2, SERSETUP, tcpsetup ...; "" for none
  std::string game;        // DOOM, DOOM2, HERETIC or HEXEN; "" when no game item was on
  std::string parameters;  // the game's parameters, one per line ("\n"), as KOB.TMP holds them
  int players = 1;         // 1 alone; 2 to 4 in a network game
  int com = 0;             // serial and modem: the COM port (1 to 4), 0 when none is on
  ModemMode modem = NoModem;
  std::vector<Host> hosts;  // TCP/IP: the picked computers, the user's own too, in list order
};
extern LaunchRecord LastLaunch;
