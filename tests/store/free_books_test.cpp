// The free books screens: the pieces they are made of, the three screens as
// the program draws them, and the refusals a session meets before anything
// is fetched. Sessions that download run in the loopback network
// (free_books_loopback_test.cpp).
#include "store/free_books.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "display/framebuffer.h"
#include "store/download.h"
#include "store/hosts.h"
#include "store/store_session.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/screen_test.h"
#include "support/temp_data_folder.h"
#include "ui/toast.h"
#include "ui/list_menu.h"

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;

std::string row_line(const std::string& source, const std::string& kind, const std::string& title,
                     const std::string& author, const std::string& format, const std::string& bytes,
                     const std::string& url = "https://aleph.gutenberg.org/files/x") {
  return source + "\t" + kind + "\t" + title + "\t" + author + "\t" + format + "\t" + bytes + "\t" + url + "\n";
}


}  // namespace

TEST(FreeBooksPieces, SpaceNeededInMegabytes) {
  struct Case {
    int64_t bytes;
    const char* format;
    int64_t need;
  } cases[] = {
      {792227861, "zip", 1792},  // 22 x 792227861 / 10^7 + 50
      {792227861, "epub", 921},
      {480000, "epub", 50},
      {0, "zip", 50},
      {-1, "zip", 50},  // unknown
      {INT64_MAX, "zip", 22 * (INT64_MAX / 10000000) + 22 * (INT64_MAX % 10000000) / 10000000 + 50},
      {9999999, "ZIP", 60},  // only "zip" exactly counts the unpacked files
  };
  for (const Case& c : cases) EXPECT_EQ(free_books_space_needed(c.bytes, c.format), c.need) << c.bytes;
}

TEST(FreeBooksPieces, TitlesBecomeFileNames) {
  struct Case {
    std::string title;
    std::string name;
  } cases[] = {
      {"X/Y: Z?", "X Y  Z"},
      {"...", "Untitled"},
      {" . A title. ", "A title"},
      {"Tab\there", "Tab here"},
      {"Caf\xc3\xa9 <1>", "Caf\xc3\xa9  1"},
      {std::string(119, 'a') + "\xc3\xa9", std::string(119, 'a')},  // cut before a split character
      {std::string(130, 'b'), std::string(120, 'b')},
  };
  char out[kFreeFileNameMax + 1];
  for (const Case& c : cases) EXPECT_EQ(std::string(free_books_file_name(c.title, out, sizeof out)), c.name) << c.title;
}

TEST(FreeBooksPieces, FormatsHostsAndRows) {
  for (const char* ok : {"epub", "PDF", "mp3", "zip", "a1b2c3d4e5f6g7h8"}) EXPECT_TRUE(free_books_format_ok(ok)) << ok;
  for (const char* bad : {"", "ep ub", "../x", "epub/", "a1b2c3d4e5f6g7h8i", "\xc3\xa9pub", "e.pub"}) {
    EXPECT_FALSE(free_books_format_ok(bad)) << bad;
  }
  char label[kFreeFormatMax + 1];
  EXPECT_STREQ(free_books_format_label("epub", label, sizeof label), "EPUB");
  EXPECT_STREQ(free_books_format_label("m4b\xc3\xa9", label, sizeof label), "M4B\xc3\xa9");
  EXPECT_EQ(free_books_url_host("https://aleph.gutenberg.org/cache/x"), "aleph.gutenberg.org");
  EXPECT_EQ(free_books_url_host("https://www.gutenberg.org"), "www.gutenberg.org");
  EXPECT_EQ(free_books_url_host("no-scheme/x"), "no-scheme");

  struct Row {
    uint32_t state;
    uint64_t done, total;
    const char* text;
  } rows[] = {
      {kDownloadRunning, 132000000, 330000000, "Download: 40%"},
      {kDownloadRunning, 0, 0, "Download: 0 KB"},
      {kDownloadRunning, 500000, 0, "Download: 500 KB"},
      {kDownloadRunning, 400, 300, "Download: 0 KB"},  // past the total: the size alone
      {kDownloadRunning, 300, 300, "Download: 100%"},
      {kDownloadRunning, UINT64_MAX / 2, UINT64_MAX / 2 + 1, "Download: 99%"},
      {kDownloadUnpacking, 5, 10, "Download: unpacking"},
      {kDownloadDone, 5, 10, ""},
      {kDownloadFailed, 5, 10, ""},
      {kDownloadIdle, 0, 0, ""},
  };
  char text[80];
  for (const Row& r : rows) EXPECT_STREQ(free_books_download_row(r.state, r.done, r.total, text, sizeof text), r.text);
  char progress[300];
  EXPECT_STREQ(free_books_progress_text(132000000, 330000000, progress, sizeof progress), "132 MB of 330 MB");
  EXPECT_STREQ(free_books_progress_text(841330, 0, progress, sizeof progress), "841 KB");
  EXPECT_STREQ(free_books_progress_text(2000, 1000, progress, sizeof progress), "2 KB");
}

