// The common game parameters and the launches.
#pragma once

#include <string>

#include "panel/options.h"

int AddParameters(WindowList WList, std::string& String);
int SinglePlayer(WindowList WList);
int SerialGame(WindowList WList);
int ModemGame(WindowList WList);
int IPXGame(WindowList WList);
// -1 when the launch was given up before anything was written (the host list
// cannot serve the game); the panel then goes on.
int TCPGame(WindowList WList);
