// SPDX-License-Identifier: GPL-2.0-or-later
// The job and report lines between kob and its router helper, written and
// read strictly.
#include "net/router_talk.h"

#include <cstdint>

#include "net/address.h"

namespace {

// A longer control URL fails IsControlUrl, and Ask then reports a connected router with such a URL
// as BadAnswer instead of sending it any command.
constexpr size_t LongestControlUrl = 1000;
constexpr size_t LongestServiceType = 200;

bool IsWord(const std::string& text, size_t longest) {
  if (text.empty() || text.size() > longest) return false;
  // Bytes above 127 fail whether char is signed or not: as negative values they are below the
  // space, as positive ones above '~'.
  for (const char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The words of a line: printable ASCII, one space apart, no empty word.
bool SplitLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  if (line.empty() || line.size() > LongestTalkLine) return false;
  size_t from = 0;
  for (;;) {
    const size_t space = line.find(' ', from);
    // Two spaces in a row, or one at either end of the line, give an empty word here, which IsWord
    // refuses. So "end " is not read as "end".
    const std::string word = line.substr(from, space == std::string::npos ? std::string::npos : space - from);
    if (!IsWord(word, LongestTalkLine)) return false;
    words.push_back(word);
    if (space == std::string::npos) return true;
    from = space + 1;
  }
}

// A decimal number 0 to highest: digits only, no leading zero.
bool ReadNumber(const std::string& word, uint64_t highest, uint64_t& value) {
  // Ten digits at most, so the sum below cannot overflow 64 bits before it is compared with
  // highest. "0" passes, "00" and "07" do not.
  if (word.empty() || word.size() > 10 || (word.size() > 1 && word[0] == '0')) return false;
  uint64_t number = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > highest) return false;
  // Written only on success: ReadLease counts on its own 0 staying in place when the word is no
  // number.
  value = number;
  return true;
}

// Both bounds must be 0 or more, since they are compared as unsigned numbers. A failure leaves
// value as it was.
bool ReadInt(const std::string& word, int lowest, int highest, int& value) {
  uint64_t number = 0;
  if (!ReadNumber(word, static_cast<uint64_t>(highest), number) || number < static_cast<uint64_t>(lowest)) return false;
  value = static_cast<int>(number);
  return true;
}

// An index must be below MostPorts and also below the ports of this job: with 2 ports, "1" is read
// and "2" is refused. Callers use the index on a vector without a check of their own.
bool ReadIndex(const std::string& word, size_t ports, size_t& index) {
  int number = 0;
  if (!ReadInt(word, 0, static_cast<int>(MostPorts) - 1, number) || static_cast<size_t>(number) >= ports) return false;
  index = static_cast<size_t>(number);
  return true;
}

bool IsAddress(const std::string& word) {
  uint32_t address;
  return ParseIPv4(word, address);
}

// A lease as a router may grant it: longer ones count as the longest kob keeps.
int ReadLease(const std::string& word, bool& ok) {
  // Stays 0 when the word is refused, so the result means something only with ok true. A lease of
  // 0 is valid: UpnpCommands::Map reports it for a router that takes only permanent mappings.
  uint64_t lease = 0;
  ok = ReadNumber(word, UINT32_MAX, lease);
  return lease > static_cast<uint64_t>(LongestLeaseSeconds) ? LongestLeaseSeconds : static_cast<int>(lease);
}

struct OutcomeWord {
  PortMapResult::Outcome outcome;
  const char* word;
};
// Read in both directions, by WordOf and ReadOutcome. Mapped and NotAsked are left out on purpose
// of the format: no failure or result line can set them, and a mapping has a line of its own with
// port and lease.
constexpr OutcomeWord OutcomeWords[] = {
    {PortMapResult::NoRouter, "norouter"},      {PortMapResult::TooSlow, "slow"},
    {PortMapResult::Refused, "refused"},        {PortMapResult::Taken, "taken"},
    {PortMapResult::PrivateOutside, "private"}, {PortMapResult::BadAnswer, "bad"},
};

const char* WordOf(PortMapResult::Outcome outcome) {
  for (const OutcomeWord& known : OutcomeWords)
    if (known.outcome == outcome) return known.word;
  // An outcome without a word goes out as "bad", so the line can still be read.
  return "bad";
}

bool ReadOutcome(const std::string& word, PortMapResult::Outcome& outcome) {
  for (const OutcomeWord& known : OutcomeWords)
    if (word == known.word) {
      outcome = known.outcome;
      return true;
    }
  return false;
}

// Indexed by HeldMapping::State, both when writing and when reading: the order must follow None,
// Asked, Mapped, with no gaps between their values.
constexpr const char* StateWords[] = {"new", "asked", "mapped"};

// "router upnp URL SERVICE LAN" or "router natpmp [LAN]"; lan: whether the
// LAN address is part of it.
bool ReadRouter(const std::vector<std::string>& words, bool lanAfterNatPmp, RouterContact& router) {
  // Reads words[1] below without a check when the count is not 5, so the caller makes sure of at
  // least two words. The router is changed only when the whole line is good.
  if (words.size() == 5 && words[1] == "upnp" && IsControlUrl(words[2]) && IsServiceType(words[3]) &&
      IsAddress(words[4])) {
    router.method = RouterContact::Upnp;
    router.controlUrl = words[2];
    router.serviceType = words[3];
    router.lanAddress = words[4];
    return true;
  }
  // The word count must match exactly: a job names a NAT-PMP router in two words, a report in
  // three, with this computer's LAN address last.
  if (words[1] == "natpmp" && words.size() == (lanAfterNatPmp ? 3u : 2u) && (!lanAfterNatPmp || IsAddress(words[2]))) {
    router.method = RouterContact::NatPmp;
    router.lanAddress = lanAfterNatPmp ? words[2] : "";
    return true;
  }
  return false;
}

std::string RouterLine(const RouterContact& router, bool withLan) {
  // UPnP carries the LAN address whatever withLan says, as each AddPortMapping has to name the
  // computer the port goes to. NAT-PMP requests name none, so a job leaves it out.
  if (router.method == RouterContact::Upnp)
    return "router upnp " + router.controlUrl + " " + router.serviceType + " " + router.lanAddress + "\n";
  return std::string("router natpmp") + (withLan ? " " + router.lanAddress : "") + "\n";
}

}  // namespace