TEST(FreeBooksPieces, ProgressBands) {
  const int b = 400;
  struct Case {
    int y;
    ProgressHit hit;
  } cases[] = {
      {0, kProgressLeave},     {225, kProgressLeave}, {226, kProgressNone}, {b + 330, kProgressNone},
      {b + 331, kProgressStop}, {b + 473, kProgressStop}, {b + 474, kProgressNone}, {1400, kProgressNone},
  };
  for (const Case& c : cases) EXPECT_EQ(download_progress_hit(c.y, b), c.hit) << c.y;
}

// Every reason a fetch of the lists can fail is told whole within a toast:
// that the list could not be fetched, why, and that the lists stay.
TEST(FreeBooksPieces, FetchFailuresAreToldWhole) {
  char text[kToastTextMax + 1];
  for (int kind = kHttpsFailureNone; kind <= kHttpsFailureBroken; kind++) {
    for (long status : {0L, 404L, 503L}) {
      std::string said = free_books_fetch_failure_text(static_cast<HttpsFailure>(kind), status, text, sizeof text);
      EXPECT_EQ(said.rfind("The list could not be fetched: ", 0), 0u) << kind << " " << said;
      EXPECT_NE(said.find("The lists stay as they are."), std::string::npos) << kind << " " << said;
      if (kind == kHttpsFailureStatus && status == 503) EXPECT_NE(said.find("(HTTP 503)"), std::string::npos) << said;
    }
  }
}

// One list: each title once, the search in titles and authors with only
// ASCII letters folded, the search row from 13 titles.
TEST(FreeBooksList, ViewSearchAndFormats) {
  std::string text = row_line("gutenberg", "book", "Abc", "Someone", "epub", "480000") +
                     row_line("gutenberg", "book", "Abc", "Someone", "pdf", "2400000") +
                     row_line("gutenberg", "book", "Other", "CRAB", "epub", "1") +
                     row_line("gutenberg", "book", "\xc3\x84iti", "", "epub", "1") +
                     row_line("gutenberg", "book", "Neither", "Nobody", "epub", "1") +
                     row_line("gutenberg", "audio", "Abc", "Someone", "zip", "1") +
                     row_line("velloran", "book", "Abc", "Someone", "epub", "1");
  ASSERT_EQ(catalog_parse(text.data(), text.size()), 7u);
  uint16_t view[kFreeViewMax];
  ASSERT_EQ(catalog_list_view("gutenberg", "book", "", view, kFreeViewMax), 4u);
  EXPECT_EQ(view[0], 0);
  EXPECT_EQ(view[1], 2);
  ASSERT_EQ(catalog_list_view("gutenberg", "book", "ab", view, kFreeViewMax), 2u);  // Abc and CRAB
  EXPECT_EQ(catalog_row(view[0]).title, "Abc");
  EXPECT_EQ(catalog_row(view[1]).author, "CRAB");
  EXPECT_EQ(catalog_list_view("gutenberg", "book", "\xc3\xa4", view, kFreeViewMax), 0u);  // byte for byte
  EXPECT_EQ(catalog_list_view("gutenberg", "book", "\xc3\x84", view, kFreeViewMax), 1u);
  EXPECT_EQ(catalog_list_view("gutenberg", "book", "", view, 2), 2u);
  uint64_t formats[kFreeFormatsMax];
  ASSERT_EQ(catalog_title_formats(catalog_row(0), formats, kFreeFormatsMax), 2u);
  EXPECT_EQ(catalog_row(formats[1]).format, "pdf");
  EXPECT_FALSE(catalog_list_has_search_row(12, ""));
  EXPECT_TRUE(catalog_list_has_search_row(13, ""));
  EXPECT_TRUE(catalog_list_has_search_row(0, "x"));
}

