// SPDX-License-Identifier: GPL-2.0-or-later
// The files kob writes beside KOB.CFG: the launch files, KOBBOX.CONF and
// KOBBOX.LOG, whichever way they are written; and the files it reads, KOB.LST
// (and the HERETIC.EXE probe) and KOB.CFG, under the same rules.
#include "files/dosfile.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>

#include "files/dosname.h"
#include "files/file_fixture.h"

namespace {

class WrittenFiles : public FileTest {};
class ReadFiles : public FileTest {};

constexpr uid_t Stranger = 4242;

// One way of writing a file: true when it was written, else errno is set
// (a LaunchFile that cannot be opened leaves the errno of its open).
struct Writer {
  const char* name;
  std::function<bool(const char*)> write;
};

const Writer Writers[] = {
    {"KOBLAN.BAT",
     [](const char* name) {
       LaunchFile file(name);
       if (!file.IsOpen()) return false;
       file.Write("new\n");
       return true;
     }},
    {"KOB.TMP",
     [](const char* name) {
       LaunchFile file(name);
       if (!file.IsOpen()) return false;
       file.Write("new\n");
       return true;
     }},
    {"WATTCP.CFG",
     [](const char* name) {
       LaunchFile file(name);
       if (!file.IsOpen()) return false;
       file.Write("new\n");
       return true;
     }},
    {"KOBBOX.CONF", [](const char* name) { return WriteDosText(name, "new\n"); }},
    {"KOBBOX.LOG",
     [](const char* name) {
       const int fd = OpenDosFileForWriting(name);
       if (fd < 0) return false;
       const bool ok = write(fd, "new\r\n", 5) == 5;
       return close(fd) == 0 && ok;
     }},
};

// One way of reading a file: true, with its bytes, when it was read, else
// errno is set.
struct Reader {
  const char* name;
  std::function<bool(const char*, std::string&)> read;
};

const Reader Readers[] = {
    {"KOB.LST",
     [](const char* name, std::string& text) {
       UniqueFile file(OpenDosFileForReading(name));
       if (!file) return false;
       text.clear();
       for (int c; (c = fgetc(file.get())) != EOF;) text += static_cast<char>(c);
       return true;
     }},
    {"KOB.CFG", [](const char* name, std::string& text) { return ReadDosText(name, text); }},
};

// Whether anything opened the entry since the watch began (an open of the
// kind that reads or writes; one that only names it, as O_PATH, is none).
class OpenWatch {
 public:
  explicit OpenWatch(const char* name) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_.Get(), name, IN_OPEN | IN_DONT_FOLLOW), 0) << strerror(errno);
  }
  bool Opened() const {
    char events[4096];
    return read(fd_.Get(), events, sizeof events) > 0;
  }

 private:
  UniqueFd fd_;
};

}  // namespace

