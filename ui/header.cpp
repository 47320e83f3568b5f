/*
 * Draws the header most screens share. It clears the screen, draws the status bar, and joins three
 * antialiased strokes at (42, 168) to form a left-pointing arrow. The title goes at the largest
 * size that fits width - 170, above a 1-pixel grey rule at y 225. ui_header_back_hit checks taps
 * against the same layout constants.
 */
#include "ui/header.h"

#include "display/framebuffer.h"
#include "display/text.h"
#include "ui/status_bar.h"

namespace {
constexpr int kTitleSizeMax = 92;
constexpr int kTitleSizeMin = 48;
constexpr float kArrowY = 168;
constexpr float kArrowThickness = 5;
constexpr int kRuleGrey = 150;
}  // namespace

// The size steps down by 2 from 92: 92, 90, … 48, so there are at most 22 steps. At 48 the loop
// stops even when the text is still wider than max_width.
int ui_fitted_title_size(const char* title, int max_width) {
  int size = kTitleSizeMax;
  while (size > kTitleSizeMin && text_width(title, kStyleRegular, size) > max_width) size -= 2;
  return size;
}

void ui_draw_fitted_title(const char* title, int x, int baseline, int max_width) {
  if (!title) return;
  text_draw(title, kStyleRegular, ui_fitted_title_size(title, max_width), static_cast<float>(x),
            static_cast<float>(baseline));
}

void ui_draw_screen_header(const char* title) {
  fb_clear();
  ui_draw_status_bar();
  int width = screen_width();
  fb_line_aa(42, kArrowY, 84, kArrowY, kArrowThickness, 0);
  fb_line_aa(42, kArrowY, 60, 150, kArrowThickness, 0);
  fb_line_aa(42, kArrowY, 60, 186, kArrowThickness, 0);
  ui_draw_fitted_title(title ? title : "", kHeaderTitleX, kHeaderTitleBaseline, width - 170);
  fb_fill_rect(32, kHeaderRuleY, width - 64, 1, kRuleGrey);
}

bool ui_header_back_hit(int x, int y) {
  return y < kHeaderBottom && y >= kHeaderBackTop && x < kHeaderBackRight;
}