class FreeBooksScreens : public ScreenShotTest {};

// The hub over the built-in list: the publisher's two rows with their
// counts and "Update the lists"; no maker's row, no download row.
TEST_F(FreeBooksScreens, HubCountsThePublishersTitles) {
  GreyImage img = shot("freebooks");
  ASSERT_FALSE(img.empty());
  expect_has(text(img, 0, 100, kW, 226), "Free books");
  std::string books = text(img, 0, 226, kW, 366);
  expect_has(books, "Project Gutenberg books");
  expect_has(books, "4");
  std::string audio = text(img, 0, 366, kW, 506);
  expect_has(audio, "Project Gutenberg audiobooks");
  expect_has(audio, "5");
  expect_has(text(img, 0, 506, kW, 646), "Update the lists");
  EXPECT_EQ(text(img, 0, 646, kW, kH).find_first_not_of(" \n\f"), std::string::npos);
}

// With maker's titles the hub has its row; the publisher's list shows its
// four titles with their authors.
TEST_F(FreeBooksScreens, MakersRowAndThePublishersList) {
  data.write(kCatalogPath, row_line("velloran", "book", "Own Book", "Us", "epub", "1") +
                               row_line("velloran", "audio", "Own Audio", "Us", "zip", "1") +
                               row_line("gutenberg", "book", "Only One", "Someone", "epub", "1"));
  GreyImage hub = shot("freebooks");
  std::string maker = text(hub, 0, 506, kW, 646);
  expect_has(maker, "Velloran");
  expect_has(maker, "2");
  expect_has(text(hub, 0, 646, kW, 786), "Update the lists");
  std::string books = text(hub, 0, 226, kW, 366);
  expect_has(books, "1");

  data.write(kCatalogPath, "");
  GreyImage list = shot("freelist");
  expect_has(text(list, 0, 100, kW, 226), "Project Gutenberg books");
  std::string rows = text(list, 0, 226, kW, 226 + 4 * 140);
  for (const char* want : {"Frankenstein", "Mary Wollstone", "Moby Dick", "Herman Melville", "Sherlock Holmes",
                           "Calculus Made Easy", "Silvanus P. Thompson"}) {
    expect_has(rows, want);
  }
}

// A download at 40 %: the title, "132 MB of 330 MB", the bar filled to 40 %
// in the accent class, the note and the stop button.
TEST_F(FreeBooksScreens, ProgressShowsTheSampleDownload) {
  GreyImage img = shot("freeprogress");
  ASSERT_FALSE(img.empty());
  std::string all = text(img, 0, 100, kW, kH);
  for (const char* want : {"Download", "Pride and Prejudice", "132 MB of 330 MB", "You can go back and keep reading",
                           "Stop this download"}) {
    expect_has(all, want);
  }
  // The bar: dark to 40 % of its inner width, light after it.
  int bar_y = -1;
  for (int y = 300; y < 600 && bar_y < 0; y++) {
    if (img.at(100, y) < 60 && img.at(600, y) > 200 && img.at(kW - 49, y) < 60) bar_y = y;
  }
  ASSERT_GE(bar_y, 0);
  int filled = 48;
  while (filled < kW - 48 && img.at(filled, bar_y + 6) < 60) filled++;
  EXPECT_NEAR(filled - 48, (kW - 96) * 4 / 10, 3);
}