TEST_F(ReadFiles, ReadsFollowLinksOnlyByTheOwnerRule) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // "outside" holds root's own secret; the stranger may write the game
  // directory and plant links there.
  struct Case {
    const char* what;
    std::function<void(const char* name)> plant;
    const char* read;  // what is read, or null when the file is refused
  } cases[] = {
      {"a stranger's link to a root file",
       [](const char* name) {
         std::filesystem::create_symlink("outside/secret", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       nullptr},
      {"a stranger's link into a stranger's link to root's directory",
       [](const char* name) {
         std::filesystem::create_directory_symlink("outside", "hers");
         EXPECT_EQ(lchown("hers", Stranger, Stranger), 0);
         std::filesystem::create_symlink("hers/secret", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       nullptr},
      {"a stranger's link to the stranger's own file",
       [](const char* name) {
         Put("theirs", "theirs");
         EXPECT_EQ(chown("theirs", Stranger, Stranger), 0);
         std::filesystem::create_symlink("theirs", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       "theirs"},
      {"root's own link to root's file",
       [](const char* name) { std::filesystem::create_symlink("outside/secret", name); }, "secret"},
  };
  for (const Reader& reader : Readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
      for (const char* entry : {reader.name, "hers", "theirs", "outside"}) std::filesystem::remove_all(entry);
      std::filesystem::create_directory("outside");
      Put("outside/secret", "secret");
      chmod("outside/secret", 0600);
      c.plant(reader.name);
      std::string text = "untouched";
      errno = 0;
      EXPECT_EQ(reader.read(reader.name, text), c.read != nullptr);
      if (c.read) {
        EXPECT_EQ(text, c.read);
      } else {
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(text, "untouched");
      }
    }
  }
}

TEST_F(ReadFiles, OnlyRegularFilesAreReadAndNothingElseIsEvenOpened) {
  // Opening a device can act (a watchdog starts counting, a tape rewinds)
  // and a FIFO would wait: the type decides before anything is opened.
  struct Case {
    const char* what;
    std::function<bool(const char* name)> make;  // false: cannot be made here
    int error;
  } cases[] = {
      {"a FIFO", [](const char* name) { return mkfifo(name, 0666) == 0; }, EINVAL},
      {"a device", [](const char* name) { return mknod(name, S_IFCHR | 0666, makedev(1, 3)) == 0; }, EINVAL},
      {"a directory", [](const char* name) { return std::filesystem::create_directory(name); }, EISDIR},
      {"a link that leads to itself",
       [](const char* name) {
         std::filesystem::create_symlink(name, name);
         return true;
       },
       ELOOP},
  };
  for (const Reader& reader : Readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
      std::filesystem::remove_all(reader.name);
      if (!c.make(reader.name)) continue;  // a device needs root
      OpenWatch watch(reader.name);
      std::string text;
      errno = 0;
      EXPECT_FALSE(reader.read(reader.name, text));
      EXPECT_EQ(errno, c.error) << strerror(errno);
      EXPECT_FALSE(watch.Opened());
    }
    // The file in any case is the one read.
    std::filesystem::remove_all(reader.name);
    std::string lower = reader.name;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    Put(lower.c_str(), "words");
    std::string text;
    EXPECT_TRUE(reader.read(DosName(reader.name).c_str(), text));
    EXPECT_EQ(text, "words");
    std::filesystem::remove(lower);
  }
}

TEST_F(ReadFiles, TextThatCannotBeReadToItsEndIsNotRead) {
  // A process's own memory file is a regular file whose read at offset 0
  // fails (nothing is mapped there), as a bad block fails a read.
  std::filesystem::create_symlink("/proc/" + std::to_string(getpid()) + "/mem", "KOB.CFG");
  std::string text = "untouched";
  errno = 0;
  EXPECT_FALSE(ReadDosText("KOB.CFG", text));
  EXPECT_EQ(errno, EIO) << strerror(errno);
}

TEST_F(ReadFiles, LongDosTextReadsWholeUpToCtrlZOrTheLimit) {
  // Long enough, and of an odd period, that a pair, a run of CRs and a lone
  // CR each come to stand at every place of the pieces a file is read in.
  std::string bytes, expected;
  while (bytes.size() < 50000) {
    bytes += "a\r\r\nb\rc\r\n";
    expected += "a\r\nb\rc\n";
  }
  Put("KOB.CFG", bytes + "\x1A" + "after\r\n" + std::string(10000, 'z'));
  std::string text;
  ASSERT_TRUE(ReadDosText("KOB.CFG", text));
  EXPECT_TRUE(text == expected) << "the text differs from byte "
                                << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                                       text.begin();
  // A limit that cuts a pair keeps its CR, as the end of a file would.
  ASSERT_TRUE(ReadDosText("KOB.CFG", text, 3));
  EXPECT_EQ(text, "a\r\r");
  ASSERT_TRUE(ReadDosText("KOB.CFG", text, 4));
  EXPECT_EQ(text, "a\r\n");
}

namespace {

// The descriptor this process holds open on the file; -1 when none.
int DescriptorOf(const std::filesystem::path& file) {
  const std::filesystem::path path = std::filesystem::canonical(file);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code none;
    if (std::filesystem::read_symlink(entry.path(), none) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

// From now on close() of `fd` fails with EIO, as on a file system that
// reports a write only at the close (NFS, a full quota); the descriptor stays
// open. Reads the low 32 bits of the argument, as they stand on x86 and ARM.
bool FailCloseOf(int fd) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  return fd >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

TEST_F(WrittenFiles, LaunchFileWhoseCloseFailsIsEmptied) {
  if (prctl(PR_GET_SECCOMP) < 0) GTEST_SKIP() << "no seccomp to make a close fail";
  for (const char* name : {"KOB.TMP", "WATTCP.CFG", "KOBLAN.BAT"}) {
    SCOPED_TRACE(name);
    Put(name, "old\r\n");
    Put("KOBLAN.BAT", "old\r\n");
    auto write = [name] {
      LaunchFile file(name);
      if (!FailCloseOf(DescriptorOf(name))) _exit(3);
      file.Write("new\n");
    };
    EXPECT_EXIT(write(), ::testing::ExitedWithCode(1),
                std::string("KOB Error: Couldn't write ") + name + " file \\(Input/output error\\)");
    EXPECT_EQ(Get(name), "");
    EXPECT_EQ(Get("KOBLAN.BAT"), "");
  }
}

TEST_F(WrittenFiles, PlantedLinksAreFollowedOnlyByTheOwnerRule) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // "outside" is root's directory beside the game directory's files; the
  // stranger may write the game directory and plant links there.
  struct Case {
    const char* what;
    std::function<void(const char* name)> plant;
    bool written;
  } cases[] = {
      {"a stranger's link to a root file",
       [](const char* name) {
         std::filesystem::create_symlink("outside/roots", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       false},
      {"a stranger's link to a file not there yet",
       [](const char* name) {
         std::filesystem::create_symlink("outside/new", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       false},
      {"a stranger's link into a stranger's link to root's directory",
       [](const char* name) {
         std::filesystem::create_directory_symlink("outside", "hers");
         EXPECT_EQ(lchown("hers", Stranger, Stranger), 0);
         std::filesystem::create_symlink("hers/roots", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       false},
      {"root's own link through a stranger's link to root's directory",
       [](const char* name) {
         std::filesystem::create_directory_symlink("outside", "hers");
         EXPECT_EQ(lchown("hers", Stranger, Stranger), 0);
         std::filesystem::create_symlink("hers/roots", name);
       },
       false},
      {"a stranger's link to the stranger's own file",
       [](const char* name) {
         Put("theirs", "old\r\n");
         EXPECT_EQ(chown("theirs", Stranger, Stranger), 0);
         std::filesystem::create_symlink("theirs", name);
         EXPECT_EQ(lchown(name, Stranger, Stranger), 0);
       },
       true},
      {"root's own link to root's file",
       [](const char* name) { std::filesystem::create_symlink("outside/roots", name); }, true},
  };
  for (const Writer& writer : Writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ": " + c.what);
      for (const char* entry : {writer.name, "hers", "theirs", "outside"}) std::filesystem::remove_all(entry);
      std::filesystem::create_directory("outside");
      Put("outside/roots", "precious\r\n");
      chmod("outside/roots", 0600);
      c.plant(writer.name);
      errno = 0;
      const bool written = writer.write(writer.name);
      EXPECT_EQ(written, c.written);
      if (!c.written) {
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(Get("outside/roots"), "precious\r\n");
        EXPECT_FALSE(Exists("outside/new"));
      } else {
        EXPECT_EQ(Get(writer.name), "new\r\n");
      }
      EXPECT_TRUE(std::filesystem::is_symlink(writer.name));  // a link is never replaced itself
    }
  }
}

TEST_F(WrittenFiles, HardLinksAreWrittenOnlyWhenTheDirectorysOwnerOwnsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory and a file to another user";
  // "roots" lies beside the game directory "game" and is linked into it
  // under the writer's name: the kernel lets root make that link whatever
  // fs.protected_hardlinks says, as it lets anyone when that is 0.
  struct Case {
    const char* what;
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t fileOwner;
    bool written;
  } cases[] = {
      {"root's file linked into a stranger's directory", Stranger, 0755, 0, false},
      {"root's file linked into root's directory that anyone may write", 0, 01777, 0, false},
      {"root's file linked into root's directory that its group may write", 0, 0775, 0, false},
      {"a stranger's file linked into root's directory", 0, 0755, Stranger, false},
      {"a stranger's file linked into the stranger's directory", Stranger, 0755, Stranger, true},
      {"root's own file linked into root's own directory", 0, 0755, 0, true},
  };
  for (const Writer& writer : Writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ": " + c.what);
      for (const char* entry : {"game", "roots"}) std::filesystem::remove_all(entry);
      std::filesystem::create_directory("game");
      Put("roots", "precious\r\n");
      ASSERT_EQ(chown("roots", c.fileOwner, c.fileOwner), 0);
      ASSERT_EQ(link("roots", (std::string("game/") + writer.name).c_str()), 0) << strerror(errno);
      ASSERT_EQ(chown("game", c.directoryOwner, c.directoryOwner), 0);
      ASSERT_EQ(chmod("game", c.directoryMode), 0);
      std::filesystem::current_path("game");
      errno = 0;
      const bool written = writer.write(writer.name);
      const int error = errno;
      std::filesystem::current_path("..");
      EXPECT_EQ(written, c.written);
      EXPECT_EQ(Get("roots"), c.written ? "new\r\n" : "precious\r\n");
      if (!c.written) {
        EXPECT_EQ(error, EPERM) << strerror(error);
      }
    }
  }
}

TEST_F(WrittenFiles, OnlyRegularFilesWithAWriteBitAreWrittenAndNothingWaits) {
  struct Case {
    const char* what;
    std::function<void(const char* name)> make;
    int error;
  } cases[] = {
      {"a FIFO", [](const char* name) { mkfifo(name, 0666); }, EINVAL},
      {"a read-only file, for root too",
       [](const char* name) {
         Put(name, "old\r\n");
         chmod(name, 0444);
       },
       EACCES},
      {"a directory", [](const char* name) { std::filesystem::create_directory(name); }, EISDIR},
      {"a link that leads to itself", [](const char* name) { std::filesystem::create_symlink(name, name); }, ELOOP},
  };
  for (const Writer& writer : Writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ": " + c.what);
      std::filesystem::remove_all(writer.name);
      c.make(writer.name);
      errno = 0;
      EXPECT_FALSE(writer.write(writer.name));
      EXPECT_EQ(errno, c.error) << strerror(errno);
      std::error_code none;
      if (std::filesystem::is_regular_file(writer.name, none)) {
        EXPECT_EQ(Get(writer.name), "old\r\n");
      }
    }
    // The file in any case is the one written.
    std::filesystem::remove_all(writer.name);
    std::string lower = writer.name;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    Put(lower.c_str(), "old\r\n");
    EXPECT_TRUE(writer.write(writer.name));
    EXPECT_EQ(Get(lower.c_str()), "new\r\n");
    EXPECT_FALSE(Exists(writer.name));
    std::filesystem::remove(lower);
  }
}

TEST_F(WrittenFiles, NoWriteBitIsWriteProtected) {
  // DOS's read-only attribute, for root too: a file without any write bit is
  // neither opened for writing nor replaced; a missing file is no such file.
  Put("KOB.CFG", "old\r\n");
  EXPECT_EQ(ReplaceDosText("KOB.CFG", "new\n"), 0);
  EXPECT_EQ(Get("KOB.CFG"), "new\r\n");
  chmod("KOB.CFG", 0444);
  EXPECT_EQ(ReplaceDosText("KOB.CFG", "newer\n"), WriteProtectedFile);
  errno = 0;
  EXPECT_EQ(OpenDosFileForWriting("KOB.CFG"), -1);
  EXPECT_EQ(errno, EACCES) << strerror(errno);
  EXPECT_EQ(Get("KOB.CFG"), "new\r\n");
  EXPECT_EQ(ReplaceDosText("KOB.TMP", "new\n"), 0);
  EXPECT_EQ(Get("KOB.TMP"), "new\r\n");
}
