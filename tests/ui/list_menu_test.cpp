#include "ui/list_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"
#include "ui/text_fit.h"
#include "ui/widget_session.h"

namespace {

TEST(ListMenuGeometry, RowsPerPage) {
  EXPECT_EQ(list_menu_rows_per_page(1448), 7);
  EXPECT_EQ(list_menu_rows_per_page(1072), 5);
  EXPECT_EQ(list_menu_rows_per_page(400), 1);
  EXPECT_EQ(list_menu_rows_per_page(100), 1);
  EXPECT_EQ(list_menu_page_count(0, 7), 1u);
  EXPECT_EQ(list_menu_page_count(7, 7), 1u);
  EXPECT_EQ(list_menu_page_count(8, 7), 2u);
}

TEST(ListMenuGeometry, HitTesting) {
  const int w = 1072, h = 1448;
  struct Case {
    const char* what;
    int x, y;
    size_t page, count;
    ListMenuHitKind kind;
    size_t index;
  };
  const Case cases[] = {
      {"back arrow", 100, 150, 0, 3, kListHitBack, 0},
      {"header right of the arrow", 300, 150, 0, 3, kListHitNone, 0},
      {"status bar", 100, 87, 0, 3, kListHitNone, 0},
      {"rule line", 100, 225, 0, 3, kListHitBack, 0},
      {"first row top", 500, 226, 0, 3, kListHitRow, 0},
      {"first row bottom", 500, 365, 0, 3, kListHitRow, 0},
      {"third row", 500, 226 + 2 * 140 + 70, 0, 3, kListHitRow, 2},
      {"below the last item", 500, 226 + 3 * 140 + 10, 0, 3, kListHitNone, 0},
      {"pager zone of a long menu", 900, 1400, 0, 20, kListHitNextPage, 0},
      {"bottom of a single page", 500, 1400, 0, 7, kListHitNone, 0},
      {"second page row", 500, 226 + 140, 1, 20, kListHitRow, 8},
      {"last page past its items", 500, 226 + 6 * 140, 2, 20, kListHitNone, 0},
      {"pager right", 536, 1339, 0, 8, kListHitNextPage, 0},
      {"pager left", 535, 1339, 1, 8, kListHitPrevPage, 0},
      {"just above the pager zone", 100, 1338, 0, 8, kListHitNone, 0},
  };
  for (const Case& c : cases) {
    ListMenuHit hit = list_menu_hit(c.x, c.y, w, h, c.page, c.count);
    EXPECT_EQ(hit.kind, c.kind) << c.what;
    if (c.kind == kListHitRow) {
      EXPECT_EQ(hit.index, c.index) << c.what;
    }
  }
}

class ListMenuTest : public WidgetSession {
 protected:
  // Columns with ink in the first row's band.
  std::pair<int, int> first_row_ink() {
    const Framebuffer& fb = fb_state();
    int left = fb.width, right = -1;
    for (int y = 226; y < 226 + 138; y++) {
      for (int x = 0; x < fb.width; x++) {
        if (fb.pixels[y * fb.width + x] < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return {left, right};
  }
};

// Which menus draw label and value rows is told by their callers (see
// tests/settings/menu_row_styles_test.cpp); the title plays no part.
TEST_F(ListMenuTest, LabelValueRowsSplitAtTheColonWhateverTheTitle) {
  const char* row = "Appearance: Dark";
  ListMenuItem items[] = {{row, std::strlen(row)}};
  for (const char* title : {"Settings", "Speed"}) {
    list_menu_draw(title, items, 1, 0, kListRowsLabelValue);
    auto [left, right] = first_row_ink();
    EXPECT_NEAR(left, 48, 6) << title;
    EXPECT_NEAR(right, 1072 - 48, 6) << title;  // the value and its marker end at the right margin

    list_menu_draw(title, items, 1, 0, kListRowsWhole);
    auto [left2, right2] = first_row_ink();
    EXPECT_NEAR(left2, 48, 6) << title;
    EXPECT_NEAR(right2, 48 + text_width(row, kStyleUi, 54), 6) << title;  // drawn whole at the left
  }
}

TEST_F(ListMenuTest, LongValueIsShortenedWithDots) {
  char out[128];
  std::string value(150, 'w');
  int room = (3 * 1072 - 288) / 5;
  list_menu_value_text(out, sizeof out, value.data(), value.size(), true, room);
  std::string s = out;
  EXPECT_LE(text_width(out, kStyleUiSemibold, 42), room);
  EXPECT_EQ(s.substr(s.size() - 8), "...  \xE2\x80\xBA");
  list_menu_value_text(out, sizeof out, "Dark", 4, true, room);
  EXPECT_STREQ(out, "Dark  \xE2\x80\xBA");
  list_menu_value_text(out, sizeof out, nullptr, 0, false, room);
  EXPECT_STREQ(out, "\xE2\x80\xBA");
}

TEST_F(ListMenuTest, TooWideLabelEndsInDots) {
  std::string label(80, 'M');
  char out[300];
  ui_text_cut_to_width(out, sizeof out, label.data(), label.size(), kStyleUi, 44, 1072 - 120);
  std::string s = out;
  ASSERT_GT(s.size(), 3u);
  EXPECT_EQ(s.substr(s.size() - 3), "...");
  EXPECT_LE(text_width(out, kStyleUi, 44), 1072 - 120);
  EXPECT_GT(text_width((s.substr(0, s.size() - 3) + "M...").c_str(), kStyleUi, 44), 1072 - 120);

  ListMenuItem items[] = {{label.data(), label.size()}};
  list_menu_draw("Speed", items, 1, 0, kListRowsWhole);
  EXPECT_LE(first_row_ink().second, 1072 - 72);
}

TEST_F(ListMenuTest, ModalMenuReturnsRowsPagesAndBack) {
  std::vector<std::string> texts;
  std::vector<ListMenuItem> items;
  for (int i = 0; i < 10; i++) texts.push_back("Item " + std::to_string(i));
  for (const std::string& t : texts) items.push_back({t.data(), t.size()});

  tap(500, 226 + 2 * 140 + 10);
  OptionalIndex r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.index, 2u);

  tap(300, 150);            // ignored
  tap(900, 1400);           // next page
  tap(900, 1400);           // stays on the last page
  tap(500, 226 + 4 * 140);  // past the last item of page 2: nothing
  tap(100, 1400);           // back to page 1
  tap(900, 1400);           // page 2 again
  tap(500, 226 + 140 + 5);
  r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.index, 8u);

  tap(100, 150);
  r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_FALSE(r.present);

  platform_push_event(kInputBack, 0, 0);  // a back request acts on the arrow
  r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_FALSE(r.present);

  // The page keys turn the list's pages as the pager's arrows do.
  key_press(kKeyNextPage);
  key_press(kKeyNextPage);  // stays on the last page
  key_press(kKeyPreviousPage);
  key_press(kKeyNextPage);
  tap(500, 226 + 5);
  r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.index, 7u);
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(ListMenuTest, AKeptPageReopensTheMenuWhereItWasLeft) {
  std::vector<std::string> texts;
  std::vector<ListMenuItem> items;
  for (int i = 0; i < 10; i++) texts.push_back("Item " + std::to_string(i));
  for (const std::string& t : texts) items.push_back({t.data(), t.size()});

  size_t page = 0;
  tap(900, 1400);  // next page
  tap(500, 226 + 140 + 5);
  OptionalIndex r = ui_list_menu("Collections", items.data(), items.size(), &page);
  EXPECT_EQ(r.index, 8u);
  EXPECT_EQ(page, 1u);

  // Shown again by the same loop: the first row tapped is page 2's.
  tap(500, 226 + 5);
  r = ui_list_menu("Collections", items.data(), items.size(), &page);
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.index, 7u);

  // Back keeps the page it was given, turned or not.
  tap(100, 1400);  // back to page 1
  tap(100, 150);
  r = ui_list_menu("Collections", items.data(), items.size(), &page);
  EXPECT_FALSE(r.present);
  EXPECT_EQ(page, 0u);

  // A list that has shrunk to one page opens on it, not past its end.
  page = 1;
  tap(500, 226 + 5);
  r = ui_list_menu("Collections", items.data(), 5, &page);
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(page, 0u);

  // Without a kept page every showing starts on the first.
  tap(500, 226 + 5);
  r = ui_list_menu("Collections", items.data(), items.size());
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(platform_test_remaining(), 0);
}

}  // namespace
