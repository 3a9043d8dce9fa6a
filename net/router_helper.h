// SPDX-License-Identifier: GPL-2.0-or-later
// kob's router helper, the program that talks to a home router through
// miniupnpc and libnatpmp; and what it decides from the libraries' answers:
// whether UPnP found a connected router, and whether a NAT-PMP datagram is
// the answer to the request just sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The helper's memory: a router's answer that would take more fails to be
// read, and takes nothing from kob.
constexpr long HelperDataBytes = 32L * 1024 * 1024;

// What UPNP_GetValidIGD's answer says about the router.
enum class IgdAnswer {
  NoIgd,           // no router, or none that is an Internet gateway
  Connected,       // a connected router: ask it
  PrivateOutside,  // a connected router whose outside address is not public
  NotConnected,    // a router not connected to the internet
  AskOutside,      // connected, or not: its outside address tells (see below)
};
// The answer `found` of the library of MINIUPNPC_API_VERSION apiVersion.
// Up to API 17 the library calls a router with a reserved outside address
// (10.x, 100.64.x, 0.0.0.0) "not connected" (2) like one that is not; from
// API 18 it tells the two apart (2 and 3).
IgdAnswer JudgeValidIgd(int apiVersion, int found);
// AskOutside settled by the outside address the router gave (got: it gave
// one): a dotted quad that is not public means connected but not public;
// anything else, a router that is not connected.
IgdAnswer JudgeOutsideAddress(bool got, const std::string& outside);

// The NAT-PMP result codes of a router's answer.
enum NatPmpResult {
  NatPmpSuccess = 0,
  NatPmpUnsupportedVersion = 1,
  NatPmpNotAuthorized = 2,
  NatPmpNetworkFailure = 3,
  NatPmpOutOfResources = 4,
  NatPmpUnsupportedOpcode = 5,
};
// The request opcodes; an answer's opcode is the request's plus this.
constexpr int NatPmpAddressOpcode = 0;
constexpr int NatPmpUdpOpcode = 1;
constexpr int NatPmpTcpOpcode = 2;
constexpr int NatPmpAnswerOpcode = 128;

// Whether the datagram (its first bytes in `bytes`, `length` its whole
// length) is the answer to the request of opcode `opcode` (for a mapping,
// of this private port): version 0, the answer's opcode, and at least the
// size of its type (12 bytes for the address, 16 for a mapping). Its result
// code is not looked at here.
bool IsNatPmpAnswer(const unsigned char* bytes, size_t kept, size_t length, int opcode, int privatePort);

// The helper itself: one job read from standard input, its report written to
// standard output as it goes (net/router_talk.h). Returns its exit status.
int RouterHelperMain();
