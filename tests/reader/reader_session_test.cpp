// A whole reading session on the test platform: taps, swipes and edge
// presses turn pages, a link is followed and the top bar's "Back" returns,
// the back request leaves the book; the position and the saved pagination
// are written by the loop, and a fresh process reopens the book from them.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/epub.h"
#include "book/notes.h"
#include "book/position.h"
#include "reader/gestures.h"
#include "reader/line_geometry.h"
#include "reader/page_draw.h"
#include "reader/saved_layout.h"
#include "reader/reader_session.h"
#include "reader/top_bar.h"
#include "support/run_command.h"
#include "support/screen_png.h"

extern char** environ;

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;
constexpr int kMiddleX = kW / 2;
constexpr int kMiddleY = kH / 2;

// A word with a link whose target lies on another page: its page and the
// point at the middle of the word.
struct LinkSpot {
  uint64_t page;
  uint64_t target_page;
  int x, y;
};

// In the middle of the page, or (edge) in an edge zone.
bool find_link(LinkSpot* spot, bool edge = false) {
  const Layout& lay = layout();
  const Word* words = book_words();
  for (uint64_t p = 0; p < lay.page_count; p++) {
    uint64_t first, end;
    if (!reader_page_lines(p, &first, &end)) continue;
    for (uint64_t i = first; i < end; i++) {
      if (line_is_image(lay.lines[i])) continue;
      LineWalker walker;
      line_walk_begin(&walker, lay.lines[i]);
      LinePiece piece;
      while (line_walk_next(&walker, &piece)) {
        uint32_t link = words[piece.word].link;
        if (!link || piece.width < 8) continue;
        int64_t target = book_link_target(link);
        if (target < 0) continue;
        uint64_t tp = reader_page_of_offset(static_cast<uint64_t>(target));
        if (tp == p) continue;
        int x = static_cast<int>(piece.x + piece.width / 2);
        int y = static_cast<int>(lay.lines[i].y - 0.35f * lay.params.font_size);
        // A tap in the middle of the page, clear of the top bar and footer bands.
        bool in_edge = x < kW / 4 || x >= kW - kW / 4;
        if (in_edge != edge || y < kH / 10 + 10 || y > kH - 80) continue;
        *spot = {p, tp, x, y};
        return true;
      }
    }
  }
  return false;
}

std::string lay_host_path(const TempDataFolder& data, const std::string& book) {
  char path[kLayPathSize];
  layout_cache_path(path, book.c_str());
  return data.host(path);
}

