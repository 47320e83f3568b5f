// The Morning Paper shelf: date labels against Python's calendar, today's
// date in a time zone, the order of editions, the tap bands, and the screen
// driven with scripted taps: the empty shelf, today's edition, the card and
// the Earlier editions list when the library is rescanned meanwhile.
#include "library/paper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "library/library_fixture.h"
#include "library/library_session.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "ui/app_state.h"
#include "ui/status_bar.h"
#include "ui/wait.h"

namespace {

namespace fs = std::filesystem;

std::string label_of(const std::string& name) {
  char out[kPaperLabelSize];
  return paper_edition_label(name.data(), name.size(), out);
}

TEST(PaperLabels, AgreeWithPythonsCalendarFrom1601To2400) {
  std::istringstream table(read_file(FOLIVEX_TEST_DIR "/fixtures/library/date-labels.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(label_of(line.substr(0, tab)), line.substr(tab + 1)) << line;
    rows++;
  }
  EXPECT_GE(rows, 400);
}

TEST(PaperLabels, NamesWithoutADateAreTheirOwnLabel) {
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {
      {"2024-02-29.epub", "Thursday 29 February 2024"},
      {"2000-01-01.epub", "Saturday 1 January 2000"},
      {"2026-06-05-news.epub", "Friday 5 June 2026"},
      {"2024-05-1", "2024-05-1"},  // nine bytes
      {"2024-13-01.epub", "2024-13-01.epub"},
      {"2024-00-01.epub", "2024-00-01.epub"},
      {"2024-1a-01.epub", "2024-1a-01.epub"},
      {"20x4-01-01.epub", "20x4-01-01.epub"},
      {"2024-01-+1.epub", "2024-01-+1.epub"},
      {"notes.epub", "notes.epub"},
      {"2024-02-45.epub", "Saturday 45 February 2024"},  // any two-digit day: 16 March
      {"0999-03-01.epub", "Friday 1 March 999"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_of(c.name), c.label) << c.name;
  std::string long_name(120, 'x');
  EXPECT_EQ(label_of(long_name), std::string(79, 'x')) << "cut to the 80-byte buffer";
}

TEST(PaperToday, IsTheLocalDateWithFloorDivision) {
  struct Case {
    int64_t utc;
    int64_t minutes_east;
    const char* key;
    uint32_t weekday;
  } cases[] = {
      {1714532400, -300, "2024-04-30", 2},  // 2024-05-01 03:00 UTC, five hours west
      {1714532400, 0, "2024-05-01", 3},
      {1714532400, 1260, "2024-05-02", 4},
      {-1, 0, "1969-12-31", 3},  // one second before 1970: floor, not truncation
      {0, -1, "1969-12-31", 3},
      {0, 0, "1970-01-01", 4},
      {951782400, 0, "2000-02-29", 2},
      {4107456000, 0, "2100-02-28", 0},
  };
  for (const Case& c : cases) {
    PaperDate d = paper_date_at(c.utc, c.minutes_east);
    char key[kPaperKeySize];
    EXPECT_STREQ(paper_date_key(d, key), c.key) << c.utc << " " << c.minutes_east;
    EXPECT_EQ(d.weekday, c.weekday) << c.key;
  }
  for (int64_t days : {int64_t{-719468 - 146097}, int64_t{-1}, int64_t{0}, int64_t{11016}, int64_t{2932896}}) {
    PaperDate d = paper_civil_from_days(days);
    EXPECT_EQ(paper_days_from_civil(d.year, d.month, d.day), days);
  }
}

// The offset the program is given (minutes east, from the host's zone) and
// the current time make the same date as the system's own date command.
TEST(PaperToday, MatchesTheSystemDateInSeveralZones) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const char* zone : {"UTC0", "XST5", "IST-5:30", "Pacific/Kiritimati", "Etc/GMT+12", "America/St_Johns"}) {
    setenv("TZ", zone, 1);
    tzset();
    time_t t = static_cast<time_t>(now);
    struct tm local;
    ASSERT_TRUE(localtime_r(&t, &local));
    char key[kPaperKeySize];
    paper_date_key(paper_date_at(now, local.tm_gmtoff / 60), key);
    std::string date = run_output("TZ='" + std::string(zone) + "' date -d @" + std::to_string(now) + " +%F");
    EXPECT_EQ(key + std::string("\n"), date) << zone;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(PaperHits, BandsOfTheShelf) {
  struct Case {
    int y;
    bool editions;
    int rows_top;
    PaperHit hit;
  } cases[] = {
      {87, true, 930, kPaperHitQuickSettings}, {88, true, 930, kPaperHitNone},
      {319, true, 930, kPaperHitNone},         {320, true, 930, kPaperHitCard},
      {919, true, 930, kPaperHitCard},         {920, true, 930, kPaperHitNone},
      {930, true, 930, kPaperHitEarlier},      {1041, true, 930, kPaperHitEarlier},
      // The paper script's rows are left out on the desktop: below the one
      // row there is nothing to tap.
      {1042, true, 930, kPaperHitNone},        {1154, true, 930, kPaperHitNone},
      {1265, true, 930, kPaperHitNone},        {1266, true, 930, kPaperHitNone},
      {1328, true, 930, kPaperHitNone},        {500, false, 700, kPaperHitNone},
      {700, false, 700, kPaperHitEarlier},     {1112, false, 1000, kPaperHitNone},
      {1327, false, 1300, kPaperHitEarlier},   {1328, false, 1300, kPaperHitNone},  // the bottom band
  };
  for (const Case& c : cases) EXPECT_EQ(paper_hit(c.y, 1448, c.editions, c.rows_top), c.hit) << c.y;
}

// The shelf over a documents folder of editions, with scripted taps.
class PaperShelf : public LibrarySession {
 protected:
  void SetUp() override {
    LibrarySession::SetUp();
    app_state().screen = kScreenPaper;
    app_state().screen_presented = false;
    fs::create_directories(data.host("/mnt/us/documents/Morning Paper"));
  }
  void edition(const std::string& name) {
    fs::copy_file(FOLIVEX_TEST_DIR "/fixtures/library/paper.epub",
                  data.host("/mnt/us/documents/Morning Paper/" + name), fs::copy_options::overwrite_existing);
  }
  static std::string today_key() {
    char key[kPaperKeySize];
    return paper_date_key(paper_date_at(time_now(), ui_zone_minutes()), key);
  }
};

TEST_F(PaperShelf, EditionsAreListedNewestFirst) {
  for (const char* name : {"2024-05-01.epub", "2000-01-01.epub", "2024-05-01b.epub", "notes.epub", "2024-13-01.epub"})
    edition(name);
  library_rescan();
  uint16_t list[kPaperMaxEditions];
  uint64_t n = paper_editions(list);
  std::vector<std::string> names;
  for (uint64_t k = 0; k < n; ++k) names.push_back(path_file_name(library_scan_entries()[list[k]].path));
  // Files not named by a date (a month 13 is none) come after every dated one.
  EXPECT_EQ(names, (std::vector<std::string>{"2024-05-01b.epub", "2024-05-01.epub", "2000-01-01.epub", "notes.epub",
                                             "2024-13-01.epub"}));
  // The home screen's pin is the same newest edition.
  ASSERT_TRUE(library_view().pinned_paper_set);
  EXPECT_EQ(library_view().pinned_paper, list[0]);
}

TEST_F(PaperShelf, AnUndatedFileIsNeverTheLatestEdition) {
  std::string today = today_key() + ".epub";
  for (const std::string& name : {today, std::string("zz-notes.epub"), std::string("~draft.epub")}) edition(name);
  library_rescan();
  ASSERT_TRUE(library_view().pinned_paper_set);
  EXPECT_EQ(path_file_name(library_scan_entries()[library_view().pinned_paper].path), today);
  uint64_t count = 0;
  EXPECT_EQ(paper_screen_draw(&count), 930);
  EXPECT_TRUE(frame_shows_text(frame_now(), "Today's edition", kStyleUi, 38, 384, 380));

  // Only undated files: none is pinned or shown as the latest; the list has them.
  fs::remove(data.host("/mnt/us/documents/Morning Paper/" + today));
  library_rescan();
  EXPECT_FALSE(library_view().pinned_paper_set);
  int rows_top = paper_screen_draw(&count);
  EXPECT_EQ(count, 2u);
  EXPECT_LT(rows_top, 500);
  PresentedFrame f = frame_now();
  EXPECT_FALSE(frame_shows_text(f, "Latest edition", kStyleUi, 38, 384, 380));
  EXPECT_EQ(f.ink(48, 780, 976, 3), 0) << "no card button";
  EXPECT_EQ(paper_hit(rows_top + 50, 1448, false, rows_top), kPaperHitEarlier);
}

TEST_F(PaperShelf, EmptyShelfThenTodaysEditionArrivesAndOpens) {
  library_rescan();
  uint64_t count = 99;
  int rows_top = paper_screen_draw(&count);
  ASSERT_EQ(count, 0u);
  // The text from baseline 400, the rows 40 px under it.
  PresentedFrame empty = frame_now();
  EXPECT_GT(empty.ink(48, 340, 976, rows_top - 380), 2000) << "the empty text";
  EXPECT_GT(rows_top, 500);
  EXPECT_EQ(empty.at(600, rows_top + 111), 170) << "separator";
  EXPECT_GT(empty.ink(48, rows_top + 30, 400, 50), 200) << "row";
  EXPECT_GT(empty.ink(1000, rows_top + 30, 40, 50), 10) << "marker of the row";
  EXPECT_EQ(empty.ink(0, rows_top + 112, 1072, 224), 0) << "no rows of the paper script under it";

  std::string today = today_key() + ".epub";
  edition(today);  // arrives, and is seen at the documents-changed event
  PresentedFrames frames;
  tap(300, rows_top + 50);         // Earlier editions: nothing yet
  pause(2500);
  tap(300, rows_top + 112 + 50);   // under the row: nothing
  tap(300, rows_top + 224 + 50);
  event(kInputDocumentsChanged);
  tap(300, 500);                   // the card
  paper_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(app_state().screen, kScreenReader);
  ASSERT_TRUE(reader_state().book_open);
  EXPECT_EQ(path_file_name(reader_state().book_path), today);

  const auto& f = frames.frames();
  std::vector<size_t> none = frames_with_toast(f, "No editions yet");
  std::vector<size_t> later = frames_with_toast(f, "Not in this version yet.");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(later.size(), 0u);
  EXPECT_TRUE(f[0].full) << "the first present of the shelf is full";
  // After the documents changed: the card of today's edition.
  size_t card = 0;
  for (size_t k = 0; k < f.size(); ++k)
    if (frame_shows_text(f[k], "Today's edition", kStyleUi, 38, 384, 380)) card = k;
  ASSERT_GT(card, none.back());
  EXPECT_GT(f[card].ink(48, 780, 976, 3), 900) << "the button frame";
  char label[kPaperLabelSize];
  paper_edition_label(today.data(), today.size(), label);
  EXPECT_GT(f[card].ink(384, 400, 600, 60), 300) << label;
}

TEST_F(PaperShelf, YesterdaysNewestIsTheLatestEdition) {
  PaperDate now = paper_date_at(time_now(), ui_zone_minutes());
  char key[kPaperKeySize];
  paper_date_key(paper_civil_from_days(paper_days_from_civil(now.year, now.month, now.day) - 1), key);
  edition(std::string(key) + ".epub");
  edition("2000-01-01.epub");
  library_rescan();
  uint64_t count = 0;
  EXPECT_EQ(paper_screen_draw(&count), 930);
  EXPECT_EQ(count, 2u);
  PresentedFrame f = frame_now();
  EXPECT_TRUE(frame_shows_text(f, "Latest edition", kStyleUi, 38, 384, 380));
  EXPECT_FALSE(frame_shows_text(f, "Today's edition", kStyleUi, 38, 384, 380));
}

TEST_F(PaperShelf, EarlierEditionsListsLabelsAndDropsAChoiceAfterARescan) {
  for (const char* name : {"2024-05-01.epub", "2000-01-01.epub", "2024-02-29.epub"}) edition(name);
  library_rescan();
  // A rescan while the list shows (files dropped meanwhile): the choice of
  // the stale list is dropped and the shelf shows the editions again; the
  // second time the choice opens its edition.
  tap(300, 930 + 50);             // Earlier editions
  event(kInputDocumentsChanged);
  tap(300, 226 + 140 * 2 + 70);   // third row
  tap(300, 930 + 50);             // Earlier editions again
  tap(300, 226 + 140 * 2 + 70);   // third row: 2000-01-01
  PresentedFrames frames;
  paper_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  ASSERT_TRUE(reader_state().book_open);
  EXPECT_STREQ(path_file_name(reader_state().book_path), "2000-01-01.epub");
  // The list's rows are the labels, newest first.
  bool listed = false;
  for (const PresentedFrame& f : frames.frames())
    listed = listed || frame_shows_text(f, "Saturday 1 January 2000", kStyleUi, 54, 48, 226 + 280 + 90);
  EXPECT_TRUE(listed);
}

}  // namespace
