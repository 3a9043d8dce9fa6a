// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conio/conio.h"
#include "files/file_fixture.h"
#include "files/wattcp.h"

using namespace conio;

namespace {

// Checks how WriteWATTCP turns one row of the host list into WATTCP.CFG. Each test fills a RowList
// itself, calls the writer with a row number, then reads the file back and compares its bytes with
// AlphaConfig or with what stood there before. The outcomes covered are 0 for a written file, -1
// for a row or file that cannot be used, and an exit of the process for a word with a control
// character.
class Wattcp : public FileTest {};

const char* const AlphaConfig =
    "; WATTCP.CFG file . Written by KOB 1.1g\r\n"
    ";Nombre = alpha\r\n"
    "my_ip = 192.0.2.10\r\n"
    "netmask = 255.255.255.0\r\n"
    "nameserver = 192.0.2.53\r\n"
    "gateway = 192.0.2.1\r\n"
    "domainslist = \"lan\"\r\n";

}  // namespace

TEST_F(Wattcp, WritesTheSevenLinesInTheirOwnOrder) {
  RowList rows;
  // The row gives the netmask as its fifth word, but the file has it right after my_ip, so a
  // writer that kept the row's order would fail here.
  rows[0] = BetaRow;
  rows[1] = "alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan";
  // Whatever stood in the file before is gone.
  Put("WATTCP.CFG", std::string(500, 'x'));
  EXPECT_EQ(WriteWATTCP(1, rows), 0);
  EXPECT_EQ(Get("WATTCP.CFG"), AlphaConfig);
  // Words are written as they stand, a '%' included.
  rows[2] = "%s 10.0.0.%d a b c %n";
  EXPECT_EQ(WriteWATTCP(2, rows), 0);
  EXPECT_NE(Get("WATTCP.CFG").find(";Nombre = %s\r\nmy_ip = 10.0.0.%d\r\n"), std::string::npos);
  EXPECT_NE(Get("WATTCP.CFG").find("domainslist = \"%n\"\r\n"), std::string::npos);
}

TEST_F(Wattcp, RowWithoutSixWordsLeavesTheFileEmpty) {
  RowList rows;
  rows[0] = AlphaRow;
  rows[1] = "beta 192.0.2.11 192.0.2.1 192.0.2.1 255.255.255.0";
  // Row 1 has five words, row 2 is empty, and the others lie outside rows 0 to 63. The file is
  // filled again for each, since the call before has emptied it.
  for (int number : {1, 2, -1, 64, 1000}) {
    Put("WATTCP.CFG", AlphaConfig);
    EXPECT_EQ(WriteWATTCP(number, rows), -1) << number;
    EXPECT_EQ(Get("WATTCP.CFG"), "") << number;  // no value of another row or call
  }
}

TEST_F(Wattcp, FileThatCannotBeOpenedIsReportedAndTheLaunchGoesOn) {
  RowList rows;
  rows[0] = AlphaRow;
  // A directory of the name in any case, or a file without a write bit
  // (protected for root too): reported, and left as it was.
  for (const char* name : {"WATTCP.CFG", "wattcp.cfg", "read-only"}) {
    ConsoleReset();
    // "read-only" only selects this case and names no file; the file made is WATTCP.CFG.
    if (std::string(name) == "read-only") {
      Put("WATTCP.CFG", "old");
      chmod("WATTCP.CFG", 0444);
    } else {
      std::filesystem::create_directory(name);
    }
    EXPECT_EQ(WriteWATTCP(0, rows), -1) << name;
    EXPECT_EQ(ScriptedConsole::Text(1, 1, 41), "KOB Error: Couldn't open WATTCP.CFG file ") << name;
    EXPECT_EQ(wherey(), 2);
    if (std::filesystem::is_directory(name)) {
      // The removal also clears the way for the next pass, which needs the name free again.
      EXPECT_TRUE(std::filesystem::remove(name));  // still an empty directory
    } else {
      EXPECT_EQ(Get("WATTCP.CFG"), "old");
    }
  }
}

TEST_F(Wattcp, ExistingFileInAnyCaseIsRewrittenInPlace) {
  Put("Wattcp.Cfg", "old");
  RowList rows;
  rows[0] = "alpha 192.0.2.10 192.0.2.53 192.0.2.1 255.255.255.0 lan";
  EXPECT_EQ(WriteWATTCP(0, rows), 0);
  EXPECT_EQ(Get("Wattcp.Cfg"), AlphaConfig);
  EXPECT_FALSE(Exists("WATTCP.CFG"));
}

TEST_F(Wattcp, ControlCharacterInAnyWordIsRefused) {
  con.dumpOnClose = true;
  const char* const what[] = {"Computer name", "Address", "Name server", "Gateway", "Netmask", "Domain list"};
  for (int word = 0; word < 6; ++word) {
    // The length 3 is needed because the NUL would otherwise end the string after "x".
    for (const std::string& bad : {std::string("x\0y", 3), std::string("x\x1b[2Jy"), std::string("x\x7fy")}) {
      std::vector<std::string> words = {"alpha", "192.0.2.10", "192.0.2.53", "192.0.2.1", "255.255.255.0", "lan"};
      words[word] = bad;
      RowList rows;
      for (const std::string& w : words) rows[0] += (rows[0].empty() ? "" : " ") + w;
      Put("WATTCP.CFG", "old");
      // The call runs in a child process, but the file is on disk, so the check after it sees
      // anything the child wrote. One pattern serves the three words: the control character is
      // shown as '?', and the optional group takes the "[2J" left of the escape sequence.
      EXPECT_EXIT(WriteWATTCP(0, rows), ::testing::ExitedWithCode(1),
                  std::string("\nKOB Error: ") + what[word] +
                      " \"x\\?(\\[2J)?y\" in KOB.LST holds a control character, which WATTCP.CFG "
                      "cannot carry\n")
          << word;
      EXPECT_EQ(Get("WATTCP.CFG"), "old");
    }
  }
}
