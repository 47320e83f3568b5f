/*
 * Tests the on-disk cache of a paginated layout. A saved file must load back to the same lines and
 * page starts, be named after the book path's hash, and be used only while every layout input and
 * the book's identity key match. Damaged files must be refused in full, and failed, cut-short,
 * fixed-layout or empty paginations must never be written. The fixture copies a book into a
 * temporary data folder, opens it at the test parameters with font size 56, and takes its identity
 * key. The `dirty` mark tells a fresh pagination (1) from a load of the saved file (0).
 */
#include "reader/saved_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "book/book.h"
#include "platform/atomic_file.h"
#include "platform/wyhash.h"
#include "reader/layout.h"
#include "reader/layout_fixture.h"
#include "support/temp_data_folder.h"

namespace {

constexpr char kBook[] = "/mnt/us/documents/pride.epub";

// A copy of the layout's lines and page starts, so a later pagination cannot change what is
// compared.
struct Snapshot {
  std::vector<LayoutLine> lines;
  std::vector<uint64_t> pages;
};

Snapshot snapshot() {
  const Layout& lay = layout();
  return {std::vector<LayoutLine>(lay.lines, lay.lines + lay.line_count),
          std::vector<uint64_t>(lay.page_starts, lay.page_starts + lay.page_count)};
}

// Compares sizes, then the page starts, then each stored line field by field, naming the first
// line that differs.
void expect_same(const Snapshot& a, const Snapshot& b) {
  ASSERT_EQ(a.lines.size(), b.lines.size());
  ASSERT_EQ(a.pages, b.pages);
  for (size_t k = 0; k < a.lines.size(); k++) {
    const LayoutLine& x = a.lines[k];
    const LayoutLine& y = b.lines[k];
    ASSERT_TRUE(x.first_word == y.first_word && x.end_word == y.end_word && x.gap_count == y.gap_count &&
                x.y == y.y && x.width == y.width && x.first_offset == y.first_offset && x.split_len == y.split_len &&
                x.justify == y.justify)
        << "line " << k;
  }
}

class SavedLayout : public testing::Test {
 protected:
  void SetUp() override {
    // The book lives at a device path inside the temporary data folder, so the cache file lands in
    // that folder too.
    std::filesystem::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/pride-and-prejudice.epub", data.host(kBook));
    ASSERT_EQ(book_open(kBook), 1) << book_last_error();
    layout_test_params();
    // Fixing the font size keeps the layout key the same across loads in one test.
    layout().params.font_size = 56;
    layout().dirty = 0;
    // The identity key comes from the copied file's size and modification time, so it is taken
    // only after the copy.
    key = file_identity_key(kBook);
  }
  void TearDown() override { book_close(); }

  std::string lay_path() {
    char path[kLayPathSize];
    return layout_cache_path(path, kBook);
  }
  // Load and report whether the saved file was used (a fresh pagination
  // marks the layout dirty).
  bool loads_saved() {
    layout().dirty = 0;
    layout_load(kBook, key);
    return layout().dirty == 0;
  }

  TempDataFolder data;
  int64_t key = 0;
};

}  // namespace

TEST_F(SavedLayout, WrittenFileLoadsBackToTheSameLayout) {
  layout_load(kBook, key);
  ASSERT_EQ(layout().dirty, 1);  // nothing saved yet: paginated afresh
  Snapshot fresh = snapshot();
  ASSERT_GT(fresh.pages.size(), 100u);

  ASSERT_TRUE(layout_save(kBook, key));
  EXPECT_EQ(layout().dirty, 0);
  // A second save right after the first has nothing to write because saving cleared the dirty
  // mark.
  EXPECT_FALSE(layout_save(kBook, key));  // clean: nothing to write
  EXPECT_TRUE(data.exists(lay_path()));
  // The size is a 24-byte header, 24 bytes per line and 4 bytes per page start; for example, 5000
  // lines and 200 pages make 24 + 120000 + 800 bytes.
  EXPECT_EQ(std::filesystem::file_size(data.host(lay_path())),
            24 + 24 * fresh.lines.size() + 4 * fresh.pages.size());

  // A pagination at size 30 replaces the layout in memory, and size 56 is then restored so the key
  // matches the saved file again.
  ASSERT_EQ(layout_paginate(30), kLayoutOk);  // something else in memory
  layout().params.font_size = 56;
  ASSERT_TRUE(loads_saved());
  expect_same(snapshot(), fresh);
  layout_check_invariants("loaded");

  // Trailing bytes after the page starts are ignored.
  {
    std::string bytes = data.read(lay_path()) + "trailing garbage";
    data.write(lay_path(), bytes);
  }
  // Only the bytes the header's counts cover are read, so text after the page starts does not
  // cause a refusal.
  EXPECT_TRUE(loads_saved());
}

