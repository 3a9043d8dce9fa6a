// SPDX-License-Identifier: GPL-2.0-or-later
// TCP/IP: every player's kob picks the same hosting computer of the picked
// ones, whatever the order of each player's KOB.LST.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/record.h"

// The hosting computer of a TCP/IP game: of the picked computers' IPv4
// addresses (host order), the numerically lowest; of equal ones the first.
size_t HostingComputer(const std::vector<uint32_t>& addresses);

// The picked computers of a TCP/IP launch with their resolved addresses
// and the one that hosts; or why there is none.
struct TcpHosting {
  std::string error;                // non-empty: the one line that says why nothing starts
  std::vector<uint32_t> addresses;  // of launch.hosts, in that order
  size_t host = 0;                  // index into launch.hosts
  std::string warning;              // non-empty: KOB.LST's address for this computer is none of its own
};
// resolve: ResolveIPv4 in kob; tests give a table. local: this computer's
// addresses (LocalIPv4Addresses).
TcpHosting ChooseTcpHost(const std::vector<LaunchRecord::Host>& hosts,
                         const std::function<bool(const std::string&, uint32_t&, std::string&)>& resolve,
                         const std::vector<std::string>& local);
