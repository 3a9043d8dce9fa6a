// SPDX-License-Identifier: GPL-2.0-or-later
// The lines kob and its router helper exchange: the job kob gives (on the
// helper's standard input) and the report the helper writes back (on its
// standard output), each written by one side and read strictly by the other.
// Each exchange with a router runs in a helper of its own; between them kob
// keeps what the next one needs to renew or remove a mapping.
//
// The job, one line each, in this order:
//   job ask|renew|remove MILLISECONDS     the task, and the time it has
//   router upnp URL SERVICE LAN           renew, remove: the router that granted
//   router natpmp
//   port I UDP|TCP INTERNAL EXTERNAL new|asked|mapped     one per port, I from 0
//   end
// The report, one line each as things happen:
//   heard                                 a router began to answer
//   router upnp URL SERVICE LAN           the router that answers, and where
//   router natpmp LAN                     it sees this computer
//   outside ADDRESS                       the router's outside address
//   asking I EXTERNAL                     port I's request goes out now
//   port I mapped EXTERNAL LEASE          granted
//   port I refused|taken|bad|slow CODE    not granted
//   result norouter|slow|refused|private|bad CODE     for every port without its own
//   renewed I LEASE
//   removed I
//   end                                   the helper has said all it had to say
// Words are printable ASCII without spaces, one space between them, a line
// at most LongestTalkLine characters. Whatever does not keep to this ends
// the reading there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/port_request.h"

constexpr size_t LongestTalkLine = 1200;
constexpr size_t LongestReport = 16 * 1024;  // more than any helper writes for MostPorts ports
constexpr size_t MostPorts = 8;

// What kob keeps of the router between exchanges.
struct RouterContact {
  enum Method { None, Upnp, NatPmp };
  Method method = None;
  std::string controlUrl;   // UPnP: where the router takes its commands
  std::string serviceType;  // UPnP: the service those commands are for
  std::string lanAddress;   // the address the router sees this computer at
};

// One port's mapping as kob knows it.
struct HeldMapping {
  enum State {
    None,    // nothing to take back
    Asked,   // the request went out, its answer was never seen
    Mapped,  // granted
  };
  State state = None;
  int externalPort = 0;
  int leaseSeconds = 0;
};

// A UPnP control URL or service type fit to pass on: "http://..." for the
// URL, printable ASCII without spaces, bounded.
bool IsControlUrl(const std::string& text);
bool IsServiceType(const std::string& text);

struct RouterJob {
  enum Kind { Ask, Renew, Remove };
  Kind kind = Ask;
  int milliseconds = 0;
  RouterContact router;  // renew and remove
  struct Port {
    PortRequest request;
    HeldMapping held;
  };
  std::vector<Port> ports;
};

std::string RouterJobText(const RouterJob& job);
// false when the text is not a whole, well-formed job.
bool ParseRouterJob(const std::string& text, RouterJob& job);

struct RouterReport {
  bool heard = false;
  bool complete = false;  // "end" came
  RouterContact router;
  std::string outside;                                       // a dotted quad, public or not
  PortMapResult::Outcome outcome = PortMapResult::NotAsked;  // NotAsked: no result line
  int code = 0;
  struct Port {
    HeldMapping held;
    PortMapResult::Outcome outcome = PortMapResult::NotAsked;  // NotAsked: no verdict
    int code = 0;
    int renewedLease = -1;  // -1: not renewed
    bool removed = false;
  };
  std::vector<Port> ports;
};

// Reads a helper's output for a job of `ports` ports, up to the first line
// that does not keep to the format (an unfinished last line included).
RouterReport ParseRouterReport(const std::string& output, size_t ports);

// The lines of the report, as the helper writes them (each with its "\n").
namespace report {
std::string Heard();
std::string Router(const RouterContact& router);
std::string Outside(const std::string& address);
std::string Asking(size_t port, int externalPort);
std::string Mapped(size_t port, int externalPort, int leaseSeconds);
std::string PortFailed(size_t port, PortMapResult::Outcome outcome, int code);
std::string Result(PortMapResult::Outcome outcome, int code);
std::string Renewed(size_t port, int leaseSeconds);
std::string Removed(size_t port);
std::string End();
}  // namespace report

// What each request's result is after an ask job that reported this:
// checked (a mapping only with a public outside address and a port), and a
// request that the report left without a verdict did not get its answer in
// time (or found no router, when none was heard).
std::vector<PortMapResult> ResultsOfReport(const RouterReport& report, size_t ports);
