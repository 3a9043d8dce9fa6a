// SPDX-License-Identifier: GPL-2.0-or-later
// kob's router helper: one exchange with a home router (the request, a
// renewal or the removal) through miniupnpc and libnatpmp, whose reads have
// no overall bound, in a process of its own that kob ends at its bound. Its
// memory is bounded before it touches the network, and every word it
// reports back is checked first.
#include "net/router_helper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "net/address.h"
#include "net/peer.h"
#include "net/router.h"
#include "net/router_talk.h"

// Last: it defines in_addr_t as a macro.
#include <natpmp.h>

using Clock = std::chrono::steady_clock;

namespace {

// Where UPnP routers listen for a search (SSDP), and how far the search goes:
// the LAN and a router beyond it, no further.
constexpr const char* SsdpGroup = "239.255.255.250";
constexpr int SsdpPort = 1900;
constexpr int SsdpTtl = 2;

// UPnP error codes of AddPortMapping that kob answers.
constexpr int UpnpConflict = 718;       // the port goes to another client
constexpr int UpnpOnlyPermanent = 725;  // the router takes only leases of 0

// The sizes of a NAT-PMP answer: the outside address, a mapping.
constexpr size_t NatPmpAddressAnswerBytes = 12;
constexpr size_t NatPmpMappingAnswerBytes = 16;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A line of the report, at once: kob may end the helper at any moment, and
// keeps what came before.
void Say(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) _exit(1);  // kob is not listening any more
    done += static_cast<size_t>(wrote);
  }
}

