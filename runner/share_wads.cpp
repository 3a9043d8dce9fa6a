// SPDX-License-Identifier: GPL-2.0-or-later
// The host's offer of its WAD files and the joiner's fetch of them.
#include "runner/share_wads.h"

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>

#include "conio/console.h"
#include "files/dosname.h"
#include "files/fetched.h"
#include "files/printable.h"
#include "net/peer.h"
#include "process/signals.h"
#include "process/process.h"

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Decides which of a hosted game's WAD files are offered to joiners, and on the joining side finds
// the ones lacking and fetches them. The host matches the files its launch lists against those
// described, starts a share for them and marks the description. The joiner compares descriptions
// by content, then checks room, gets consent and fetches file by file. How to ask and how to show
// progress come in as FetchSteps, so the fetch loop itself needs no terminal.
bool IdOf(const std::string& path, FileId& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

std::vector<SharedWad> ShareableWads(const LaunchRecord& launch, const std::vector<std::string>& paths,
                                     const GameDescription& description) {
  // Device and inode identify a file, so one reached by two spellings or through a link still
  // matches. A path the launch does not list, or one that cannot be read by stat, is left out.
  std::set<FileId> listed;
  for (const std::string& name : launch.wads) {
    std::string why;
    FileId id;
    const std::string path = FindDosFile(name, why);
    if (!path.empty() && IdOf(path, id)) listed.insert(id);
  }
  std::vector<SharedWad> shared;
  // Entry i of paths and entry i of description.wads must be the same file, as the pair is shared
  // together; the shorter list sets the bound.
  for (size_t i = 0; i < paths.size() && i < description.wads.size(); ++i) {
    FileId id;
    if (IdOf(paths[i], id) && listed.count(id)) shared.push_back({description.wads[i], paths[i]});
  }
  return shared;
}

std::unique_ptr<WadShare> ShareHostedWads(const LaunchRecord& launch, const RunOptions& options,
                                          const std::vector<std::string>& paths, GameDescription& description) {
  if (options.noShare) return nullptr;
  const std::vector<SharedWad> wads = ShareableWads(launch, paths, description);
  if (wads.empty()) return nullptr;
  auto share =
      std::make_unique<WadShare>(wads, [](const FetchEvent& event) { Say(Outcome().Show(FetchEventLine(event))); });
  Outcome told;
  for (const std::string& why : share->NotOffered()) told.Warning("not offered to joiners: " + why);
  std::string why;
  // Start is tried only with something to offer; otherwise why stays empty and the warnings for
  // the single files are all that is said.
  const bool started = !share->Offered().empty() && share->Start(why);
  if (!why.empty()) told.Warning("the WAD files cannot be offered to joiners (" + why + ")");
  Say(told);
  if (!started) return nullptr;
  // Set only once the share has started, so a description never announces one that failed to
  // start.
  description.share = true;
  return share;
}

std::vector<DescribedFile> MissingWads(const GameDescription& host, const std::vector<DescribedFile>& own) {
  std::vector<DescribedFile> missing;
  for (const DescribedFile& wad : host.wads) {
    bool found = false;
    // Names play no part: the same content under another name counts as present.
    for (const DescribedFile& file : own) found = found || (file.size == wad.size && file.sha1 == wad.sha1);
    // Content the host lists twice is fetched once: for A, B, A with B at hand, the result is a
    // single A.
    for (const DescribedFile& file : missing) found = found || file.sha1 == wad.sha1;
    if (!found) missing.push_back(wad);
  }
  return missing;
}

FetchSteps TerminalFetchSteps(const RunOptions& options) {
  FetchSteps steps;
  // Copied, so that the steps do not depend on options staying alive.
  const FetchQuestion ask = options.askFetch;
  const FetchWatch watch = options.watchFetch;
  steps.ask = [ask](const std::string& host, const std::vector<OfferedFile>& files) {
    std::string why = "no question to ask";
    if (!ask || !ConsoleOpenTerminal(why)) {
      Say(Outcome().Line(why + ", so no one can be asked whether to fetch " + Printable(host) +
                         "'s WAD files (--fetch fetches them)"));
      return false;
    }
    const bool yes = ask(host, files);
    ConsoleClose();
    return yes;
  };
  steps.show = [watch](const std::string& host, const std::string& file, size_t index, size_t count,
                       const std::function<FetchResult(const FetchShown&)>& fetch) {
    std::string why;
    if (!watch || !ConsoleOpenTerminal(why)) {
      Say(Outcome().Show("Fetching " + file + " from " + Printable(host) + " (file " + std::to_string(index) + " of " +
                         std::to_string(count) + ")"));
      // Without a terminal the fetch runs on this thread, with no progress callback.
      return fetch(nullptr);
    }
    // The fetch on a thread of its own, the bar here, drawn as the console
    // draws while it waits for a key.
    std::atomic<uint64_t> received{0}, all{0};
    std::atomic<bool> stop{false}, ended{false};
    // Not atomic: the fetching thread writes it, and it is read here only after the join.
    FetchResult result;
    std::thread fetching = SignalFreeThread([&] {
      result = fetch([&](uint64_t done, uint64_t total) {
        received = done;
        all = total;
        // A stop takes effect at the next progress report, when this returns false.
        return !stop;
      });
      ended = true;
    });
    const bool watched = watch(host, file, index, count, [&](uint64_t& done, uint64_t& total) {
      done = received;
      total = all;
      return !ended;
    });
    // The flag has to be set before the join, or a stopped fetch would be waited for to its end.
    // The join in turn keeps the locals the thread refers to alive.
    stop = !watched;
    fetching.join();
    ConsoleClose();
    return result;
  };
  return steps;
}

Outcome FetchMissingWads(uint32_t host, int port, const std::string& label, const std::vector<DescribedFile>& missing,
                         const RunOptions& options, const FetchSteps& steps) {
  const std::string shownHost = Printable(label);
  uint64_t total = 0;
  std::vector<OfferedFile> offered;
  for (const DescribedFile& wad : missing) {
    total += wad.size;
    offered.push_back({wad.name, wad.size});
  }
  std::string why;
  // The sum of all files is checked before the question, so nobody agrees to a fetch that has no
  // room: files of 4 and 6 bytes need 10.
  if (!RoomToFetch(".", total, why)) return {1, shownHost + "'s WAD files cannot be fetched: " + why};
  // Only a host the player named is trusted in advance: anyone on the
  // network can answer a search.
  const bool named = !options.peerHost.empty() || !options.joinName.empty();
  // With a bare --join, --fetch still leads to the question; with --peer or --join=NAME it skips
  // it. Without an ask step the answer is no.
  if (!(options.fetch && named) && !(steps.ask && steps.ask(label, offered)))
    return {1, shownHost + "'s WAD files were not fetched"};
  const std::string joiner = ComputerName().empty() ? "unnamed" : ComputerName();
  Outcome outcome;
  for (size_t i = 0; i < missing.size(); ++i) {
    const DescribedFile& wad = missing[i];
    // Binds all but the progress callback, leaving the show step to choose the thread it runs on.
    const auto fetch = [&](const FetchShown& shown) { return FetchWad(host, port, joiner, wad, ".", shown); };
    const FetchResult result = steps.show ? steps.show(label, wad.name, i + 1, missing.size(), fetch) : fetch(nullptr);
    switch (result.outcome) {
      case FetchResult::Fetched:
        outcome.Show("Fetched " + wad.name + " (" + Bytes(wad.size) + ") from " + shownHost + " as " + result.name);
        // Goes on with the next file; the other results return at once, and Then keeps the lines
        // of files already fetched.
        continue;
      case FetchResult::Stopped:
        // 130 is the shell's status for an interrupt, 128 plus SIGINT's 2; a stop by the player
        // alone gives 1.
        return outcome.Then({Interrupted() ? 130 : 1, "the fetch of " + wad.name + " from " + shownHost +
                                                          " was stopped; nothing of it was kept"});
      case FetchResult::Refused:
      case FetchResult::Failed:
        return outcome.Then({1, wad.name + " could not be fetched from " + shownHost + ": " + Printable(result.why) +
                                    "; nothing of it was kept"});
    }
  }
  return outcome;
}
