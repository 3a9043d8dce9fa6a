// SPDX-License-Identifier: GPL-2.0-or-later
// The router client on kob's side: each exchange with the router (the
// request, a renewal, the removal) runs in kob's router helper, ended at its
// bound; between them kob keeps what the next one needs. The session asks,
// renews and removes the mappings of one game.
#include "net/router.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "files/printable.h"
#include "net/address.h"
#include "net/router_talk.h"
#include "process/process.h"

using Clock = std::chrono::steady_clock;

namespace {

// The time the helper leaves itself before kob's bound, to say how its
// exchange ended rather than be ended.
constexpr int HelperMarginMilliseconds = 200;

// How long Result waits beyond the bound for a link that did not keep to it.
constexpr std::chrono::milliseconds GraceAfterBound(200);
// How often Result looks whether a held signal has come.
constexpr std::chrono::milliseconds SignalLook(10);

// The router helper, opened once; found: the look-up has been made.
struct RouterHelperFile {
  HelperProgram program;
  std::string lookedFor;  // where it was looked for first
  bool found = false;
  bool told = false;  // its absence has been told
};
RouterHelperFile routerHelper;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class HelperRouterLink : public RouterLink {
 public:
  HelperRouterLink() {
    if (pipe2(cancel_, O_CLOEXEC | O_NONBLOCK) != 0) cancel_[0] = cancel_[1] = -1;
  }
  ~HelperRouterLink() override {
    for (int fd : cancel_)
      if (fd >= 0) close(fd);
  }
  HelperRouterLink(const HelperRouterLink&) = delete;
  HelperRouterLink& operator=(const HelperRouterLink&) = delete;

  std::vector<PortMapResult> Open(const std::vector<PortRequest>& requests, Clock::time_point deadline) override {
    job_ = RouterJob{};
    for (size_t i = 0; i < requests.size() && i < MostPorts; ++i) {
      RouterJob::Port port;
      port.request = requests[i];
      job_.ports.push_back(port);
    }
    RouterJob ask = job_;
    ask.kind = RouterJob::Ask;
    const RouterReport report = Run(ask, deadline, cancel_[0]);
    job_.router = report.router;
    for (size_t i = 0; i < job_.ports.size(); ++i) job_.ports[i].held = report.ports[i].held;
    return ResultsOfReport(report, job_.ports.size());
  }

  int Renew(Clock::time_point deadline) override {
    // The mappings with a lease to renew; a permanent one needs none.
    RouterJob renew = job_;
    renew.kind = RouterJob::Renew;
    bool any = false;
    for (RouterJob::Port& port : renew.ports) {
      if (port.held.state == HeldMapping::Mapped && port.held.leaseSeconds > 0)
        any = true;
      else
        port.held.state = HeldMapping::None;
    }
    if (!any || job_.router.method == RouterContact::None) return 0;
    const RouterReport report = Run(renew, deadline, cancel_[0]);
    int shortest = 0;
    bool all = true;
    for (size_t i = 0; i < renew.ports.size(); ++i) {
      if (renew.ports[i].held.state != HeldMapping::Mapped) continue;
      const int lease = report.ports[i].renewedLease;
      if (lease <= 0) {
        all = false;
        continue;
      }
      job_.ports[i].held.leaseSeconds = lease;
      if (shortest == 0 || lease < shortest) shortest = lease;
    }
    return all ? shortest : -1;
  }

  void Remove(Clock::time_point deadline) override {
    const bool any = std::any_of(job_.ports.begin(), job_.ports.end(),
                                 [](const RouterJob::Port& port) { return port.held.state != HeldMapping::None; });
    if (any && job_.router.method != RouterContact::None) {
      RouterJob remove = job_;
      remove.kind = RouterJob::Remove;
      Run(remove, deadline, -1);  // what it could not remove runs out with its lease
    }
    for (RouterJob::Port& port : job_.ports) port.held = HeldMapping{};
  }

  void Cancel() override {
    const char stop = 1;
    if (cancel_[1] >= 0 && write(cancel_[1], &stop, 1) < 0) {
      // Full already: cancelled already.
    }
  }

 private:
  RouterReport Run(RouterJob job, Clock::time_point deadline, int stopFd) {
    job.milliseconds = std::max(0, MillisecondsLeft(deadline) - HelperMarginMilliseconds);
    const HelperEnd end = RunHelper(routerHelper.program, {"kob", RouterHelperOption}, RouterJobText(job), deadline,
                                    LongestReport, stopFd);
    // A helper that could not start heard nothing: no router answered.
    return ParseRouterReport(end.output, job.ports.size());
  }

  RouterJob job_;
  int cancel_[2] = {-1, -1};
};

bool AnyWanted(const std::vector<PortRequest>& requests) {
  return std::any_of(requests.begin(), requests.end(), [](const PortRequest& r) { return r.wanted; });
}

// The lease to renew after: the shortest of the mappings granted, 0 when
// every one is permanent.
int ShortestLease(const std::vector<PortMapResult>& results) {
  int shortest = 0;
  for (const PortMapResult& result : results)
    if (result.outcome == PortMapResult::Mapped && result.leaseSeconds > 0 &&
        (shortest == 0 || result.leaseSeconds < shortest))
      shortest = result.leaseSeconds;
  return shortest;
}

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
  return grantedLease / 2 < ShortestRenewalSeconds ? ShortestRenewalSeconds : grantedLease / 2;
}

