// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/file_fixture.h"
#include "files/listfile.h"

namespace {

class ListFile : public FileTest {
 protected:
  // A row list as a caller leaves it before the read: every row filled.
  static RowList Stale() {
    RowList rows;
    rows.fill("stale");
    return rows;
  }
  static RowList Hosts(const std::string& file) {
    Put("KOB.LST", file);
    RowList rows = Stale();
    EXPECT_EQ(LeeDatos("KOB.LST", rows), 0);
    return rows;
  }
  static RowList Wads(const std::string& file) {
    Put("KOB.LST", file);
    RowList rows = Stale();
    EXPECT_EQ(LeeWads("KOB.LST", rows), 0);
    return rows;
  }
  // The entries before the end row, and whether the end row is empty.
  static std::vector<std::string> Entries(const RowList& rows) {
    std::vector<std::string> entries;
    for (const std::string& row : rows) {
      if (row.empty()) break;
      entries.push_back(row);
    }
    return entries;
  }
  static std::string ManyHosts(int n) {
    std::string file = "_START\n";
    for (int i = 0; i < n; ++i) file += "h" + std::to_string(i) + " 10.0.0.1 ns gw mask dom\n";
    return file;
  }
  static std::string ManyWads(int n) {
    std::string file = "_WADSTART\n";
    for (int i = 0; i < n; ++i) file += "w" + std::to_string(i) + " W.WAD\n";
    return file;
  }
};

const std::vector<std::string> ClubHosts = {AlphaRow, BetaRow};
const std::vector<std::string> ClubWads = {"Castle CASTLE.WAD", "Station C:\\WADS\\STATION.WAD"};

// Reads both sections of KOB.LST with 64 MB of address space to spare and
// exits 0 when they hold the one WAD entry and the one host.
[[noreturn]] void ReadWithLittleMemory() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
  setrlimit(RLIMIT_AS, &limit);
  RowList wads, hosts;
  LeeWads("KOB.LST", wads);
  LeeDatos("KOB.LST", hosts);
  const bool read =
      wads[0] == "Castle CASTLE.WAD" && wads[1].empty() && hosts[0] == "alpha 1 2 3 4 5" && hosts[1].empty();
  _exit(read ? 0 : 2);
}

}  // namespace

TEST_F(ListFile, ClubListGivesItsEntriesAndAnEndRow) {
  RowList hosts = Hosts(ClubList);
  EXPECT_EQ(Entries(hosts), ClubHosts);
  EXPECT_EQ(hosts[2], "");
  for (int i = 3; i < 64; ++i) EXPECT_EQ(hosts[i], "stale") << i;  // left as they were

  RowList wads = Wads(ClubList);
  EXPECT_EQ(Entries(wads), ClubWads);
  for (int i = 2; i < 64; ++i) EXPECT_EQ(wads[i], "") << i;  // emptied
}

TEST_F(ListFile, WordsCountNotLines) {
  const char* const layouts[] = {
      // Sections swapped, with words before, between and after them.
      "_WADSTART Castle CASTLE.WAD\nStation C:\\WADS\\STATION.WAD _END between\n"
      "_START alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan\n"
      "beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0 lan _END trailing words\n",
      // Two groups on one line; a group spread over three lines; tabs,
      // vertical tabs, form feeds and bare carriage returns as white space.
      "_START alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan beta 192.0.2.11\n"
      "192.0.2.1\t192.0.2.1\n\v255.255.255.0\f lan\r_END\r\n_WADSTART\tCastle\r\nCASTLE.WAD\n"
      "Station\n\nC:\\WADS\\STATION.WAD\n_END",
      // A start word met twice: only the first counts; the second section
      // after the end marker never reaches the rows. Ctrl-Z ends the file.
      "_START alpha 192.0.2.10 192.0.2.1 192.0.2.1 255.255.255.0 lan\n"
      "beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0 lan _END\n"
      "_START gamma 1 2 3 4 5 _END\n"
      "_WADSTART Castle CASTLE.WAD Station C:\\WADS\\STATION.WAD\x1A _END Doom DOOM.WAD _END",
  };
  for (const char* file : layouts) {
    EXPECT_EQ(Entries(Hosts(file)), ClubHosts) << file;
    EXPECT_EQ(Entries(Wads(file)), ClubWads) << file;
  }
}

TEST_F(ListFile, HowASectionEnds) {
  struct Case {
    std::string file;
    std::vector<std::string> hosts, wads;
  } cases[] = {
      // No start words: both lists empty.
      {"Castle CASTLE.WAD _END", {}, {}},
      {"", {}, {}},
      // The end marker counts only as an entry's first word, and with case.
      {"_START a _END b c d e _end x y z w v _END _WADSTART _end _END L _END _END",
       {"a _END b c d e", "_end x y z w v"},
       {"_end _END", "L _END"}},
      // No end marker: the end of the file ends the section.
      {"_START a b c d e f _WADSTART x y 1 2 3", {"a b c d e f", "_WADSTART x y 1 2 3"}, {"x y", "1 2"}},
      // A last group cut short is dropped; no earlier word shows in its row.
      {"_START a b c d e f g h i", {"a b c d e f"}, {}},
      {"_WADSTART Castle CASTLE.WAD Lone", {}, {"Castle CASTLE.WAD"}},
      // A marker right after the start word: no entries.
      {"_START _END _WADSTART _END", {}, {}},
      // Words of up to 255 characters are taken whole; words before the
      // start words are skipped whatever their length.
      {std::string(5000, 'x') + " _START " + std::string(255, 'n') + " b c d e f _WADSTART " + std::string(30, 'L') +
           " " + std::string(255, 'F'),
       {std::string(255, 'n') + " b c d e f"},
       {std::string(30, 'L') + " " + std::string(255, 'F')}},
  };
  for (const Case& c : cases) {
    RowList hosts = Hosts(c.file);
    EXPECT_EQ(Entries(hosts), c.hosts) << c.file;
    EXPECT_EQ(hosts[c.hosts.size()], "") << c.file;
    EXPECT_EQ(hosts[c.hosts.size() + 1], "stale") << c.file;
    RowList wads = Wads(c.file);
    EXPECT_EQ(Entries(wads), c.wads) << c.file;
    for (size_t i = c.wads.size(); i < 64; ++i) EXPECT_EQ(wads[i], "") << c.file;
  }
}

