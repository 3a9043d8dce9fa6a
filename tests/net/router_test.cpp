// SPDX-License-Identifier: GPL-2.0-or-later
// The router helper's lines read strictly, and its decisions on the libraries' answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/router.h"
#include "net/router_helper.h"
#include "net/router_talk.h"

namespace {

using O = PortMapResult::Outcome;

RouterContact Upnp() {
  RouterContact router;
  router.method = RouterContact::Upnp;
  router.controlUrl = "http://192.168.7.1:5000/ctl";
  router.serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
  router.lanAddress = "192.168.7.2";
  return router;
}

// With the defaults a port has no mapping yet, which the job text writes as "0 new". The lease is
// left as RouterJob::Port sets it.
RouterJob::Port Port(int port, PortRequest::Protocol protocol, HeldMapping::State state = HeldMapping::None,
                     int external = 0) {
  RouterJob::Port p;
  p.request = {true, port, protocol};
  p.held.state = state;
  p.held.externalPort = external;
  return p;
}

}  // namespace

TEST(RouterTalk, AJobIsReadBackAsItWasWritten) {
  RouterJob ask;
  ask.milliseconds = 1800;
  ask.ports = {Port(2342, PortRequest::UDP), Port(19900, PortRequest::TCP)};
  RouterJob renew = ask;
  renew.kind = RouterJob::Renew;
  renew.router = Upnp();
  // External port 2400 differs from the local 2342, so a mix-up of the two would show. The lease
  // of 3600 does not appear in the job text, which is why the loop below does not compare
  // leaseSeconds.
  renew.ports[0].held = {HeldMapping::Mapped, 2400, 3600};
  RouterJob remove = renew;
  remove.kind = RouterJob::Remove;
  remove.router = RouterContact{};
  remove.router.method = RouterContact::NatPmp;
  remove.ports[1].held = {HeldMapping::Asked, 19900, 0};
  // The exact text is pinned once, since a round trip alone would still pass if writer and reader
  // changed in the same way. Port 1 has no mapping and ends in "0 new", while port 0 carries its
  // external port 2400 and "mapped".
  EXPECT_EQ(RouterJobText(renew),
            "job renew 1800\nrouter upnp http://192.168.7.1:5000/ctl urn:schemas-upnp-org:service:WANIPConnection:1 "
            "192.168.7.2\nport 0 UDP 2342 2400 mapped\nport 1 TCP 19900 0 new\nend\n");
  for (const RouterJob& job : {ask, renew, remove}) {
    // A new job for each pass, so a value left from the one before cannot hide a field the reader
    // failed to set.
    RouterJob read;
    ASSERT_TRUE(ParseRouterJob(RouterJobText(job), read)) << RouterJobText(job);
    EXPECT_EQ(RouterJobText(read), RouterJobText(job));
    EXPECT_EQ(read.kind, job.kind);
    EXPECT_EQ(read.router.controlUrl, job.router.controlUrl);
    // An ASSERT, because the loop below indexes read.ports by the size of job.ports.
    ASSERT_EQ(read.ports.size(), job.ports.size());
    for (size_t i = 0; i < job.ports.size(); ++i) {
      EXPECT_EQ(read.ports[i].request.port, job.ports[i].request.port);
      EXPECT_EQ(read.ports[i].request.protocol, job.ports[i].request.protocol);
      EXPECT_EQ(read.ports[i].held.state, job.ports[i].held.state);
      EXPECT_EQ(read.ports[i].held.externalPort, job.ports[i].held.externalPort);
    }
  }
}

