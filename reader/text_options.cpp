// The "Aa" panel. See text_options.h.
#include "reader/text_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/font_choice.h"
#include "ui/list_menu.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

constexpr int kTallScreen = 1200;
constexpr int kRowHeightTall = 112, kRowHeightShort = 100;
constexpr int kBottomSpare = 8;  // below the last row
constexpr int kTopLine = 3;
constexpr int kRuleGrey = 190;
constexpr int kSide = 48;
constexpr int kLabelSize = 50, kLabelLift = 18;  // baseline = row top + h/2 + lift
constexpr int kValueSize = 42;
constexpr int kButtonWidth = 120, kButtonInset = 8, kButtonFrame = 2;
constexpr int kMinusFromRight = 300, kPlusFromRight = 168;
constexpr int kValueEndFromRight = 330;
constexpr int kGlyphSize = 64;
constexpr int kLabelAreaFromRight = 306;  // taps at or left of W - this change nothing
constexpr int kPlusFromRightTap = 174;
constexpr const char* kLabels[kTextOptionsRows] = {"Text size", "Font", "Line spacing", "Margins", "Theme"};
constexpr const char* kFontListCommand =
    "ls /mnt/us/fonts/*.ttf /usr/java/lib/fonts/*-Regular.ttf 2>/dev/null | grep -viE "
    "'Ember|Noto|CJK|Mincho|Gothic|Heiti|STSong|STKai|MYing|Raghu|Mangal' | sed 's/-Regular.ttf$//; "
    "s/-Roman.ttf$//; s/.ttf$//' | head -30 >/tmp/fv-fonts.txt";

// The words that began the current and back pages when the panel opened:
// every relayout while it is open places the pages by them, so steps taken
// one after another do not drift back through the book.
struct PanelAnchor {
  bool active = false;
  uint64_t word = 0;
  bool has_back = false;
  uint64_t back_word = 0;
};
PanelAnchor g_anchor;

bool stepped_row(int row) { return row == kRowTextSize || row == kRowLineSpacing || row == kRowMargins; }

// The part of a family prefix after its last "/".
const char* family_name(const char* prefix) {
  const char* slash = std::strrchr(prefix, '/');
  return slash ? slash + 1 : prefix;
}

// The common end without the relayout: settings saved, page and panel drawn.
void save_and_redraw() {
  settings_save(&settings());
  ui_state_write();
  reader_draw_page();
  text_options_draw();
}

void relayout_save_and_redraw() {
  reader_relayout();
  ReaderState& r = reader_state();
  if (g_anchor.active && r.book_open && !book_is_fixed_layout()) {
    r.current_page = reader_page_of_offset(g_anchor.word);
    if (g_anchor.has_back) r.back_page = {reader_page_of_offset(g_anchor.back_word), 1};
  }
  r.page_changed = 1;
  save_and_redraw();
}

// Write prefix as the whole of "font.txt"; a short write keeps the old file.
void write_font_choice(const char* prefix) {
  char temp[kTempPathSize];
  if (!file_temp_path(temp, kFontChoicePath)[0]) return;
  FILE* f = file_open_temp(temp, kFontChoicePath);
  if (!f) return;
  size_t length = std::strlen(prefix);
  if (std::fwrite(prefix, 1, length, f) != length) {
    std::fclose(f);
    fs_remove(temp);
    return;
  }
  file_commit_temp(f, temp, kFontChoicePath);
}

}  // namespace

int text_options_row_height(int height) { return height >= kTallScreen ? kRowHeightTall : kRowHeightShort; }

int text_options_top(int height) {
  return height - kTextOptionsRows * text_options_row_height(height) - kBottomSpare;
}

int text_options_step_at(int x, int width) {
  if (x <= width - kLabelAreaFromRight) return 0;
  return x > width - kPlusFromRightTap ? 1 : -1;
}

int text_options_stepped(int value, int dir, int step, int low, int high) {
  int next = value + dir * step;
  return std::clamp(next, std::min(value, low), std::max(value, high));
}

int text_size_step_number(int size) {
  int d = size - kTextSizeLow;
  int q = d / kTextSizeStep;
  if (d % kTextSizeStep != 0 && d < 0) q--;  // floor, so 28 reads 0
  return q + 1;
}

char* text_options_value_text(char* out, size_t capacity, int row) {
  const Settings& s = settings();
  switch (row) {
    case kRowTextSize:
      std::snprintf(out, capacity, "%d", text_size_step_number(s.font));
      break;
    case kRowFont: {
      char prefix[kTextFontPrefixMax + 1];
      text_copy_z(out, capacity, font_choice_get(prefix, sizeof prefix) ? family_name(prefix) : "Source Serif");
      break;
    }
    case kRowLineSpacing:
      std::snprintf(out, capacity, "%d%%", s.line);
      break;
    case kRowMargins:
      text_copy_z(out, capacity, s.margin < kMarginNarrowBelow ? "Narrow" : s.margin >= kMarginWideFrom ? "Wide" : "Normal");
      break;
    default:
      text_copy_z(out, capacity, ui_state().night ? "Dark" : "Light");
      break;
  }
  return out;
}

