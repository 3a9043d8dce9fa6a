#include <cstring>

#include "files/config.h"
#include "files/file_fixture.h"

namespace {

class ConfigFile : public FileTest {
 protected:
  static void Put(const std::string& bytes) { FileTest::Put("KOB.CFG", bytes); }
  static std::string Get(const char* name = "KOB.CFG") { return FileTest::Get(name); }
};

const char* const DefaultFile =
    "SERIAL = 1\r\nMODEM = 0\r\nIPX = 0\r\nTCP = 0\r\n2PLAYERS = 1\r\n3PLAYERS = 0\r\n"
    "4PLAYERS = 0\r\nCOOPERATIVE = 1\r\nDEATHMATCH2 = 0\r\nDEATHMATCH = 0\r\nCOM1 = 1\r\n"
    "COM2 = 0\r\nCOM3 = 0\r\nCOM4 = 0\r\nHEXEN = 0\r\nDOOM = 0\r\nDOOM2 = 1\r\nALREADY = 1\r\n"
    "CALL = 0\r\nWAIT = 0\r\nSKILL = 0\r\nWADLIST = 0\r\nTIMER = 0\r\nRESPAWN = 0\r\n"
    "NOMONSTER = 0\r\nTURBO = 0\r\nTURBOVAL = 100\r\nTIMERVAL = 1\r\nSKILLVAL = 3\r\n"
    "EPISODE = 1\r\nLEVEL = 1\r\nD2_LEVEL = 1\r\nH_LEVEL = 1\r\nNUMBER = 555-0100\r\n"
    "HEXEN_CLASS = 0\r\n"
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 "
    "-1 0 0 0 0 0 0 -1 0 0 0 0 0 0 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ";

// Every field of KOB.CFG, for comparing whole records.
std::vector<int> Record() {
  std::vector<int> r;
  for (int i = 0; i < 26; ++i) r.push_back(*FlagOfItem(i));
  for (int16_t v : {_Turbo, _Timer, _Skill, _ED1, _LD1, _LD2, _LH, HexenClass}) r.push_back(v);
  for (int16_t m : _Wads) r.push_back(m);
  return r;
}

}  // namespace

TEST_F(ConfigFile, DefaultsAreWrittenExactly) {
  WriteConfig();
  EXPECT_EQ(Get(), DefaultFile);
  EXPECT_FALSE(std::filesystem::exists("KOB.CFG.new"));
}

TEST_F(ConfigFile, WriteThenReadGivesTheSameRecord) {
  for (const char* number : {"", "0 12 34  5", "(0)-9%s"}) {
    SetDefaultSettings();
    StateSerial = 0, StateTCP = 1, State4Players = 1, StateHexen = 1, StateCall = 1;
    _Turbo = 240, _Timer = 99, _Skill = 5, _ED1 = 4, _LD1 = 9, _LD2 = 32, _LH = 7, HexenClass = 2;
    strcpy(_Telefono, number);
    int16_t marks[64] = {1, 4, 9, -1, 33, 77, -5};
    memcpy(_Wads, marks, sizeof marks);
    WriteConfig();
    std::vector<int> written = Record();
    SetDefaultSettings();
    ReadConfig();
    EXPECT_EQ(Record(), written) << number;
    EXPECT_STREQ(_Telefono, number);
  }
}

TEST_F(ConfigFile, ReadByPositionWithOctalAndHex) {
  // Misspelt and lower-case keys, the values still land by position; LEVEL
  // and EPISODE swapped puts the episode value into the map.
  std::string text = DefaultFile;
  auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("SERIAL = 1", "serail = 0");
  replace("TURBOVAL = 100", "TURBOVAL = 0x20");
  replace("EPISODE = 1\r\nLEVEL = 1", "LEVEL = 3\r\nEPISODE = 010");
  replace("NUMBER = 555-0100", "NUMBER =   12 34\t5 ");
  Put(text);
  ReadConfig();
  EXPECT_EQ(StateSerial, 0);
  EXPECT_EQ(_Turbo, 32);
  EXPECT_EQ(_ED1, 3);
  EXPECT_EQ(_LD1, 8);
  EXPECT_STREQ(_Telefono, "12 34\t5 ");
  EXPECT_EQ(HexenClass, 0);
  EXPECT_EQ(ScriptedConsole::Row(24), std::string(80, ' '));  // no message
}