void OpenRouterHelper() {
  if (routerHelper.found) return;
  routerHelper.found = true;
#ifdef KOB_ROUTER_HELPER_INSIDE
  // kob holds the helper itself: its own file, opened as any helper is.
  routerHelper.lookedFor = OwnProgram();
  routerHelper.program = HelperProgram::Open(routerHelper.lookedFor);
#else
  const std::string own = OwnDirectory();
  if (own.empty()) return;
  const std::string installed = own + "/" KOB_ROUTER_HELPER_FROM_BINDIR "/" KOB_ROUTER_HELPER_NAME;
  routerHelper.lookedFor = installed;
  for (const std::string& path : {installed, own + "/" KOB_ROUTER_HELPER_NAME}) {
    routerHelper.program = HelperProgram::Open(path);
    if (routerHelper.program.Usable()) return;
  }
#endif
}

std::unique_ptr<RouterLink> MakeRouterLink() {
  OpenRouterHelper();
  if (!routerHelper.program.Usable()) {
    if (!routerHelper.told)
      fprintf(stderr,
              "kob: the router helper is missing (%s): no router is asked to open the port, as with --no-upnp\n",
              routerHelper.lookedFor.empty() ? "kob's own directory is not known"
                                             : Printable(routerHelper.lookedFor).c_str());
    routerHelper.told = true;
    return nullptr;
  }
  return std::make_unique<HelperRouterLink>();
}

PortMapSession::PortMapSession(const std::vector<PortRequest>& requests, const std::vector<std::string>& ownAddresses,
                               std::unique_ptr<RouterLink> link, int boundMilliseconds,
                               std::chrono::milliseconds renewUnit)
    : requests_(requests), link_(std::move(link)), renewUnit_(renewUnit) {
  PortMapResult blank;
  blank.lanAddress = LanAddressFor(ownAddresses);
  results_.assign(requests_.size(), blank);
  for (size_t i = 0; i < requests_.size() && asked_.size() < MostPorts; ++i)
    if (requests_[i].wanted) asked_.push_back(i);
  if (asked_.empty() || !link_ || !NeedsRouter(ownAddresses)) {
    answered_ = true;  // nothing to ask: NotAsked
    return;
  }
  held_ = std::make_unique<EndSignalGuard>(EndSignalGuard::Hold);
  deadline_ = Clock::now() + std::chrono::milliseconds(boundMilliseconds);
  thread_ = SignalFreeThread([this, deadline = deadline_] { Talk(deadline); });
}

