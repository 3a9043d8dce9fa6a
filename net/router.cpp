// SPDX-License-Identifier: GPL-2.0-or-later
// The router client: UPnP IGD through miniupnpc, NAT-PMP through libnatpmp,
// and the session that asks, renews and removes one mapping.
#include "net/router.h"

#include "net/address.h"
#include "net/peer.h"
#include "process/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

// Last: it defines in_addr_t as a macro.
#include <natpmp.h>

using Clock = std::chrono::steady_clock;

namespace {

// UPnP error codes of AddPortMapping that kob answers.
constexpr int UpnpConflict = 718;        // the port goes to another client
constexpr int UpnpOnlyPermanent = 725;   // the router takes only leases of 0

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A text a library filled in from the router: at most size bytes, and cut
// at the first NUL, whatever came.
std::string Bounded(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

// The router's outside address as the result takes it: public, else the
// failure it means.
bool TakeOutsideAddress(uint32_t address, PortMapResult& result) {
  if (!IsPublicIPv4(address)) {
    result.outcome = PortMapResult::PrivateOutside;
    return false;
  }
  result.publicAddress = DottedQuad(address);
  return true;
}

bool TakeOutsideAddress(const std::string& text, PortMapResult& result) {
  uint32_t address;
  if (ParseIPv4(text, address)) return TakeOutsideAddress(address, result);
  result.outcome = PortMapResult::BadAnswer;
  return false;
}

// A UPnP command that did not succeed: the router's own error code (above
// 0) is a refusal; the library's (below 0) means the exchange itself failed,
// which is no refusal.
PortMapResult& UpnpFailed(PortMapResult& result, int code) {
  if (code > 0) {
    result.outcome = PortMapResult::Refused;
    result.code = code;
  } else {
    result.outcome = code == UPNPCOMMAND_HTTP_ERROR ? PortMapResult::TooSlow : PortMapResult::BadAnswer;
  }
  return result;
}

// Whether the UPnP search can go out at all: with no route for its
// multicast group (a LAN with no gateway) the library would only complain on
// stderr and wait out its search time.
bool CanReachSsdpGroup() {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  const bool routed = connect(probe, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0;  // sends nothing
  close(probe);
  return routed;
}

class Upnp {
 public:
  Upnp() = default;
  ~Upnp() { Forget(); }
  Upnp(const Upnp&) = delete;
  Upnp& operator=(const Upnp&) = delete;

  // false when no UPnP router answered within the search time.
  bool Find(int searchMilliseconds) {
    if (!CanReachSsdpGroup()) return false;
    const char* const types[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
    int error = 0;
    UPNPDev* devices =
        upnpDiscoverDevices(types, searchMilliseconds, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
    if (!devices) return false;
    char lan[64] = "";
#if MINIUPNPC_API_VERSION >= 18
    // 2: connected, but with a reserved outside address, which the outside
    // address's own check tells the user about.
    char wan[64] = "";
    const int found = UPNP_GetValidIGD(devices, &urls_, &data_, lan, sizeof lan, wan, sizeof wan);
    const bool connected = found == 1 || found == 2;
#else
    const int found = UPNP_GetValidIGD(devices, &urls_, &data_, lan, sizeof lan);
    const bool connected = found == 1;
#endif
    freeUPNPDevlist(devices);
    if (found <= 0) return false;
    haveUrls_ = true;
    if (!connected || !urls_.controlURL) {  // not an IGD, or one not connected
      Forget();
      return false;
    }
    lan_ = Bounded(lan, sizeof lan);
    return true;
  }

  PortMapResult Map(const PortRequest& request) {
    PortMapResult result;
    result.method = "UPnP";
    uint32_t parsed;
    if (!ParseIPv4(lan_, parsed)) {
      result.outcome = PortMapResult::BadAnswer;
      return result;
    }
    result.lanAddress = lan_;
    char outside[64] = "";
    const int failed = UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, outside);
    if (failed != UPNPCOMMAND_SUCCESS) return UpnpFailed(result, failed);
    if (!TakeOutsideAddress(Bounded(outside, sizeof outside), result)) return result;

    protocol_ = ProtocolName(request.protocol);
    internalPort_ = std::to_string(request.port);
    description_ = std::string("kob ") + protocol_ + " " + internalPort_;
    externalPort_ = internalPort_;

    // A mapping of the port already there: ours from an earlier run goes,
    // anyone else's stays and this one takes another outside port if the
    // router can choose one (IGD version 2).
    char client[40] = "", port[16] = "", description[96] = "", enabled[16] = "", duration[32] = "";
    const bool found = UPNP_GetSpecificPortMappingEntry(urls_.controlURL, data_.first.servicetype,
                                                        externalPort_.c_str(), protocol_, nullptr, client, port,
                                                        description, enabled, duration) == UPNPCOMMAND_SUCCESS;
    ExistingMapping existing =
        JudgeExisting(found, Bounded(client, sizeof client), ParsePort(Bounded(port, sizeof port)), lan_, request.port);
    if (existing == ExistingMapping::Ours)
      UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, externalPort_.c_str(), protocol_, nullptr);

    int answer = existing == ExistingMapping::Others ? UpnpConflict : Add(LeaseSeconds);
    if (answer == UpnpOnlyPermanent) answer = Add(0);
    if (answer == UpnpConflict) {
      if (!AnyPortPossible()) {
        result.outcome = PortMapResult::Taken;
        return result;
      }
      answer = AddAny(result);
      if (answer == UpnpOnlyPermanent) answer = AddAny(result, 0);
      if (answer != UPNPCOMMAND_SUCCESS) {  // and the router has no other port to give
        result.outcome = PortMapResult::Taken;
        return result;
      }
      if (result.outcome == PortMapResult::BadAnswer) return result;
    }
    if (answer != UPNPCOMMAND_SUCCESS) return UpnpFailed(result, answer);
    mapped_ = true;
    result.outcome = PortMapResult::Mapped;
    result.externalPort = ParsePort(externalPort_);
    result.leaseSeconds = lease_;
    return result;
  }

  int Renew() {
    if (!mapped_) return -1;
    return Add(lease_) == UPNPCOMMAND_SUCCESS ? lease_ : -1;
  }

  void Remove() {
    if (!mapped_) return;
    UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, externalPort_.c_str(), protocol_, nullptr);
    mapped_ = false;
  }

 private:
  int Add(int lease) {
    lease_ = lease;
    const std::string leaseText = std::to_string(lease);
    return UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, externalPort_.c_str(),
                               internalPort_.c_str(), lan_.c_str(), description_.c_str(), protocol_, nullptr,
                               leaseText.c_str());
  }

  // AddAnyPortMapping belongs to version 2 of the WAN connection services.
  bool AnyPortPossible() const {
    const std::string service = Bounded(data_.first.servicetype, sizeof data_.first.servicetype);
    return service.size() > 2 && service.compare(service.size() - 2, 2, ":2") == 0;
  }

  int AddAny(PortMapResult& result, int lease = LeaseSeconds) {
    lease_ = lease;
    const std::string leaseText = std::to_string(lease);
    char granted[16] = "";
    const int answer = UPNP_AddAnyPortMapping(urls_.controlURL, data_.first.servicetype, internalPort_.c_str(),
                                              internalPort_.c_str(), lan_.c_str(), description_.c_str(),
                                              protocol_, nullptr, leaseText.c_str(), granted);
    if (answer != UPNPCOMMAND_SUCCESS) return answer;
    const int port = ParsePort(Bounded(granted, sizeof granted));
    if (port == 0) {
      // A mapping the router made but named no sensible port for cannot be
      // told to anyone, nor removed by its port: it runs out with its lease.
      result.outcome = PortMapResult::BadAnswer;
      return answer;
    }
    externalPort_ = std::to_string(port);
    return answer;
  }

  void Forget() {
    if (haveUrls_) FreeUPNPUrls(&urls_);
    haveUrls_ = false;
  }

  UPNPUrls urls_{};
  IGDdatas data_{};
  bool haveUrls_ = false;
  std::string lan_;
  const char* protocol_ = "UDP";
  std::string internalPort_, externalPort_, description_;
  int lease_ = LeaseSeconds;
  bool mapped_ = false;
};

class NatPmp {
 public:
  NatPmp() = default;
  ~NatPmp() {
    if (open_) closenatpmp(&natpmp_);
  }
  NatPmp(const NatPmp&) = delete;
  NatPmp& operator=(const NatPmp&) = delete;