TEST_F(ListFile, SixtyTwoEntriesFit) {
  for (const char* end : {"_END\n", ""}) {
    RowList hosts = Hosts(ManyHosts(62) + end);
    EXPECT_EQ(Entries(hosts).size(), 62u);
    EXPECT_EQ(hosts[61], "h61 10.0.0.1 ns gw mask dom");
    EXPECT_EQ(hosts[62], "");
    EXPECT_EQ(hosts[63], "stale");
    RowList wads = Wads(ManyWads(62) + end);
    EXPECT_EQ(Entries(wads).size(), 62u);
    EXPECT_EQ(wads[63], "");
  }
}

TEST_F(ListFile, SixtyThreeEntriesEndTheProgram) {
  con.dumpOnClose = true;
  for (const char* end : {"_END\n", ""}) {
    Put("KOB.LST", ManyHosts(63) + end);
    RowList rows;
    EXPECT_EXIT(LeeDatos("KOB.LST", rows), ::testing::ExitedWithCode(1), "01\\|KOB Error: Reached 64 HOST Limit *\\|");
    Put("KOB.LST", ManyWads(63) + end);
    EXPECT_EXIT(LeeWads("KOB.LST", rows), ::testing::ExitedWithCode(1), "01\\|KOB Error: Reached 64 WAD Limit *\\|");
  }
}

TEST_F(ListFile, MissingFileEndsTheProgram) {
  con.dumpOnClose = true;
  RowList rows;
  EXPECT_EXIT(LeeDatos("KOB.LST", rows), ::testing::ExitedWithCode(1), "KOB Error: Couldn't read HOST data file");
  EXPECT_EXIT(LeeWads("KOB.LST", rows), ::testing::ExitedWithCode(1), "KOB Error: Couldn't read WAD data file");
}

TEST_F(ListFile, FoundUnderItsNameInAnyCase) {
  Put("Kob.Lst", ClubList);
  RowList rows = Stale();
  LeeDatos("KOB.LST", rows);
  EXPECT_EQ(Entries(rows), ClubHosts);
  LeeWads("KOB.LST", rows);
  EXPECT_EQ(Entries(rows), ClubWads);
}

TEST_F(ListFile, HostileFilesEndWithAClearMessage) {
  con.dumpOnClose = true;
  const char* const longWord = "01\\|KOB Error: KOB.LST holds a word longer than 255 characters";
  const char* const noHosts = "01\\|KOB Error: Couldn't read HOST data file";
  const char* const noWads = "01\\|KOB Error: Couldn't read WAD data file";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char *hosts, *wads;  // the message of each reader
  } cases[] = {
      {"a host word of 256 characters", [] { Put("KOB.LST", "_START " + std::string(256, 'n') + " 1 2 3 4 5"); },
       longWord, nullptr},
      {"a WAD file name of 256 characters", [] { Put("KOB.LST", "_WADSTART L " + std::string(256, 'F') + " _END"); },
       nullptr, longWord},
      {"a word without end in the section", [] { Put("KOB.LST", "_START _WADSTART a " + std::string(100000, '\0')); },
       longWord, longWord},
      {"a directory", [] { std::filesystem::create_directory("KOB.LST"); }, noHosts, noWads},
      {"a directory in another case", [] { std::filesystem::create_directory("kob.lst"); }, noHosts, noWads},
      {"a link to a device", [] { std::filesystem::create_symlink("/dev/zero", "KOB.LST"); }, noHosts, noWads},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("KOB.LST");
    std::filesystem::remove_all("kob.lst");
    c.make();
    RowList rows;
    if (c.hosts) {
      EXPECT_EXIT(LeeDatos("KOB.LST", rows), ::testing::ExitedWithCode(1), c.hosts) << c.name;
    }
    if (c.wads) {
      EXPECT_EXIT(LeeWads("KOB.LST", rows), ::testing::ExitedWithCode(1), c.wads) << c.name;
    }
  }
}

TEST_F(ListFile, MemoryIsBoundedByTheRowsNotByTheFile) {
  // 200 MB of NUL bytes (a sparse file, no disk space) between the WAD
  // section and the host section: one endless word that is never kept.
  {
    std::ofstream file("KOB.LST", std::ios::binary);
    file << "_WADSTART Castle CASTLE.WAD _END ";
    file.seekp(200 << 20);
    file << " _START alpha 1 2 3 4 5 _END";
  }
  EXPECT_EXIT(ReadWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}