bool IsControlUrl(const std::string& text) {
  return IsWord(text, LongestControlUrl) && text.rfind("http://", 0) == 0 && text.size() > 7;
}

bool IsServiceType(const std::string& text) { return IsWord(text, LongestServiceType); }

std::string RouterJobText(const RouterJob& job) {
  // Indexed by job.kind: the order must follow Ask, Renew, Remove.
  static const char* const kinds[] = {"ask", "renew", "remove"};
  std::string text = std::string("job ") + kinds[job.kind] + " " + std::to_string(job.milliseconds) + "\n";
  // The router goes before the ports: ParseRouterJob refuses a router line once it has read a
  // port.
  if (job.kind != RouterJob::Ask) text += RouterLine(job.router, false);
  for (size_t i = 0; i < job.ports.size(); ++i) {
    const RouterJob::Port& port = job.ports[i];
    // A UDP port 5000 held as outside port 5000 becomes "port 0 UDP 5000 5000 mapped"; one never
    // asked for, with no outside port, "port 0 UDP 5000 0 new".
    text += "port " + std::to_string(i) + " " + ProtocolName(port.request.protocol) + " " +
            std::to_string(port.request.port) + " " + std::to_string(port.held.externalPort) + " " +
            StateWords[port.held.state] + "\n";
  }
  return text + "end\n";
}

