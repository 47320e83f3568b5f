// The screen header most screens share: the status bar, a back arrow at the
// left, the title fitted into the rest of the width, and a grey rule under it.
// The back arrow answers taps left of x 240 between y 88 and the rule.
#pragma once

constexpr int kHeaderTitleX = 116;
constexpr int kHeaderTitleBaseline = 196;
constexpr int kHeaderRuleY = 225;
constexpr int kHeaderBottom = 226;  // first y below the header
constexpr int kHeaderBackTop = 88;
constexpr int kHeaderBackRight = 240;

// Clear the screen and draw the whole header.
void ui_draw_screen_header(const char* title);
// The title in the serif face at the first size from 92 down (steps of 2)
// that fits max_width; at 48 it is drawn whether it fits or not.
void ui_draw_fitted_title(const char* title, int x, int baseline, int max_width);
// The size ui_draw_fitted_title draws at.
int ui_fitted_title_size(const char* title, int max_width);
// A tap on the back arrow.
bool ui_header_back_hit(int x, int y);
