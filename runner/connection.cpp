// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/connection.h"

GameDescription::Connection DescribedConnection(LaunchRecord::Connection connection) {
  switch (connection) {
    case LaunchRecord::Serial:
      return GameDescription::Serial;
    case LaunchRecord::Modem:
      return GameDescription::Modem;
    case LaunchRecord::TCP:
      return GameDescription::TCP;
    default:
      return GameDescription::IPX;
  }
}

LaunchRecord::Connection LaunchConnection(GameDescription::Connection connection) {
  switch (connection) {
    case GameDescription::Serial:
      return LaunchRecord::Serial;
    case GameDescription::Modem:
      return LaunchRecord::Modem;
    case GameDescription::TCP:
      return LaunchRecord::TCP;
    case GameDescription::IPX:
      break;
  }
  return LaunchRecord::IPX;
}