TEST(RouterTalk, AJobThatDoesNotKeepToTheFormatIsNoJob) {
  // Nine lines numbered 0 to 8 in order, so their numbering gives no reason to refuse them.
  const std::string nine = [] {
    std::string ports;
    for (int i = 0; i < 9; ++i) ports += "port " + std::to_string(i) + " UDP 2342 0 new\n";
    return ports;
  }();
  const char* const upnp = "router upnp http://192.168.7.1:5000/ctl urn:x 192.168.7.2\n";
  // Numbers are decimal without sign or leading zero ("01800" and "-1" fail), fields are parted by
  // exactly one space, and lines end in a bare line feed. Limits are tried just outside: 60001
  // milliseconds, port 65536, and 0 for the local port, though 0 is fine as the external one.
  const std::string bad[] = {
      "",
      "job ask 1800\nport 0 UDP 2342 0 new\n",       // no end
      "job ask 1800\nport 0 UDP 2342 0 new\nend",    // no line end after it
      "job ask 1800\nend\nend\n",                    // something after the end
      "port 0 UDP 2342 0 new\njob ask 1800\nend\n",  // no job first
      "job fetch 1800\nend\n",
      "job ask 60001\nend\n",
      "job ask 01800\nend\n",
      "job ask -1\nend\n",
      "job  ask 1800\nend\n",
      "job ask 1800 \nend\n",
      "job\task 1800\nend\n",
      "job ask 1800\r\nend\n",
      "job ask 1800\n" + std::string(upnp) + "end\n",        // a router to ask is found, not given
      "job renew 1800\nport 0 UDP 2342 2342 mapped\nend\n",  // renew what, where?
      "job renew 1800\nrouter upnp ftp://192.168.7.1/ctl urn:x 192.168.7.2\nend\n",
      "job renew 1800\nrouter upnp http:// urn:x 192.168.7.2\nend\n",
      "job renew 1800\nrouter upnp http://192.168.7.1/ctl urn:x 192.168.7.256\nend\n",
      "job renew 1800\nrouter upnp http://192.168.7.1/\x1b[2J urn:x 192.168.7.2\nend\n",
      "job renew 1800\nrouter natpmp 192.168.7.2\nend\n",
      "job ask 1800\nport 1 UDP 2342 0 new\nend\n",  // out of order
      "job ask 1800\nport 0 UDP 2342 0 new\nport 0 UDP 2343 0 new\nend\n",
      "job ask 1800\nport 0 SCTP 2342 0 new\nend\n",
      "job ask 1800\nport 0 udp 2342 0 new\nend\n",
      "job ask 1800\nport 0 UDP 0 0 new\nend\n",
      "job ask 1800\nport 0 UDP 65536 0 new\nend\n",
      "job ask 1800\nport 0 UDP 2342 65536 new\nend\n",
      "job ask 1800\nport 0 UDP 2342 0 granted\nend\n",
      "job ask 1800\nport 0 UDP 2342 0\nend\n",
      "job ask 1800\n" + nine + "end\n",
      "job ask 1800\n" + std::string(2000, 'x') + "\nend\n",
  };
  for (const std::string& text : bad) {
    RouterJob job;
    EXPECT_FALSE(ParseRouterJob(text, job)) << text;
  }
}

TEST(RouterTalk, AReportIsReadUpToItsFirstLineThatDoesNotKeepToTheFormat) {
  const std::string whole =
      "heard\n"
      "router upnp http://192.168.7.1:5000/ctl urn:schemas-upnp-org:service:WANIPConnection:1 192.168.7.2\n"
      "outside 81.2.69.1\n"
      "asking 0 2342\n"
      "port 0 mapped 2342 3600\n"
      "asking 1 19900\n"
      "port 1 slow 0\n"
      "end\n";
  const RouterReport report = ParseRouterReport(whole, 2);
  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(report.heard);
  EXPECT_EQ(report.router.method, RouterContact::Upnp);
  EXPECT_EQ(report.router.lanAddress, "192.168.7.2");
  EXPECT_EQ(report.outside, "81.2.69.1");
  EXPECT_EQ(report.ports[0].held.state, HeldMapping::Mapped);
  EXPECT_EQ(report.ports[0].held.leaseSeconds, 3600);
  EXPECT_EQ(report.ports[1].held.state, HeldMapping::Asked);  // the answer never came: checked at the removal
  EXPECT_EQ(report.ports[1].outcome, O::TooSlow);

  // Each of these ends the reading where it stands: what came before it
  // counts, nothing after it does.
  const std::string head = "heard\nasking 0 2342\n";
  // The entry with a NUL gives its length, 25, because a std::string made from the bare literal
  // would end at the NUL: 23 characters, the NUL and the line feed. The last entry is one
  // character over LongestTalkLine.
  const std::string stops[] = {
      "port 0 mapped 2342 3600",  // a line cut short
      "port 0 mapped 2342 3600 \n",
      "port 0 mapped 2342\x1b[2J 3600\n",
      "port 0 mapped 0 3600\n",
      "port 0 mapped 65536 3600\n",
      "port 0 mapped 2342 4294967296\n",
      "port 0 mapped 2342 -1\n",
      "port 2 mapped 2342 3600\n",  // no such port
      "port 0 mapped 2342 3600 extra\n",
      "port 0 private 0\n",  // a verdict for all, not one port
      "result taken 0\n",
      "result gone 0\n",
      "outside 81.2.69.1.1\n",
      "outside ::1\n",
      "router upnp ftp://x urn:x 192.168.7.2\n",
      "router natpmp\n",
      "mapped 0 2342 3600\n",
      std::string("port 0 mapped 2342 3600\0\n", 25),
      std::string(LongestTalkLine + 1, 'x') + "\n",
  };
  for (const std::string& stop : stops) {
    // A good mapping and an end follow each bad line as bait. The head left port 0 as Asked, so
    // had the reading gone on, it would be Mapped and the report complete. The first entry has no
    // line feed and runs together with the good mapping, which spoils both.
    const RouterReport cut = ParseRouterReport(head + stop + "port 0 mapped 2342 3600\nend\n", 2);
    EXPECT_TRUE(cut.heard) << stop;
    EXPECT_FALSE(cut.complete) << stop;
    EXPECT_EQ(cut.ports[0].held.state, HeldMapping::Asked) << stop;
    EXPECT_EQ(cut.ports[0].outcome, O::NotAsked) << stop;
  }

  // A refusal leaves nothing to take back; a lease beyond the longest kob
  // keeps counts as that.
  const RouterReport refused = ParseRouterReport(
      "asking 0 2342\nport 0 refused 606\nasking 1 2343\n"
      "port 1 mapped 2343 4294967295\n",
      2);
  EXPECT_EQ(refused.ports[0].held.state, HeldMapping::None);
  EXPECT_EQ(refused.ports[0].code, 606);
  EXPECT_EQ(refused.ports[1].held.leaseSeconds, LongestLeaseSeconds);
}

