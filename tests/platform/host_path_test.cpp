#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

// Host paths from the command line must survive the device-path mapping.
TEST(HostPath, PathsUnderTheHostsTmpAndMntUsAreEscaped) {
  fs_set_roots("/data", "/data/tmp");
  struct Case {
    const char* in;
    const char* escaped;
    const char* mapped;
  } cases[] = {
      {"/tmp/books/a.epub", "/./tmp/books/a.epub", "/./tmp/books/a.epub"},
      {"/mnt/us/documents/a.epub", "/./mnt/us/documents/a.epub", "/./mnt/us/documents/a.epub"},
      {"/home/u/a.epub", "/home/u/a.epub", "/home/u/a.epub"},
      {"/tmpfile.epub", "/tmpfile.epub", "/tmpfile.epub"},
      {"relative.epub", "relative.epub", "relative.epub"},
  };
  for (const Case& c : cases) {
    char buf[64], mapped[64];
    const char* escaped = fs_host_path(c.in, buf, sizeof buf);
    ASSERT_NE(escaped, nullptr) << c.in;
    EXPECT_STREQ(escaped, c.escaped) << c.in;
    EXPECT_STREQ(fs_map_path(escaped, mapped, sizeof mapped), c.mapped) << c.in;
  }
  char tiny[8];
  EXPECT_EQ(fs_host_path("/tmp/long-name.epub", tiny, sizeof tiny), nullptr);
  fs_set_roots(nullptr, nullptr);
}
