// SPDX-License-Identifier: GPL-2.0-or-later
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "conio/conio.h"
#include "conio/console.h"

#include "app/vortan.h"
#include "files/config.h"
#include "files/file_fixture.h"
#include "model/items.h"

using namespace conio;

namespace {

class ConfigFile : public FileTest {
 protected:
  using FileTest::Put;
  static void Put(const std::string& bytes) { FileTest::Put("KOB.CFG", bytes); }
  static std::string Get(const char* name = "KOB.CFG") { return FileTest::Get(name); }
  // The names in the directory, sorted.
  static std::vector<std::string> Files(const char* dir = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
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
std::vector<int> Record(const Settings& settings) {
  std::vector<int> r;
  for (int i = 0; i < 26; ++i) r.push_back(FlagOf(settings, i));
  for (int16_t v : {settings._Turbo, settings._Timer, settings._Skill, settings._ED1, settings._LD1, settings._LD2,
                    settings._LH, settings.HexenClass})
    r.push_back(v);
  for (int16_t m : settings._Wads) r.push_back(m);
  return r;
}

}  // namespace

TEST_F(ConfigFile, DefaultsAreWrittenExactly) {
  WriteConfig(settings);
  EXPECT_EQ(Get(), DefaultFile);
  EXPECT_FALSE(std::filesystem::exists("KOB.CFG.new"));
}

TEST_F(ConfigFile, WriteThenReadGivesTheSameRecord) {
  for (const char* number : {"", "0 12 34  5", "(0)-9%s"}) {
    settings = Settings{};
    settings.StateSerial = 0, settings.StateTCP = 1, settings.State4Players = 1, settings.StateHexen = 1,
    settings.StateCall = 1;
    settings._Turbo = 240, settings._Timer = 99, settings._Skill = 5, settings._ED1 = 4, settings._LD1 = 9,
    settings._LD2 = 32, settings._LH = 7, settings.HexenClass = 2;
    strcpy(settings._Telefono, number);
    int16_t marks[64] = {1, 4, 9, -1, 33, 77, -5};
    memcpy(settings._Wads, marks, sizeof marks);
    WriteConfig(settings);
    std::vector<int> written = Record(settings);
    settings = Settings{};
    LoadSettings(settings);
    EXPECT_EQ(Record(settings), written) << number;
    EXPECT_STREQ(settings._Telefono, number);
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
  LoadSettings(settings);
  EXPECT_EQ(settings.StateSerial, 0);
  EXPECT_EQ(settings._Turbo, 32);
  EXPECT_EQ(settings._ED1, 3);
  EXPECT_EQ(settings._LD1, 8);
  EXPECT_STREQ(settings._Telefono, "12 34\t5 ");
  EXPECT_EQ(settings.HexenClass, 0);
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
      {std::string(DefaultFile).substr(0, std::string(DefaultFile).find("-1 0")) + "\x1A", 1, 100, "555-0100", 0, -1, 0,
       0, -1},
      // A marks line with only 3 5 -1 and no line end at the end of the file.
      {std::string(DefaultFile).substr(0, std::string(DefaultFile).find("-1 0")) + "3 5 -1", 1, 100, "555-0100", 0, 3,
       5, -1, -1},
      // Ctrl-Z ends the file: nothing after it is read.
      {"SERIAL = 0\x1A\r\nMODEM = 1", 0, 100, "555-0100", 0, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    settings = Settings{};
    Put(c.text);
    LoadSettings(settings);
    EXPECT_EQ(settings.StateSerial, c.serial);
    EXPECT_EQ(settings.StateModem, c.text.find("MODEM = 1") < c.text.find('\x1A') ? 1 : 0);
    EXPECT_EQ(settings._Turbo, c.turbo);
    EXPECT_STREQ(settings._Telefono, c.number);
    EXPECT_EQ(settings._Wads[0], c.wad0);
    EXPECT_EQ(settings._Wads[1], c.wad1);
    EXPECT_EQ(settings._Wads[2], c.wad2);
    EXPECT_EQ(settings._Wads[7], c.wad7);
  }
}

TEST_F(ConfigFile, HandEditedValuesNeverOverflow) {
  std::string text = DefaultFile;
  auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("SERIAL", std::string(500, 'K'));  // key word far longer than 39
  replace("MODEM = 0", "MODEM = yes");       // not a number: field kept
  replace("NUMBER = 555-0100", "NUMBER = " + std::string(200, '7'));
  replace("TURBOVAL = 100", "TURBOVAL = 99999999999999999999");
  Put(text);
  settings.StateModem = 5;
  LoadSettings(settings);
  EXPECT_EQ(settings.StateSerial, 1);
  EXPECT_EQ(settings.StateModem, 5);
  EXPECT_EQ(settings.StateIPX, 0);  // the next line is still read as the next setting
  EXPECT_EQ(std::string(settings._Telefono), std::string(29, '7'));
  EXPECT_EQ(settings._Timer, 1);
  EXPECT_EQ(settings.HexenClass, 0);
  EXPECT_EQ(settings._Wads[0], -1);
}

TEST_F(ConfigFile, MissingFileKeepsDefaultsWithMessage) {
  LoadSettings(settings);
  EXPECT_EQ(ScriptedConsole::Text(1, 24, 40), "KOB.CFG not found. Using default values.");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 25);
  EXPECT_EQ(settings._Turbo, 100);
}

TEST_F(ConfigFile, PlantedTemporaryNamesAreNeverUsed) {
  // Whatever stands beside KOB.CFG under a name a save might use is neither
  // followed, written nor removed, and the save leaves nothing of its own.
  Put("victim", "precious");
  std::filesystem::create_symlink("victim", "KOB.CFG.new");
  std::filesystem::create_directory("KOB.CFG.tmp");
  Put("SERIAL = 0\r\n");
  WriteConfig(settings);
  EXPECT_EQ(Get(), DefaultFile);
  EXPECT_FALSE(std::filesystem::is_symlink("KOB.CFG"));
  EXPECT_EQ(Get("victim"), "precious");
  EXPECT_EQ(Files(), (std::vector<std::string>{"KOB.CFG", "KOB.CFG.new", "KOB.CFG.tmp", "victim"}));
}

TEST_F(ConfigFile, FileThatCannotBeReadIsNotReplaced) {
  // Its settings are not known, so the defaults must not take their place:
  // here the read fails (a process's memory file is a regular file whose
  // read at offset 0 fails), then the intact file is back for the save.
  std::filesystem::create_symlink("/proc/" + std::to_string(getpid()) + "/mem", "KOB.CFG");
  LoadSettings(settings);
  const std::string message = "KOB.CFG could not be read (Input/output error). Using default values.";
  EXPECT_EQ(ScriptedConsole::Text(1, 24, static_cast<int>(message.size())), message);
  EXPECT_EQ(settings._Turbo, 100);
  std::filesystem::remove("KOB.CFG");
  Put("SERIAL = 0\r\n");
  testing::internal::CaptureStderr();
  WriteConfig(settings);
  ConsoleClose();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KOB warning: the settings were not saved in KOB.CFG (Input/output error)\n");
  EXPECT_EQ(Get(), "SERIAL = 0\r\n");

  // A file read whole is saved again.
  LoadSettings(settings);
  EXPECT_EQ(settings.StateSerial, 0);
  settings = Settings{};
  WriteConfig(settings);
  EXPECT_EQ(Get(), DefaultFile);
}

TEST_F(ConfigFile, NewFileGetsTheModeTheUmaskLeaves) {
  const mode_t old = umask(027);
  WriteConfig(settings);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat("KOB.CFG", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Get(), DefaultFile);
}

TEST_F(ConfigFile, WriteProtectedFileIsLeftAlone) {
  Put("SERIAL = 0\r\n");
  std::filesystem::permissions("KOB.CFG", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  WriteConfig(settings);
  EXPECT_EQ(Get(), "SERIAL = 0\r\n");

  // A writable file is replaced and keeps its permissions.
  std::filesystem::permissions("KOB.CFG", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  WriteConfig(settings);
  EXPECT_EQ(Get().substr(0, 12), "SERIAL = 1\r\n");
  EXPECT_EQ(std::filesystem::status("KOB.CFG").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

namespace {

// Every field set apart from its default and from every other, so a value
// read into the wrong field shows.
void DistinctSettings(Settings& settings) {
  settings = Settings{};
  for (int i = 0; i < 26; ++i) FlagOf(settings, i) = static_cast<int16_t>(101 + i);
  int16_t value = 201;
  for (int16_t* v : {&settings._Turbo, &settings._Timer, &settings._Skill, &settings._ED1, &settings._LD1,
                     &settings._LD2, &settings._LH})
    *v = value++;
  settings.HexenClass = 2;
  strcpy(settings._Telefono, "555-0199");
  for (int i = 0; i < 64; ++i) settings._Wads[i] = static_cast<int16_t>(i % 5 == 4 ? -1 : 300 + i);
}

}  // namespace

TEST_F(ConfigFile, HostileFilesLoseOnlyTheDamagedValue) {
  DistinctSettings(settings);
  WriteConfig(settings);
  const std::string good = Get();
  struct Case {
    const char* from;
    std::string to;
    int16_t* kept;       // the field that keeps its default, if any
    const char* number;  // the phone number read
  } cases[] = {
      {"SERIAL = 101", "SERIAL= 0", &settings.StateSerial, "555-0199"},
      {"SERIAL = 101", "SERIAL=0", &settings.StateSerial, "555-0199"},
      {"MODEM = 102", "MODEM = yes", &settings.StateModem, "555-0199"},
      {"IPX = 103", "IPX =", &settings.StateIPX, "555-0199"},
      {"H_LEVEL = 207", "H_LEVEL = -", &settings._LH, "555-0199"},
      {"SERIAL", std::string(500, 'K'), nullptr, "555-0199"},
      {"NUMBER = 555-0199", "NUMBER=555-0199", nullptr, "555-0100"},
      {"NUMBER = 555-0199", "NUMBER = 555\r-0199", nullptr, "555-0199"},
      {"NUMBER = 555-0199", "NUMBER = 555-0199\r\r", nullptr, "555-0199"},
      {"NUMBER = 555-0199", "\rNUMBER\r = \r5\r55-0199", nullptr, "555-0199"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    settings = Settings{};
    const int16_t kept = c.kept ? *c.kept : 0;
    DistinctSettings(settings);
    if (c.kept) *c.kept = kept;
    const std::vector<int> expected = Record(settings);

    std::string text = good;
    text.replace(text.find(c.from), strlen(c.from), c.to);
    Put(text);
    settings = Settings{};
    LoadSettings(settings);
    EXPECT_EQ(Record(settings), expected);
    EXPECT_STREQ(settings._Telefono, c.number);
  }
  // What was read is written back without the stray carriage returns.
  WriteConfig(settings);
  EXPECT_EQ(Get(), good);
}

TEST_F(ConfigFile, DosNamesInAnyCase) {
  DistinctSettings(settings);
  WriteConfig(settings);
  const std::string good = Get();
  const std::vector<int> written = Record(settings);
  std::filesystem::rename("KOB.CFG", "kob.cfg");

  // An existing kob.cfg is read and rewritten in place: no second file.
  settings = Settings{};
  LoadSettings(settings);
  EXPECT_EQ(Record(settings), written);
  settings = Settings{};
  WriteConfig(settings);
  EXPECT_EQ(Files(), std::vector<std::string>{"kob.cfg"});
  EXPECT_NE(Get("kob.cfg"), good);
  EXPECT_EQ(Get("kob.cfg"), DefaultFile);

  // A directory of that name, in any case, is a missing settings file; it is
  // never replaced, and the lost save is reported.
  for (const char* name : {"KOB.CFG", "Kob.Cfg"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("kob.cfg");
    std::filesystem::remove_all("KOB.CFG");
    std::filesystem::remove_all("Kob.Cfg");
    std::filesystem::create_directory(name);
    ConsoleReset();
    DistinctSettings(settings);
    LoadSettings(settings);
    EXPECT_EQ(ScriptedConsole::Text(1, 24, 40), "KOB.CFG not found. Using default values.");
    EXPECT_EQ(settings._Turbo, 201);
    testing::internal::CaptureStderr();
    WriteConfig(settings);
    ConsoleClose();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("KOB.CFG"), std::string::npos);
    EXPECT_EQ(Files(), std::vector<std::string>{name});
    EXPECT_TRUE(std::filesystem::is_directory(name));
  }
}

TEST_F(ConfigFile, SymlinkedFileIsSavedThroughTheLink) {
  // KOB.CFG -> link -> store/real.cfg: the real file is replaced in its own
  // directory, keeps its mode, and both links stay.
  std::filesystem::create_directory("store");
  Put("store/real.cfg", "SERIAL = 0\r\n");
  chmod("store/real.cfg", 0640);
  std::filesystem::create_symlink("store/real.cfg", "link");
  std::filesystem::create_symlink("link", "KOB.CFG");
  LoadSettings(settings);
  EXPECT_EQ(settings.StateSerial, 0);
  settings = Settings{};
  WriteConfig(settings);
  EXPECT_EQ(Get("store/real.cfg"), DefaultFile);
  EXPECT_TRUE(std::filesystem::is_symlink("KOB.CFG"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"KOB.CFG", "link", "store"}));
  EXPECT_EQ(Files("store"), std::vector<std::string>{"real.cfg"});
  struct stat st;
  ASSERT_EQ(stat("store/real.cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to a file not there yet creates that file.
  std::filesystem::remove("store/real.cfg");
  WriteConfig(settings);
  EXPECT_EQ(Get("store/real.cfg"), DefaultFile);

  // A link that leads nowhere is a missing settings file that cannot be saved.
  std::filesystem::remove("KOB.CFG");
  std::filesystem::create_symlink("KOB.CFG", "KOB.CFG");
  LoadSettings(settings);
  EXPECT_EQ(ScriptedConsole::Text(1, 24, 40), "KOB.CFG not found. Using default values.");
  testing::internal::CaptureStderr();
  WriteConfig(settings);
  ConsoleClose();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("were not saved in KOB.CFG"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink("KOB.CFG"));
}

TEST_F(ConfigFile, StrangersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // A link that user 4242 planted leads to a file of root's: root must not
  // read it (its words would reach the launch files), and root's save must
  // not overwrite it, nor create a file of root's where the link points.
  Put("roots", "SERIAL = 0\r\nMODEM = 1\r\n");
  chmod("roots", 0600);
  std::filesystem::create_symlink("roots", "KOB.CFG");
  ASSERT_EQ(lchown("KOB.CFG", 4242, 4242), 0);
  LoadSettings(settings);
  EXPECT_EQ(ScriptedConsole::Text(1, 24, 40), "KOB.CFG not found. Using default values.");
  EXPECT_EQ(settings.StateSerial, 1);
  EXPECT_EQ(settings.StateModem, 0);
  Put("roots", "precious");
  testing::internal::CaptureStderr();
  WriteConfig(settings);
  ConsoleClose();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KOB warning: the settings were not saved in KOB.CFG (Operation not permitted)\n");
  EXPECT_EQ(Get("roots"), "precious");
  std::filesystem::remove("roots");
  WriteConfig(settings);
  EXPECT_FALSE(Exists("roots"));

  // The user's own link to the user's own file is followed, also by root.
  Put("roots", "SERIAL = 0\r\n");
  ASSERT_EQ(chown("roots", 4242, 4242), 0);
  WriteConfig(settings);
  EXPECT_EQ(Get("roots"), DefaultFile);
  EXPECT_TRUE(std::filesystem::is_symlink("KOB.CFG"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"KOB.CFG", "roots"}));
}

// A directory on the way to the file swapped for a link, again and again,
// while root saves: the save lands in the directory it resolved, or nowhere,
// never in the directory the link leads to.
TEST_F(ConfigFile, SwappingADirectoryOnTheLinksPathReachesNoOtherDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs two users: root saves, nobody swaps";
  const uid_t nobody = 65534;
  // The game directory is nobody's to write. KOB.CFG -> sub/KOB.CFG, all of
  // it nobody's; "roots" is root's own directory, and "swap" nobody's link
  // to it.
  chmod(".", 0777);
  std::filesystem::create_directory("sub");
  Put("sub/KOB.CFG", "SERIAL = 0\r\n");
  ASSERT_EQ(chown("sub", nobody, nobody), 0);
  ASSERT_EQ(chown("sub/KOB.CFG", nobody, nobody), 0);
  std::filesystem::create_symlink("sub/KOB.CFG", "KOB.CFG");
  ASSERT_EQ(lchown("KOB.CFG", nobody, nobody), 0);
  std::filesystem::create_directory("roots");
  Put("roots/KOB.CFG", "root's own\r\n");
  chmod("roots/KOB.CFG", 0600);
  std::filesystem::create_directory_symlink("roots", "swap");
  ASSERT_EQ(lchown("swap", nobody, nobody), 0);

  const pid_t swapper = fork();
  if (swapper == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long swaps = 0;
    while (std::chrono::steady_clock::now() < end)
      if (renameat2(AT_FDCWD, "sub", AT_FDCWD, "swap", RENAME_EXCHANGE) == 0) ++swaps;
    _exit(swaps > 0 ? 0 : 3);
  }
  ASSERT_GT(swapper, 0);
  testing::internal::CaptureStderr();
  int saves = 0, status = -1;
  while (waitpid(swapper, &status, WNOHANG) == 0) {
    WriteConfig(settings);
    ++saves;
  }
  ConsoleClose();
  testing::internal::GetCapturedStderr();  // the saves that were refused
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swapper: " << status;
  EXPECT_GT(saves, 0);

  EXPECT_EQ(Files("roots"), std::vector<std::string>{"KOB.CFG"});
  EXPECT_EQ(Get("roots/KOB.CFG"), "root's own\r\n");
  struct stat st;
  ASSERT_EQ(stat("roots/KOB.CFG", &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // nobody's file got the settings, or kept its own.
  const std::string theirs = std::filesystem::is_symlink("sub") ? Get("swap/KOB.CFG") : Get("sub/KOB.CFG");
  EXPECT_TRUE(theirs == DefaultFile || theirs == "SERIAL = 0\r\n") << theirs;
  chmod(".", 0700);
}

TEST_F(ConfigFile, OwnerAndGroupAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Put("SERIAL = 0\r\n");
  ASSERT_EQ(chown("KOB.CFG", 4242, 4343), 0);
  chmod("KOB.CFG", 0604);
  WriteConfig(settings);
  EXPECT_EQ(Get(), DefaultFile);
  struct stat st;
  ASSERT_EQ(stat("KOB.CFG", &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

namespace {

// Saves in a child process: as another user when running as root (root
// passes every permission check), and with the size of the files it writes
// limited to `sizeLimit` bytes, so that writing fails part-way as on a full
// disk. Returns what it printed on stderr once its console was closed.
std::string SaveInChild(const Settings& settings, rlim_t sizeLimit) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {sizeLimit, sizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    WriteConfig(settings);
    ConsoleClose();
    _exit(0);
  }
  close(out[1]);
  std::string err;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return err;
}

}  // namespace

TEST_F(ConfigFile, SavingWhenTheDirectoryOrTheDiskSaysNo) {
  const std::string oldFile = "SERIAL = 0\r\n";
  const std::string warning = "KOB warning: the settings were not saved in KOB.CFG (";
  struct Case {
    const char* name;
    bool old;
    mode_t directoryMode;
    rlim_t sizeLimit;
    bool saved;
  } cases[] = {
      {"writable directory", true, 0777, RLIM_INFINITY, true},
      {"read-only directory: rewritten in place", true, 0555, RLIM_INFINITY, true},
      {"sticky directory, another user's file: rewritten in place", true, 01777, RLIM_INFINITY, true},
      {"read-only directory and no file", false, 0555, RLIM_INFINITY, false},
      {"write fails: the old file stays", true, 0777, 100, false},
      {"write fails with no old file: none is left", false, 0777, 100, false},
      {"write in place fails: the old bytes go back", true, 0555, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("KOB.CFG");
    if (c.old) {
      Put(oldFile);
      chmod("KOB.CFG", 0666);  // the other user may write it, not the directory
    }
    chmod(".", c.directoryMode);
    const std::string err = SaveInChild(settings, c.sizeLimit);
    chmod(".", 0700);
    EXPECT_EQ(Files(), c.old || c.saved ? std::vector<std::string>{"KOB.CFG"} : std::vector<std::string>{});
    if (c.old || c.saved) {
      EXPECT_EQ(Get(), c.saved ? DefaultFile : oldFile);
    }
    EXPECT_EQ(err.substr(0, warning.size()), c.saved ? "" : warning) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.saved ? 0 : 1);
  }
}

TEST_F(ConfigFile, HardLinkedFileIsRewrittenInPlaceOnlyWhenTheDirectorysOwnerOwnsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory and a file to another user";
  // nobody saves in a directory it may not write, so its own file, linked in
  // as KOB.CFG beside its name "store/theirs", would be rewritten in place.
  const uid_t nobody = 65534;
  const std::string oldFile = "SERIAL = 0\r\n";
  struct Case {
    const char* what;
    uid_t directoryOwner;
    mode_t directoryMode;
    bool saved;
  } cases[] = {
      {"linked into a stranger's directory", 4242, 0755, false},
      {"linked into the user's own read-only directory", nobody, 0555, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* entry : {"KOB.CFG", "store"}) std::filesystem::remove_all(entry);
    std::filesystem::create_directory("store");
    Put("store/theirs", oldFile);
    ASSERT_EQ(chown("store/theirs", nobody, nobody), 0);
    ASSERT_EQ(link("store/theirs", "KOB.CFG"), 0) << strerror(errno);
    ASSERT_EQ(chown(".", c.directoryOwner, c.directoryOwner), 0);
    chmod(".", c.directoryMode);
    const std::string err = SaveInChild(settings, RLIM_INFINITY);
    ASSERT_EQ(chown(".", 0, 0), 0);
    chmod(".", 0700);
    EXPECT_EQ(Get("store/theirs"), c.saved ? DefaultFile : oldFile);
    EXPECT_EQ(err, c.saved ? "" : "KOB warning: the settings were not saved in KOB.CFG (Operation not permitted)\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"KOB.CFG", "store"}));
  }
}

TEST_F(ConfigFile, FullFileSystemLeavesTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  std::filesystem::create_directory("fs");
  if (mount("tmpfs", "fs", "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs: " << strerror(errno);
  std::filesystem::current_path("fs");
  Put("SERIAL = 0\r\n");
  {
    // Fill every free block.
    std::ofstream filler("filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  testing::internal::CaptureStderr();
  WriteConfig(settings);
  ConsoleClose();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Get(), "SERIAL = 0\r\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"KOB.CFG", "filler"}));
  EXPECT_EQ(err, "KOB warning: the settings were not saved in KOB.CFG (No space left on device)\n");
  std::filesystem::current_path("..");
  EXPECT_EQ(umount2("fs", MNT_DETACH), 0);
}
