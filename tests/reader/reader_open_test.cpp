// Opening a book: reuse of the open book, failures, positions, relayout and
// page bookmarks made in an older layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/time.h>

#include "book/book.h"
#include "book/notes.h"
#include "book/position.h"
#include "reader/gestures.h"
#include "reader/line_geometry.h"
#include "reader/page_draw.h"
#include "reader/reader_session.h"

namespace {

// The book copied into the documents folder; its device path.
std::string copy_into(const TempDataFolder& data, const char* name) {
  std::string device = std::string("/mnt/us/documents/") + name;
  std::filesystem::copy_file(reader_fixture_book(name), data.host(device),
                             std::filesystem::copy_options::overwrite_existing);
  return device;
}

TEST_F(ReaderSession, OpeningTheOpenBookAgainReusesIt) {
  std::string book = copy_into(data, "the-law.epub");
  reader_open_book(book.data(), book.size());
  ASSERT_EQ(reader_state().book_open, 1);
  uint64_t fresh = reader_fresh_paginations();
  reader_state().current_page = 7;
  reader_state().back_page = {3, 1};
  reader_state().page_turns = 9;
  app_state().screen = kScreenHome;
  reader_open_book(book.data(), book.size());
  EXPECT_EQ(reader_fresh_paginations(), fresh);
  EXPECT_EQ(page(), 7u);
  EXPECT_EQ(app_state().screen, kScreenReader);
  EXPECT_FALSE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().page_turns, 0u);

  // A text-size change since the layout: opened afresh, on its saved position
  // (saved with the progress of the book being left).
  uint64_t word = reader_page_first_word(7);
  settings().font += 4;
  reader_open_book(book.data(), book.size());
  EXPECT_EQ(layout().params.font_size, static_cast<uint32_t>(settings().font));
  EXPECT_EQ(page(), reader_page_of_offset(word));
  EXPECT_GT(page(), 0u);

  // The file changed on disk: opened afresh.
  reader_state().current_page = 5;
  word = reader_page_first_word(5);
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(data.host(book).c_str(), times), 0);
  reader_open_book(book.data(), book.size());
  EXPECT_EQ(reader_fresh_paginations(), fresh + 2);
  EXPECT_EQ(page(), reader_page_of_offset(word));
}

TEST_F(ReaderSession, FailuresLeaveTheReaderClosed) {
  struct Case {
    const char* file;
  } cases[] = {{"/fixtures/epub/not-a-zip.epub"}, {"/fixtures/epub/no-words.epub"}, {"/nowhere/missing.epub"}};
  for (const Case& c : cases) {
    std::string path = std::string(FOLIVEX_TEST_DIR) + c.file;
    app_state().screen = kScreenHome;
    reader_open_book(path.data(), path.size());
    EXPECT_EQ(reader_state().book_open, 0) << c.file;
    EXPECT_EQ(app_state().screen, kScreenHome) << c.file;
  }
}

TEST_F(ReaderSession, SavedPositionPicksThePageThatHoldsIt) {
  std::string book = reader_fixture_book("pride-and-prejudice.epub");
  reader_open_book(book.data(), book.size());
  uint64_t w = reader_page_first_word(40) + 5;
  ASSERT_TRUE(position_save(book.c_str(), w, 56));
  reader_state().book_open = 0;
  reader_open_book(book.data(), book.size());
  EXPECT_EQ(page(), 40u);
  EXPECT_EQ(reader_page_of_offset(0), 0u);
  EXPECT_EQ(reader_page_of_offset(~0ull), reader_page_count() - 1);
}