TEST_F(ConfigFile, FileEndingEarly) {
  struct Case {
    std::string text;
    int16_t serial, turbo;
    const char* number;
    int16_t hexenClass, wad0, wad1, wad2, wad7;
  } cases[] = {
      // Ends inside the flags: the rest keeps its defaults.
      {"SERIAL = 0\r\nMODEM = 1", 0, 100, "555-0100", 0, -1, 0, 0, -1},
      // Ends after HEXEN_CLASS: the marks keep their initial contents.
      {std::string(DefaultFile).substr(0, std::string(DefaultFile).find("-1 0")) + "\x1A", 1, 100, "555-0100", 0, -1, 0, 0, -1},
      // A marks line with only 3 5 -1 and no line end at the end of the file.
      {std::string(DefaultFile).substr(0, std::string(DefaultFile).find("-1 0")) + "3 5 -1", 1, 100, "555-0100", 0, 3, 5, -1, -1},
      // Ctrl-Z ends the file: nothing after it is read.
      {"SERIAL = 0\x1A\r\nMODEM = 1", 0, 100, "555-0100", 0, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SetDefaultSettings();
    Put(c.text);
    ReadConfig();
    EXPECT_EQ(StateSerial, c.serial);
    EXPECT_EQ(StateModem, c.text.find("MODEM = 1") < c.text.find('\x1A') ? 1 : 0);
    EXPECT_EQ(_Turbo, c.turbo);
    EXPECT_STREQ(_Telefono, c.number);
    EXPECT_EQ(_Wads[0], c.wad0);
    EXPECT_EQ(_Wads[1], c.wad1);
    EXPECT_EQ(_Wads[2], c.wad2);
    EXPECT_EQ(_Wads[7], c.wad7);
  }
}

TEST_F(ConfigFile, HandEditedValuesNeverOverflow) {
  std::string text = DefaultFile;
  auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("SERIAL", std::string(500, 'K'));               // key word far longer than 39
  replace("MODEM = 0", "MODEM = yes");                   // not a number: field kept
  replace("NUMBER = 555-0100", "NUMBER = " + std::string(200, '7'));
  replace("TURBOVAL = 100", "TURBOVAL = 99999999999999999999");
  Put(text);
  StateModem = 5;
  ReadConfig();
  EXPECT_EQ(StateSerial, 1);
  EXPECT_EQ(StateModem, 5);
  EXPECT_EQ(StateIPX, 0);  // the next line is still read as the next setting
  EXPECT_EQ(std::string(_Telefono), std::string(29, '7'));
  EXPECT_EQ(_Timer, 1);
  EXPECT_EQ(HexenClass, 0);
  EXPECT_EQ(_Wads[0], -1);
}

TEST_F(ConfigFile, MissingFileKeepsDefaultsWithMessage) {
  ReadConfig();
  EXPECT_EQ(ScriptedConsole::Text(1, 24, 40), "KOB.CFG not found. Using default values.");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 25);
  EXPECT_EQ(_Turbo, 100);
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileWhole) {
  Put("SERIAL = 0\r\n");
  // The temporary file cannot be created: a directory stands in its place.
  std::filesystem::create_directory("KOB.CFG.new");
  std::filesystem::create_directory("KOB.CFG.new/x");
  WriteConfig();
  EXPECT_EQ(Get(), "SERIAL = 0\r\n");
}

TEST_F(ConfigFile, WriteProtectedFileIsLeftAlone) {
  Put("SERIAL = 0\r\n");
  std::filesystem::permissions("KOB.CFG", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  WriteConfig();
  EXPECT_EQ(Get(), "SERIAL = 0\r\n");

  // A writable file is replaced and keeps its permissions.
  std::filesystem::permissions("KOB.CFG", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  WriteConfig();
  EXPECT_EQ(Get().substr(0, 12), "SERIAL = 1\r\n");
  EXPECT_EQ(std::filesystem::status("KOB.CFG").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
