// SPDX-License-Identifier: GPL-2.0-or-later
// The joining side: the host's description asked first, the game taken,
// the seat claimed, the host's program waited for.
#include "runner/join_game.h"

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "files/digest.h"
#include "files/dosname.h"
#include "files/listfile.h"
#include "files/printable.h"
#include "launch/writer.h"
#include "net/address.h"
#include "net/peer.h"
#include "runner/wait_for_host.h"

namespace {

// What the first part of the wait found out about the host.
struct Found {
  bool described = false;
  GameDescription description;
  std::string unchecked;  // why kob could not check the game, when it was not described
};

// What the host's kob says of its game: true when it described it; else
// why kob cannot check the game goes to found. Ctrl-C gives Stopped.
Answer AskDescriptionOnce(const JoinSteps& steps, Found& found) {
  const std::string port = std::to_string(steps.port + 1);
  const DescribeResult result = AskDescription(steps.host, steps.port + 1);
  switch (result.outcome) {
    case DescribeResult::Described:
      found.described = true;
      found.description = result.description;
      return Answer::Yes;
    case DescribeResult::Stopped:
      return Answer::Stopped;
    case DescribeResult::Garbled:
      found.unchecked = "what answers on TCP port " + port + " is no description this kob reads (" + result.why + ")";
      break;
    case DescribeResult::Refused:
    case DescribeResult::NoAnswer:
      found.unchecked = "nothing on TCP port " + port + " describes it (the host's kob does not, or there is none)";
      break;
  }
  return Answer::No;
}

// The host's kob first; when it does not describe the game, the host's
// program itself, as a joiner has always asked. A kob that describes its
// game does so before its program starts, so once the program answers the
// description is asked once more: the host may have come up meanwhile.
Answer AskHostFirst(const JoinSteps& steps, Found& found) {
  if (steps.port >= 65535) {
    found.unchecked = "its port 65535 leaves none for a description";
    return steps.askProgram();
  }
  const Answer described = AskDescriptionOnce(steps, found);
  if (described != Answer::No) return described;
  const Answer program = steps.askProgram();
  if (program != Answer::Yes) return program;
  return AskDescriptionOnce(steps, found) == Answer::Stopped ? Answer::Stopped : Answer::Yes;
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
void WriteTakenLaunch(const JoinSteps& steps, const LaunchRecord& launch) {
  LaunchRecord written = launch;
  written.hosts = steps.writtenHosts;
  WriteResponseAndBatchFiles(written);
  if (written.connection == LaunchRecord::TCP && WriteWattcpFile(written) != 0)
    fprintf(stderr, "kob: warning: WATTCP.CFG could not be written again (%s)\n", strerror(errno));
}

// Claims the seat: 0, or kob's exit status once it said why.
int ClaimSeat(const JoinSteps& steps, const std::string& label, SeatClaim& seat) {
  const std::string name = ComputerName();
  seat = SeatClaim::Ask(steps.host, steps.port + 1, name.empty() ? "unnamed" : name);
  switch (seat.outcome) {
    case SeatClaim::Granted:
      return 0;
    case SeatClaim::Full:
      fprintf(stderr, "kob: %s's game is full: %d of %d\n", label.c_str(), seat.answer.taken, seat.answer.of);
      return 1;
    case SeatClaim::Stopped:
      fprintf(stderr, "kob: stopped waiting for %s\n", steps.what.c_str());
      return 130;
    case SeatClaim::Failed:
      fprintf(stderr, "kob: warning: no seat could be claimed in %s's game (%s); joining all the same\n", label.c_str(),
              seat.why.c_str());
      return 0;
  }
  return 0;
}

// The host's WAD files this computer lacks, when it could take the game
// but for them and the host offers them; else none.
std::vector<DescribedFile> FetchableWads(const GameDescription& description, const std::string& label,
                                         const LaunchRecord& launch, const RunOptions& options, JoinerFacts facts) {
  if (!description.share) return {};
  std::vector<DescribedFile> own;
  for (const OwnFile& file : facts.files) own.push_back({file.name, file.digest.size, file.digest.sha1});
  const std::vector<DescribedFile> missing = MissingWads(description, own);
  for (const DescribedFile& wad : missing) facts.files.push_back({wad.name, {wad.size, wad.sha1}});
  if (!TakeHostGame(description, label, launch, options, facts).refusals.empty()) return {};
  return missing;
}

// Takes the described game: 0, or kob's exit status once it said why. A
// game that lacks only WAD files its host offers is taken once they were
// fetched and the host asked again (its game may have filled meanwhile);
// the time the fetch took is added to `fetching`.
int TakeTheGame(const JoinSteps& steps, GameDescription description, LaunchRecord& launch, RunOptions& options,
                SeatClaim& seat, std::chrono::steady_clock::duration& fetching) {
  const std::string label = HostLabel(description, steps.host);
  JoinerFacts facts = GatherJoinerFacts(description, launch, steps);
  Taking taking = TakeHostGame(description, label, launch, options, facts);
  const std::vector<DescribedFile> missing = taking.refusals.empty()
                                                 ? std::vector<DescribedFile>{}
                                                 : FetchableWads(description, label, launch, options, facts);
  if (!missing.empty()) {
    const auto began = std::chrono::steady_clock::now();
    const int fetched = FetchMissingWads(steps.host, steps.port + 1, label, missing, options, steps.fetch);
    fetching += std::chrono::steady_clock::now() - began;
    if (fetched == 0) {
      const DescribeResult again = AskDescription(steps.host, steps.port + 1);
      if (again.outcome != DescribeResult::Described) {
        fprintf(stderr, "kob: %s does not describe its game any more\n", label.c_str());
        return 1;
      }
      description = again.description;
      taking = TakeHostGame(description, label, launch, options, GatherJoinerFacts(description, launch, steps));
    } else {
      for (const std::string& refusal : taking.refusals) fprintf(stderr, "kob: %s\n", refusal.c_str());
      return fetched;
    }
  }
  for (const std::string& refusal : taking.refusals) fprintf(stderr, "kob: %s\n", refusal.c_str());
  if (!taking.refusals.empty()) return 1;
  if (const int status = steps.prepare(taking.launch, taking.options)) return status;
  if (const int status = ClaimSeat(steps, label, seat)) return status;
  if (!taking.line.empty()) {
    WriteTakenLaunch(steps, taking.launch);
    printf("%s\n", taking.line.c_str());
    fflush(stdout);
  }
  launch = taking.launch;
  options = taking.options;
  return 0;
}

}  // namespace

JoinerFacts GatherJoinerFacts(const GameDescription& host, const LaunchRecord& own, const JoinSteps& steps) {
  JoinerFacts facts;
  std::string path, why;
  if (steps.iwadFor(host.game, path, facts.iwadText)) facts.iwadFound = DigestFile(path, facts.iwad, why);
  facts.files = CandidateFiles(host, own);
  if (steps.installed)
    for (GameDescription::Family family : {GameDescription::Chocolate, GameDescription::Crispy})
      facts.installed[family] = steps.installed(FamilyProgram(host.game, family));
  return facts;
}

int JoinHostGame(const JoinSteps& steps, LaunchRecord& launch, RunOptions& options, SeatClaim& seat) {
  const auto start = std::chrono::steady_clock::now();
  Found found;
  if (const int status = WaitForGame(steps.what, steps.waitSeconds, [&] { return AskHostFirst(steps, found); }))
    return status;
  if (!found.described) {
    fprintf(stderr, "kob: could not check %s against yours: %s\n", steps.what.c_str(), found.unchecked.c_str());
    return 0;  // its program answered
  }
  std::chrono::steady_clock::duration fetching{};
  if (const int status = TakeTheGame(steps, found.description, launch, options, seat, fetching)) return status;
  // The fetch has bounds of its own: it does not count against the wait.
  return WaitForGame(steps.what, steps.waitSeconds, steps.askProgram, start + fetching);
}
