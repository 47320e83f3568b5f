// The reader in the real program under a virtual X server: "--open" shows a
// book, the Right key turns pages, closing the window saves the position,
// and the next start continues from it.
//
// ReaderWindow.UnderXvfb re-runs this test program under its own Xvfb with the
// ReaderWindowDriver test, which starts folivex and drives its window with
// xdotool. Run on its own, the driver skips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book/position.h"
#include "reader/reader_session.h"
#include "support/program_window.h"
#include "support/loopback.h"
#include "support/requirement.h"
#include "support/run_command.h"
#include "support/x11_close.h"
#include "support/xvfb.h"
#include "support/temp_dir.h"
#include "support/read_file.h"

namespace fs = std::filesystem;

namespace {

// Presses key count times in the program's window, each once the page the
// one before it turned to is shown.
void keys(ProgramWindow& p, const char* key, int count) {
  for (int i = 0; i < count; i++) ASSERT_TRUE(p.key_and_settle(key)) << key << " " << i;
}

bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
  double end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    if (read_file(path).find(text) != std::string::npos) return true;
    pause_ms(50);
  }
  return false;
}

// The first word of a page of the book as the program lays it out at the
// default settings.
uint64_t first_word_of_page(const std::string& book, uint64_t page) {
  reader_session_prepare();
  TempDataFolder scratch;
  reader_open_book(book.data(), book.size());
  uint64_t word = reader_page_first_word(page);
  reader_session_finish();
  return word;
}

// Open the book, turn `turns` pages with the Right key, close the window.
void read_and_close(const std::string& root, const std::string& book, int turns) {
  fs::remove(root + "/tmp/fv-timing.log");
  ProgramWindow p;
  ASSERT_TRUE(p.start(root, {"--open", book}));
  ASSERT_TRUE(p.find_window(kWindowSettleMs)) << read_file(root + "/fv/folivex.log");
  ASSERT_TRUE(p.wait_first_screen()) << read_file(root + "/tmp/fv-timing.log");
  keys(p, "Right", turns);
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
}

#define DRIVER_OR_SKIP() \
  if (!getenv("FOLIVEX_READER_WINDOW_DRIVER")) GTEST_SKIP() << "runs under its own Xvfb only"

TEST(ReaderWindowDriver, RightKeyTurnsPagesAndThePositionIsRestored) {
  DRIVER_OR_SKIP();
  std::string book = reader_fixture_book("the-law.epub");
  uint64_t page3 = first_word_of_page(book, 3);
  uint64_t page4 = first_word_of_page(book, 4);
  ASSERT_LT(page3, page4);

  TempDir tmp("reader-window");
  ASSERT_TRUE(tmp.created());
  const std::string& root = tmp.root();
  fs_set_roots(root.c_str(), (root + "/tmp").c_str());
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);

  // A book from outside the documents folder is imported and its copy read.
  const char* copy = "/mnt/us/documents/the-law.epub";
  read_and_close(root, book, 3);
  EXPECT_TRUE(fs::exists(root + "/documents/the-law.epub"));
  int32_t size = 0;
  EXPECT_EQ(position_load(copy, &size), page3) << "three turns from the first page";

  // The next start continues on page 4's predecessor: one more turn is page 4.
  read_and_close(root, book, 1);
  EXPECT_EQ(position_load(copy, &size), page4);

  fs_set_roots(nullptr, nullptr);
}

