#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "support/temp_data_folder.h"

namespace {

constexpr const char* kTarget = "/mnt/us/fv/state/library.tsv";
constexpr const char* kTemp = "/mnt/us/fv/state/library.tsv.tmp";

TEST(AtomicWrite, ReplacesOrCreatesTheTarget) {
  TempDataFolder data;
  EXPECT_TRUE(file_write_atomic(kTarget, "new\n", 4));
  EXPECT_EQ(data.read(kTarget), "new\n");
  EXPECT_TRUE(file_write_atomic(kTarget, "newer\n", 6));
  EXPECT_EQ(data.read(kTarget), "newer\n");
  EXPECT_FALSE(data.exists(kTemp));
  // Length 0 makes an empty file (the "no cover" marker).
  EXPECT_TRUE(file_write_atomic(kTarget, "", 0));
  EXPECT_TRUE(data.exists(kTarget));
  EXPECT_EQ(data.read(kTarget), "");
}

TEST(AtomicWrite, StreamHoldsOnlyExactlyTheBytes) {
  TempDataFolder data;
  struct Case {
    const char* file;
    const char* want;
    bool holds;
  } cases[] = {
      {"grid=1\n", "grid=1\n", true},  {"", "", true},
      {"grid=1\n", "grid=0\n", false},  // one byte differs
      {"grid=1", "grid=1\n", false},     // the file is shorter
      {"grid=1\nx", "grid=1\n", false},  // the file goes on
  };
  for (const Case& c : cases) {
    data.write(kTarget, c.file);
    FILE* f = fs_fopen(kTarget, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(file_stream_holds(f, c.want, std::strlen(c.want)), c.holds) << c.file << " / " << c.want;
    std::fclose(f);
  }
  // Longer than one read of the helper, differing only in the last byte.
  std::string big(40000, 'a');
  data.write(kTarget, big);
  FILE* f = fs_fopen(kTarget, "rb");
  big.back() = 'b';
  EXPECT_FALSE(file_stream_holds(f, big.data(), big.size()));
  std::fclose(f);
  EXPECT_FALSE(file_stream_holds(nullptr, "", 0));
}

struct FailCase {
  AtomicFailStep step;
  bool temp_remains;
};

TEST(AtomicWrite, FailureAtEachStepKeepsTheOldFileWhole) {
  const FailCase cases[] = {
      {kAtomicFailOpen, false},  {kAtomicFailWrite, false}, {kAtomicFailFlush, false},
      {kAtomicFailSync, false},  {kAtomicFailClose, false}, {kAtomicFailRename, true},
  };
  for (const FailCase& c : cases) {
    TempDataFolder data;
    const std::string old_content = "old record\twith tab\n";
    data.write(kTarget, old_content);
    atomic_file_fail_next(c.step);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(file_write_atomic(kTarget, "replacement\n", 12)) << c.step;
    int reason = errno;
    // The log says which file and why; the caller finds the reason in errno.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("folivex: could not save \"") + kTarget + "\": " + std::strerror(EIO) + "\n")
        << c.step;
    EXPECT_EQ(reason, EIO) << c.step;
    EXPECT_EQ(data.read(kTarget), old_content) << c.step;
    EXPECT_EQ(data.exists(kTemp), c.temp_remains) << c.step;
    if (c.temp_remains) {
      EXPECT_EQ(data.read(kTemp), "replacement\n");
    }
    // The hook fires once: the next write goes through and replaces a stale
    // temporary file.
    EXPECT_TRUE(file_write_atomic(kTarget, "second\n", 7)) << c.step;
    EXPECT_EQ(data.read(kTarget), "second\n") << c.step;
    EXPECT_FALSE(data.exists(kTemp)) << c.step;
  }
}

TEST(AtomicWrite, CommitOfAStreamWithAnErrorRemovesTheTemporaryFile) {
  TempDataFolder data;
  data.write(kTarget, "old");
  const char* literal_temp = "/mnt/us/fv/state/library.tsv.tmp";
  FILE* f = fs_fopen(literal_temp, "wb");
  ASSERT_NE(f, nullptr);
  fputs("partial", f);
  // A read on a write-only stream sets its error indicator, as a failed
  // fprintf would.
  fgetc(f);
  ASSERT_TRUE(ferror(f));
  EXPECT_FALSE(file_commit_temp(f, literal_temp, kTarget));
  EXPECT_EQ(data.read(kTarget), "old");
  EXPECT_FALSE(data.exists(literal_temp));
}

TEST(AtomicWrite, TemporaryFileThatCannotBeCreatedLeavesTheTarget) {
  TempDataFolder data;
  EXPECT_FALSE(file_write_atomic("/mnt/us/fv/no-folder/x.txt", "a", 1));
  EXPECT_FALSE(data.exists("/mnt/us/fv/no-folder"));
}

TEST(AtomicWrite, TemporaryNameLengthLimit) {
  TempDataFolder data;
  char buf[kTempPathSize];
  // Names are kept below the file system's 255-byte component limit.
  const std::string folder = "/mnt/us/fv/state/" + std::string(200, 'd') + "/";
  ASSERT_EQ(fs_mkdir(folder.substr(0, folder.size() - 1).c_str(), 0755), 0);
  std::string at_limit = folder + std::string(415 - folder.size(), 'a');
  ASSERT_EQ(at_limit.size(), 415u);
  EXPECT_EQ(std::string(file_temp_path(buf, at_limit.c_str())), at_limit + ".tmp");
  EXPECT_EQ(strlen(buf), 419u);
  EXPECT_TRUE(file_write_atomic(at_limit.c_str(), "x", 1));
  EXPECT_EQ(data.read(at_limit), "x");

  std::string over = at_limit + "b";
  EXPECT_STREQ(file_temp_path(buf, over.c_str()), "");
  EXPECT_FALSE(file_write_atomic(over.c_str(), "x", 1));
  EXPECT_FALSE(data.exists(over));
}

}  // namespace
