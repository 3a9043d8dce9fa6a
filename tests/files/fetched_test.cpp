// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/fetched.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "files/digest.h"
#include "files/file_fixture.h"

namespace {

// Names of everything in the current directory, which FileTest makes a fresh temporary one.
// Comparing the whole set, not one name, also catches partly received files left under a name the
// test can't know.
std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

// 4 + 5000 + 3 = 5007 bytes, so Receive feeds it in six pieces, the last of 7 bytes.
const std::string Wad = std::string("PWAD") + std::string(5000, '\x7f') + "end";

}  // namespace

TEST(FetchedNames, OnlyAWadNameNoDeviceProgramOrIwadHas) {
  struct Case {
    const char* name;
    bool fetchable;
  } cases[] = {
      {"CASTLE.WAD", true},
      {"castle.wad", true},
      {"E1-2_X.WAD", true},
      {"CASTLE", false},
      {"CASTLE.COM", false},
      {"CASTLE.WA", false},
      {"IPXSETUP.COM", false},
      {"IPXSETUP.WAD", false},
      {"sersetup.wad", false},
      {"DOOM2.WAD", false},
      {"HEXEN.WAD", false},
      {"KOBLAN.WAD", false},
      {"CON.WAD", false},
      {"nul.wad", false},
      {"COM1.WAD", false},
      {"LPT9.WAD", false},
      {"COM10.WAD", true},
      {"CLOCK$.WAD", false},
      {"../X.WAD", false},
      {"LONGNAMES.WAD", false},
      {"-OPT.WAD", false},
      {".WAD", false},
      {"", false},
  };
  // The stem has at most eight characters, so LONGNAMES with nine fails; COM1 is a device but
  // COM10 is not.
  for (const Case& c : cases) EXPECT_EQ(IsFetchableName(c.name), c.fetchable) << c.name;
}

class FetchedFileTest : public FileTest {
 protected:
  // A file of Wad's size and SHA-1, fed `bytes`, then kept as `described`.
  bool Receive(const std::string& bytes, const std::string& described, std::string& name, std::string& why) {
    // Local on purpose: on every return the object is destroyed, so the callers see what is left
    // in the directory after a refusal as well as after Keep.
    FetchedFile file;
    if (!file.Create(".", Wad.size(), Sha1Hex(Wad), why)) return false;
    for (size_t at = 0; at < bytes.size(); at += 1000)
      if (!file.Add(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at), why)) return false;
    return file.Keep(described, name, why);
  }
  // The descriptor stays owned by dirFd_; callers must not close it.
  int Dir() {
    dirFd_.Reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dirFd_.Get();
  }
  UniqueFd dirFd_;
};

TEST_F(FetchedFileTest, AFreeNameIsPickedWhereTheDescribedOneMayNotBeUsed) {
  Put("castle.wad", "mine");
  Put("FETCHED.WAD", "mine too");
  struct Case {
    const char* described;
    const char* name;
  } cases[] = {
      {"STATION.WAD", "STATION.WAD"},   {"station.wad", "STATION.WAD"},   {"CASTLE.WAD", "CASTLE01.WAD"},
      {"IPXSETUP.COM", "FETCHE01.WAD"}, {"CON.WAD", "FETCHE01.WAD"},      {"MAPS.PK3", "MAPS.WAD"},
      {"DOOM2.WAD", "FETCHE01.WAD"},    {"LONGSTEM.WAD", "LONGSTEM.WAD"}, {"", "FETCHE01.WAD"},
  };
  // castle.wad blocks CASTLE.WAD in any case. The number must fit in eight characters, so FETCHED,
  // already taken here, is cut to FETCHE before 01 is added.
  for (const Case& c : cases) EXPECT_EQ(FreeFetchedName(Dir(), c.described), c.name) << c.described;
  // Even an empty file takes its name, so the count moves on to 02.
  Put("CASTLE01.WAD", "");
  EXPECT_EQ(FreeFetchedName(Dir(), "CASTLE.WAD"), "CASTLE02.WAD");
}

TEST_F(FetchedFileTest, TheFileDescribedIsKeptBesideAnExistingOneOfItsName) {
  Put("castle.wad", "my own castle");
  std::string name, why;
  ASSERT_TRUE(Receive(Wad, "CASTLE.WAD", name, why)) << why;
  EXPECT_EQ(name, "CASTLE01.WAD");
  EXPECT_EQ(Get("CASTLE01.WAD"), Wad);
  EXPECT_EQ(Get("castle.wad"), "my own castle");
  EXPECT_EQ(Entries(), (std::set<std::string>{"castle.wad", "CASTLE01.WAD"}));
  ASSERT_TRUE(Receive(Wad, "IPXSETUP.COM", name, why)) << why;
  // No FETCHED.WAD exists in this test, so the fallback name needs no number.
  EXPECT_EQ(name, "FETCHED.WAD");
  EXPECT_FALSE(Exists("IPXSETUP.COM"));
}

TEST_F(FetchedFileTest, ALieLeavesNothing) {
  std::string other = Wad;
  // One flipped bit keeps the size and the PWAD start, leaving only the digest to tell the
  // difference.
  other[100] ^= 1;
  struct Case {
    const char* lie;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"more bytes", Wad + "x", "more than"},
      {"fewer bytes", Wad.substr(0, Wad.size() - 1), "sent 5006 bytes of 5007"},
      {"other bytes", other, "SHA-1"},
      {"no PWAD", "IWAD" + Wad.substr(4), "no PWAD"},
  };
  Put("KEEP.ME", "x");
  // The short and the IWAD bytes have a wrong SHA-1 too, so the expected reasons also fix which
  // check reports first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lie);
    std::string name, why;
    EXPECT_FALSE(Receive(c.bytes, "CASTLE.WAD", name, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(Entries(), std::set<std::string>{"KEEP.ME"});
  }
  // Dropped before the end, too.
  {
    // The inner block destroys the file without Keep before the directory is listed.
    FetchedFile file;
    std::string why;
    ASSERT_TRUE(file.Create(".", Wad.size(), Sha1Hex(Wad), why)) << why;
    ASSERT_TRUE(file.Add(Wad.data(), 10, why));
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"KEEP.ME"});
}

TEST_F(FetchedFileTest, TheRoomIsCheckedBeforeTheFirstByte) {
  std::string why;
  EXPECT_TRUE(RoomToFetch(".", 1000, why)) << why;
  // One byte over the limit is refused with the limit as the reason, however much disk space is
  // free.
  EXPECT_FALSE(RoomToFetch(".", MostFetchedBytes + 1, why));
  EXPECT_NE(why.find("more than"), std::string::npos) << why;
  EXPECT_TRUE(RoomToFetch(".", 0, why));
  EXPECT_FALSE(RoomToFetch("./no-such-directory", 10, why));
}