TEST_F(ReaderSession, RelayoutKeepsTheCurrentAndBackPagesOnTheirWords) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 300;
  reader_state().back_page = {100, 1};
  uint64_t word = reader_page_first_word(300);
  uint64_t back_word = reader_page_first_word(100);
  uint32_t generation = app_state().page_generation;
  settings().font = 40;
  layout().params.font_size = 40;
  reader_relayout();
  EXPECT_NE(app_state().page_generation, generation);
  uint64_t p = page();
  EXPECT_LT(p, 300u) << "smaller text, fewer pages";
  EXPECT_LE(reader_page_first_word(p), word);
  EXPECT_TRUE(p + 1 == reader_page_count() || reader_page_first_word(p + 1) > word);
  ASSERT_TRUE(reader_state().back_page.present);
  uint64_t b = reader_state().back_page.index;
  EXPECT_LE(reader_page_first_word(b), back_word);
  EXPECT_GT(reader_page_first_word(b + 1), back_word);
}

TEST_F(ReaderSession, PageBookmarksBecomeWordBookmarksOnOpening) {
  std::string book = reader_fixture_book("the-law.epub");
  notes_load(book.c_str());
  ASSERT_EQ(bookmark_add(3, "Old page", kBookmarkPage), 1);
  ASSERT_EQ(bookmark_add(100000, "Past the end", kBookmarkPage), 1);
  ASSERT_TRUE(notes_save(book.c_str()));
  reader_open_book(book.data(), book.size());
  ASSERT_EQ(reader_state().book_open, 1);
  ASSERT_EQ(bookmark_count(), 2u);
  EXPECT_EQ(bookmark_array()[0].kind, kBookmarkWord);
  EXPECT_EQ(bookmark_array()[0].pos, reader_page_first_word(3));
  EXPECT_EQ(bookmark_array()[1].pos, reader_page_first_word(reader_page_count() - 1)) << "clamped to the last page";
  notes_load(book.c_str());
  EXPECT_EQ(bookmark_array()[0].kind, kBookmarkWord) << "the notes file was rewritten";
}

// A justified line reaches the margin unless a gap would pass four spaces
// (it stopped at three and a half, so lines that needed a little more ended
// visibly short of the margin).
TEST_F(ReaderSession, JustifiedGapNeverWiderThanFourSpaces) {
  open("pride-and-prejudice.epub");
  float s = line_space_width(static_cast<int>(layout().params.font_size));
  LayoutLine line = {};
  line.justify = 1;
  line.gap_count = 1;
  line.width = 50;
  EXPECT_FLOAT_EQ(line_extra(line, s), 3.0f * s);
  line.gap_count = 5;
  line.width = layout_text_width() - 5 * 2.8f * s;
  EXPECT_NEAR(line_extra(line, s), 2.8f * s, 1e-3) << "reaches the margin";
  line.gap_count = 1;
  line.width = layout_text_width() - 3;
  EXPECT_FLOAT_EQ(line_extra(line, s), 3.0f);
  line.justify = 0;
  EXPECT_FLOAT_EQ(line_extra(line, s), 0.0f);
}

TEST(ReaderFooter, TimeLeft) {
  struct Case {
    uint64_t words;
    const char* want;
  } cases[] = {{0, "0 min left"},           {249, "0 min left"},          {14999, "59 min left"},
               {15000, "1 h 0 min left"},   {124789, "8 h 19 min left"}};
  char out[64];
  for (const Case& c : cases) EXPECT_STREQ(reader_time_left_text(out, sizeof out, c.words), c.want) << c.words;
}

}  // namespace

namespace {

TEST_F(ReaderSession, WordRectAndWordAtPointAgree) {
  open("pride-and-prejudice.epub");
  const uint64_t p = 30;
  uint64_t first = reader_page_first_word(p), end = reader_page_first_word(p + 1);
  ASSERT_LT(first + 40, end);
  int checked = 0;
  for (uint64_t w = first; w < end; w += 7) {
    WordRect r = reader_word_rect(p, w);
    if (!r.found || r.w < 4) continue;
    OptionalIndex hit = reader_word_at_point(p, static_cast<int32_t>(r.x + r.w / 2),
                                             static_cast<int32_t>(r.y - 0.35f * layout().params.font_size));
    ASSERT_TRUE(hit.present) << w;
    EXPECT_EQ(hit.index, w);
    checked++;
  }
  EXPECT_GT(checked, 20);
  EXPECT_FALSE(reader_word_rect(p, end + 5).found) << "a word of another page";
  EXPECT_FALSE(reader_word_at_point(p, 500, -100).present) << "far above every line";
}

TEST_F(ReaderSession, BookmarkKeepsItsRibbonAfterATextSizeChange) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 50;
  tap(1040, 40);
  pass();
  ASSERT_EQ(bookmark_count(), 1u);
  settings().font = 40;
  layout().params.font_size = 40;
  reader_relayout();
  EXPECT_TRUE(reader_bookmark_on_page().present);
  reader_state().current_page++;
  EXPECT_FALSE(reader_bookmark_on_page().present);
}

}  // namespace