class FreeBooksRefusals : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    download_ack();
  }
  void TearDown() override {
    download_cancel();
    download_ack();
    StoreSession::TearDown();
  }
  // The toast's words, read back from the frame the session left.
  std::string toast_text() { return frame_text(kH - 400, kH); }
  CatalogRow row(const std::string& line) {
    line_ = line;
    EXPECT_EQ(catalog_parse(line_.data(), line_.size()), 1u);
    return catalog_row(0);
  }
  std::string line_;
};

// Another download running, too little space, a format no file name may
// carry: each is refused in words, and nothing starts.
TEST_F(FreeBooksRefusals, RefusedInPlainWords) {
  download_show_sample("/mnt/us/documents/Other.epub", 1, 2);
  catalog_download_start(row(row_line("gutenberg", "book", "A", "B", "epub", "1000")));
  expect_has(toast_text(), "Another download is still running. One at a time.");
  download_cancel();
  download_ack();

  catalog_download_start(row(row_line("gutenberg", "book", "Huge", "B", "epub", "9223372036854775807")));
  std::string space = toast_text();
  expect_has(space, "Not enough free space: this needs");
  EXPECT_TRUE(std::regex_search(space, std::regex("MB is free"))) << space;

  confirm();
  catalog_download_start(row(row_line("gutenberg", "book", "A", "B", "e/pub", "1000")));
  expect_has(toast_text(), "The download could not start.");
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);

  cancel();
  catalog_download_start(row(row_line("gutenberg", "book", "A", "B", "epub", "1000")));
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// "Stop this download" while files arrive: each one renamed into the
// documents folder raises a documents-changed event, and none of them
// answers the question; the user's "Stop" does, and the download ends.
TEST_F(FreeBooksRefusals, StopWaitsForTheUsersAnswerWhileFilesArrive) {
  download_show_sample("/mnt/us/documents/Slow Book.epub", 1, 2);
  tap(500, 720);  // "Stop this download"
  for (int i = 0; i < 6; i++) {
    pause(150);
    platform_test_script(script_time(), kInputDocumentsChanged, 0, 0);
  }
  confirm();       // "Stop"
  tap(500, 700);   // ends the toast's wait
  download_progress_screen("Slow Book");
  expect_has(toast_text(), "The download did not complete.");
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// An empty list says so and returns; a busy "Update the lists" is refused.
TEST_F(FreeBooksRefusals, EmptyListAndBusyUpdate) {
  std::string text = row_line("gutenberg", "book", "A", "B", "epub", "1");
  catalog_parse(text.data(), text.size());
  catalog_list_screen("gutenberg", "audio", "Project Gutenberg audiobooks");
  expect_has(toast_text(), "This list is empty for now.");

  download_show_sample("/mnt/us/documents/Other.epub", 1, 2);
  StoreSession::row(2);                          // "Update the lists"
  confirm();                                     // "Fetch": refused with a toast
  tap(500, 700);                                 // ends the toast's wait
  tap(62, 168);                                  // Back from the hub
  free_books_screen();
  // The hub shows the running download's row, and its toast was the refusal.
  // A titled menu shows "Download" at the left and "50%" at the right.
  std::string download_row = frame_text(226 + 3 * 140, 226 + 4 * 140);
  EXPECT_TRUE(std::regex_search(download_row, std::regex("Download.*50%"))) << download_row;
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadRunning);
  EXPECT_EQ(platform_test_remaining(), 0);
}