TEST(RouterTalk, WhatEachRequestIsToldOfTheReport) {
  const RouterContact upnp = Upnp();
  auto report = [](const std::string& text) { return ParseRouterReport(text, 2); };
  struct Case {
    const char* what;
    std::string text;
    O first, second;
  } cases[] = {
      {"nothing heard", "", O::NoRouter, O::NoRouter},
      {"heard, then nothing more", "heard\n", O::TooSlow, O::TooSlow},
      {"a router, then nothing more", report::Router(upnp), O::TooSlow, O::TooSlow},
      {"no router said so", report::Result(O::NoRouter, 0) + "end\n", O::NoRouter, O::NoRouter},
      {"a mapping and a refusal",
       report::Router(upnp) + "outside 81.2.69.1\nport 0 mapped 2400 3600\nport 1 refused 606\n", O::Mapped,
       O::Refused},
      {"a mapping, the other never answered", report::Router(upnp) + "outside 81.2.69.1\nport 0 mapped 2342 0\n",
       O::Mapped, O::TooSlow},
      {"a mapping with no outside address", report::Router(upnp) + "port 0 mapped 2342 3600\n", O::BadAnswer,
       O::TooSlow},
      {"a mapping behind a provider's NAT", report::Router(upnp) + "outside 100.64.1.1\nport 0 mapped 2342 3600\n",
       O::PrivateOutside, O::TooSlow},
      {"one verdict for all, one of its own",
       report::Router(upnp) + "port 1 bad 0\n" + report::Result(O::PrivateOutside, 0), O::PrivateOutside, O::BadAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PortMapResult> results = ResultsOfReport(report(c.text), 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, c.first);
    EXPECT_EQ(results[1].outcome, c.second);
  }
  const std::vector<PortMapResult> mapped = ResultsOfReport(
      report(report::Router(upnp) + "outside 81.2.69.1\nport 0 mapped 2400 1200\nport 1 refused 606\n"), 2);
  // Compares the characters; EXPECT_EQ on a C string would compare the pointers.
  EXPECT_STREQ(mapped[0].method, "UPnP");
  EXPECT_EQ(mapped[0].publicAddress, "81.2.69.1");
  EXPECT_EQ(mapped[0].externalPort, 2400);
  EXPECT_EQ(mapped[0].leaseSeconds, 1200);
  EXPECT_EQ(mapped[0].lanAddress, "192.168.7.2");
  EXPECT_EQ(mapped[1].code, 606);
  RouterContact natpmp;
  natpmp.method = RouterContact::NatPmp;
  natpmp.lanAddress = "10.0.0.5";
  // The report was read for two ports, but results are wanted for one. Method and address are
  // filled in from the router line although no mapping came.
  const std::vector<PortMapResult> told = ResultsOfReport(report(report::Router(natpmp)), 1);
  EXPECT_STREQ(told[0].method, "NAT-PMP");
  EXPECT_EQ(told[0].lanAddress, "10.0.0.5");
}

// UPNP_GetValidIGD's answers as the libraries Debian ships give them: API 17
// (miniupnpc 2.2.4) calls a router with a reserved outside address "not
// connected", API 18 says so apart.
TEST(RouterHelper, WhatTheLibraryFoundIsJudgedForItsApi) {
  using A = IgdAnswer;
  // An answer of 2 under API 17 leaves the matter open until JudgeOutsideAddress has looked at the
  // outside address; an answer of 3 counts as NoIgd there.
  struct Case {
    int found;
    A api17, api18;
  } cases[] = {
      {-1, A::NoIgd, A::NoIgd},        {0, A::NoIgd, A::NoIgd},
      {1, A::Connected, A::Connected}, {2, A::AskOutside, A::PrivateOutside},
      {3, A::NoIgd, A::NotConnected},  {4, A::NoIgd, A::NoIgd},
      {5, A::NoIgd, A::NoIgd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeValidIgd(17, c.found), c.api17) << c.found;
    EXPECT_EQ(JudgeValidIgd(18, c.found), c.api18) << c.found;
    // A version after 18 is judged like 18.
    EXPECT_EQ(JudgeValidIgd(19, c.found), c.api18) << c.found;
  }
  // API 17's 2: the outside address tells connected-but-not-public from not connected.
  struct Outside {
    bool got;
    const char* address;
    A answer;
  } outsides[] = {
      {true, "10.99.0.1", A::PrivateOutside}, {true, "100.64.1.1", A::PrivateOutside},
      {true, "0.0.0.0", A::PrivateOutside},   {true, "192.168.1.1", A::PrivateOutside},
      {true, "81.2.69.1", A::NotConnected},   {true, "", A::NotConnected},
      {true, "10.99.0.1x", A::NotConnected},  {false, "10.99.0.1", A::NotConnected},
  };
  for (const Outside& o : outsides) EXPECT_EQ(JudgeOutsideAddress(o.got, o.address), o.answer) << o.address;
}

TEST(RouterHelper, ANatPmpAnswerIsMatchedToItsRequest) {
  const unsigned char address[12] = {0, 128, 0, 0, 0, 0, 3, 232, 81, 2, 69, 1};
  const unsigned char udp[16] = {0, 129, 0, 0, 0, 0, 3, 232, 0x09, 0x26, 0x09, 0x26, 0, 0, 14, 16};  // 2342
  unsigned char tcp[16], version[16], refused[16], huge[16];
  std::copy(udp, udp + 16, tcp);
  // The byte at index 1 tells the kind of answer, so this change alone turns the UDP answer into a
  // TCP one.
  tcp[1] = 130;
  std::copy(udp, udp + 16, version);
  version[0] = 1;
  std::copy(udp, udp + 16, refused);
  refused[3] = 2;  // not authorized: still the answer to this request
  std::copy(udp, udp + 16, huge);
  struct Case {
    const char* what;
    const unsigned char* bytes;
    // kept is how many bytes are there to be read, length is how long the answer was. They differ
    // in the case of 1400 bytes, of which 16 are kept: extra length does not spoil an answer, but
    // a mapping with 15 bytes fails.
    size_t kept, length;
    // An address request concerns no port, so its cases pass 0. A mapping answer must carry the
    // private port that was asked for: 2342, which is 0x0926 in the bytes above.
    int opcode, privatePort;
    bool answer;
  } cases[] = {
      {"the address", address, 12, 12, NatPmpAddressOpcode, 0, true},
      {"the address cut short", address, 11, 11, NatPmpAddressOpcode, 0, false},
      {"the address to a mapping request", address, 12, 12, NatPmpUdpOpcode, 2342, false},
      {"a UDP mapping", udp, 16, 16, NatPmpUdpOpcode, 2342, true},
      {"a UDP mapping, refused", refused, 16, 16, NatPmpUdpOpcode, 2342, true},
      {"longer than its kind", huge, 16, 1400, NatPmpUdpOpcode, 2342, true},
      {"a mapping of 15 bytes", udp, 15, 15, NatPmpUdpOpcode, 2342, false},
      {"a mapping of 12 bytes", udp, 12, 12, NatPmpUdpOpcode, 2342, false},
      {"a mapping of 11 bytes", udp, 11, 11, NatPmpUdpOpcode, 2342, false},
      {"nothing", udp, 0, 0, NatPmpUdpOpcode, 2342, false},
      {"a TCP answer to a UDP request", tcp, 16, 16, NatPmpUdpOpcode, 2342, false},
      {"a UDP answer to a TCP request", udp, 16, 16, NatPmpTcpOpcode, 2342, false},
      {"a TCP mapping", tcp, 16, 16, NatPmpTcpOpcode, 2342, true},
      {"another private port", udp, 16, 16, NatPmpUdpOpcode, 2343, false},
      {"another version", version, 16, 16, NatPmpUdpOpcode, 2342, false},
      {"a mapping to an address request", udp, 16, 16, NatPmpAddressOpcode, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNatPmpAnswer(c.bytes, c.kept, c.length, c.opcode, c.privatePort), c.answer) << c.what;
}