// Run this test binary again, in a fresh process, on one test of this file.
int run_child(const std::string& filter, const std::vector<std::string>& env_extra) {
  std::string self = "/proc/self/exe";
  std::string arg = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), arg.data(), nullptr};
  std::vector<std::string> env_store(env_extra);
  for (char** e = environ; *e; e++) env_store.push_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(ReaderSession, TapsSwipesAndEdgePressesTurnPages) {
  open("pride-and-prejudice.epub");
  const uint64_t p = 20;  // running text, no links
  reader_state().current_page = p;
  tap(kMiddleX, kMiddleY);                        // forward
  touch(700, kMiddleY, 300, kMiddleY + 20, 200);  // swipe to the left: forward
  touch(300, kMiddleY, 700, kMiddleY, 200);       // swipe to the right: back
  tap(1000, kMiddleY);                            // right edge press: forward on the press
  tap(100, kMiddleY);                             // left edge press: back
  touch(1000, kMiddleY, 1000, kMiddleY, 600);     // edge press held: turned, then undone
  tap(kMiddleX, 650);                             // (the hold's selection: a tap outside its box ends it)
  touch(1000, kMiddleY, 500, kMiddleY, 200);      // swipe from the right edge: undone, then forward

  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), p + 1);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), p + 2);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), p + 1);
  EXPECT_EQ(pass(), kEventEdgePress);
  EXPECT_EQ(page(), p + 2);
  EXPECT_EQ(pass(), kEventEdgePress);  // the short press's release was swallowed
  EXPECT_EQ(page(), p + 1);
  uint64_t turns = reader_state().page_turns;
  EXPECT_EQ(pass(), kEventEdgePress);
  EXPECT_EQ(page(), p + 2);
  EXPECT_EQ(pass(), kEventEdgeRelease);
  EXPECT_EQ(page(), p + 1) << "the held press is a long press on the page shown before it";
  EXPECT_EQ(reader_state().page_turns, turns);
  EXPECT_FALSE(reader_state().back_page.present) << "the undo memory is not the top bar's back page";
  EXPECT_EQ(pass(), kEventEdgePress);
  EXPECT_EQ(page(), p + 2);
  EXPECT_EQ(pass(), kEventEdgeRelease);
  EXPECT_EQ(page(), p + 2) << "undone to p + 1, then the swipe's own direction turned forward";
  EXPECT_EQ(reader_state().page_turns, turns + 1);
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(ReaderSession, FollowsLinkReturnsThroughTopBarAndLeavesWithBack) {
  open("the-law.epub");
  LinkSpot spot;
  ASSERT_TRUE(find_link(&spot));
  reader_state().current_page = spot.page;

  tap(spot.x, spot.y);              // follow the link
  tap(kMiddleX, 40);                // open the top bar
  tap(kW / 6 + kW / 12, 150);       // "Back"
  tap(kMiddleX, 900);               // below the bar: close it
  back_request();                   // leave the book

  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), spot.target_page);
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, spot.page);
  EXPECT_TRUE(std::filesystem::exists(lay_host_path(data, path()))) << "the loop writes the fresh pagination";

  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), spot.page);
  EXPECT_EQ(reader_state().back_page.index, spot.target_page) << "Back twice returns";

  EXPECT_EQ(pass(), kEventBack);
  EXPECT_EQ(app_state().screen, kScreenHome);
  reader_loop_after_present();
  int32_t size = 0;
  EXPECT_EQ(position_load(path().c_str(), &size), reader_page_first_word(spot.page));
  EXPECT_EQ(platform_test_remaining(), 0);

  // A fresh process opens the book from the saved pagination and position.
  int rc = run_child("ReaderReopen.InFreshProcess",
                     {"FV_REOPEN_ROOT=" + data.root(), "FV_REOPEN_BOOK=" + path(),
                      "FV_REOPEN_PAGE=" + std::to_string(spot.page)});
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(std::filesystem::exists(data.root() + "/reopened")) << "the child ran its checks";
}

// Run only by the test above, in a process of its own.
TEST(ReaderReopen, InFreshProcess) {
  const char* root = std::getenv("FV_REOPEN_ROOT");
  const char* book = std::getenv("FV_REOPEN_BOOK");
  const char* page = std::getenv("FV_REOPEN_PAGE");
  if (!root || !book || !page) GTEST_SKIP() << "run by ReaderSession.FollowsLinkReturnsThroughTopBarAndLeavesWithBack";
  fs_set_roots(root, (std::string(root) + "/tmp").c_str());
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
  reader_session_prepare();
  reader_open_book(book, std::strlen(book));
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(reader_fresh_paginations(), 0u) << "the saved pagination was used";
  EXPECT_EQ(reader_state().current_page, std::strtoull(page, nullptr, 10));
  EXPECT_FALSE(layout().dirty);
  reader_session_finish();
  if (!HasFailure()) std::ofstream(std::string(root) + "/reopened") << "ok\n";
}

// Page keys turn exactly one page, also on a page full of links (a contents
// page): never a jump, never a link, and the position saved is the page's.
TEST_F(ReaderSession, PageKeysTurnOnePageAndNeverFollowALink) {
  open("alice-in-wonderland.epub");
  LinkSpot spot;
  ASSERT_TRUE(find_link(&spot, true)) << "a page with a link in the edge zone";
  uint64_t p = spot.page;
  ASSERT_GT(p + 1, 0u);
  reader_state().current_page = p;
  key_press(kKeyNextPage);      // Right, Down, Page Down or Space
  key_press(kKeyPreviousPage);  // Left, Up or Page Up
  key_press(kKeyNextPage);
  key_press(kKeyEnter);         // no other key does anything
  const uint64_t want[] = {p + 1, p, p + 1, p + 1};
  for (uint64_t w : want) {
    EXPECT_EQ(pass(), kEventKey);
    EXPECT_EQ(page(), w);
    EXPECT_FALSE(reader_state().back_page.present) << "a key is no jump";
  }
  reader_loop_after_present();
  int32_t size = 0;
  EXPECT_EQ(position_load(path().c_str(), &size), reader_page_first_word(p + 1));
  EXPECT_EQ(reader_state().page_turns, 3u);
}

