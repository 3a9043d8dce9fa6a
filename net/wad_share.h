// SPDX-License-Identifier: GPL-2.0-or-later
// The game's WAD files from its host. A hosting kob that shares offers the
// PWAD files its description lists, by their SHA-1, on the description's
// port: a joiner sends "FETCH SHA1 NAME\n" (NAME its computer's name) and
// gets "FILE SIZE\n" and the file's SIZE bytes, after which the host
// closes, or "NO WHY\n" (UNKNOWN, BUSY, AGAIN, CLOSED) and the end.
//
// The host serves only the files it opened, checked and hashed when it
// began, from those descriptors, and only while the game has a free seat
// and has not begun; each fetch has bounds of its own besides those of the
// description's exchanges. The joiner takes every byte as untrusted: it
// checks each length before it uses it, counts what it writes, and keeps
// the file only when it is the one described (files/fetched.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/handle.h"
#include "net/description.h"

// The request: "FETCH " and 40 hex digits, a blank and a host word.
constexpr size_t LongestFetchRequest = 6 + 40 + 1 + 253;
// The fetches a host serves at once, in all and to one address.
constexpr size_t MostFetchesInAll = 4;
constexpr size_t MostFetchesPerAddress = 1;
// How often one address may start fetching one file in one game (a cut
// fetch starts over); a file it received whole it gets no more.
constexpr int MostFetchStarts = 3;

// The bounds of one fetch, on both sides; the tests make them short.
struct FetchBounds {
  // Connecting and the answer line.
  std::chrono::milliseconds answer{5000};
  // The least a fetch moves, measured over each window: a slower peer is
  // cut (a stall is one that moves nothing).
  uint64_t lowestRate = 64 * 1024;  // bytes per second
  std::chrono::milliseconds window{10000};
};

// The protocol's lines, without their line ends.
std::string FetchRequestLine(const std::string& sha1, const std::string& joiner);
bool ParseFetchRequest(const std::string& line, std::string& sha1, std::string& joiner);
struct FetchAnswer {
  bool granted = false;
  uint64_t size = 0;    // granted: the bytes that follow
  std::string refusal;  // not granted: UNKNOWN, BUSY, AGAIN or CLOSED
};
std::string FetchAnswerLine(const FetchAnswer& answer);
bool ParseFetchAnswer(const std::string& line, FetchAnswer& answer);
// A refusal as the joiner's line says it: "the host is busy with other fetches".
std::string RefusalText(const std::string& refusal);

// A file the host may offer: as described, and where it is.
struct SharedWad {
  DescribedFile file;
  std::string path;
};

// A fetch that began or ended, for the host's line.
struct FetchEvent {
  std::string joiner;   // the name it gave, a host word
  std::string address;  // dotted quad
  std::string file;     // the described name
  bool begins = false;
  bool whole = false;  // ended: every byte was sent
  std::string why;     // ended short: why
};
// "bravo (10.77.0.2) fetches CASTLE.WAD", "bravo (10.77.0.2) has CASTLE.WAD",
// "bravo's fetch of CASTLE.WAD ended: ...".
std::string FetchEventLine(const FetchEvent& event);

// The host's side, from a thread of its own: the description's service
// hands it each connection whose request is a fetch.
class WadShare {
 public:
  using Told = std::function<void(const FetchEvent&)>;
  // Opens each file as every file kob reads is opened, and offers it only
  // when it is a PWAD of the described size and SHA-1. told is called from
  // the share's thread.
  WadShare(const std::vector<SharedWad>& wads, Told told, FetchBounds bounds = {});
  ~WadShare();  // Stop
  WadShare(const WadShare&) = delete;
  WadShare& operator=(const WadShare&) = delete;

  // The files it offers, and why the others are not.
  std::vector<DescribedFile> Offered() const;
  const std::vector<std::string>& NotOffered() const { return notOffered_; }

  bool Start(std::string& why);
  void Stop();  // every fetch ends
  // Whether the game has a free seat and has not begun: while not, every
  // fetch is cut and every new one refused.
  void SetOpen(bool open);
  // Takes a connection (non-blocking) whose request line is `request`, from
  // `address`; answers and serves it, or closes it.
  void Take(UniqueFd connection, const std::string& address, const std::string& request);

 private:
  struct Offer {
    DescribedFile file;
    UniqueFd fd;
  };
  struct Fetch;
  void Serve();
  void Begin(UniqueFd connection, const std::string& address, const std::string& request);
  void End(Fetch& fetch, bool whole, const std::string& why);

  std::vector<Offer> offers_;
  std::vector<std::string> notOffered_;
  Told told_;
  FetchBounds bounds_;
  UniqueFd wakeRead_, wakeWrite_;
  std::thread thread_;
  std::mutex mutex_;  // over what follows
  struct Incoming {
    UniqueFd fd;
    std::string address, request;
  };
  std::vector<Incoming> incoming_;
  bool open_ = true;
  bool stopping_ = false;
  // The share's thread's own.
  std::vector<Fetch> fetches_;
  std::map<std::pair<std::string, std::string>, int> starts_;  // (address, sha1): fetches begun
  std::map<std::pair<std::string, std::string>, bool> whole_;  // (address, sha1): received whole
};

// The joiner's side: what one fetch came to.
struct FetchResult {
  enum Outcome {
    Fetched,  // the file is here, under name
    Refused,  // the host said no (why)
    Failed,   // the connection, the host's bytes or this computer's disk failed (why); nothing was kept
    Stopped,  // Esc or Ctrl-C; nothing was kept
  };
  Outcome outcome = Failed;
  std::string name;
  std::string why;
};
// Called at most every tenth of a second and at the end with the bytes
// received so far; false stops the fetch.
using FetchShown = std::function<bool(uint64_t done, uint64_t total)>;
// Fetches the described file from the host's description port into the
// directory `dir`, as FetchedFile receives it.
FetchResult FetchWad(uint32_t host, int port, const std::string& joiner, const DescribedFile& file,
                     const std::string& dir, const FetchShown& shown, const FetchBounds& bounds = {});
