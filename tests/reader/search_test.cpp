// The in-book search: result rows and snippets, counts on Pride and Prejudice
// against an independent count, the 64-hit cap in book order, a chosen hit
// and the way back, and the chunked PDF search with its stop and progress.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/fixed.h"
#include "book/search.h"
#include "platform/device.h"
#include "reader/reader_session.h"
#include "reader/search.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "ui/keyboard.h"

namespace {

constexpr int kW = 1072, kH = 1448;

class SearchScreen : public ReaderSession {
 protected:
  void TearDown() override {
    search_chunk_time_for_test(0);
    ReaderSession::TearDown();
  }
  // The top bar's "Search", the query typed in lower case, "Done".
  void search_for(const std::string& query) {
    tap(kW / 2, 40);
    tap(4 * (kW / 6) + 60, 150);
    for (char c : query) {
      char s[2] = {c, 0};
      key(c == ' ' ? "Space" : s);
    }
    key("Done");
  }
  std::string screen_text(int top, int bottom) {
    std::string png = data.root() + "/fb.png";
    EXPECT_TRUE(fb_save_png(png.c_str()));
    return ocr_rect(load_grey_png(png), 0, top, kW, bottom, data.root() + "/ocr.png");
  }
  // The number in the results title "Results for "q" (n)" on screen.
  int title_count() {
    std::string title = screen_text(100, 225);
    std::smatch m;
    if (!std::regex_search(title, m, std::regex("\\((\\d+)\\)"))) {
      ADD_FAILURE() << title;
      return -1;
    }
    return std::stoi(m[1]);
  }
};

TEST_F(SearchScreen, RowsAndTheSnippetNearTheStart) {
  open("pride-and-prejudice.epub");
  char row[kSearchRowSize];
  uint64_t word = 2;
  std::string got = search_text_row(row, sizeof row, word, 0);
  std::string_view start(book_words()[0].text);
  EXPECT_EQ(got.rfind("p.1   ...", 0), 0u) << got;
  EXPECT_NE(got.find(std::string("...") + std::string(start)), std::string::npos) << "the snippet starts at word 0";
  char small[12];
  EXPECT_STREQ(search_text_row(small, sizeof small, 500, 10), "") << "a row that does not fit is empty";
  char progress[kSearchProgressSize];
  EXPECT_STREQ(search_progress_text(progress, sizeof progress, 40, 300), "Searching... page 40 of 300. Tap to stop.");
}

TEST_F(SearchScreen, CountsAgreeWithAnIndependentCount) {
  open("pride-and-prejudice.epub");
  for (const char* query : {"Pemberley", "Lady Catherine de Bourgh", "Mr. Darcy"}) {
    std::vector<uint64_t> hits(1000);
    uint32_t n = book_search_words(query, hits.data(), 1000);
    std::string count = run_output("python3 '" + std::string(FOLIVEX_TEST_DIR) + "/reader/count_phrase.py' '" +
                                   reader_fixture_book("pride-and-prejudice.epub") + "' '" + query + "'");
    EXPECT_EQ(std::to_string(n) + "\n", count) << query;
  }
}

TEST_F(SearchScreen, ListsHitsCapsAtSixtyFourAndAChosenRowJumpsAndReturns) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 300;
  search_for("pemberley");
  tap(60, 150);  // Back from the list
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(title_count(), 53);
  EXPECT_EQ(page(), 300u) << "Back changes nothing";

  search_for("mr. darcy");
  tap(300, 226 + 70);  // the first row
  EXPECT_EQ(pass(), kEventTap);
  uint64_t hits[kSearchHitsMax];
  ASSERT_EQ(book_search_words("mr. darcy", hits, kSearchHitsMax), kSearchHitsMax);
  EXPECT_EQ(page(), reader_page_of_offset(hits[0])) << "the first hit in book order";
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, 300u);
  tap(kW / 2, 40);
  tap(kW / 6 + 60, 150);  // "Back"
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), 300u);

  search_for("mr. darcy");
  tap(60, 150);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(title_count(), 64);
}

