#include <gtest/gtest.h>

#include <filesystem>

#include "conio/conio.h"
#include "files/file_fixture.h"
#include "files/wattcp.h"

namespace {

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
  for (int number : {1, 2, -1, 64, 1000}) {
    Put("WATTCP.CFG", AlphaConfig);
    EXPECT_EQ(WriteWATTCP(number, rows), -1) << number;
    EXPECT_EQ(Get("WATTCP.CFG"), "") << number;  // no value of another row or call
  }
}

TEST_F(Wattcp, FileThatCannotBeOpenedIsReportedAndTheLaunchGoesOn) {
  std::filesystem::create_directory("WATTCP.CFG");
  RowList rows;
  rows[0] = AlphaRow;
  EXPECT_EQ(WriteWATTCP(0, rows), -1);
  EXPECT_EQ(ScriptedConsole::Text(1, 1, 41), "KOB Error: Couldn't open WATTCP.CFG file ");
  EXPECT_EQ(wherey(), 2);
  EXPECT_TRUE(std::filesystem::is_directory("WATTCP.CFG"));
}