// A text a library filled in from the router: at most size bytes, and cut
// at the first NUL, whatever came.
std::string Bounded(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

// A UPnP command that did not succeed: the router's own error code (above
// 0) is a refusal; the library's (below 0) means the exchange itself failed,
// which is no refusal.
PortMapResult::Outcome UpnpFailure(int code) {
  if (code > 0) return PortMapResult::Refused;
  return code == UPNPCOMMAND_HTTP_ERROR ? PortMapResult::TooSlow : PortMapResult::BadAnswer;
}

int UpnpCode(int code) { return code > 0 && code <= 65535 ? code : 0; }

// Whether the UPnP search can go out at all: with no route for its
// multicast group (a LAN with no gateway) the library would only complain on
// stderr and wait out its search time.
bool CanReachSsdpGroup() {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(SsdpPort);
  inet_pton(AF_INET, SsdpGroup, &group.sin_addr);
  const bool routed = connect(probe, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0;  // sends nothing
  close(probe);
  return routed;
}

std::string Description(const PortRequest& request) {
  return std::string("kob ") + ProtocolName(request.protocol) + " " + std::to_string(request.port);
}

class Upnp {
 public:
  Upnp() = default;
  ~Upnp() {
    if (haveUrls_) FreeUPNPUrls(&urls_);
  }
  Upnp(const Upnp&) = delete;
  Upnp& operator=(const Upnp&) = delete;

  // Searches for a router; what its answer says. With Connected or
  // PrivateOutside, Contact() is where it takes its commands.
  IgdAnswer Find(int searchMilliseconds) {
    if (!CanReachSsdpGroup()) return IgdAnswer::NoIgd;
    const char* const types[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
    int error = 0;
    UPNPDev* devices =
        upnpDiscoverDevices(types, searchMilliseconds, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, SsdpTtl, &error, 0);
    if (!devices) return IgdAnswer::NoIgd;
    Say(report::Heard());
    char lan[64] = "";
#if MINIUPNPC_API_VERSION >= 18
    char wan[64] = "";
    const int found = UPNP_GetValidIGD(devices, &urls_, &data_, lan, sizeof lan, wan, sizeof wan);
#else
    const int found = UPNP_GetValidIGD(devices, &urls_, &data_, lan, sizeof lan);
#endif
    freeUPNPDevlist(devices);
    haveUrls_ = found > 0;
    IgdAnswer answer = JudgeValidIgd(MINIUPNPC_API_VERSION, found);
    if (answer == IgdAnswer::NoIgd || answer == IgdAnswer::NotConnected) return answer;
    contact_.method = RouterContact::Upnp;
    contact_.controlUrl = urls_.controlURL ? Bounded(urls_.controlURL, LongestTalkLine) : "";
    contact_.serviceType = Bounded(data_.first.servicetype, sizeof data_.first.servicetype);
    contact_.lanAddress = Bounded(lan, sizeof lan);
    if (!urls_.controlURL) return IgdAnswer::NoIgd;
    if (answer == IgdAnswer::AskOutside) {
      char outside[64] = "";
      const bool got =
          UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, outside) == UPNPCOMMAND_SUCCESS;
      answer = JudgeOutsideAddress(got, Bounded(outside, sizeof outside));
    }
    return answer;
  }

  const RouterContact& Contact() const { return contact_; }

 private:
  UPNPUrls urls_{};
  IGDdatas data_{};
  bool haveUrls_ = false;
  RouterContact contact_;
};

// The UPnP commands for one router, by its control URL: all a renewal or
// removal needs, without a search.
class UpnpCommands {
 public:
  explicit UpnpCommands(const RouterContact& router) : router_(router) {}

  // Asks for every port of the job, telling each step.
  void MapAll(const RouterJob& job) {
    char outside[64] = "";
    const int failed = UPNP_GetExternalIPAddress(Url(), Service(), outside);
    if (failed != UPNPCOMMAND_SUCCESS) return Say(report::Result(UpnpFailure(failed), UpnpCode(failed)));
    const std::string address = Bounded(outside, sizeof outside);
    uint32_t parsed;
    if (!ParseIPv4(address, parsed)) return Say(report::Result(PortMapResult::BadAnswer, 0));
    Say(report::Outside(address));
    if (!IsPublicIPv4(parsed)) return Say(report::Result(PortMapResult::PrivateOutside, 0));
    for (size_t i = 0; i < job.ports.size(); ++i) Map(i, job.ports[i].request);
  }

  void RenewAll(const RouterJob& job) {
    for (size_t i = 0; i < job.ports.size(); ++i) {
      const RouterJob::Port& port = job.ports[i];
      if (port.held.state != HeldMapping::Mapped) continue;
      if (Add(port.request, port.held.externalPort, LeaseSeconds) == UPNPCOMMAND_SUCCESS)
        Say(report::Renewed(i, LeaseSeconds));
    }
  }

  // A mapping whose answer was never seen is looked up first: only one to
  // this computer's port is kob's to remove.
  void RemoveAll(const RouterJob& job) {
    for (size_t i = 0; i < job.ports.size(); ++i) {
      const RouterJob::Port& port = job.ports[i];
      if (port.held.state == HeldMapping::None || port.held.externalPort == 0) continue;
      const std::string external = std::to_string(port.held.externalPort);
      const char* protocol = ProtocolName(port.request.protocol);
      if (port.held.state == HeldMapping::Asked &&
          Existing(port.request, port.held.externalPort) != ExistingMapping::Ours)
        continue;
      UPNP_DeletePortMapping(Url(), Service(), external.c_str(), protocol, nullptr);
      Say(report::Removed(i));
    }
  }

 private:
  const char* Url() const { return router_.controlUrl.c_str(); }
  const char* Service() const { return router_.serviceType.c_str(); }

  ExistingMapping Existing(const PortRequest& request, int externalPort) {
    const std::string external = std::to_string(externalPort);
    char client[40] = "", port[16] = "", description[96] = "", enabled[16] = "", duration[32] = "";
    const bool found =
        UPNP_GetSpecificPortMappingEntry(Url(), Service(), external.c_str(), ProtocolName(request.protocol), nullptr,
                                         client, port, description, enabled, duration) == UPNPCOMMAND_SUCCESS;
    return JudgeExisting(found, Bounded(client, sizeof client), ParsePort(Bounded(port, sizeof port)),
                         router_.lanAddress, request.port);
  }

  int Add(const PortRequest& request, int externalPort, int lease) {
    const std::string external = std::to_string(externalPort), internal = std::to_string(request.port);
    const std::string leaseText = std::to_string(lease), description = Description(request);
    return UPNP_AddPortMapping(Url(), Service(), external.c_str(), internal.c_str(), router_.lanAddress.c_str(),
                               description.c_str(), ProtocolName(request.protocol), nullptr, leaseText.c_str());
  }

  // AddAnyPortMapping belongs to version 2 of the WAN connection services.
  bool AnyPortPossible() const {
    const std::string& service = router_.serviceType;
    return service.size() > 2 && service.compare(service.size() - 2, 2, ":2") == 0;
  }

  // The router picks the outside port; 0 when it named none that makes sense.
  int AddAny(const PortRequest& request, int lease, int& answer) {
    const std::string internal = std::to_string(request.port), leaseText = std::to_string(lease);
    const std::string description = Description(request);
    char granted[16] = "";
    answer = UPNP_AddAnyPortMapping(Url(), Service(), internal.c_str(), internal.c_str(), router_.lanAddress.c_str(),
                                    description.c_str(), ProtocolName(request.protocol), nullptr, leaseText.c_str(),
                                    granted);
    return answer == UPNPCOMMAND_SUCCESS ? ParsePort(Bounded(granted, sizeof granted)) : 0;
  }

  // A mapping of the port already there: ours from an earlier run goes,
  // anyone else's stays and this one takes another outside port if the
  // router can choose one (IGD version 2).
  void Map(size_t i, const PortRequest& request) {
    const int port = request.port;
    const ExistingMapping existing = Existing(request, port);
    if (existing == ExistingMapping::Ours) {
      const std::string external = std::to_string(port);
      UPNP_DeletePortMapping(Url(), Service(), external.c_str(), ProtocolName(request.protocol), nullptr);
    }
    int lease = LeaseSeconds;
    int answer = UpnpConflict;
    if (existing != ExistingMapping::Others) {
      Say(report::Asking(i, port));
      answer = Add(request, port, lease);
      if (answer == UpnpOnlyPermanent) answer = Add(request, port, lease = 0);
    }
    if (answer == UpnpConflict) {
      if (!AnyPortPossible()) return Say(report::PortFailed(i, PortMapResult::Taken, 0));
      // What the router grants here cannot be looked up by its port when
      // the answer does not come: it runs out with its lease.
      lease = LeaseSeconds;
      int granted = AddAny(request, lease, answer);
      if (answer == UpnpOnlyPermanent) granted = AddAny(request, lease = 0, answer);
      if (answer != UPNPCOMMAND_SUCCESS) return Say(report::PortFailed(i, PortMapResult::Taken, 0));
      if (granted == 0) return Say(report::PortFailed(i, PortMapResult::BadAnswer, 0));
      return Say(report::Mapped(i, granted, lease));
    }
    if (answer != UPNPCOMMAND_SUCCESS) return Say(report::PortFailed(i, UpnpFailure(answer), UpnpCode(answer)));
    Say(report::Mapped(i, port, lease));
  }

  RouterContact router_;
};

// The router's own code in a refusal, where the library passes it on.
int NatPmpCode(int error) {
  switch (error) {
    case NATPMP_ERR_UNSUPPORTEDVERSION:
      return NatPmpUnsupportedVersion;
    case NATPMP_ERR_NOTAUTHORIZED:
      return NatPmpNotAuthorized;
    case NATPMP_ERR_NETWORKFAILURE:
      return NatPmpNetworkFailure;
    case NATPMP_ERR_OUTOFRESOURCES:
      return NatPmpOutOfResources;
    case NATPMP_ERR_UNSUPPORTEDOPCODE:
      return NatPmpUnsupportedOpcode;
    default:
      return 0;
  }
}

// Nothing answered: no NAT-PMP router (or none that listens).
bool NoNatPmp(int told) {
  return told == NATPMP_TRYAGAIN || told == NATPMP_ERR_NOGATEWAYSUPPORT || told == NATPMP_ERR_RECVFROM;
}

int OpcodeOf(PortRequest::Protocol protocol) {
  return protocol == PortRequest::TCP ? NatPmpTcpOpcode : NatPmpUdpOpcode;
}

class NatPmp {
 public:
  NatPmp() = default;
  ~NatPmp() {
    if (open_) closenatpmp(&natpmp_);
  }
  NatPmp(const NatPmp&) = delete;
  NatPmp& operator=(const NatPmp&) = delete;

  // false when there is no default gateway to ask.
  bool Open() {
    const int failed = initnatpmp(&natpmp_, 0, 0);
    if (failed != 0) {
      // The library leaves its socket open when it found no gateway.
      if (failed != NATPMP_ERR_SOCKETERROR && failed != NATPMP_ERR_INVALIDARGS) close(natpmp_.s);
      return false;
    }
    open_ = true;
    return true;
  }

  void MapAll(const RouterJob& job, Clock::time_point deadline) {
    natpmpresp_t answer{};
    Drain();
    if (sendpublicaddressrequest(&natpmp_) < 0) return Say(report::Result(PortMapResult::NoRouter, 0));
    const int told = Wait(answer, NatPmpAddressOpcode, 0, deadline);
    if (NoNatPmp(told)) return Say(report::Result(PortMapResult::NoRouter, 0));
    if (told != 0) return Say(report::Result(PortMapResult::Refused, NatPmpCode(told)));
    RouterContact router;
    router.method = RouterContact::NatPmp;
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (getsockname(natpmp_.s, reinterpret_cast<sockaddr*>(&own), &size) == 0)
      router.lanAddress = DottedQuad(ntohl(own.sin_addr.s_addr));
    Say(report::Router(router));
    const uint32_t outside = ntohl(answer.pnu.publicaddress.addr.s_addr);
    Say(report::Outside(DottedQuad(outside)));
    if (!IsPublicIPv4(outside)) return Say(report::Result(PortMapResult::PrivateOutside, 0));

    for (size_t i = 0; i < job.ports.size(); ++i) {
      const PortRequest& request = job.ports[i].request;
      if (MillisecondsLeft(deadline) == 0) {
        Say(report::PortFailed(i, PortMapResult::TooSlow, 0));
        continue;
      }
      Say(report::Asking(i, request.port));
      const int mapped = AskMapping(request, request.port, LeaseSeconds, answer, deadline);
      if (mapped == NATPMP_TRYAGAIN) {
        Say(report::PortFailed(i, PortMapResult::TooSlow, 0));
      } else if (mapped != 0) {
        Say(report::PortFailed(i, PortMapResult::Refused, NatPmpCode(mapped)));
      } else if (answer.pnu.newportmapping.mappedpublicport == 0 || answer.pnu.newportmapping.lifetime == 0) {
        // A lifetime of 0 is no mapping, whatever else the answer says.
        Say(report::PortFailed(i, PortMapResult::BadAnswer, 0));
      } else {
        Say(report::Mapped(i, answer.pnu.newportmapping.mappedpublicport, Lease(answer)));
      }
    }
  }

  void RenewAll(const RouterJob& job, Clock::time_point deadline) {
    for (size_t i = 0; i < job.ports.size(); ++i) {
      const RouterJob::Port& port = job.ports[i];
      if (port.held.state != HeldMapping::Mapped) continue;
      natpmpresp_t answer{};
      if (AskMapping(port.request, port.held.externalPort, LeaseSeconds, answer, Share(job, i, deadline)) == 0 &&
          answer.pnu.newportmapping.lifetime != 0)
        Say(report::Renewed(i, Lease(answer)));
    }
  }

  // A removal takes back this computer's own mapping of the private port
  // only, so one whose answer was never seen goes the same way.
  void RemoveAll(const RouterJob& job, Clock::time_point deadline) {
    for (size_t i = 0; i < job.ports.size(); ++i) {
      const RouterJob::Port& port = job.ports[i];
      if (port.held.state == HeldMapping::None) continue;
      natpmpresp_t answer{};
      if (AskMapping(port.request, 0, 0, answer, Share(job, i, deadline)) == 0) Say(report::Removed(i));
    }
  }

 private:
  // Each port of the job its part of the time that is left.
  static Clock::time_point Share(const RouterJob& job, size_t i, Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return deadline;
    return Clock::now() + left / static_cast<long>(job.ports.size() - i);
  }

  int AskMapping(const PortRequest& request, int externalPort, uint32_t lease, natpmpresp_t& answer,
                 Clock::time_point deadline) {
    const int protocol = request.protocol == PortRequest::TCP ? NATPMP_PROTOCOL_TCP : NATPMP_PROTOCOL_UDP;
    Drain();
    if (sendnewportmappingrequest(&natpmp_, protocol, static_cast<uint16_t>(request.port),
                                  static_cast<uint16_t>(externalPort), lease) < 0)
      return NATPMP_ERR_SENDERR;
    return Wait(answer, OpcodeOf(request.protocol), request.port, deadline);
  }

  // Answers left over from an earlier request (a late one, a second copy of
  // one already read) go before the next request.
  void Drain() {
    unsigned char bytes[16];
    for (int i = 0; i < 256 && recv(natpmp_.s, bytes, sizeof bytes, MSG_DONTWAIT) >= 0; ++i) {
    }
  }

  enum class Waiting { Answer, Nothing, Flooded };

  // Drops every waiting datagram that is not the answer to this request,
  // looking at its true length and first bytes without taking it (the
  // library reads into 16 bytes, and does not say how many came).
  Waiting DropOthers(int opcode, int privatePort) {
    for (int i = 0; i < 64; ++i) {
      unsigned char bytes[16];
      const ssize_t length = recv(natpmp_.s, bytes, sizeof bytes, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (length < 0) return Waiting::Nothing;  // nothing, or an error the library reads
      const size_t size = static_cast<size_t>(length);
      if (IsNatPmpAnswer(bytes, std::min(size, sizeof bytes), size, opcode, privatePort)) return Waiting::Answer;
      recv(natpmp_.s, bytes, sizeof bytes, MSG_DONTWAIT);
    }
    return Waiting::Flooded;
  }

  // The library resends on its own schedule; the helper stops at the deadline.
  int Wait(natpmpresp_t& answer, int opcode, int privatePort, Clock::time_point deadline) {
    for (;;) {
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return NATPMP_TRYAGAIN;
      timeval timeout{};
      if (getnatpmprequesttimeout(&natpmp_, &timeout) != 0) return NATPMP_ERR_NOPENDINGREQ;
      long retry = timeout.tv_sec * 1000L + timeout.tv_usec / 1000;
      if (retry < 0) retry = 0;
      pollfd ready = {natpmp_.s, POLLIN, 0};
      poll(&ready, 1, retry < left ? static_cast<int>(retry) : left);
      if (DropOthers(opcode, privatePort) == Waiting::Flooded) continue;
      const int read = readnatpmpresponseorretry(&natpmp_, &answer);
      if (read != NATPMP_TRYAGAIN) return read;
    }
  }

  static int Lease(const natpmpresp_t& answer) {
    const uint32_t lifetime = answer.pnu.newportmapping.lifetime;
    return lifetime > static_cast<uint32_t>(LongestLeaseSeconds) ? LongestLeaseSeconds : static_cast<int>(lifetime);
  }

  natpmp_t natpmp_{};
  bool open_ = false;
};

// UPnP first, as most home routers speak it; NAT-PMP when no UPnP router
// answered the search.
void Ask(const RouterJob& job, Clock::time_point deadline) {
  const int search = std::min(UpnpSearchMilliseconds, MillisecondsLeft(deadline));
  if (search > 0) {
    Upnp upnp;
    const IgdAnswer answer = upnp.Find(search);
    const RouterContact& router = upnp.Contact();
    uint32_t lan;
    const bool usable =
        IsControlUrl(router.controlUrl) && IsServiceType(router.serviceType) && ParseIPv4(router.lanAddress, lan);
    if (answer == IgdAnswer::Connected || answer == IgdAnswer::PrivateOutside) {
      if (!usable) return Say(report::Result(PortMapResult::BadAnswer, 0));
      Say(report::Router(router));
      if (answer == IgdAnswer::PrivateOutside) return Say(report::Result(PortMapResult::PrivateOutside, 0));
      return UpnpCommands(router).MapAll(job);
    }
  }
  NatPmp natpmp;
  if (!natpmp.Open()) return Say(report::Result(PortMapResult::NoRouter, 0));
  natpmp.MapAll(job, deadline);
}

}  // namespace

IgdAnswer JudgeValidIgd(int apiVersion, int found) {
  switch (found) {
    case 1:
      return IgdAnswer::Connected;
    case 2:
      return apiVersion >= 18 ? IgdAnswer::PrivateOutside : IgdAnswer::AskOutside;
    case 3:
      return apiVersion >= 18 ? IgdAnswer::NotConnected : IgdAnswer::NoIgd;
    default:  // 0: none; 4 (API 18): a device that is no gateway; below 0: the library's own failure
      return IgdAnswer::NoIgd;
  }
}

IgdAnswer JudgeOutsideAddress(bool got, const std::string& outside) {
  uint32_t address;
  if (got && ParseIPv4(outside, address) && !IsPublicIPv4(address)) return IgdAnswer::PrivateOutside;
  return IgdAnswer::NotConnected;
}

bool IsNatPmpAnswer(const unsigned char* bytes, size_t kept, size_t length, int opcode, int privatePort) {
  if (kept < 2 || bytes[0] != 0 || bytes[1] != NatPmpAnswerOpcode + opcode) return false;
  const size_t size = opcode == NatPmpAddressOpcode ? NatPmpAddressAnswerBytes : NatPmpMappingAnswerBytes;
  if (length < size || kept < size) return false;
  if (opcode == NatPmpAddressOpcode) return true;
  return ((bytes[8] << 8) | bytes[9]) == privatePort;
}

int RouterHelperMain() {
  // Its memory first of all, before anything of the router's is read. A
  // sanitizer build keeps no limit: AddressSanitizer's shadow memory counts
  // as data, far beyond it.
#ifndef KOB_SANITIZED
  struct rlimit limit {};
  if (getrlimit(RLIMIT_DATA, &limit) != 0) return 1;
  const rlim_t most = static_cast<rlim_t>(HelperDataBytes);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > most ? most : limit.rlim_max;
  if (setrlimit(RLIMIT_DATA, &limit) != 0) return 1;
#endif

  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > LongestHelperInput) return 2;
  }
  RouterJob job;
  if (!ParseRouterJob(text, job)) return 2;
  // Should kob be gone, the helper does not outlast its task by long.
  alarm(static_cast<unsigned>(job.milliseconds / 1000 + 2));
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(job.milliseconds);

  if (job.kind == RouterJob::Ask) {
    Ask(job, deadline);
  } else if (job.router.method == RouterContact::Upnp) {
    UpnpCommands commands(job.router);
    if (job.kind == RouterJob::Renew)
      commands.RenewAll(job);
    else
      commands.RemoveAll(job);
  } else {
    NatPmp natpmp;
    if (natpmp.Open()) {
      if (job.kind == RouterJob::Renew)
        natpmp.RenewAll(job, deadline);
      else
        natpmp.RemoveAll(job, deadline);
    }
  }
  Say(report::End());
  return 0;
}