void text_options_draw() {
  int w = screen_width(), h = screen_height();
  int row_h = text_options_row_height(h);
  int top = text_options_top(h);
  fb_fill_rect(0, top, w, h - top, 255);
  fb_fill_rect(0, top, w, kTopLine, 0);
  for (int i = 0; i < kTextOptionsRows; i++) {
    int row_top = top + i * row_h;
    if (i > 0) fb_fill_rect(kSide, row_top, w - 2 * kSide, 1, kRuleGrey);
    float baseline = static_cast<float>(row_top + row_h / 2 + kLabelLift);
    text_draw(kLabels[i], kStyleUi, kLabelSize, kSide, baseline);
    char value[kTextFontPrefixMax + 1];
    text_options_value_text(value, sizeof value, i);
    float vw = text_width(value, kStyleUiSemibold, kValueSize);
    if (stepped_row(i)) {
      text_draw(value, kStyleUiSemibold, kValueSize, static_cast<float>(w - kValueEndFromRight) - vw, baseline);
      const int xs[2] = {w - kMinusFromRight, w - kPlusFromRight};
      const char* glyphs[2] = {"-", "+"};
      for (int b = 0; b < 2; b++) {
        int bh = row_h - 2 * kButtonInset;
        fb_rect_outline(xs[b], row_top + kButtonInset, kButtonWidth, bh, kButtonFrame);
        float gw = text_width(glyphs[b], kStyleUiSemibold, kGlyphSize);
        text_draw(glyphs[b], kStyleUiSemibold, kGlyphSize, static_cast<float>(xs[b]) + (kButtonWidth - gw) / 2,
                  static_cast<float>(row_top + kButtonInset + bh / 2 + kGlyphSize * 3 / 8));
      }
    } else {
      text_draw(value, kStyleUiSemibold, kValueSize, static_cast<float>(w - kSide) - vw, baseline);
    }
  }
}

void text_options_apply_step(int row, int dir) {
  Settings& s = settings();
  LayoutParams& p = layout().params;
  switch (row) {
    case kRowTextSize:
      s.font = text_options_stepped(s.font, dir, kTextSizeStep, kTextSizeLow, kTextSizeHigh);
      p.font_size = static_cast<uint32_t>(s.font);
      break;
    case kRowLineSpacing:
      s.line = text_options_stepped(s.line, dir, kLineSpacingStep, kLineSpacingLow, kLineSpacingHigh);
      p.line_spacing = s.line;
      break;
    case kRowMargins:
      s.margin = text_options_stepped(s.margin, dir, kMarginStep, kMarginLow, kMarginHigh);
      p.margin = static_cast<uint32_t>(s.margin);
      break;
    default:
      return;
  }
  relayout_save_and_redraw();
}

void text_options_toggle_theme() {
  UiState& ui = ui_state();
  // The flag in force, so that with "System" the panel flips what is shown.
  bool night = appearance_night();
  ui.appearance = night ? kAppearanceLight : kAppearanceDark;
  ui.night = !night;
  app_state().screen_presented = false;
  ui_state_write();
  save_and_redraw();
}

void text_options_font_menu() {
  run_command(kFontListCommand);  // the device lists its fonts; the desktop runs nothing
  char lines[kFontListMax][kReadLineSize];
  int count = read_lines(kFontListPath, lines, kFontListMax, 0);
  ListMenuItem items[kFontListMax + 1];
  items[0] = {kBuiltInFontItem, std::strlen(kBuiltInFontItem)};
  for (int i = 0; i < count; i++) {
    const char* name = family_name(lines[i]);
    items[i + 1] = {name, std::strlen(name)};
  }
  OptionalIndex chosen = ui_list_menu("Font", items, static_cast<size_t>(count) + 1);
  if (!chosen.present) {
    save_and_redraw();
    return;
  }
  if (chosen.index == 0) {
    text_fonts_load(nullptr);
    fs_remove(kFontChoicePath);
  } else {
    const char* prefix = lines[chosen.index - 1];
    text_fonts_load(prefix);
    write_font_choice(prefix);
  }
  relayout_save_and_redraw();
}

void reader_text_options_panel() {
  const ReaderState& r = reader_state();
  g_anchor = {true, reader_page_first_word(r.current_page), r.back_page.present != 0,
              reader_page_first_word(r.back_page.index)};
  struct Done {
    ~Done() { g_anchor.active = false; }
  } done;
  app_state().refresh_mode = kRefreshScreen;
  reader_draw_page();
  text_options_draw();
  for (;;) {
    appearance_apply(false);
    WaitResult result;
    if (event_code_handle(&result) != kEventTap) {
      reader_draw_page();
      text_options_draw();
      continue;
    }
    int w = screen_width(), h = screen_height();
    int x = static_cast<int>(result.x), y = static_cast<int>(result.y);
    int top = text_options_top(h);
    if (y < top) return;
    int row = (y - top) / text_options_row_height(h);
    if (stepped_row(row)) {
      int dir = text_options_step_at(x, w);
      if (dir != 0) {
        text_options_apply_step(row, dir);
        continue;
      }
    } else if (row == kRowFont) {
      text_options_font_menu();
      continue;
    } else if (row == kRowTheme) {
      text_options_toggle_theme();
      continue;
    }
    reader_draw_page();
    text_options_draw();
  }
}