PortMapSession::PortMapSession(const std::vector<PortRequest>& requests, const std::vector<std::string>& ownAddresses)
    : PortMapSession(requests, ownAddresses, AnyWanted(requests) ? MakeRouterLink() : nullptr) {}

PortMapSession::PortMapSession(const PortRequest& request, const std::vector<std::string>& ownAddresses)
    : PortMapSession(std::vector<PortRequest>{request}, ownAddresses) {}

PortMapSession::~PortMapSession() { Close(); }

const PortRequest& PortMapSession::Request() const {
  static const PortRequest none;
  return requests_.empty() ? none : requests_.front();
}

const PortMapResult& PortMapSession::Result() {
  static const PortMapResult none;
  const std::vector<PortMapResult>& all = Results();
  return all.empty() ? none : all.front();
}

void PortMapSession::GiveUp() {
  gaveUp_ = true;
  answered_ = true;
  for (size_t i : asked_) results_[i].outcome = PortMapResult::TooSlow;
}

const std::vector<PortMapResult>& PortMapSession::Results() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The link keeps to the deadline; one that does not is given a moment
  // more, and then up.
  const Clock::time_point giveUpAt = deadline_ + GraceAfterBound;
  while (!answered_) {
    if (held_ && held_->Pending()) {
      // The request ends at once, what it may have made goes, and then the
      // signal ends kob.
      lock.unlock();
      Close();
      lock.lock();
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= giveUpAt) {
      GiveUp();
      break;
    }
    changed_.wait_until(lock, std::min(giveUpAt, now + SignalLook));
  }
  return results_;
}

void PortMapSession::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (!answered_) GiveUp();  // closed before anyone waited: nothing is told any more
  }
  changed_.notify_all();
  if (link_) link_->Cancel();
  if (thread_.joinable()) thread_.join();
  // With nothing left on the router, a signal held meanwhile ends kob here.
  held_.reset();
}

void PortMapSession::Talk(Clock::time_point deadline) {
  std::vector<PortRequest> asking;
  for (size_t i : asked_) asking.push_back(requests_[i]);
  std::vector<PortMapResult> answers = link_->Open(asking, deadline);
  PortMapResult none;
  none.outcome = PortMapResult::TooSlow;
  answers.resize(asking.size(), none);

  std::unique_lock<std::mutex> lock(mutex_);
  const bool late = gaveUp_;
  if (!late) {
    for (size_t k = 0; k < asked_.size(); ++k) {
      PortMapResult& result = results_[asked_[k]];
      const std::string lan = result.lanAddress;
      result = answers[k];
      if (result.lanAddress.empty()) result.lanAddress = lan;
    }
    answered_ = true;
  }
  changed_.notify_all();
  const bool mapped = std::any_of(answers.begin(), answers.end(),
                                  [](const PortMapResult& r) { return r.outcome == PortMapResult::Mapped; });
  if (!late && mapped) {
    int renewAfter = RenewAfterSeconds(ShortestLease(answers));
    while (!stopping_) {
      if (renewAfter == 0) {
        changed_.wait(lock, [this] { return stopping_; });
        break;
      }
      if (changed_.wait_for(lock, renewUnit_ * renewAfter, [this] { return stopping_; })) break;
      lock.unlock();
      const int lease = link_->Renew(Clock::now() + std::chrono::milliseconds(RenewalMilliseconds));
      lock.lock();
      // A renewal the router missed is tried again a minute later.
      renewAfter = lease < 0 ? RenewAfterSeconds(1) : RenewAfterSeconds(lease);
    }
  }
  lock.unlock();
  // Whatever the router may have made, granted, or asked for and never
  // answered, goes: at the end of the game, or at once when it is of no use.
  link_->Remove(Clock::now() + std::chrono::milliseconds(RemovalMilliseconds));
}
