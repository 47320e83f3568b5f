// The plain text page: the title, lines from y 298, nothing started in the
// bottom 80 pixels, and the wait's code returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/info_page.h"
#include "support/screen_png.h"
#include "ui/widget_session.h"

namespace {

// Rows of the framebuffer with any dark pixel, from y0 to y1.
int inked_rows(int y0, int y1) { return framebuffer_ink_rows(0, y0, y1); }

TEST_F(WidgetSession, InfoPageStopsBeforeTheBottomAndReturnsTheWaitsCode) {
  std::vector<std::string> texts(40, "A line of the page");
  std::vector<std::string_view> lines(texts.begin(), texts.end());
  tap(500, 700);
  EXPECT_EQ(info_page_show("About", 5, lines.data(), lines.size()), kEventTap);
  int h = screen_height();
  EXPECT_GT(inked_rows(kInfoFirstBaseline - 40, kInfoFirstBaseline + 10), 10) << "the first line";
  // A line starts at baseline y only while y <= H - 80; its glyphs may reach
  // a few pixels below that baseline, never into the last 60 pixels.
  EXPECT_EQ(inked_rows(h - 60, h), 0);
  EXPECT_GT(inked_rows(h - 200, h - 80), 10) << "the page is filled down to there";
}

}  // namespace
