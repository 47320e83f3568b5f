/*
 * Checks how fs_set_roots and fs_map_path rewrite device paths under "/mnt/us" and "/tmp" into a
 * data root and a temporary root, and how the file wrappers, copy_file, list_dir_to_file,
 * str_casestr and path_take_free_name behave on top of that mapping. The roots set by fs_set_roots
 * are process-wide state shared by every test here, so each mapping test ends by setting both back
 * to null. Mapping fails with null rather than writing a cut-short path, and the tests check that
 * rule at the exact buffer size.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_data_folder.h"

namespace {

struct MapCase {
  const char* data_root;
  const char* tmp_root;
  const char* path;
  // A non-null entry must match exactly, including when the path comes back unchanged.
  const char* expected;  // null: the call fails
};

TEST(PathMapping, MapsOnlyWholePrefixes) {
  // A prefix is matched only as a whole component: "/mnt/usb/x" and "/tmpx" come back unchanged,
  // and a null root leaves its own prefix alone while the other root still maps.
  const MapCase cases[] = {
      {"/data", "/data/tmp", "/mnt/us", "/data"},
      {"/data", "/data/tmp", "/mnt/us/documents/a.epub", "/data/documents/a.epub"},
      {"/data", "/data/tmp", "/mnt/usb/x", "/mnt/usb/x"},
      {"/data", "/data/tmp", "/tmp/fv-timing.log", "/data/tmp/fv-timing.log"},
      {"/data", "/data/tmp", "/tmp", "/data/tmp"},
      {"/data", "/data/tmp", "/tmpx", "/tmpx"},
      {"/data", "/data/tmp", "/home/u/book.epub", "/home/u/book.epub"},
      {"/data", "/data/tmp", "relative/mnt/us", "relative/mnt/us"},
      {nullptr, nullptr, "/mnt/us/documents/a.epub", "/mnt/us/documents/a.epub"},
      {nullptr, nullptr, "/tmp/x", "/tmp/x"},
      {"/data", nullptr, "/tmp/x", "/tmp/x"},
  };
  for (const MapCase& c : cases) {
    fs_set_roots(c.data_root, c.tmp_root);
    // 64 bytes holds every expected result in the table, so a null here can only mean the mapping
    // itself failed.
    char buf[64];
    const char* got = fs_map_path(c.path, buf, sizeof buf);
    ASSERT_NE(got, nullptr) << c.path;
    EXPECT_STREQ(got, c.expected) << c.path;
  }
  fs_set_roots(nullptr, nullptr);
  char buf[8];
  // With no roots set, a null path still fails rather than being mapped to nothing.
  EXPECT_EQ(fs_map_path(nullptr, buf, sizeof buf), nullptr);
}

TEST(PathMapping, PathThatDoesNotFitFailsInsteadOfTruncating) {
  fs_set_roots("/data", "/data/tmp");
  char small[16];
  // The mapped result "/data/documents/long-name.epub" needs 31 bytes with its NUL, far more than
  // 16.
  EXPECT_EQ(fs_map_path("/mnt/us/documents/long-name.epub", small, sizeof small), nullptr);
  // Exactly fits: "/data/a" + NUL = 8 bytes.
  char exact[8];
  EXPECT_STREQ(fs_map_path("/mnt/us/a", exact, sizeof exact), "/data/a");
  char tight[7];
  // One byte short of the 8 that "/data/a" needs, so the call must fail.
  EXPECT_EQ(fs_map_path("/mnt/us/a", tight, sizeof tight), nullptr);

  // The wrappers' own buffers: a device path that maps past them fails the
  // call rather than touching a cut-short name.
  std::string longer = "/mnt/us/" + std::string(kMappedPathMax, 'a');
  errno = 0;
  EXPECT_EQ(fs_fopen(longer.c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(fs_remove(longer.c_str()), -1);
  EXPECT_EQ(file_size(longer.c_str()), -1);
  fs_set_roots(nullptr, nullptr);
}

TEST(PathMapping, RootLongerThanItsLimitRefusesMappedPaths) {
  // Together with the leading slash, the data root is two characters over kPathRootMax.
  std::string root(kPathRootMax + 1, 'r');
  fs_set_roots(("/" + root).c_str(), "/t");
  char buf[kMappedPathMax];
  EXPECT_EQ(fs_map_path("/mnt/us/x", buf, sizeof buf), nullptr);
  // Only the data root is too long, so "/tmp" paths still map through the short "/t" root.
  EXPECT_STREQ(fs_map_path("/tmp/x", buf, sizeof buf), "/t/x");
  fs_set_roots(nullptr, nullptr);
}

TEST(FileWrappers, WorkThroughTheMapping) {
  TempDataFolder data;
  data.write("/mnt/us/documents/a.txt", "hello");
  EXPECT_EQ(file_size("/mnt/us/documents/a.txt"), 5);
  EXPECT_EQ(file_size("/mnt/us/documents/none.txt"), -1);
  EXPECT_GT(file_mtime("/mnt/us/documents/a.txt"), 0);
  EXPECT_EQ(file_mtime("/mnt/us/documents/none.txt"), -1);
  EXPECT_EQ(fs_access("/mnt/us/documents/a.txt", F_OK), 0);
  // A rename may cross from the device root to the temporary root and still lands at the mapped
  // place.
  EXPECT_EQ(fs_rename("/mnt/us/documents/a.txt", "/tmp/b.txt"), 0);
  EXPECT_EQ(data.read("/tmp/b.txt"), "hello");
  EXPECT_EQ(fs_mkdir("/mnt/us/fv/new", 0755), 0);
  EXPECT_TRUE(data.exists("/mnt/us/fv/new"));
  int fd = fs_open("/tmp/c.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "xyz", 3), 3);
  close(fd);
  EXPECT_EQ(file_size("/tmp/c.bin"), 3);
  EXPECT_EQ(fs_unlink("/tmp/c.bin"), 0);
  EXPECT_FALSE(data.exists("/tmp/c.bin"));
  int64_t total = -1, free_mb = -1;
  // Sizes come back in megabytes with 0 for success; a missing folder gives -1.
  EXPECT_EQ(disk_space_mb("/mnt/us/documents", &total, &free_mb), 0);
  EXPECT_GT(total, 0);
  EXPECT_GE(free_mb, 0);
  EXPECT_LE(free_mb, total);
  EXPECT_EQ(disk_space_mb("/mnt/us/no/such/folder", &total, &free_mb), -1);
}

// A program the host starts (a file dialog, the file manager) while a book or
// a temporary file is open must not inherit it.
TEST(FileWrappers, StreamsAndDescriptorsAreClosedOnExec) {
  TempDataFolder data;
  // Every mode is checked, because a stream made for writing, appending or updating could each be
  // opened by a different route.
  for (const char* mode : {"wb", "ab", "rb", "r+b"}) {
    FILE* f = fs_fopen("/mnt/us/documents/open.bin", mode);
    ASSERT_NE(f, nullptr) << mode;
    // FD_CLOEXEC set means the descriptor is closed in any program the process later executes.
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0) << mode;
    fclose(f);
  }
  int fd = fs_open("/mnt/us/documents/open.bin", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

TEST(FileWrappers, FileSizeBeyondFourGigabytes) {
  TempDataFolder data;
  int fd = fs_open("/mnt/us/documents/big.m4b", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 5 GiB plus 7 is 5368709127 bytes, too large for a 32-bit size, so a size truncated to 32 bits
  // would read as 1073741831.
  const int64_t size = (int64_t{5} << 30) + 7;  // sparse: takes no space
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  EXPECT_EQ(file_size("/mnt/us/documents/big.m4b"), size);
}

TEST(CopyFile, CopiesAndRefusesAnExistingTarget) {
  TempDataFolder data;
  // 200000 bytes take four 64 KiB reads, and the single 'Z' at 12345 shows up any reordered or
  // skipped block.
  std::string content(200000, 'q');  // more than one 64 KiB chunk
  content[12345] = 'Z';
  data.write("/mnt/us/fv/bundled/book.epub", content);
  EXPECT_TRUE(copy_file("/mnt/us/fv/bundled/book.epub", "/mnt/us/documents/book.epub"));
  EXPECT_EQ(data.read("/mnt/us/documents/book.epub"), content);
  // After a successful copy the "<target>.part" name must not be left behind.
  EXPECT_FALSE(data.exists("/mnt/us/documents/book.epub.part"));

  data.write("/mnt/us/documents/keep.epub", "old");
  // An existing target is refused outright, and neither it nor the source may change.
  EXPECT_FALSE(copy_file("/mnt/us/fv/bundled/book.epub", "/mnt/us/documents/keep.epub"));
  EXPECT_EQ(data.read("/mnt/us/documents/keep.epub"), "old");
  EXPECT_EQ(data.read("/mnt/us/fv/bundled/book.epub"), content);

  EXPECT_FALSE(copy_file("/mnt/us/fv/bundled/missing.epub", "/mnt/us/documents/m.epub"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/m.epub"));
  // A failed copy leaves neither the target nor its ".part" name.
  EXPECT_FALSE(data.exists("/mnt/us/documents/m.epub.part"));
}

TEST(CopyFile, ReadFailureRemovesThePartFile) {
  TempDataFolder data;
  // A folder opens for reading but every read fails.
  EXPECT_FALSE(copy_file("/mnt/us/fv/trash", "/mnt/us/documents/x.epub"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/x.epub"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/x.epub.part"));
}

TEST(ListDirToFile, SortsAllNamesThenKeepsTheFirst64) {
  TempDataFolder data;
  // 70 books written in an order unlike their sorted order.
  for (int i = 69; i >= 0; --i) {
    char name[64];
    snprintf(name, sizeof name, "/mnt/us/fv/bundled/book-%02d.epub", (i * 37) % 70);
    data.write(name, "x");
  }
  // Names that start with a dot, contain ".tmp." or a newline, or are 160 bytes long are all
  // missing from the expected list, while the 159-byte name is kept.
  data.write("/mnt/us/fv/bundled/.hidden", "x");
  data.write("/mnt/us/fv/bundled/half.tmp.epub", "x");
  data.write("/mnt/us/fv/bundled/a\nb.epub", "x");
  data.write("/mnt/us/fv/bundled/" + std::string(160, 'n'), "x");
  data.write("/mnt/us/fv/bundled/" + std::string(159, 'a'), "x");
  EXPECT_EQ(list_dir_to_file("/mnt/us/fv/bundled", "/tmp/list.txt"), 64);
  // The 159 'a's sort before "book", so the limit of 64 keeps that name and book-00 through
  // book-62 and drops book-63 to book-69; the sort therefore comes before the cut.
  std::string expected = std::string(159, 'a') + "\n";
  for (int i = 0; i < 63; ++i) {
    char line[32];
    snprintf(line, sizeof line, "book-%02d.epub\n", i);
    expected += line;
  }
  EXPECT_EQ(data.read("/tmp/list.txt"), expected);
}

TEST(ListDirToFile, MissingFolderGivesEmptyFileAndUnwritableOutputGivesZero) {
  TempDataFolder data;
  data.write("/tmp/list.txt", "stale\n");
  // A missing folder still truncates the output file, so a stale list never survives.
  EXPECT_EQ(list_dir_to_file("/mnt/us/no-such", "/tmp/list.txt"), 0);
  EXPECT_TRUE(data.exists("/tmp/list.txt"));
  EXPECT_EQ(data.read("/tmp/list.txt"), "");
  data.write("/mnt/us/documents/a.epub", "x");
  // An output file that cannot be created gives 0 entries.
  EXPECT_EQ(list_dir_to_file("/mnt/us/documents", "/tmp/no/such/list.txt"), 0);
}

TEST(StrCasestr, FindsAsciiCaseInsensitively) {
  const char* hay = "The Great Gatsby";
  EXPECT_EQ(str_casestr(hay, "great"), hay + 4);
  EXPECT_EQ(str_casestr(hay, "GATSBY"), hay + 10);
  // An empty needle matches at the very start, as strstr does.
  EXPECT_EQ(str_casestr(hay, ""), hay);
  EXPECT_EQ(str_casestr(hay, "gatsbyx"), nullptr);
  EXPECT_EQ(str_casestr("", "a"), nullptr);
  // Only ASCII letters fold: the bytes of "Ä" and "ä" differ.
  EXPECT_EQ(str_casestr("\xC3\x84x", "\xC3\xA4"), nullptr);
}

}  // namespace

namespace {

// Stands in for an exclusive create: a name already in the list fails with EEXIST, and any other
// name is recorded and succeeds.
int take_if_absent(const char* target, void* context) {
  auto* taken = static_cast<std::vector<std::string>*>(context);
  for (const std::string& t : *taken) {
    if (t == target) {
      errno = EEXIST;
      return -1;
    }
  }
  taken->push_back(target);
  return 0;
}

// Each candidate goes to the callback, and EEXIST moves on to the next number; with already = 3
// the names "Frankenstein.epub", "(2)" and "(3)" are used up, so the fourth call gets "(4)".
TEST(FreeName, NumbersBeforeTheExtensionAndStopsAtOtherFailures) {
  struct Case {
    const char* name;
    bool is_folder;
    int already;  // how many of the names in order are taken
    const char* expected;
  } cases[] = {
      {"Frankenstein.epub", false, 0, "/d/Frankenstein.epub"},
      {"Frankenstein.epub", false, 1, "/d/Frankenstein (2).epub"},
      {"Frankenstein.epub", false, 3, "/d/Frankenstein (4).epub"},
      {"book.tar.gz", false, 1, "/d/book.tar (2).gz"},
      {".hidden", false, 1, "/d/.hidden (2)"},
      {"Audio 1.5", true, 1, "/d/Audio 1.5 (2)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> taken;
    char target[256];
    // Mark the first `already` candidates as taken by asking for them once.
    for (int i = 0; i < c.already; ++i) {
      ASSERT_TRUE(path_take_free_name("/d", c.name, c.is_folder, target, sizeof target, take_if_absent, &taken));
    }
    ASSERT_TRUE(path_take_free_name("/d", c.name, c.is_folder, target, sizeof target, take_if_absent, &taken))
        << c.name;
    EXPECT_STREQ(target, c.expected);
  }
  char small[8];
  std::vector<std::string> none;
  // Even "/d/long-name.epub" is longer than 8 bytes, so no candidate fits and the call fails.
  EXPECT_FALSE(path_take_free_name("/d", "long-name.epub", false, small, sizeof small, take_if_absent, &none));
  auto refuse = [](const char*, void*) {
    errno = EACCES;
    return -1;
  };
  char target[64];
  // Any error other than EEXIST stops the search at the first candidate instead of trying more
  // numbers.
  EXPECT_FALSE(path_take_free_name("/d", "a.epub", false, target, sizeof target, refuse, nullptr));
}

}  // namespace
