// SPDX-License-Identifier: GPL-2.0-or-later
// The lines between kob and its router helper, as either side may get them:
// any text read as a report takes only well-formed words (a control URL,
// dotted quads, ports 1-65535, leases up to the longest kob keeps), and a
// mapping is told only with a public outside address; any text that reads
// as a job is written back byte for byte. The first byte is the number of
// ports (0-8), the rest the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net/address.h"
#include "net/router.h"
#include "net/router_talk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t ports = data[0] % (MostPorts + 1);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const RouterReport report = ParseRouterReport(text, ports);
  fuzz::Check(report.ports.size() == ports, "a report has one entry per port", text);
  uint32_t address;
  if (report.router.method == RouterContact::Upnp) {
    fuzz::Check(IsControlUrl(report.router.controlUrl) && IsServiceType(report.router.serviceType),
                "a UPnP router's words are checked", text);
  }
  if (report.router.method != RouterContact::None) {
    fuzz::Check(ParseIPv4(report.router.lanAddress, address), "the LAN address is a dotted quad", text);
  }
  fuzz::Check(report.outside.empty() || ParseIPv4(report.outside, address), "the outside address is a dotted quad",
              text);
  for (const RouterReport::Port& port : report.ports) {
    if (port.held.state != HeldMapping::None) {
      fuzz::Check(port.held.externalPort >= 1 && port.held.externalPort <= 65535, "a held port is a port", text);
    }
    fuzz::Check(port.held.leaseSeconds >= 0 && port.held.leaseSeconds <= LongestLeaseSeconds, "a lease is bounded",
                text);
  }
  for (const PortMapResult& result : ResultsOfReport(report, ports)) {
    if (result.outcome != PortMapResult::Mapped) continue;
    fuzz::Check(IsPublicIPv4(result.publicAddress), "a mapping is told with a public outside address", text);
    fuzz::Check(result.externalPort >= 1 && result.externalPort <= 65535, "a mapping is told with a port", text);
  }

  RouterJob job;
  if (ParseRouterJob(text, job)) {
    fuzz::Check(job.ports.size() <= MostPorts, "a job has at most MostPorts ports", text);
    fuzz::Check(RouterJobText(job) == text, "a job is written back as it was read", text);
  }
  return 0;
}
