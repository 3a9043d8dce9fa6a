// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-1 and file digests: the known sums, a file read once per state, and
// what is no regular file refused without a read.
#include "files/digest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_fixture.h"

namespace {

TEST(Digest, KnownSums) {
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

class DigestTest : public FileTest {};

TEST_F(DigestTest, AFileBySizeAndSum) {
  const std::string bytes = "IWAD" + std::string(200000, '\x01');
  Put("DOOM2.WAD", bytes);
  FileDigest digest;
  std::string why;
  ASSERT_TRUE(DigestFile("DOOM2.WAD", digest, why)) << why;
  EXPECT_EQ(digest.size, bytes.size());
  EXPECT_EQ(digest.sha1, Sha1Hex(bytes));
  uint64_t size = 0;
  EXPECT_TRUE(RegularFileSize("DOOM2.WAD", size));
  EXPECT_EQ(size, bytes.size());

  // Changed, it is read again.
  Put("DOOM2.WAD", "PWAD");
  ASSERT_TRUE(DigestFile("DOOM2.WAD", digest, why)) << why;
  EXPECT_EQ(digest.size, 4u);
  EXPECT_EQ(digest.sha1, Sha1Hex("PWAD"));
}

TEST_F(DigestTest, WhatIsNoRegularFileIsNotRead) {
  ASSERT_EQ(mkfifo("FIFO.WAD", 0600), 0);
  std::filesystem::create_directory("DIR.WAD");
  FileDigest digest;
  std::string why;
  uint64_t size = 0;
  for (const char* name : {"FIFO.WAD", "DIR.WAD", "MISSING.WAD"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DigestFile(name, digest, why));  // a FIFO without a writer never holds it
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(RegularFileSize(name, size));
  }
}

}  // namespace
