// SPDX-License-Identifier: GPL-2.0-or-later
// A launch's connection: as a game's description carries it, and back (the
// network layer knows no launch record), and as kob's lines name it.
#pragma once

#include <string>

#include "model/record.h"
#include "net/description.h"

// Only a network game is described; any other connection is taken as IPX.
GameDescription::Connection DescribedConnection(LaunchRecord::Connection connection);
LaunchRecord::Connection LaunchConnection(GameDescription::Connection connection);

// A connection as kob's lines name it: the link ("the serial cable", "IPX"),
// how a game goes ("over the serial cable"), the game ("a serial cable
// game", "a game alone"), one word for a column ("Serial", "IPX"), or the
// panel's item ("Serial Cable").
enum class ConnectionWords { Link, Over, Game, Word, Item };
std::string ConnectionName(LaunchRecord::Connection connection, ConnectionWords words = ConnectionWords::Link);