TEST_F(SearchScreen, AnAbsentWordSaysNoResults) {
  open("pride-and-prejudice.epub");
  reader_search_results("zzqxv");
  std::string png = data.root() + "/toast.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  std::string toast = ocr_rect(load_grey_png(png), 50, kH - 180, kW - 50, kH - 80, data.root() + "/ocr.png");
  EXPECT_NE(toast.find("No results"), std::string::npos) << toast;
}

TEST_F(SearchScreen, PdfRowsAreOnePerPageWithTheHitCountAndTheWordsAround) {
  std::string pdf = std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/beacons.pdf";
  reader_open_book(pdf.data(), pdf.size());
  ASSERT_EQ(reader_state().book_open, 1);
  // Three hits on each of 80 pages: 64 rows reach 64 pages.
  SearchResults results;
  search_collect("Beacon", &results);
  ASSERT_EQ(results.rows.size(), kSearchHitsMax);
  for (uint32_t i = 0; i < kSearchHitsMax; i++) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(results.pages[i], i);
    EXPECT_EQ(results.rows[i], "p." + n + " (3 hits)   ...Page " + n + ": the first beacon was lit at dusk over the bay...");
  }
  // A hit at the end of the page's text, and a page with one hit.
  search_collect("by morning", &results);
  ASSERT_EQ(results.rows.size(), kSearchHitsMax);
  EXPECT_EQ(results.rows[4], "p.5   ...last beacon burned out by morning...");

  // A real manual: "MIME" stands many times on its first pages; each page is
  // listed once, in order.
  pdf = std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/mime-info.pdf";
  reader_open_book(pdf.data(), pdf.size());
  ASSERT_EQ(reader_state().book_open, 1);
  search_collect("MIME", &results);
  ASSERT_GE(results.rows.size(), 12u);
  for (size_t i = 1; i < results.pages.size(); i++) EXPECT_GT(results.pages[i], results.pages[i - 1]);
  EXPECT_EQ(results.rows[0].find("p.1 ("), 0u) << results.rows[0];
  EXPECT_NE(results.rows[0].find("MIME"), std::string::npos) << results.rows[0];
}

TEST_F(SearchScreen, PdfChunksStopOnATapAndShowProgress) {
  std::string pdf = std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/hundred.pdf";
  reader_open_book(pdf.data(), pdf.size());
  ASSERT_EQ(reader_state().book_open, 1);
  PdfPageHits pages[kSearchHitsMax];
  uint32_t n = search_pdf_pages("lighthouse", pages, kSearchHitsMax);
  ASSERT_EQ(n, 10u);
  for (uint32_t i = 0; i < n; i++) EXPECT_EQ(pages[i].page, static_cast<int32_t>(3 + 10 * i));

  // Chunks of 100 ms of fake time: a tap made during the third is taken by
  // the check after it.
  search_chunk_time_for_test(100);
  double t0 = clock_ms();
  platform_test_script(t0 + 250, kInputTouchDown, 500, 700);
  platform_test_script(t0 + 250.3, kInputTouchUp, 500, 700);
  n = search_pdf_pages("lighthouse", pages, kSearchHitsMax);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(pages[2].page, 23);

  // Chunks of 501 ms: the fourth ends past 2 s, and its progress shows.
  search_chunk_time_for_test(501);
  t0 = clock_ms();
  platform_test_script(t0 + 4.5 * 501, kInputTouchDown, 500, 700);
  platform_test_script(t0 + 4.5 * 501 + 0.3, kInputTouchUp, 500, 700);
  n = search_pdf_pages("lighthouse", pages, kSearchHitsMax);
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(search_last_progress(), "Searching... page 40 of 100. Tap to stop.");
  EXPECT_EQ(platform_test_remaining(), 0);
}

}  // namespace