  PortMapResult Map(const PortRequest& request, Clock::time_point deadline) {
    PortMapResult result;
    result.outcome = PortMapResult::NoRouter;
    const int failed = initnatpmp(&natpmp_, 0, 0);
    if (failed != 0) {  // no default gateway to ask
      // The library leaves its socket open when it found no gateway.
      if (failed != NATPMP_ERR_SOCKETERROR && failed != NATPMP_ERR_INVALIDARGS) close(natpmp_.s);
      return result;
    }
    open_ = true;
    fcntl(natpmp_.s, F_SETFD, FD_CLOEXEC);  // held while the game runs: not the game's
    natpmpresp_t answer{};
    if (sendpublicaddressrequest(&natpmp_) < 0) return result;
    const int told = Wait(answer, deadline);
    if (told == NATPMP_TRYAGAIN || told == NATPMP_ERR_NOGATEWAYSUPPORT || told == NATPMP_ERR_RECVFROM) return result;
    result.method = "NAT-PMP";
    if (told != 0) return Refusal(result, told);
    if (answer.type != NATPMP_RESPTYPE_PUBLICADDRESS) {
      result.outcome = PortMapResult::BadAnswer;
      return result;
    }
    if (!TakeOutsideAddress(ntohl(answer.pnu.publicaddress.addr.s_addr), result)) return result;

    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (getsockname(natpmp_.s, reinterpret_cast<sockaddr*>(&own), &size) == 0) {
      result.lanAddress = DottedQuad(ntohl(own.sin_addr.s_addr));
    }

    protocol_ = request.protocol == PortRequest::TCP ? NATPMP_PROTOCOL_TCP : NATPMP_PROTOCOL_UDP;
    internalPort_ = static_cast<uint16_t>(request.port);
    externalPort_ = internalPort_;
    const int mapped = Ask(LeaseSeconds, answer, deadline);
    if (mapped == NATPMP_TRYAGAIN) {
      // The router may yet make it: ask it to drop it again, without waiting.
      sendnewportmappingrequest(&natpmp_, protocol_, internalPort_, 0, 0);
      result.outcome = PortMapResult::TooSlow;
      return result;
    }
    if (mapped != 0) return Refusal(result, mapped);
    if (answer.pnu.newportmapping.mappedpublicport == 0 ||
        answer.pnu.newportmapping.privateport != internalPort_) {
      result.outcome = PortMapResult::BadAnswer;
      return result;
    }
    mapped_ = true;
    externalPort_ = answer.pnu.newportmapping.mappedpublicport;
    result.outcome = PortMapResult::Mapped;
    result.externalPort = externalPort_;
    result.leaseSeconds = Lease(answer);
    return result;
  }

