// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side: the host's description asked first, the game taken,
// the seat claimed, the host's program waited for.
#include "runner/join_game.h"

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "files/digest.h"
#include "files/dosname.h"
#include "files/listfile.h"
#include "files/printable.h"
#include "launch/writer.h"
#include "net/address.h"
#include "net/peer.h"
#include "runner/share_wads.h"
#include "runner/wait_for_host.h"

namespace {

// What the first part of the wait found out about the host.
struct Found {
  bool described = false;
  GameDescription description;
  SeatClaim seat;            // claimed with the description (DESCRIBE+CLAIM)
  std::string unchecked;     // why kob could not check the game, when it was not described
  bool otherRunner = false;  // described on the other runner's port: refused
};

// The name this computer claims its seat by.
std::string SeatName() {
  const std::string name = ComputerName();
  return name.empty() ? "unnamed" : name;
}

// What the host's kob says of its game, a seat claimed with it on the same
// connection (two with an older host): true when it described it; else why
// kob cannot check the game goes to found. A seat the host answered BUSY
// is asked again (No). Ctrl-C gives Stopped.
Answer AskDescriptionOnce(const JoinTarget& target, Found& found) {
  const std::string port = std::to_string(target.port + 1);
  SeatTaking taking = DescribeAndClaim(target.host, target.port + 1, SeatName());
  const DescribeResult& result = taking.described;
  switch (result.outcome) {
    case DescribeResult::Described:
      if (taking.seat.outcome == SeatClaim::Stopped) return Answer::Stopped;
      if (taking.seat.outcome == SeatClaim::Busy) return Answer::No;
      found.described = true;
      found.description = result.description;
      found.seat = std::move(taking.seat);
      return Answer::Yes;
    case DescribeResult::Stopped:
      return Answer::Stopped;
    case DescribeResult::Garbled:
    case DescribeResult::TimedOut:
      found.unchecked = "what answers on TCP port " + port + " is no description this kob reads (" + result.why + ")";
      break;
    case DescribeResult::Refused:
    case DescribeResult::NoAnswer:
      found.unchecked = "nothing on TCP port " + port + " describes it (the host's kob does not, or there is none)";
      if (result.outcome == DescribeResult::Refused && target.otherRunnerPort) {
        // The computer is up, and nothing of this runner's is on the port:
        // a host of the other runner answers on its own default port.
        const DescribeResult other = AskDescription(target.host, target.otherRunnerPort + 1);
        if (other.outcome == DescribeResult::Stopped) return Answer::Stopped;
        if (other.outcome == DescribeResult::Described && other.description.runner != target.runner) {
          found.described = true;
          found.otherRunner = true;
          found.description = other.description;
          return Answer::Yes;
        }
      }
      break;
  }
  return Answer::No;
}

// The host's kob first; when it does not describe the game, the host's
// program itself, as a joiner has always asked. A kob that describes its
// game does so before its program starts, so once the program answers the
// description is asked once more: the host may have come up meanwhile.
Answer AskHostFirst(const JoinTarget& target, const std::function<Answer()>& askProgram, Found& found) {
  if (target.port >= 65535) {
    found.unchecked = "its port 65535 leaves none for a description";
    return askProgram();
  }
  const Answer described = AskDescriptionOnce(target, found);
  if (described != Answer::No) return described;
  const Answer program = askProgram();
  if (program != Answer::Yes) return program;
  return AskDescriptionOnce(target, found) == Answer::Stopped ? Answer::Stopped : Answer::Yes;
}

// The files of the current directory with a DOS 8.3 name.
std::vector<std::string> DirectoryFiles() {
  std::vector<std::string> names;
  DIR* directory = opendir(".");
  if (!directory) return names;
  while (const dirent* entry = readdir(directory))
    if (IsDosShortName(entry->d_name)) names.push_back(entry->d_name);
  closedir(directory);
  return names;
}

// The files that may be the host's WAD files, each read only when its size
// is one of theirs, each file once. Every name is one the launch files can
// carry.
std::vector<OwnFile> CandidateFiles(const GameDescription& host, const LaunchRecord& own) {
  std::set<uint64_t> sizes;
  for (const DescribedFile& wad : host.wads) sizes.insert(wad.size);
  std::vector<std::string> names = LaunchWadNames(own);
  for (const std::string& name : WadFileNames("KOB.LST")) names.push_back(name);
  for (const std::string& name : DirectoryFiles()) names.push_back(name);
  std::vector<OwnFile> files;
  std::set<std::string> paths;
  for (const std::string& name : names) {
    std::string why;
    uint64_t size = 0;
    const std::string path = sizes.empty() ? "" : FindDosFile(name, why);
    if (path.empty() || !IsCommandLineWord(name) || !RegularFileSize(path, size) || !sizes.count(size)) continue;
    OwnFile file{name, {}};
    if (paths.insert(path).second && DigestFile(path, file.digest, why)) files.push_back(file);
  }
  return files;
}

std::string HostLabel(const GameDescription& description, uint32_t host) {
  return description.hostName.empty() ? DottedQuad(host) : description.hostName;
}

// The launch files again, as the joiner's panel would write them for the
// game taken.
void WriteTakenLaunch(const JoinTarget& target, const LaunchRecord& launch) {
  LaunchRecord written = launch;
  written.hosts = target.writtenHosts;
  WriteResponseAndBatchFiles(written);
  if (written.connection == LaunchRecord::TCP && WriteWattcpFile(written) != 0)
    Say(Outcome().Warning(std::string("WATTCP.CFG could not be written again (") + strerror(errno) + ")"));
}

// What the seat claimed with the description says: whether the game may
// go on, and what is said of it.
Outcome SeatOutcome(const JoinTarget& target, const std::string& label, const SeatClaim& seat) {
  switch (seat.outcome) {
    case SeatClaim::Granted:
      break;
    case SeatClaim::Full:
    case SeatClaim::Busy:  // asked again until the wait ended
      return {
          1, label + "'s game is full: " + std::to_string(seat.answer.taken) + " of " + std::to_string(seat.answer.of)};
    case SeatClaim::Stopped:
      return {130, "stopped waiting for " + target.what};
    case SeatClaim::Failed:
      return Outcome().Warning("no seat could be claimed in " + label + "'s game (" + seat.why +
                               "); joining all the same");
  }
  return {};
}

// The host's WAD files this computer lacks, when it could take the game
// but for them and the host offers them; else none.
std::vector<DescribedFile> FetchableWads(const GameDescription& description, const std::string& label,
                                         const SessionGame& game, JoinerFacts facts) {
  if (!description.share) return {};
  std::vector<DescribedFile> own;
  for (const OwnFile& file : facts.files) own.push_back({file.name, file.digest.size, file.digest.sha1});
  const std::vector<DescribedFile> missing = MissingWads(description, own);
  for (const DescribedFile& wad : missing) facts.files.push_back({wad.name, {wad.size, wad.sha1}});
  if (!TakeHostGame(description, label, game.launch, game.options, facts).refusals.empty()) return {};
  return missing;
}

// Takes the described game: 0, or kob's exit status once it said why. A
// game that lacks only WAD files its host offers is taken once they were
// fetched and the host asked again (its game may have filled meanwhile);
// the time the fetch took is added to `fetching`.
int TakeTheGame(SessionRunner& runner, const JoinTarget& target, Found& found, SessionGame& game, SeatClaim& seat,
                std::chrono::steady_clock::duration& fetching) {
  GameDescription& description = found.description;
  const std::string label = HostLabel(description, target.host);
  const JoinerFacts facts = GatherJoinerFacts(description, game.launch, runner);
  Taking taking = TakeHostGame(description, label, game.launch, game.options, facts);
  Outcome refused;
  refused.status = taking.refusals.empty() ? 0 : 1;
  refused.lines = taking.refusals;
  const std::vector<DescribedFile> missing = refused.status && !found.otherRunner
                                                 ? FetchableWads(description, label, game, facts)
                                                 : std::vector<DescribedFile>{};
  if (!missing.empty()) {
    // The seat is claimed again once the files are here: a fetch may take
    // longer than the host keeps a seat whose player has not joined.
    found.seat.Release();
    const auto began = std::chrono::steady_clock::now();
    const Outcome fetched =
        FetchMissingWads(target.host, target.port + 1, label, missing, game.options, TerminalFetchSteps(game.options));
    fetching += std::chrono::steady_clock::now() - began;
    if (fetched.Stops()) return Say(Outcome(fetched).Then(refused));
    Say(fetched);
    SeatTaking again = DescribeAndClaim(target.host, target.port + 1, SeatName());
    if (again.described.outcome != DescribeResult::Described)
      return Say({1, label + " does not describe its game any more"});
    description = again.described.description;
    found.seat = std::move(again.seat);
    taking = TakeHostGame(description, label, game.launch, game.options,
                          GatherJoinerFacts(description, game.launch, runner));
    refused = Outcome();
    refused.status = taking.refusals.empty() ? 0 : 1;
    refused.lines = taking.refusals;
  }
  if (const int status = Say(refused)) return status;
  if (const int status = Say(runner.Check({taking.launch, taking.options, game.ownAddresses}))) return status;
  if (const int status = Say(SeatOutcome(target, label, found.seat))) return status;
  seat = std::move(found.seat);
  if (!taking.line.empty()) {
    WriteTakenLaunch(target, taking.launch);
    Say(Outcome().Show(taking.line));
  }
  game.launch = taking.launch;
  game.options = taking.options;
  return 0;
}

}  // namespace