TEST_F(ReaderSession, LinkInTheEdgeZoneIsFollowedOnThePressAndUndoneByAHold) {
  open("the-law.epub");
  LinkSpot spot;
  ASSERT_TRUE(find_link(&spot, true));
  reader_state().current_page = spot.page;
  tap(spot.x, spot.y);
  touch(spot.x, spot.y, spot.x, spot.y, 700);
  tap(kMiddleX, 650);  // the hold's selection: a tap outside its box ends it
  EXPECT_EQ(pass(), kEventEdgePress);
  EXPECT_EQ(page(), spot.target_page) << "followed, not turned";
  EXPECT_EQ(reader_state().back_page.index, spot.page);
  reader_state().current_page = spot.page;
  reader_state().back_page = {};
  EXPECT_EQ(pass(), kEventEdgePress);
  EXPECT_EQ(page(), spot.target_page);
  EXPECT_EQ(pass(), kEventEdgeRelease);
  EXPECT_EQ(page(), spot.page) << "the hold selects on the page shown before the press";
  EXPECT_FALSE(reader_state().back_page.present);
}

TEST_F(ReaderSession, PlainTurnsShowPreDrawnPagesOtherGesturesDoNot) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 20;
  tap(kMiddleX, kMiddleY);
  tap(100, 1420);  // the footer style: not a page turn
  tap(kMiddleX, kMiddleY);
  EXPECT_EQ(pass(), kEventTap);  // the wait drew pages 21 and 19 ahead, the tap turned to 21
  EXPECT_NE(page_cache_lookup(21), nullptr);
  EXPECT_EQ(page_cache_lookup(22), nullptr) << "page 22 is drawn ahead in the next wait";
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page_cache_lookup(20), nullptr) << "a footer change makes every page drawn ahead stale";
  EXPECT_EQ(page_cache_lookup(22), nullptr);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), 22u);
}

// A page drawn ahead, then a highlight on it and a relayout: the turn to it
// draws the page afresh, with the highlight, from the new lines.
TEST_F(ReaderSession, MarksAndRelayoutMakePagesDrawnAheadStale) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 20;
  page_cache_fill();
  ASSERT_NE(page_cache_lookup(21), nullptr);
  uint64_t w0 = reader_page_first_word(21);
  ASSERT_EQ(highlight_add(w0, w0 + 3, ""), 1);
  reader_notes_changed();
  EXPECT_EQ(page_cache_lookup(21), nullptr) << "the highlight is not on the page drawn ahead";
  page_cache_fill();
  ASSERT_NE(page_cache_lookup(21), nullptr);
  settings().font += 4;
  reader_relayout();
  EXPECT_EQ(page_cache_lookup(21), nullptr) << "the relayout moved the lines";
  uint64_t renders = page_cache_renders();
  uint64_t before = page();
  tap(kMiddleX, kMiddleY);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), before + 1);
  EXPECT_GT(page_cache_renders(), renders) << "the pages ahead were drawn again";
}

TEST_F(ReaderSession, NewHighlightIsDrawnNotARestoredSnapshot) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 20;
  tap(kMiddleX, kMiddleY);
  touch(kMiddleX, kMiddleY, kMiddleX, kMiddleY, 700);  // a long press (the selection adds the highlight)
  tap(kMiddleX, 650);  // the selection's pop-up: a tap outside its box ends it
  tap(kMiddleX, kMiddleY);
  EXPECT_EQ(pass(), kEventTap);  // page 21
  EXPECT_EQ(pass(), kEventTap);  // pages 20 and 22 were drawn ahead; then the long press
  EXPECT_EQ(page_cache_lookup(22), nullptr) << "the long press made the pages drawn ahead stale";
  // What the selection did with the long press:
  uint64_t w0 = reader_page_first_word(22);
  ASSERT_EQ(highlight_add(w0, w0 + 3, ""), 1);
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(page(), 22u);
  reader_loop_draw();
  const Framebuffer& fb = fb_state();
  size_t grey = 0;
  for (size_t i = 0; i < static_cast<size_t>(fb.width) * fb.height; i++) grey += fb.pixels[i] == 205;
  EXPECT_GT(grey, 1000u);
}

