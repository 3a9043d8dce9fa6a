// SPDX-License-Identifier: GPL-2.0-or-later
// A launch's connection, described and named.
#include "runner/connection.h"

namespace {

// The network games, as a launch and a description carry them.
struct Described {
  LaunchRecord::Connection launch;
  GameDescription::Connection description;
};
// Read in both directions, so a value may stand only once in each column: a second row with the
// same one would never be found.
constexpr Described NetworkGames[] = {
    {LaunchRecord::Serial, GameDescription::Serial},
    {LaunchRecord::Modem, GameDescription::Modem},
    {LaunchRecord::TCP, GameDescription::TCP},
    {LaunchRecord::IPX, GameDescription::IPX},
};

}  // namespace

GameDescription::Connection DescribedConnection(LaunchRecord::Connection connection) {
  for (const Described& game : NetworkGames)
    if (game.launch == connection) return game.description;
  // Single and None have no row and end here, so the way back does not restore them: Single
  // becomes IPX, and LaunchConnection then gives IPX.
  return GameDescription::IPX;
}

LaunchRecord::Connection LaunchConnection(GameDescription::Connection connection) {
  for (const Described& game : NetworkGames)
    if (game.description == connection) return game.launch;
  return LaunchRecord::IPX;
}

std::string ConnectionName(LaunchRecord::Connection connection, ConnectionWords words) {
  struct Names {
    const char* link;
    const char* game;
    const char* word;
    const char* item;
  };
  // The words for IPX, and for None, which changes nothing below. Single replaces only game and
  // word, so its link and item stay "IPX" and "IPX Network".
  Names names{"IPX", "this game", "IPX", "IPX Network"};
  switch (connection) {
    case LaunchRecord::Serial:
      names = {"the serial cable", "a serial cable game", "Serial", "Serial Cable"};
      break;
    case LaunchRecord::Modem:
      names = {"the modem", "a modem game", "Modem", "Modem"};
      break;
    case LaunchRecord::TCP:
      names = {"TCP/IP", "a TCP/IP game", "TCP/IP", "TCP/IP Network"};
      break;
    case LaunchRecord::Single:
      names.game = "a game alone";
      names.word = "Alone";
      break;
    case LaunchRecord::IPX:
    case LaunchRecord::None:
      break;
  }
  switch (words) {
    case ConnectionWords::Link:
      return names.link;
    case ConnectionWords::Over:
      return std::string("over ") + names.link;
    case ConnectionWords::Word:
      return names.word;
    case ConnectionWords::Item:
      return names.item;
    case ConnectionWords::Game:
      // Game leaves the switch for the return at the end, so the function has a result on every
      // path: Serial gives "a serial cable game" there, where Over gives "over the serial cable".
      break;
  }
  return names.game;
}