TEST(SavedLayoutPath, IsTheSeedZeroHashOfTheBookPathInUnpaddedHex) {
  char path[kLayPathSize];
  EXPECT_EQ(std::string(layout_cache_path(path, "")), "/mnt/us/fv/state/layout/93228a4de0eec5a2.lay");
  // A null book path yields an empty path rather than a file name.
  EXPECT_EQ(std::string(layout_cache_path(path, nullptr)), "");
  // A hash with a leading zero digit is written without it.
  for (int i = 0;; i++) {
    std::string book = "/mnt/us/documents/book" + std::to_string(i) + ".epub";
    uint64_t h = wyhash(book.data(), book.size(), 0);
    // Only hashes whose top hex digit is zero are kept, so the formatted name has fewer than 16
    // digits.
    if (h >> 60) continue;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
    ASSERT_LT(std::strlen(hex), 16u);
    EXPECT_EQ(std::string(layout_cache_path(path, book.c_str())), "/mnt/us/fv/state/layout/" + std::string(hex) + ".lay");
    break;
  }
}

TEST_F(SavedLayout, EveryInputOfTheKeyChangesIt) {
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  Layout& lay = layout();
  const Change changes[] = {
      {"font size", [&] { lay.params.font_size = 57; }, [&] { lay.params.font_size = 56; }},
      {"margin", [&] { lay.params.margin = 65; }, [&] { lay.params.margin = 64; }},
      {"line spacing", [&] { lay.params.line_spacing = 109; }, [&] { lay.params.line_spacing = 108; }},
      {"alignment", [&] { lay.params.left_align = 1; }, [&] { lay.params.left_align = 0; }},
      {"font choice", [&] { data.write("/mnt/us/fv/state/font.txt", "/mnt/us/fonts/Lora\n"); },
       [&] { std::filesystem::remove(data.host("/mnt/us/fv/state/font.txt")); }},
      {"screen rotation", [&] { std::swap(fb_state().width, fb_state().height); },
       [&] { std::swap(fb_state().width, fb_state().height); }},
      {"screen width", [&] { fb_state().width -= 1; }, [&] { fb_state().width += 1; }},
      {"language", [&] { std::strcpy(book_meta()->language, "en-GB"); },
       [&] { std::strcpy(book_meta()->language, "en"); }},
      {"word count", [&] { book_add_word("more", 4, kWordRegular, kBreakParagraph); }, [] {}},
  };
  ASSERT_STREQ(book_language(), "en");
  layout_load(kBook, key);
  ASSERT_TRUE(layout_save(kBook, key));
  for (const Change& c : changes) {
    uint64_t before = layout_key(key);
    c.apply();
    EXPECT_NE(layout_key(key), before) << c.what;
    // A changed key makes the saved file unusable, so the load must paginate afresh.
    EXPECT_FALSE(loads_saved()) << c.what << ": a file made for other conditions was used";
    c.undo();
    // An added word cannot be undone, so the key stays changed and is not compared again.
    if (std::string(c.what) != "word count") {
      EXPECT_EQ(layout_key(key), before) << c.what;
    }
    // Clears the mark the fresh pagination left before the next change is tried.
    layout().dirty = 0;
  }
}