  int Renew() {
    if (!mapped_) return -1;
    natpmpresp_t answer{};
    if (Ask(LeaseSeconds, answer, Clock::now() + std::chrono::seconds(2)) != 0) return -1;
    return Lease(answer);
  }

  void Remove() {
    if (!mapped_) return;
    natpmpresp_t answer{};
    Ask(0, answer, Clock::now() + std::chrono::seconds(1));
    mapped_ = false;
  }

 private:
  int Ask(uint32_t lease, natpmpresp_t& answer, Clock::time_point deadline) {
    // A removal asks for no outside port.
    if (sendnewportmappingrequest(&natpmp_, protocol_, internalPort_, lease ? externalPort_ : 0, lease) < 0)
      return NATPMP_ERR_SENDERR;
    return Wait(answer, deadline);
  }

  // The library resends on its own schedule; kob stops at the deadline.
  int Wait(natpmpresp_t& answer, Clock::time_point deadline) {
    for (;;) {
      const int left = MillisecondsLeft(deadline);
      if (left == 0) return NATPMP_TRYAGAIN;
      timeval timeout{};
      if (getnatpmprequesttimeout(&natpmp_, &timeout) != 0) return NATPMP_ERR_NOPENDINGREQ;
      const long retryMs = timeout.tv_sec * 1000 + timeout.tv_usec / 1000;
      const long waitMs = retryMs < left ? retryMs : left;
      timeout.tv_sec = waitMs / 1000;
      timeout.tv_usec = (waitMs % 1000) * 1000;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(natpmp_.s, &readable);
      select(natpmp_.s + 1, &readable, nullptr, nullptr, &timeout);
      const int read = readnatpmpresponseorretry(&natpmp_, &answer);
      if (read != NATPMP_TRYAGAIN) return read;
    }
  }

  static int Lease(const natpmpresp_t& answer) {
    const uint32_t lifetime = answer.pnu.newportmapping.lifetime;
    return lifetime > 86400 ? 86400 : static_cast<int>(lifetime);
  }

  static PortMapResult Refusal(PortMapResult& result, int error) {
    result.outcome = PortMapResult::Refused;
    // The router's own result code, where the library passes it on.
    switch (error) {
      case NATPMP_ERR_NOTAUTHORIZED:
        result.code = 2;
        break;
      case NATPMP_ERR_NETWORKFAILURE:
        result.code = 3;
        break;
      case NATPMP_ERR_OUTOFRESOURCES:
        result.code = 4;
        break;
    }
    return result;
  }