JoinerFacts GatherJoinerFacts(const GameDescription& host, const LaunchRecord& own, const GameFacts& facts) {
  JoinerFacts joiner;
  std::string path, why;
  if (facts.IwadFor(host.game, path, joiner.iwadText)) joiner.iwadFound = DigestFile(path, joiner.iwad, why);
  joiner.files = CandidateFiles(host, own);
  for (GameDescription::Family family : {GameDescription::Chocolate, GameDescription::Crispy})
    joiner.installed[family] = facts.Installed(FamilyProgram(host.game, family));
  return joiner;
}

int JoinHostGame(SessionRunner& runner, const JoinTarget& target, SessionGame& game, SeatClaim& seat,
                 JoinedHost& joined) {
  const auto start = std::chrono::steady_clock::now();
  const std::function<Answer()> askProgram = [&] { return runner.AskProgram(game); };
  Found found;
  if (const int status =
          WaitForGame(target.what, target.waitSeconds, [&] { return AskHostFirst(target, askProgram, found); }))
    return status;
  if (!found.described && game.launch.connectionFromHost)
    return Say({1, target.what + ": " + found.unchecked +
                       ", so its connection is not known here: choose the host's connection on the panel and press "
                       "F2 again"});
  if (!found.described)  // its program answered
    return Say(Outcome().Line("could not check " + target.what + " against yours: " + found.unchecked));
  std::chrono::steady_clock::duration fetching{};
  if (const int status = TakeTheGame(runner, target, found, game, seat, fetching)) return status;
  joined.label = HostLabel(found.description, target.host);
  // A host whose engine is up, by its kob's own question to it, needs no
  // question of this side's: the engine starts at once.
  if (found.description.engine == GameDescription::Up) return 0;
  // The fetch has bounds of its own: it does not count against the wait.
  return WaitForGame(target.what, target.waitSeconds, askProgram, start + fetching);
}