TEST_F(SavedLayout, TouchingTheBookChangesItsIdentity) {
  layout_load(kBook, key);
  ASSERT_TRUE(layout_save(kBook, key));
  ASSERT_TRUE(loads_saved());
  // UTIME_OMIT leaves the access time alone and only the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, data.host(kBook).c_str(), times, 0), 0);
  int64_t touched = file_identity_key(kBook);
  // The key is size × 1000003 + modification time in seconds.
  EXPECT_EQ(touched, static_cast<int64_t>(std::filesystem::file_size(data.host(kBook)) * 1000003 + 1700000000));
  EXPECT_NE(touched, key);
  key = touched;
  EXPECT_FALSE(loads_saved());
}

TEST(FileIdentityKey, MissingFileAndWrapAround) {
  TempDataFolder data;
  // A missing file gives the value that size −1 and time −1 would give.
  EXPECT_EQ(file_identity_key("/mnt/us/documents/none.epub"), -1 * 1000003 - 1);
  // A size whose product passes 2^63 wraps instead of overflowing.
  std::string host = data.host("/mnt/us/documents/sparse.bin");
  int fd = open(host.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 10^13 × 1000003 is about 1.0 × 10^19, which is past 2^63 (about 9.2 × 10^18) but below 2^64,
  // so the unsigned sum read as int64_t is negative.
  const uint64_t size = 10000000000000ull;  // 10^13 bytes, sparse
  bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  if (!made) GTEST_SKIP() << "this file system takes no sparse file that large";
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  uint64_t expected = size * 1000003ull + static_cast<uint64_t>(st.st_mtime);
  EXPECT_EQ(file_identity_key("/mnt/us/documents/sparse.bin"), static_cast<int64_t>(expected));
  EXPECT_LT(file_identity_key("/mnt/us/documents/sparse.bin"), 0);
}

// Crafted files: each is refused as a whole and the book paginated afresh.
TEST_F(SavedLayout, DamagedFilesAreRefused) {
  layout_load(kBook, key);
  ASSERT_TRUE(layout_save(kBook, key));
  const std::string good = data.read(lay_path());
  Snapshot fresh = snapshot();
  const uint32_t lines = static_cast<uint32_t>(fresh.lines.size());
  // Byte offset of the page starts, right after the header and line records.
  const size_t pages_at = 24 + 24 * size_t{lines};
  auto u32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto u16 = [](std::string& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  auto f32 = [](std::string& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); };
  // A record whose first word is long enough to carry an offset test.
  size_t long_line = 0;
  while (std::strlen(book_words()[fresh.lines[long_line].first_word].text) < 4) long_line++;
  // Byte offset of that line's record; within a record, end word is at +4, y at +8, width at +12,
  // offset at +18 and split length at +20.
  size_t rec = 24 + 24 * long_line;
  size_t word_len = std::strlen(book_words()[fresh.lines[long_line].first_word].text);

  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"magic", [&](std::string& b) { b[0] = 'X'; }},
      {"key", [&](std::string& b) { b[16] ^= 1; }},
      {"no lines", [&](std::string& b) { u32(b, 4, 0); }},
      {"too many lines", [&](std::string& b) { u32(b, 4, kLayMaxLines + 1); }},
      {"lines past the file's end", [&](std::string& b) { u32(b, 4, lines + 1000); }},
      {"no pages", [&](std::string& b) { u32(b, 8, 0); }},
      {"more pages than lines", [&](std::string& b) { u32(b, 8, lines + 1); }},
      {"truncated records", [&](std::string& b) { b.resize(24 + 24 * 10); }},
      {"truncated page starts", [&](std::string& b) { b.resize(b.size() - 2); }},
      {"first word not below end word", [&](std::string& b) { u32(b, rec + 4, static_cast<uint32_t>(fresh.lines[long_line].first_word)); }},
      {"end word past the book", [&](std::string& b) { u32(b, 24 + 24 * (lines - 1) + 4, static_cast<uint32_t>(book_word_count() + 1)); }},
      {"NaN y", [&](std::string& b) { f32(b, rec + 8, std::nanf("")); }},
      {"infinite width", [&](std::string& b) { f32(b, rec + 12, INFINITY); }},
      {"offset past the word", [&](std::string& b) { u16(b, rec + 18, static_cast<uint16_t>(word_len)); }},
      {"split past the word", [&](std::string& b) {
         u32(b, rec + 4, static_cast<uint32_t>(fresh.lines[long_line].first_word + 1));
         u16(b, rec + 20, 60000);
       }},
      {"first page start not 0", [&](std::string& b) { u32(b, pages_at, 1); }},
      {"page starts 0, 5, 5", [&](std::string& b) {
         u32(b, pages_at + 4, 5);
         u32(b, pages_at + 8, 5);
       }},
      {"a line before the one above it", [&](std::string& b) {
         // The next record starts a word earlier than this one (and stays valid by itself).
         uint32_t first = static_cast<uint32_t>(fresh.lines[long_line].first_word);
         // The next record now covers only the word before this line's first word, with zero
         // offset and split, so only its order is wrong.
         u32(b, rec + 24, first - 1);
         u32(b, rec + 24 + 4, first);
         u16(b, rec + 24 + 18, 0);
         u16(b, rec + 24 + 20, 0);
       }},
      {"page start past the lines", [&](std::string& b) { u32(b, pages_at + 4 * (fresh.pages.size() - 1), lines); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    data.write(lay_path(), bytes);
    EXPECT_FALSE(loads_saved()) << c.what;
    // After a refusal, the fresh pagination must equal the one the good file holds.
    expect_same(snapshot(), fresh);
    data.write(lay_path(), good);
    // Restoring the good bytes must make the load use the file again, so each case is tested
    // alone.
    EXPECT_TRUE(loads_saved()) << c.what;
  }
}

// A pagination cut short by an error is shown but never saved.
TEST_F(SavedLayout, AFailedWriteIsReportedAndKeepsTheOldFile) {
  layout_load(kBook, key);
  ASSERT_TRUE(layout_save(kBook, key));
  std::string saved = data.read(lay_path());
  layout().params.font_size = 40;
  layout_load(kBook, key);
  ASSERT_EQ(layout().dirty, 1);
  // A failure is injected at each step of the atomic write in turn; the saved file must keep its
  // earlier bytes after every one.
  for (AtomicFailStep step : {kAtomicFailOpen, kAtomicFailWrite, kAtomicFailFlush, kAtomicFailRename}) {
    // Marks the layout dirty again so each save attempt has something to write.
    layout().dirty = 1;
    atomic_file_fail_next(step);
    EXPECT_FALSE(layout_save(kBook, key)) << step;
    EXPECT_EQ(data.read(lay_path()), saved) << step;
  }
  // Turns failure injection off so later tests write normally.
  atomic_file_fail_next(kAtomicFailNone);
}

TEST_F(SavedLayout, APaginationCutShortIsNotSaved) {
  // Paginating stops after 50 lines; the limit is lifted at once so later loads run in full.
  layout_limit_lines_for_test(50);
  layout_load(kBook, key);
  layout_limit_lines_for_test(0);
  EXPECT_EQ(layout().line_count, 50u);
  // A pagination cut short does not mark itself dirty, so there is nothing to save.
  EXPECT_EQ(layout().dirty, 0);
  EXPECT_FALSE(layout_save(kBook, key));
  EXPECT_FALSE(data.exists(lay_path()));
}

TEST_F(SavedLayout, FixedLayoutAndEmptyLayoutsAreNotWritten) {
  layout_load(kBook, key);
  // With the book marked as fixed layout, the save writes nothing.
  book_set_fixed_layout(1);
  EXPECT_FALSE(layout_save(kBook, key));
  book_set_fixed_layout(0);
  EXPECT_FALSE(data.exists(lay_path()));

  // An empty book paginates to zero lines, and a layout with no lines is not saved.
  layout_test_book("");
  layout_load(kBook, key);
  EXPECT_EQ(layout().line_count, 0u);
  EXPECT_FALSE(layout_save(kBook, key));
  EXPECT_FALSE(data.exists(lay_path()));
}