bool ParseRouterJob(const std::string& text, RouterJob& job) {
  // Starts from an empty job, but a refusal further down leaves it partly filled: it is of use
  // only when the answer is true.
  job = RouterJob{};
  std::vector<std::string> words;
  size_t from = 0;
  bool first = true, ended = false;
  while (from < text.size()) {
    const size_t newline = text.find('\n', from);
    // Unlike a report, a job is taken whole or not at all: an unfinished last line, or anything
    // after "end", refuses it.
    if (newline == std::string::npos || ended) return false;
    if (!SplitLine(text.substr(from, newline - from), words)) return false;
    from = newline + 1;
    if (first) {
      first = false;
      // The job line comes first, once, and sets the kind, which decides whether a router line may
      // follow. Time is 0 to 60000 milliseconds.
      if (words.size() != 3 || words[0] != "job" || !ReadInt(words[2], 0, 60000, job.milliseconds)) return false;
      if (words[1] == "ask")
        job.kind = RouterJob::Ask;
      else if (words[1] == "renew")
        job.kind = RouterJob::Renew;
      else if (words[1] == "remove")
        job.kind = RouterJob::Remove;
      else
        return false;
    } else if (words[0] == "router" && words.size() >= 2 && job.kind != RouterJob::Ask &&
               job.router.method == RouterContact::None && job.ports.empty()) {
      if (!ReadRouter(words, false, job.router)) return false;
    } else if (words[0] == "port" && words.size() == 6) {
      RouterJob::Port port;
      size_t index = 0;
      // Ports must come as 0, 1, 2 and so on, so that an index in the helper's report means the
      // same port as in the job.
      if (job.ports.size() >= MostPorts || !ReadIndex(words[1], MostPorts, index) || index != job.ports.size())
        return false;
      if (words[2] == "UDP" || words[2] == "TCP")
        port.request.protocol = words[2] == "TCP" ? PortRequest::TCP : PortRequest::UDP;
      else
        return false;
      // The port itself cannot be 0, but the outside port can: that is a port with none held yet.
      if (!ReadInt(words[3], 1, 65535, port.request.port) || !ReadInt(words[4], 0, 65535, port.held.externalPort))
        return false;
      bool known = false;
      for (int state = HeldMapping::None; state <= HeldMapping::Mapped; ++state)
        if (words[5] == StateWords[state]) {
          port.held.state = static_cast<HeldMapping::State>(state);
          known = true;
        }
      if (!known) return false;
      // Not part of the text: a port that is listed is wanted.
      port.request.wanted = true;
      job.ports.push_back(port);
    } else if (words.size() == 1 && words[0] == "end") {
      ended = true;
    } else {
      return false;
    }
  }
  // A renewal or removal needs its router: without one, RouterHelperMain would take the job for
  // NAT-PMP. An empty list of ports is accepted.
  return ended && (job.kind == RouterJob::Ask || job.router.method != RouterContact::None);
}

RouterReport ParseRouterReport(const std::string& output, size_t ports) {
  RouterReport report;
  // One entry for each port from the start, so every index ReadIndex accepts is in range, and a
  // port the report never mentions stays at its defaults.
  report.ports.resize(ports);
  std::vector<std::string> words;
  size_t from = 0;
  // Stops at the first line that is cut short, malformed or out of place and keeps what was read
  // before it, since the helper may be ended at any moment. Only "end" makes the report complete.
  while (!report.complete) {
    const size_t newline = output.find('\n', from);
    if (newline == std::string::npos) break;  // nothing more, or a line cut short
    if (!SplitLine(output.substr(from, newline - from), words)) break;
    from = newline + 1;
    const std::string& what = words[0];
    size_t i = 0;
    bool ok = false;
    if (what == "heard" && words.size() == 1) {
      report.heard = ok = true;
    } else if (what == "router" && words.size() >= 2 && report.router.method == RouterContact::None) {
      ok = ReadRouter(words, true, report.router);
      // A router line is proof of an answer too: the NAT-PMP exchange sends no "heard" before it.
      report.heard = report.heard || ok;
    } else if (what == "outside" && words.size() == 2 && report.outside.empty()) {
      ok = IsAddress(words[1]);
      if (ok) report.outside = words[1];
    } else if (what == "asking" && words.size() == 3 && ReadIndex(words[1], ports, i)) {
      ok = ReadInt(words[2], 1, 65535, report.ports[i].held.externalPort);
      // Told before the request goes out, so a mapping whose answer never came is still on record.
      // RemoveAll passes over ports in state None.
      if (ok) report.ports[i].held.state = HeldMapping::Asked;
    } else if (what == "port" && words.size() == 5 && words[2] == "mapped" && ReadIndex(words[1], ports, i)) {
      RouterReport::Port& port = report.ports[i];
      ok = ReadInt(words[3], 1, 65535, port.held.externalPort);
      bool leaseOk = false;
      // The outside port and lease are stored before both are known to be good; state and outcome
      // change only if they are, and a bad line ends the reading.
      port.held.leaseSeconds = ReadLease(words[4], leaseOk);
      ok = ok && leaseOk;
      if (ok) {
        port.held.state = HeldMapping::Mapped;
        port.outcome = PortMapResult::Mapped;
      }
    } else if (what == "port" && words.size() == 4 && ReadIndex(words[1], ports, i)) {
      PortMapResult::Outcome outcome;
      // NoRouter and PrivateOutside concern the router as a whole and come only in a result line.
      // After TooSlow or BadAnswer an asked port stays Asked, as the router may have made the
      // mapping all the same.
      ok = ReadOutcome(words[2], outcome) && outcome != PortMapResult::NoRouter &&
           outcome != PortMapResult::PrivateOutside && ReadInt(words[3], 0, 65535, report.ports[i].code);
      if (ok) report.ports[i].outcome = outcome;
      // The router said no: nothing of it to take back.
      if (ok && (outcome == PortMapResult::Refused || outcome == PortMapResult::Taken))
        report.ports[i].held.state = HeldMapping::None;
    } else if (what == "result" && words.size() == 3) {
      PortMapResult::Outcome outcome;
      // Taken is about a single port, so it is refused for the whole exchange.
      ok =
          ReadOutcome(words[1], outcome) && outcome != PortMapResult::Taken && ReadInt(words[2], 0, 65535, report.code);
      if (ok) report.outcome = outcome;
    } else if (what == "renewed" && words.size() == 3 && ReadIndex(words[1], ports, i)) {
      bool leaseOk = false;
      const int lease = ReadLease(words[2], leaseOk);
      ok = leaseOk;
      if (ok) report.ports[i].renewedLease = lease;
    } else if (what == "removed" && words.size() == 2 && ReadIndex(words[1], ports, i)) {
      report.ports[i].removed = ok = true;
    } else if (what == "end" && words.size() == 1) {
      report.complete = ok = true;
    }
    if (!ok) break;
  }
  return report;
}