namespace {

TEST_F(ReaderSession, ImagePageIsDrawnAsAPicture) {
  open("alice-in-wonderland.epub");
  reader_state().current_page = 0;
  ASSERT_TRUE(reader_page_is_image());
  reader_draw_page();
  const Framebuffer& fb = fb_state();
  size_t middle = static_cast<size_t>(fb.height / 2) * fb.width + fb.width / 2;
  EXPECT_EQ(fb.class_map[middle], kPixelPicture);
  EXPECT_LT(fb.pixels[middle], 250) << "the cover's pixels";
  EXPECT_EQ(fb.class_map[static_cast<size_t>(fb.height - 10) * fb.width + 5], kPixelText) << "the footer band";
  reader_state().current_page = 20;
  EXPECT_FALSE(reader_page_is_image());
}

}  // namespace

namespace {

// The page that holds word, found by walking the page starts from page 0.
uint64_t page_of_offset_by_walk(uint64_t word) {
  const Layout& lay = layout();
  uint64_t answer = 0;
  for (uint64_t p = 0; p < lay.page_count; p++) {
    uint64_t line = lay.page_starts[p];
    if (line >= lay.line_count || lay.lines[line].first_word > word) break;
    answer = p;
  }
  return answer;
}

TEST_F(ReaderSession, PageOfOffsetAgreesWithTheWalkOnEveryWord) {
  open("pride-and-prejudice.epub");
  ASSERT_GT(layout().page_count, 100u);
  for (uint64_t w = 0; w <= book_word_count(); w++) {
    ASSERT_EQ(reader_page_of_offset(w), page_of_offset_by_walk(w)) << "word " << w;
  }
}

TEST_F(ReaderSession, PageOfOffsetStopsAtAnInvalidPageStart) {
  open("the-law.epub");
  Layout& lay = layout();
  ASSERT_GT(lay.page_count, 6u);
  uint64_t pages = lay.page_count;
  uint64_t saved[3] = {lay.page_starts[pages - 3], lay.page_starts[pages - 2], lay.page_starts[pages - 1]};
  uint64_t last_word = book_word_count() - 1;
  struct Case {
    uint64_t cut;  // page starts from this page on point past the lines
    uint64_t word;
    uint64_t want;
  } cases[] = {
      {pages - 1, last_word, pages - 2},   // the last page's start is not a line
      {pages - 3, last_word, pages - 4},   // nor are the last three
      {pages - 3, 0, 0},
  };
  for (const Case& c : cases) {
    for (uint64_t p = c.cut; p < pages; p++) lay.page_starts[p] = lay.line_count + (p - c.cut);
    EXPECT_EQ(reader_page_of_offset(c.word), c.want) << "cut at " << c.cut;
    EXPECT_EQ(reader_page_of_offset(c.word), page_of_offset_by_walk(c.word));
    for (int i = 0; i < 3; i++) lay.page_starts[pages - 3 + i] = saved[i];
  }
  uint64_t count = lay.page_count;
  lay.page_count = 0;
  EXPECT_EQ(reader_page_of_offset(last_word), 0u) << "no pages";
  lay.page_count = count;
  for (uint64_t i = 0; i < lay.line_count; i++) lay.lines[i].first_word += 1000;
  EXPECT_EQ(reader_page_of_offset(2), 0u) << "page 0 starts after the word";
  for (uint64_t i = 0; i < lay.line_count; i++) lay.lines[i].first_word -= 1000;
}

}  // namespace
