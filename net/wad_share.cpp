// SPDX-License-Identifier: GPL-2.0-or-later
// The game's PWAD files served by their host and fetched by a joiner.
#include "net/wad_share.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/digest.h"
#include "files/fetched.h"
#include "files/printable.h"
#include "files/resolve.h"
#include "net/connect.h"
#include "net/peer.h"
#include "process/signals.h"
#include "process/process.h"

using Clock = std::chrono::steady_clock;

namespace {

// Serves checked PWAD files over sockets and receives them, with the line protocol both ends
// share. On the host the constructor opens and checks the files, Start makes a wake-up pipe and a
// thread, and Serve does the file sending there in one poll loop. Take, SetOpen and Stop change
// state under mutex_ and write to the pipe so that Serve looks at it. Begin and End run on that
// thread; End closes a fetch's descriptor and Serve removes the entry afterwards. The joiner's
// FetchWad is one blocking call that connects, asks, reads the answer, receives and keeps.
const char* const Refusals[] = {"UNKNOWN", "BUSY", "AGAIN", "CLOSED"};
// "FILE " and ten digits; "NO " and the longest refusal.
constexpr size_t LongestFetchAnswer = 16;
// Connections handed over and not yet answered.
constexpr size_t MostIncoming = 16;
// The most one sendfile moves, so that every fetch gets its turn.
constexpr size_t SendStep = 1 << 20;
// What a joiner reads at once: its memory stays this small whatever the file.
constexpr size_t ReceiveStep = 64 * 1024;
constexpr auto ShowEvery = std::chrono::milliseconds(100);

// Lower case only: Begin finds the offer by comparing the digest as text, so one file must have
// one spelling.
bool IsSha1(const std::string& text) {
  return text.size() == 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One to ten decimal digits, no sign, no leading zero but for 0 itself, at
// most the largest file a description names.
bool ReadSize(const std::string& text, uint64_t& size) {
  // Ten digits are at most 9,999,999,999, so the sum below cannot overflow 64 bits before it is
  // compared with the limit.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // size is written only after this last check; a refused text leaves the caller's value as it
  // was.
  if (n > LargestDescribedFile) return false;
  size = n;
  return true;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

// Bytes a window of that length must move at the rate.
uint64_t WindowFloor(const FetchBounds& bounds) {
  // With the default bounds this is 65,536 * 10,000 / 1000 = 655,360 bytes in each window of ten
  // seconds.
  return bounds.lowestRate * static_cast<uint64_t>(bounds.window.count()) / 1000;
}

}  // namespace

std::string FetchRequestLine(const std::string& sha1, const std::string& joiner) {
  return "FETCH " + sha1 + " " + joiner;
}

bool ParseFetchRequest(const std::string& line, std::string& sha1, std::string& joiner) {
  // rfind from position 0 can match only at the start, so it tests the prefix without searching
  // the rest of the line.
  if (line.rfind("FETCH ", 0) != 0 || line.size() > LongestFetchRequest) return false;
  const size_t blank = line.find(' ', 6);
  if (blank == std::string::npos) return false;
  // The digest begins after the six characters of "FETCH ", so a well-formed line has its second
  // blank at 46 and the name from 47 on.
  const std::string digest = line.substr(6, blank - 6), name = line.substr(blank + 1);
  if (!IsSha1(digest) || !IsHostName(name)) return false;
  // Both results are set together once both parts have passed, so a false return changes neither.
  sha1 = digest;
  joiner = name;
  return true;
}

std::string FetchAnswerLine(const FetchAnswer& answer) {
  // The line end is not included; whoever sends the line adds it. A granted 1000 bytes gives "FILE
  // 1000".
  return answer.granted ? "FILE " + std::to_string(answer.size) : "NO " + answer.refusal;
}

bool ParseFetchAnswer(const std::string& line, FetchAnswer& answer) {
  // Read into a local first, so that a line that fails halfway leaves the caller's answer
  // untouched.
  FetchAnswer read;
  if (line.rfind("FILE ", 0) == 0) {
    read.granted = true;
    if (!ReadSize(line.substr(5), read.size)) return false;
  } else if (line.rfind("NO ", 0) == 0) {
    read.refusal = line.substr(3);
    // Only the four known words pass, so what the host wrote never reaches the joiner's screen as
    // a refusal; RefusalText supplies the words.
    if (std::none_of(std::begin(Refusals), std::end(Refusals), [&](const char* r) { return read.refusal == r; }))
      return false;
  } else {
    return false;
  }
  answer = read;
  return true;
}

std::string RefusalText(const std::string& refusal) {
  if (refusal == "UNKNOWN") return "the host offers no such file";
  if (refusal == "BUSY") return "the host is busy with other fetches";
  if (refusal == "AGAIN") return "the host has sent that file to this computer already";
  if (refusal == "CLOSED") return "the host's game is full or has begun";
  return "the host refuses";
}

std::string FetchEventLine(const FetchEvent& event) {
  // The joiner chose its own name, so it goes through Printable before it becomes part of the
  // host's line, as the file's name does.
  const std::string who = Printable(event.joiner), file = Printable(event.file);
  if (event.begins) return who + " (" + event.address + ") fetches " + file;
  if (event.whole) return who + " (" + event.address + ") has fetched " + file;
  return who + "'s fetch of " + file + " ended: " + event.why;
}

// ---- The host's side

struct WadShare::Fetch {
  // Open while the fetch runs. A closed descriptor marks an ended one that Serve has still to
  // remove.
  UniqueFd fd;
  // An index into offers_, which holds good because offers_ is filled in the constructor and not
  // changed after it.
  size_t offer = 0;
  std::string joiner, address;
  std::string out;  // the answer line, as far as it is not sent
  // Each fetch keeps its own place, since sendfile advances this and not the file position of the
  // descriptor that fetches of one offer share.
  off_t offset = 0;
  Clock::time_point windowStart;
  uint64_t windowBytes = 0;
};

WadShare::WadShare(const std::vector<SharedWad>& wads, Told told, FetchBounds bounds)
    : told_(std::move(told)), bounds_(bounds) {
  for (const SharedWad& wad : wads) {
    const std::string name = Printable(wad.file.name);
    UniqueFd fd(OpenFileForReading(wad.path));
    if (!fd.IsOpen()) {
      notOffered_.push_back(name + ": " + strerror(errno));
      continue;
    }
    char start[4];
    FileDigest digest;
    std::string why;
    // pread leaves the file position alone. A file shorter than four bytes fails here too, before
    // the cost of hashing it.
    if (pread(fd.Get(), start, sizeof start, 0) != sizeof start || memcmp(start, "PWAD", sizeof start) != 0) {
      notOffered_.push_back(name + " is no PWAD");
    } else if (!DigestHeldFile(fd.Get(), digest, why)) {
      // The hash is taken from the same descriptor that is served later, so putting another file
      // at the path afterwards does not change what is offered.
      notOffered_.push_back(name + ": " + why);
    } else if (digest.size != wad.file.size || digest.sha1 != wad.file.sha1) {
      notOffered_.push_back(name + " changed since the game was described");
    } else {
      offers_.push_back({wad.file, std::move(fd)});
    }
  }
}

WadShare::~WadShare() { Stop(); }

std::vector<DescribedFile> WadShare::Offered() const {
  std::vector<DescribedFile> files;
  for (const Offer& offer : offers_) files.push_back(offer.file);
  return files;
}

bool WadShare::Start(std::string& why) {
  int ends[2];
  // Non-blocking at both ends: Wake must not hang on a full pipe, and Serve empties the pipe by
  // reading until a read fails.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = strerror(errno);
    return false;
  }
  wakeRead_.Reset(ends[0]);
  wakeWrite_.Reset(ends[1]);
  // The pipe has to exist before the thread does, as Serve polls its read end from the first
  // round. stopping_ is never cleared, so a share that was stopped does not serve again.
  thread_ = SignalFreeThread([this] { Serve(); });
  return true;
}

namespace {
void Wake(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) < 0) {
    // A full pipe has a wake-up in it already.
  }
}
}  // namespace