  natpmp_t natpmp_{};
  bool open_ = false;
  int protocol_ = NATPMP_PROTOCOL_UDP;
  uint16_t internalPort_ = 0, externalPort_ = 0;
  bool mapped_ = false;
};

// UPnP first, as most home routers speak it; NAT-PMP when no UPnP router
// answered the search.
class RealRouterLink : public RouterLink {
 public:
  PortMapResult Open(const PortRequest& request, Clock::time_point deadline) override {
    const int search = std::min(UpnpSearchMilliseconds, MillisecondsLeft(deadline));
    if (search > 0 && upnp_.Find(search)) {
      usingUpnp_ = true;
      return upnp_.Map(request);
    }
    return natpmp_.Map(request, deadline);
  }
  int Renew() override { return usingUpnp_ ? upnp_.Renew() : natpmp_.Renew(); }
  void Remove() override {
    if (usingUpnp_)
      upnp_.Remove();
    else
      natpmp_.Remove();
  }

 private:
  Upnp upnp_;
  NatPmp natpmp_;
  bool usingUpnp_ = false;
};

}  // namespace

const char* ProtocolName(PortRequest::Protocol protocol) { return protocol == PortRequest::TCP ? "TCP" : "UDP"; }

ExistingMapping JudgeExisting(bool found, const std::string& internalClient, int internalPort,
                              const std::string& ownAddress, int ownPort) {
  if (!found) return ExistingMapping::None;
  uint32_t theirs, ours;
  if (ParseIPv4(internalClient, theirs) && ParseIPv4(ownAddress, ours) && theirs == ours && internalPort == ownPort)
    return ExistingMapping::Ours;
  return ExistingMapping::Others;
}

int RenewAfterSeconds(int grantedLease) {
  if (grantedLease <= 0) return 0;
  return grantedLease / 2 < 60 ? 60 : grantedLease / 2;
}

std::unique_ptr<RouterLink> MakeRouterLink() { return std::make_unique<RealRouterLink>(); }

PortMapSession::PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses,
                               std::unique_ptr<RouterLink> link, int boundMilliseconds,
                               std::chrono::milliseconds renewUnit)
    : request_(request), link_(std::move(link)), renewUnit_(renewUnit) {
  result_.lanAddress = LanAddressFor(ownAddresses);
  if (!request_.wanted || !link_ || !NeedsRouter(ownAddresses)) {
    answered_ = true;  // nothing to ask: NotAsked
    return;
  }
  deadline_ = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  thread_ = SignalFreeThread([this, deadline = deadline_] { Talk(deadline); });
}

PortMapSession::PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses)
    : PortMapSession(request, ownAddresses, request.wanted ? MakeRouterLink() : nullptr) {}

PortMapSession::~PortMapSession() { Close(); }

const PortMapResult& PortMapSession::Result() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The link keeps to the deadline where it can; a router that stalls in
  // the middle of an answer is given a moment more, and then up.
  if (!changed_.wait_until(lock, deadline_ + std::chrono::milliseconds(200), [this] { return answered_; })) {
    gaveUp_ = true;
    answered_ = true;
    result_.outcome = PortMapResult::TooSlow;
  }
  return result_;
}

void PortMapSession::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (!answered_) {  // closed before anyone waited: nothing is told any more
      gaveUp_ = true;
      answered_ = true;
      result_.outcome = PortMapResult::TooSlow;
    }
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PortMapSession::Talk(Clock::time_point deadline) {
  const PortMapResult answer = link_->Open(request_, deadline);
  std::unique_lock<std::mutex> lock(mutex_);
  const bool late = gaveUp_;
  if (!late) {
    const std::string lan = result_.lanAddress;
    result_ = answer;
    if (result_.lanAddress.empty()) result_.lanAddress = lan;
    answered_ = true;
  }
  changed_.notify_all();
  if (answer.outcome != PortMapResult::Mapped) return;
  if (!late) {
    int renewAfter = RenewAfterSeconds(answer.leaseSeconds);
    while (!stopping_) {
      if (renewAfter == 0) {
        changed_.wait(lock, [this] { return stopping_; });
        break;
      }
      if (changed_.wait_for(lock, renewUnit_ * renewAfter, [this] { return stopping_; })) break;
      lock.unlock();
      const int lease = link_->Renew();
      lock.lock();
      // A renewal the router missed is tried again a minute later.
      renewAfter = lease < 0 ? RenewAfterSeconds(1) : RenewAfterSeconds(lease);
    }
  }
  lock.unlock();
  link_->Remove();
}
