// A bought book's arrival on the fake clock: the buttons' halves, the
// deadline, "Keep it in my library", and the cover shown only for a
// reflowable book that does not start with an image.
#include "store/arrival.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "book/book.h"
#include "platform/device.h"
#include "reader/open.h"
#include "store/orders.h"
#include "store/store_session.h"
#include "support/screen_test.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace fs = std::filesystem;

namespace {

class Arrival : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    // A book with a cover image whose first page is text.
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/images/cover-meta.epub", data.host(kBook));
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/text.pdf", data.host(kPdf));
    ui_state().buy = false;
    reader_state().book_open = 0;
  }
  // The middle of the button row's left or right half.
  void left_button() { tap(kW / 4, kButtonsY + 50); }
  void right_button() { tap(3 * kW / 4, kButtonsY + 50); }
  static constexpr const char* kBook = "/mnt/us/documents/Pride and Prejudice.epub";
  static constexpr const char* kPdf = "/mnt/us/documents/Text.pdf";
  static constexpr int kButtonsY = (kH - kArrivalBoxHeight) / 2 + 360;
};

}  // namespace

TEST(ArrivalPieces, TitleCutAndHits) {
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {{"Book.epub", "Book"}, {"Vol. 12", "Vol"},   {"Mr. Smith", "Mr. Smith"},
               {".hidden", ".hidden"}, {"A.b.c.pdf", "A.b.c"}, {"No dot", "No dot"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(store_arrival_title(c.title), c.shown) << c.title;
  ArrivalButtons row = {824, 112};
  EXPECT_EQ(store_arrival_hit(100, 811, row, 1072, false), kArrivalNone);
  EXPECT_EQ(store_arrival_hit(100, 812, row, 1072, false), kArrivalLibrary);
  EXPECT_EQ(store_arrival_hit(536, 900, row, 1072, false), kArrivalLibrary);
  EXPECT_EQ(store_arrival_hit(537, 900, row, 1072, false), kArrivalOpen);
  EXPECT_EQ(store_arrival_hit(537, 947, row, 1072, false), kArrivalOpen);
  EXPECT_EQ(store_arrival_hit(537, 948, row, 1072, false), kArrivalNone);
  EXPECT_EQ(store_arrival_hit(10, 10, row, 1072, true), kArrivalLibrary);
}

// The left half leaves the book in the library, on the home screen.
TEST_F(Arrival, LeftHalfReturnsToTheLibrary) {
  library_view().search[0] = 'x';
  left_button();
  store_book_arrived_screen(kBook, "Pride and Prejudice.epub");
  EXPECT_EQ(reader_state().book_open, 0);
  EXPECT_EQ(app_state().screen, kScreenHome);
  EXPECT_FALSE(app_state().screen_presented);
  EXPECT_TRUE(store_book_arrived);
  EXPECT_EQ(library_view().search[0], 0);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The right half opens the book; its cover shows, as a picture over the
// whole screen, until a tap.
TEST_F(Arrival, RightHalfOpensTheBookAtItsCover) {
  right_button();
  tap(500, 500);  // leaves the cover
  store_book_arrived_screen(kBook, "Pride and Prejudice");
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(fb_class_map()[0], 1);
  EXPECT_EQ(fb_class_map()[kW * kH - 1], 1);
  EXPECT_EQ(app_state().screen, kScreenReader);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// No tap: the book opens by itself once the deadline has passed (three to
// four seconds on the fake clock), however many taps missed the buttons.
TEST_F(Arrival, TheDeadlineOpensTheBook) {
  tap(500, 100);  // outside the buttons: ignored
  pause(6000);
  tap(500, 500);  // leaves the cover
  store_book_arrived_screen(kBook, "Pride and Prejudice");
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_GE(clock_ms(), 3000);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// "Keep it in my library": only "Done", nothing opens by itself, any tap
// leaves.
TEST_F(Arrival, KeepItShowsDoneAndWaits) {
  ui_state().buy = true;
  pause(20000);
  tap(500, 100);
  store_book_arrived_screen(kBook, "Pride and Prejudice");
  EXPECT_EQ(reader_state().book_open, 0);
  EXPECT_GE(clock_ms(), 20000);
  std::string box = frame_text(kButtonsY + 10, kButtonsY + 100, 140, kW - 140);
  expect_has(box, "Done");
  EXPECT_EQ(box.find("Open book"), std::string::npos) << box;
}

// A PDF opens on its page, without the cover screen (no tap is needed).
TEST_F(Arrival, PdfOpensWithoutTheCover) {
  right_button();
  store_book_arrived_screen(kPdf, "Text.pdf");
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(book_is_fixed_layout(), 1u);
  EXPECT_EQ(platform_test_remaining(), 0);
}