TEST_F(ReaderSession, BookmarkCornerToggles) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 11;
  tap(kW - 60, 60);
  tap(kW - 60, 60);
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_STREQ(bookmark_array()[0].label, "Page 12");
  EXPECT_EQ(bookmark_array()[0].kind, kBookmarkWord);
  reader_draw_page();
  EXPECT_EQ(fb_state().pixels[30 * kW + kW - 40], 0) << "the ribbon";
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(bookmark_count(), 0u);
  reader_draw_page();
  EXPECT_EQ(fb_state().pixels[30 * kW + kW - 40], 255);
}

TEST_F(ReaderSession, FooterTapsCycleTheStyles) {
  open("pride-and-prejudice.epub");
  for (int i = 0; i < 4; i++) tap(100, kH - 30);
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    pass();
    seen.push_back(ui_state().foot);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_NE(data.read("/mnt/us/fv/state/ui.txt").find("foot=0"), std::string::npos);
  EXPECT_EQ(page(), 0u);
}

TEST_F(ReaderSession, FullRefreshEveryNthTurnAndTurnsAtTheEndStillCount) {
  open("the-law.epub");
  ui_state().refresh = 6;
  uint64_t last = reader_page_count() - 1;
  reader_state().current_page = last - 2;
  std::vector<int> full;
  for (int i = 0; i < 7; i++) tap(kMiddleX, kMiddleY);
  for (int i = 0; i < 7; i++) {
    pass();
    full.push_back(app_state().screen_presented ? 0 : 1);
  }
  EXPECT_EQ(full, (std::vector<int>{0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(page(), last);
  EXPECT_EQ(reader_state().page_turns, 7u);
}

// A full disk (a small tmpfs in a private mount namespace holds the data
// folder): the place cannot be saved. The log names the file and the reason;
// the reader is told once, not at every page.
TEST(ReaderFullDisk, UnsavedPlaceIsLoggedAndToldOnce) {
  std::string out;
  int status = run_command("unshare -rm sh -c 'mount -t tmpfs -o size=2m none /srv && \"$0\" "
                           "--gtest_also_run_disabled_tests --gtest_filter=ReaderFullDiskInside.*' '" +
                               self_path() + "'",
                           &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_NE(out.find(".pos\": No space left on device"), std::string::npos) << out;
}

class ReaderFullDiskInside : public ReaderSession {
 protected:
  // The toast's 3-pixel frame along the top of its box.
  static bool toast_shown() {
    const Framebuffer& fb = fb_state();
    int top = fb.height - 190;
    for (int x : {60, fb.width / 2, fb.width - 60})
      if (fb.pixels[static_cast<size_t>(top + 1) * fb.width + x] != 0) return false;
    return true;
  }
};

TEST_F(ReaderFullDiskInside, DISABLED_PlaceIsToldOnce) {
  ASSERT_EQ(std::system("mountpoint -q /srv"), 0) << "runs in its own mount namespace only";
  for (const char* sub : {"documents", "fv/state", "tmp"}) std::filesystem::create_directories(std::string("/srv/data/") + sub);
  fs_set_roots("/srv/data", "/srv/data/tmp");
  open("the-law.epub");
  {
    std::ofstream fill("/srv/fill", std::ios::binary);
    std::string block(1 << 16, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  // The reason is the write's own, whatever an earlier call left in errno.
  errno = EAGAIN;
  EXPECT_FALSE(position_save(path().c_str(), 1, 40));
  EXPECT_EQ(errno, ENOSPC);
  for (int i = 0; i < 3; i++) tap(kMiddleX, kMiddleY);
  EXPECT_EQ(pass(), kEventTap);  // turns the page; its place is saved after the next present
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_TRUE(toast_shown());
  GreyImage img{fb_state().width, fb_state().height,
                std::string(reinterpret_cast<const char*>(fb_state().pixels),
                            static_cast<size_t>(fb_state().width) * fb_state().height)};
  std::string text = ocr_rect(img, 40, img.h - 190, img.w - 40, img.h - 70, data.root() + "/toast.png");
  EXPECT_NE(text.find("Could not save your place: the disk is full."), std::string::npos) << text;
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_FALSE(toast_shown()) << "once a run";
  EXPECT_EQ(page(), 3u);
}