// A second "--open" while the program runs hands its file over and ends at
// once; the running copy opens the book.
TEST(ReaderWindowDriver, SecondOpenHandsTheFileToTheRunningCopy) {
  DRIVER_OR_SKIP();
  TempDir tmp("reader-window-second");
  ASSERT_TRUE(tmp.created());
  const std::string& root = tmp.root();
  ProgramWindow p;
  ASSERT_TRUE(p.start(root, {"--open", reader_fixture_book("the-law.epub")}));
  ASSERT_TRUE(p.find_window(kWindowSettleMs)) << read_file(root + "/fv/folivex.log");
  ASSERT_TRUE(wait_for_text(root + "/tmp/fv-timing.log", "open:paginated", kWindowSettleMs));
  // The log stays open in the program: the second book's marks follow the first's.
  size_t first_marks = read_file(root + "/tmp/fv-timing.log").size();

  std::string out;
  double started = now_ms();
  int status = run_bounded("VINK_DATA='" + root + "' '" FOLIVEX_BINARY "' --open '" +
                               reader_fixture_book("alice-in-wonderland.epub") + "' 2>&1",
                           20, &out);
  EXPECT_EQ(status, 0) << out;
  // Ends by itself, long before the 20 s it is given: a second copy that
  // kept running would be stopped there. The bound is loose because a start
  // beside hundreds of other tests can take seconds.
  EXPECT_LT(now_ms() - started, kWindowSettleMs) << "the second start ends at once";
  bool opened = false;
  for (double end = now_ms() + kWindowSettleMs; !opened && now_ms() < end; pause_ms(50))
    opened = read_file(root + "/tmp/fv-timing.log").find("open:paginated", first_marks) != std::string::npos;
  EXPECT_TRUE(opened) << "the running copy opened it";
  EXPECT_TRUE(fs::exists(root + "/documents/alice-in-wonderland.epub"));
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
  EXPECT_NE(read_file(root + "/fv/state/library.tsv").find("alice-in-wonderland.epub"), std::string::npos);
}

// Pixels that differ between two screenshots of the same size.
long differing_pixels(const std::string& a, const std::string& b) {
  std::string out;
  run_command("compare -metric AE '" + a + "' '" + b + "' null: 2>&1", &out);
  return std::atol(out.c_str());
}

TEST(ReaderWindowDriver, LargerTypeFromTheAaPanelShowsAtOnceAndAfterARestart) {
  DRIVER_OR_SKIP();
  std::string book = reader_fixture_book("the-law.epub");
  TempDir tmp("reader-window-aa");
  ASSERT_TRUE(tmp.created());
  const std::string& root = tmp.root();
  std::string before = root + "/before.png", after = root + "/after.png", restarted = root + "/restarted.png";
  {
    ProgramWindow p;
    ASSERT_TRUE(p.start(root, {"--open", book}));
    ASSERT_TRUE(p.find_window(kWindowSettleMs)) << read_file(root + "/fv/folivex.log");
    ASSERT_TRUE(p.wait_first_screen()) << read_file(root + "/tmp/fv-timing.log");
    keys(p, "Right", 2);
    ASSERT_TRUE(p.capture(before));
    // Each tap once the screen before it is shown.
    ASSERT_TRUE(p.tap_and_settle(536, 40));            // the top bar
    ASSERT_TRUE(p.tap_and_settle(3 * 178 + 89, 150));  // "Aa"
    ASSERT_TRUE(p.tap_and_settle(1072 - 100, 936));    // "+" on "Text size"
    ASSERT_TRUE(p.tap_and_settle(536, 700));           // above the panel: it closes
    ASSERT_TRUE(p.tap_and_settle(536, 700));           // below the bar: it closes
    ASSERT_TRUE(p.capture(after));
    EXPECT_TRUE(wait_for_text(root + "/fv/state/settings.txt", "font=62", kWindowSettleMs));
    EXPECT_GT(differing_pixels(before, after), 10000) << "the page is drawn in larger type";
    ASSERT_TRUE(x11_send_close_request(p.window));
    EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
  }
  fs::remove(root + "/tmp/fv-timing.log");
  ProgramWindow p;
  ASSERT_TRUE(p.start(root, {"--open", book}));
  ASSERT_TRUE(p.find_window(kWindowSettleMs));
  ASSERT_TRUE(p.wait_first_screen()) << read_file(root + "/tmp/fv-timing.log");
  ASSERT_TRUE(p.capture(restarted));
  EXPECT_LT(differing_pixels(after, restarted), 200) << "the same page in the same type after a restart";
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
}

TEST(ReaderWindow, UnderXvfb) {
  std::string out;
  if (run_command("command -v Xvfb && command -v xdotool", &out) != 0) SKIP_OR_FAIL_IN_CI("Xvfb or xdotool is missing");
  VirtualDisplay display;
  ASSERT_TRUE(display.start()) << "Xvfb did not start";
  std::string command = "FOLIVEX_READER_WINDOW_DRIVER=1 DISPLAY=:" + std::to_string(display.number) + " '" +
                        self_path() + "' --gtest_filter='ReaderWindowDriver.*'";
  out.clear();
  int status = run_bounded(command, 120, &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(loopback_passed_count(out), 3) << out;  // the ReaderWindowDriver tests above
  EXPECT_EQ(out.find("[  FAILED  ]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
}

}  // namespace
