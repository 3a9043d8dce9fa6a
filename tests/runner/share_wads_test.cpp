// SPDX-License-Identifier: GPL-2.0-or-later
// What a host offers of its game's files, and a joiner's fetch of those it
// lacks as its player answers, against a sharing host on loopback.
#include "runner/share_wads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/digest.h"
#include "files/fetched.h"
#include "net/description_service.h"

namespace {

constexpr uint32_t Loopback = 0x7F000001;

// Each test works inside a temporary directory made the current one, so relative names such as
// "host/CASTLE.WAD" and a fetched "CASTLE.WAD" land there. The current directory belongs to the
// whole process, so it is kept in old_ and put back for the next test.
class ShareWadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kob-share-wads-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The path on disk and the described name are separate, so a file may lie in lower case and be
  // described in upper case. The stream is a temporary, closed at the end of its statement, so the
  // bytes are written before a test reads them.
  static DescribedFile Put(const std::string& path, const std::string& name, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return {name, bytes.size(), Sha1Hex(bytes)};
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace

TEST_F(ShareWadsTest, OnlyTheWadListsFilesAreOffered) {
  std::filesystem::create_directory("WADS");
  GameDescription d;
  d.wads = {Put("CASTLE.WAD", "CASTLE.WAD", "PWAD castle"), Put("WADS/station.wad", "STATION.WAD", "PWAD station"),
            Put("EXTRA.WAD", "EXTRA.WAD", "PWAD given by -file alone")};
  LaunchRecord launch;
  launch.wadList = true;
  // These names differ from the paths below in case and in their DOS form, yet both must be
  // matched. EXTRA.WAD is named by -file alone, so two of the three files remain.
  launch.wads = {"castle.wad", "C:\\WADS\\STATION.WAD"};
  launch.arguments = {"-file", "EXTRA.WAD"};
  const std::vector<std::string> paths = {"./CASTLE.WAD", "./WADS/station.wad", "./EXTRA.WAD"};
  const std::vector<SharedWad> shared = ShareableWads(launch, paths, d);
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].file, d.wads[0]);
  EXPECT_EQ(shared[1].file, d.wads[1]);
  EXPECT_EQ(shared[1].path, "./WADS/station.wad");

  RunOptions options;
  options.noShare = true;
  EXPECT_EQ(ShareHostedWads(launch, options, paths, d), nullptr);
  EXPECT_FALSE(d.share);
  options.noShare = false;
  const std::unique_ptr<WadShare> share = ShareHostedWads(launch, options, paths, d);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->Offered().size(), 2u);
  EXPECT_TRUE(d.share);
}

TEST_F(ShareWadsTest, TheJoinerFetchesOnlyOnceItsPlayerSaidYes) {
  std::filesystem::create_directory("host");
  // The size is 4 + 70000 = 70004 bytes, the number that both the question and the "Fetched" line
  // must show.
  const std::string castle = "PWAD" + std::string(70000, 'c');
  GameDescription d;
  d.family = GameDescription::Chocolate;
  d.game = "DOOM2";
  d.port = 2342;
  d.players = 3;
  d.wads = {Put("host/CASTLE.WAD", "CASTLE.WAD", castle)};
  // The share is declared before the server that gets its address, so it is destroyed after the
  // server.
  WadShare share({{d.wads[0], "host/CASTLE.WAD"}}, nullptr);
  DescriptionServer server(d, nullptr);
  server.ShareFiles(&share);
  std::string why;
  ASSERT_TRUE(share.Start(why) && server.Start(0, why)) << why;
  const int port = server.Port();

  std::vector<std::string> asked;
  FetchSteps steps;
  // This stays false to the end, so the fetch that succeeds below cannot owe it to the player's
  // answer.
  bool answer = false;
  steps.ask = [&](const std::string& host, const std::vector<OfferedFile>& files) {
    asked.push_back(host + ": " + files.at(0).name + " " + std::to_string(files.at(0).size));
    return answer;
  };
  size_t shown = 0;
  // The transfer runs only when show calls the fetch it is given, and show must hand back its
  // result. The index counts from 1.
  steps.show = [&](const std::string&, const std::string& file, size_t index, size_t count,
                   const std::function<FetchResult(const FetchShown&)>& fetch) {
    EXPECT_EQ(file, "CASTLE.WAD");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(count, 1u);
    return fetch([&](uint64_t, uint64_t) { return ++shown > 0; });
  };
  RunOptions options;
  // No; and --fetch for a host found by a plain --join is asked about all the same.
  EXPECT_EQ(FetchMissingWads(Loopback, port, "alpha", d.wads, options, steps).status, 1);
  options.fetch = true;
  options.join = true;
  EXPECT_EQ(FetchMissingWads(Loopback, port, "alpha", d.wads, options, steps).status, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"alpha: CASTLE.WAD 70004", "alpha: CASTLE.WAD 70004"}));
  EXPECT_FALSE(std::filesystem::exists("CASTLE.WAD"));
  // More than a game may fetch: refused before anyone is asked.
  DescribedFile huge = d.wads[0];
  // One byte over the limit is enough for the refusal; asked still holds the two earlier
  // questions.
  huge.size = MostFetchedBytes + 1;
  EXPECT_EQ(FetchMissingWads(Loopback, port, "alpha", {huge}, options, steps).status, 1);
  EXPECT_EQ(asked.size(), 2u);
  // A host named by --join=NAME: yes in advance.
  options.joinName = "alpha";
  const Outcome fetched = FetchMissingWads(Loopback, port, "alpha", d.wads, options, steps);
  ASSERT_EQ(fetched.status, 0) << (fetched.lines.empty() ? "" : fetched.lines[0]);
  EXPECT_EQ(fetched.shown, std::vector<std::string>{"Fetched CASTLE.WAD (70004 bytes) from alpha as CASTLE.WAD"});
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(Get("CASTLE.WAD"), castle);
  server.Stop();
}
