// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting computer of a TCP/IP game, chosen from the picked computers.
#include "runner/tcp_host.h"

#include <algorithm>

#include "files/printable.h"
#include "net/address.h"

size_t HostingComputer(const std::vector<uint32_t>& addresses) {
  size_t host = 0;
  for (size_t i = 1; i < addresses.size(); ++i)
    if (addresses[i] < addresses[host]) host = i;
  return host;
}

TcpHosting ChooseTcpHost(const std::vector<LaunchRecord::Host>& hosts,
                         const std::function<bool(const std::string&, uint32_t&, std::string&)>& resolve,
                         const std::vector<std::string>& local) {
  TcpHosting hosting;
  if (hosts.empty()) {
    hosting.error = "the TCP/IP launch picked no computers";
    return hosting;
  }
  for (const LaunchRecord::Host& host : hosts) {
    uint32_t address = 0;
    std::string why;
    // One unresolved computer ends the choice: without its address the lowest could differ from
    // what the other players find.
    if (!resolve(host.address, address, why)) {
      hosting.error = "cannot find the computer " + Printable(host.name.empty() ? host.address : host.name) +
                      " of KOB.LST at " + Printable(host.address) + ": " + why;
      return hosting;
    }
    hosting.addresses.push_back(address);
  }
  hosting.host = HostingComputer(hosting.addresses);
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!hosts[i].own) continue;
    // The resolved address is compared, since KOB.LST may give a name. The warning then adds the
    // dotted form, and hosting still goes ahead.
    const std::string dotted = DottedQuad(hosting.addresses[i]);
    if (std::find(local.begin(), local.end(), dotted) == local.end())
      hosting.warning = "KOB.LST gives this computer (" + Printable(hosts[i].name) + ") the address " +
                        Printable(hosts[i].address) + (dotted == hosts[i].address ? "" : " (" + dotted + ")") +
                        ", which is none of its own; the others may not reach it";
  }
  return hosting;
}