void WadShare::Stop() {
  // Makes Stop harmless when Start was not called or failed, and when the destructor calls it a
  // second time.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake(wakeWrite_.Get());
  // The lock must be released by now: Serve needs it to see stopping_, and joining while holding
  // it would never end.
  thread_.join();
  // Touched only after the join, because fetches_ has no lock. Fetches dropped here do not go
  // through End, so told_ hears nothing of them.
  fetches_.clear();
  incoming_.clear();
}

void WadShare::SetOpen(bool open) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ == open) return;
    open_ = open;
  }
  // Before Start there is no pipe; open_ is then simply read in Serve's first round.
  if (wakeWrite_.IsOpen()) Wake(wakeWrite_.Get());
}

void WadShare::Take(UniqueFd connection, const std::string& address, const std::string& request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returning without storing the connection drops it unanswered. The limit keeps the queue
    // short when connections come faster than Serve takes them.
    if (stopping_ || !thread_.joinable() || incoming_.size() >= MostIncoming) return;  // closed
    incoming_.push_back({std::move(connection), address, request});
  }
  Wake(wakeWrite_.Get());
}

void WadShare::Serve() {
  for (;;) {
    std::vector<Incoming> taken;
    bool open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // The lock covers only this exchange, so that Take and SetOpen never wait for a socket or
      // for told_.
      taken.swap(incoming_);
      open = open_;
    }
    if (!open)
      for (Fetch& fetch : fetches_) End(fetch, false, "the game is full or has begun");
    for (Incoming& in : taken) {
      if (!open) {
        // While the game is closed the request is not even parsed: whatever it says, the answer is
        // the same.
        const std::string line = FetchAnswerLine({false, 0, "CLOSED"}) + "\n";
        // MSG_NOSIGNAL turns a peer that has gone into an error instead of SIGPIPE, and
        // MSG_DONTWAIT keeps one connection from holding up the thread.
        if (send(in.fd.Get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
          // The connection closes either way.
        }
        continue;
      }
      Begin(std::move(in.fd), in.address, in.request);
    }
    // Ended fetches must go before the poll list is built: watched[i + 1] belongs to fetches_[i],
    // and nothing may be removed between here and the end of the loop that relies on it.
    std::erase_if(fetches_, [](const Fetch& f) { return !f.fd.IsOpen(); });

    std::vector<pollfd> watched = {{wakeRead_.Get(), POLLIN, 0}};
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (const Fetch& f : fetches_) {
      watched.push_back({f.fd.Get(), POLLIN | POLLOUT, 0});
      // Wakes no later than the earliest window's end, so that a joiner that stopped reading is
      // cut although its socket reports nothing.
      next = std::min(next, f.windowStart + bounds_.window);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast to milliseconds rounds down, so one is added; without it poll could return just
    // before the deadline and spin until it passes.
    if (poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
      return;
    if (watched[0].revents) {
      char bytes[64];
      // Reads until the pipe is empty. A byte left behind would make every later poll return at
      // once.
      while (read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
      }
    }
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < fetches_.size(); ++i) {
      Fetch& f = fetches_[i];
      const short events = watched[i + 1].revents;
      const Offer& offer = offers_[f.offer];
      // The joiner sends nothing after its request: bytes or its end stop the fetch.
      if (events & (POLLIN | POLLHUP | POLLERR)) {
        End(f, false, "the joiner closed the connection");
        continue;
      }
      if (events & POLLOUT) {
        if (!f.out.empty()) {
          const ssize_t n = send(f.fd.Get(), f.out.data(), f.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          // A partial send keeps the rest for a later round. The file starts only when out is
          // empty, so its bytes cannot overtake the answer line.
          if (n > 0) f.out.erase(0, static_cast<size_t>(n));
          if (n < 0 && errno != EAGAIN && errno != EINTR) End(f, false, strerror(errno));
          continue;
        }
        struct stat st;
        // Looked at before every step, since the joiner was promised exactly the described size.
        // This sees a change of length, not one of content.
        if (fstat(offer.fd.Get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != offer.file.size) {
          End(f, false, "the file changed on disk");
          continue;
        }
        const uint64_t left = offer.file.size - static_cast<uint64_t>(f.offset);
        // A file of 3,000,000 bytes takes at least three steps: 1,048,576 twice and then 902,848.
        // The socket may accept less, and offset then tells where to go on.
        const ssize_t n = sendfile(f.fd.Get(), offer.fd.Get(), &f.offset, std::min<uint64_t>(left, SendStep));
        if (n > 0) f.windowBytes += static_cast<uint64_t>(n);
        // Nothing sent with bytes still due means the file ended early, after fstat had looked. An
        // empty file has left == 0 and goes on to the finished case.
        if (n == 0 && left > 0) {
          End(f, false, "the file changed on disk");
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          End(f, false, strerror(errno));
          continue;
        }
        if (static_cast<uint64_t>(f.offset) == offer.file.size) {
          // Ends the sending direction after the last byte; the joiner leaves its receive loop
          // when it reads that end.
          shutdown(f.fd.Get(), SHUT_WR);
          End(f, true, "");
          continue;
        }
      }
      if (now >= f.windowStart + bounds_.window) {
        if (f.windowBytes < WindowFloor(bounds_)) {
          End(f, false, "it read too slowly");
          continue;
        }
        // The next window is counted from now, not from the old one's end, so a late wake-up does
        // not shorten it.
        f.windowStart = now;
        f.windowBytes = 0;
      }
    }
    std::erase_if(fetches_, [](const Fetch& f) { return !f.fd.IsOpen(); });
  }
}

void WadShare::Begin(UniqueFd connection, const std::string& address, const std::string& request) {
  std::string sha1, joiner;
  if (!ParseFetchRequest(request, sha1, joiner)) return;  // no request of this protocol: closed
  size_t offer = 0;
  while (offer < offers_.size() && offers_[offer].file.sha1 != sha1) ++offer;
  const auto key = std::make_pair(address, sha1);
  const size_t fromAddress = static_cast<size_t>(std::count_if(
      fetches_.begin(), fetches_.end(), [&](const Fetch& f) { return f.fd.IsOpen() && f.address == address; }));
  const size_t inAll = static_cast<size_t>(
      std::count_if(fetches_.begin(), fetches_.end(), [](const Fetch& f) { return f.fd.IsOpen(); }));
  FetchAnswer answer;
  // The order matters: an unknown digest is refused before whole_ and starts_ are indexed, which
  // would add an entry, so those maps grow only for files really offered.
  if (offer == offers_.size())
    answer.refusal = "UNKNOWN";
  else if (whole_[key] || starts_[key] >= MostFetchStarts)
    answer.refusal = "AGAIN";
  else if (inAll >= MostFetchesInAll || fromAddress >= MostFetchesPerAddress)
    answer.refusal = "BUSY";
  if (!answer.refusal.empty()) {
    const std::string line = FetchAnswerLine(answer) + "\n";
    if (send(connection.Get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      // The connection closes either way.
    }
    return;
  }
  // Counted only when the fetch is granted: a BUSY answer uses up none of the address's starts.
  ++starts_[key];
  Fetch fetch;
  fetch.fd = std::move(connection);
  fetch.offer = offer;
  fetch.joiner = joiner;
  fetch.address = address;
  // Only queued here; Serve sends it when the socket can take it, and then the file.
  fetch.out = FetchAnswerLine({true, offers_[offer].file.size, ""}) + "\n";
  fetch.windowStart = Clock::now();
  if (told_) told_({joiner, address, offers_[offer].file.name, true, false, ""});
  fetches_.push_back(std::move(fetch));
}

void WadShare::End(Fetch& fetch, bool whole, const std::string& why) {
  // Lets Serve end every entry when the game closes without reporting one twice.
  if (!fetch.fd.IsOpen()) return;
  const DescribedFile& file = offers_[fetch.offer].file;
  if (whole) whole_[{fetch.address, file.sha1}] = true;
  // This is what marks the fetch as over. The entry stays in fetches_, so Serve may call End in
  // the middle of its loop over them.
  fetch.fd.Reset();
  if (told_) told_({fetch.joiner, fetch.address, file.name, false, whole, why});
}

// ---- The joiner's side

FetchResult FetchWad(uint32_t host, int port, const std::string& joiner, const DescribedFile& file,
                     const std::string& dir, const FetchShown& shown, const FetchBounds& bounds) {
  FetchResult result;
  const auto fail = [&](FetchResult::Outcome outcome, const std::string& why) {
    // An interruption often shows up first as some other failure, so it takes precedence over the
    // outcome the caller names.
    result.outcome = Interrupted() ? FetchResult::Stopped : outcome;
    result.why = result.outcome == FetchResult::Stopped ? "stopped" : why;
    return result;
  };
  if (file.size > LargestDescribedFile) return fail(FetchResult::Failed, "the file is larger than a WAD file can be");
  FetchedFile into;
  std::string why;
  // Done before connecting, so that a directory that cannot take the file costs the host none of
  // its counted starts.
  if (!into.Create(dir, file.size, file.sha1, why)) return fail(FetchResult::Failed, why);

  // One deadline for connecting and for the answer line together: a slow connection leaves less
  // time for the answer.
  const Clock::time_point answerBy = Clock::now() + bounds.answer;
  UniqueFd fd;
  switch (ConnectWithin(host, port, answerBy, fd)) {
    case Link::Open:
      break;
    case Link::Refused:
      return fail(FetchResult::Failed, "the host refuses the connection");
    case Link::NoAnswer:
      return fail(FetchResult::Failed, "no answer from the host");
    case Link::Stopped:
      return fail(FetchResult::Stopped, "");
  }
  const std::string request = FetchRequestLine(file.sha1, joiner) + "\n";
  if (send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return fail(FetchResult::Failed, "the connection broke");

  // The answer line, a byte at a time, so that no byte of the file is taken with it.
  std::string line;
  bool lineEnded = false;
  // Besides the line end, the interruption and the deadline, the length stops the loop, so a host
  // that sends no line end cannot make the line grow on.
  while (!lineEnded && !Interrupted() && Clock::now() < answerBy && line.size() <= LongestFetchAnswer) {
    pollfd ready = {fd.Get(), POLLIN, 0};
    if (poll(&ready, 1, SliceUntil(answerBy) + 1) <= 0) continue;
    char c;
    const ssize_t n = recv(fd.Get(), &c, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return fail(FetchResult::Failed, "the host closed the connection without an answer");
    if (c == '\n')
      lineEnded = true;
    else
      line += c;
  }
  FetchAnswer answer;
  if (!lineEnded) return fail(FetchResult::Failed, "no answer to the fetch within the bound");
  if (!ParseFetchAnswer(line, answer)) return fail(FetchResult::Failed, "the host's answer is none of the protocol");
  if (!answer.granted) return fail(FetchResult::Refused, RefusalText(answer.refusal));
  // The loop below counts towards file.size, so another size is refused before any byte of the
  // file is read.
  if (answer.size != file.size)
    return fail(FetchResult::Failed,
                "the host offers " + Bytes(answer.size) + ", not the " + Bytes(file.size) + " described");

  std::vector<char> buffer(ReceiveStep);
  // Set one interval back so that the first round shows the progress at once.
  Clock::time_point windowStart = Clock::now(), lastShown = windowStart - ShowEvery;
  Clock::time_point endBy = Clock::time_point::max();  // once every byte came: the host's end, by then
  uint64_t windowBytes = 0;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (Interrupted()) return fail(FetchResult::Stopped, "");
    if (now - lastShown >= ShowEvery) {
      lastShown = now;
      if (shown && !shown(into.Written(), file.size)) return fail(FetchResult::Stopped, "");
    }
    // Armed once, when the last byte is in. From then on this deadline replaces the rate check,
    // which would have nothing left to measure.
    if (into.Written() == file.size && endBy == Clock::time_point::max()) endBy = now + bounds.answer;
    if (now >= endBy) return fail(FetchResult::Failed, "the host did not end the transfer after the last byte");
    if (into.Written() < file.size && now >= windowStart + bounds.window) {
      // The message gives the rate of this window: 300,000 bytes in 10,000 ms are reported as
      // 30,000 bytes a second. The max keeps a window of zero from dividing by zero.
      if (windowBytes < WindowFloor(bounds))
        return fail(FetchResult::Failed,
                    "the host sent too slowly (" +
                        std::to_string(windowBytes * 1000 / std::max<long long>(bounds.window.count(), 1)) +
                        " bytes a second)");
      windowStart = now;
      windowBytes = 0;
    }
    pollfd ready = {fd.Get(), POLLIN, 0};
    // Waits a tenth of a second at most, so that interruption, display and deadlines are looked at
    // even when nothing arrives.
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    // The host's end leaves the loop whether or not all bytes came; Keep below decides whether the
    // file stands.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return fail(FetchResult::Failed, std::string("the connection broke: ") + strerror(errno));
    }
    if (!into.Add(buffer.data(), static_cast<size_t>(n), why)) return fail(FetchResult::Failed, why);
    windowBytes += static_cast<uint64_t>(n);
  }
  // The last call shows the final count; its result is ignored because there is no transfer left
  // to stop.
  if (shown) shown(into.Written(), file.size);
  if (!into.Keep(file.name, result.name, why)) return fail(FetchResult::Failed, why);
  result.outcome = FetchResult::Fetched;
  return result;
}