namespace report {

std::string Heard() { return "heard\n"; }
std::string Router(const RouterContact& router) { return RouterLine(router, true); }
std::string Outside(const std::string& address) { return "outside " + address + "\n"; }
std::string Asking(size_t port, int externalPort) {
  return "asking " + std::to_string(port) + " " + std::to_string(externalPort) + "\n";
}
// Mapped(1, 5000, 3600) gives "port 1 mapped 5000 3600": five words, which tells it from the four
// of PortFailed, "port 1 refused 2".
std::string Mapped(size_t port, int externalPort, int leaseSeconds) {
  return "port " + std::to_string(port) + " mapped " + std::to_string(externalPort) + " " +
         std::to_string(leaseSeconds) + "\n";
}
std::string PortFailed(size_t port, PortMapResult::Outcome outcome, int code) {
  return "port " + std::to_string(port) + " " + WordOf(outcome) + " " + std::to_string(code) + "\n";
}
std::string Result(PortMapResult::Outcome outcome, int code) {
  return std::string("result ") + WordOf(outcome) + " " + std::to_string(code) + "\n";
}
std::string Renewed(size_t port, int leaseSeconds) {
  return "renewed " + std::to_string(port) + " " + std::to_string(leaseSeconds) + "\n";
}
std::string Removed(size_t port) { return "removed " + std::to_string(port) + "\n"; }
std::string End() { return "end\n"; }

}  // namespace report

// Settles each port by the first of these that is known: its own outcome, the result of the whole
// exchange, or how far the helper got before it stopped.
std::vector<PortMapResult> ResultsOfReport(const RouterReport& report, size_t ports) {
  std::vector<PortMapResult> results(ports);
  const char* method = report.router.method == RouterContact::Upnp     ? "UPnP"
                       : report.router.method == RouterContact::NatPmp ? "NAT-PMP"
                                                                       : "";
  for (size_t i = 0; i < ports; ++i) {
    PortMapResult& result = results[i];
    const RouterReport::Port* port = i < report.ports.size() ? &report.ports[i] : nullptr;
    result.method = method;
    result.lanAddress = report.router.lanAddress;
    if (port && port->outcome == PortMapResult::Mapped) {
      // A mapping counts only with a public outside address. With none reported it becomes
      // BadAnswer, with a private one PrivateOutside, and no outside port is passed on.
      if (!IsPublicIPv4(report.outside)) {
        result.outcome = report.outside.empty() ? PortMapResult::BadAnswer : PortMapResult::PrivateOutside;
        continue;
      }
      result.outcome = PortMapResult::Mapped;
      result.publicAddress = report.outside;
      result.externalPort = port->held.externalPort;
      result.leaseSeconds = port->held.leaseSeconds;
    } else if (port && port->outcome != PortMapResult::NotAsked) {
      result.outcome = port->outcome;
      result.code = port->code;
    } else if (report.outcome != PortMapResult::NotAsked) {
      // One "result norouter 0" thus answers for every port without an outcome of its own.
      result.outcome = report.outcome;
      result.code = report.code;
    } else {
      // The helper ended without a verdict on this port: a router that had answered was too slow,
      // and silence counts as no router.
      result.outcome = report.heard ? PortMapResult::TooSlow : PortMapResult::NoRouter;
    }
  }
  return results;
}
