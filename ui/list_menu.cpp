#include "ui/list_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

constexpr const char* kMarker = "\xE2\x80\xBA";  // "›"
constexpr int kValueSize = 42;
constexpr int kLabelSize = 54;
constexpr int kPagerSize = 42;
constexpr int kSeparatorGrey = 170;

// The fitted line steps 54 px down to 44 px, then cuts with "...".
void draw_label(std::string_view label, int top, int room) {
  std::string text(label.substr(0, text_utf8_cut(label.data(), label.size(), kListLabelMax)));
  ui_draw_text_fitted(text.c_str(), 0, kLabelSize, 48, top + 90, room);
}

}  // namespace

int list_menu_rows_per_page(int height) { return std::max(1, (height - 336) / kListRowHeight); }

size_t list_menu_page_count(size_t count, int rows_per_page) {
  return std::max<size_t>(1, (count + rows_per_page - 1) / rows_per_page);
}

ListMenuHit list_menu_hit(int x, int y, int width, int height, size_t page, size_t count) {
  if (y < kListTop) {
    if (ui_header_back_hit(x, y)) return {kListHitBack, 0};
    return {kListHitNone, 0};
  }
  int rows = list_menu_rows_per_page(height);
  if (list_menu_page_count(count, rows) >= 2 && y > height - kListPagerZone) {
    return {x >= width / 2 ? kListHitNextPage : kListHitPrevPage, 0};
  }
  int row = (y - kListTop) / kListRowHeight;  // y >= kListTop here
  size_t first = page * rows;
  if (row >= rows || first + row >= count) return {kListHitNone, 0};
  return {kListHitRow, first + row};
}

char* list_menu_value_text(char* out, size_t capacity, const char* value, size_t length, bool has_value,
                           int max_width) {
  if (!has_value) return text_copy_z(out, capacity, kMarker);
  std::string_view v(value ? value : "", value ? length : 0);
  size_t keep = text_utf8_cut(v.data(), v.size(), kListValueMax);
  bool cut = keep < v.size();
  std::string body(v.substr(0, keep));
  auto compose = [&] { return body + (cut ? "..." : "") + "  " + kMarker; };
  std::string text = compose();
  while (!body.empty() && text_width(text.c_str(), kStyleUiSemibold, kValueSize) > max_width) {
    body.resize(body.size() - text_utf8_last_len(body.data(), body.size()));
    cut = true;
    text = compose();
  }
  return text_copy_z(out, capacity, text);
}

void list_menu_draw(const char* title, const ListMenuItem* items, size_t count, size_t page, ListRowStyle style) {
  std::string shown_title(title ? title : "");
  shown_title.resize(text_utf8_cut(shown_title.data(), shown_title.size(), kListTitleMax));
  ui_draw_screen_header(shown_title.c_str());
  int width = screen_width();
  int height = screen_height();
  int rows = list_menu_rows_per_page(height);
  size_t pages = list_menu_page_count(count, rows);
  size_t first = page * rows;
  for (size_t i = first; i < count && i < first + rows; i++) {
    int top = kListTop + static_cast<int>(i - first) * kListRowHeight;
    std::string_view text(items[i].text ? items[i].text : "", items[i].text ? items[i].length : 0);
    std::string_view label = text;
    int room = width - 120;
    if (style == kListRowsLabelValue) {
      size_t split = text.find(": ");
      bool has_value = split != std::string_view::npos;
      if (has_value) label = text.substr(0, split);
      std::string_view value = has_value ? text.substr(split + 2) : std::string_view();
      char shown[kListValueMax + 16];
      list_menu_value_text(shown, sizeof shown, value.data(), value.size(), has_value, (3 * width - 288) / 5);
      float vw = text_width(shown, kStyleUiSemibold, kValueSize);
      text_draw(shown, kStyleUiSemibold, kValueSize, width - vw - 48, static_cast<float>(top + 88));
      room = width - 120 - static_cast<int>(vw);
    }
    draw_label(label, top, room);
    fb_fill_rect(48, top + 139, width - 96, 1, kSeparatorGrey);
  }
  if (pages >= 2) {
    char pager[64];
    std::snprintf(pager, sizeof pager, "\xE2\x80\xB9   %zu of %zu   \xE2\x80\xBA", page + 1, pages);
    float pw = text_width(pager, kStyleUi, kPagerSize);
    text_draw(pager, kStyleUi, kPagerSize, (width - pw) / 2, static_cast<float>(height - 40));
  }
}

OptionalIndex ui_list_menu_texts(const char* title, const char* const* texts, size_t count, size_t* page,
                                 ListRowStyle style) {
  std::vector<ListMenuItem> items(count);
  for (size_t i = 0; i < count; i++) items[i] = {texts[i], texts[i] ? std::strlen(texts[i]) : 0};
  return ui_list_menu(title, items.data(), count, page, style);
}

OptionalIndex ui_list_menu_rows(const char* title, const char* rows, size_t stride, size_t count, size_t* page,
                                ListRowStyle style) {
  std::vector<const char*> texts(count);
  for (size_t i = 0; i < count; i++) texts[i] = rows + i * stride;
  return ui_list_menu_texts(title, texts.data(), count, page, style);
}

OptionalIndex ui_list_menu(const char* title, const ListMenuItem* items, size_t count, size_t* kept_page,
                           ListRowStyle style, const ListMenuRefresh* refresh) {
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  // The rows may have changed since the page was kept (a removed bookmark).
  size_t page = kept_page ? *kept_page : 0;
  page = std::min(page, list_menu_page_count(count, list_menu_rows_per_page(screen_height())) - 1);
  auto leave = [&](OptionalIndex chosen) {
    if (kept_page) *kept_page = page;
    return chosen;
  };
  while (true) {
    list_menu_draw(title, items, count, page, style);
    appearance_apply(false);
    // Wait until something calls for a redraw; taps on nothing are ignored.
    bool redraw = false;
    while (!redraw) {
      WaitResult r;
      EventCode code = event_code_handle(&r);
      int width = screen_width();
      int height = screen_height();
      size_t pages = list_menu_page_count(count, list_menu_rows_per_page(height));
      ListMenuHit hit = {kListHitNone, 0};
      if (int step = input_page_step(r)) {
        hit.kind = step > 0 ? kListHitNextPage : kListHitPrevPage;
      } else if (code == kEventTap) {
        hit = list_menu_hit(static_cast<int>(r.x), static_cast<int>(r.y), width, height, page, count);
      } else if (code == kEventKey || code == kEventChar) {
        continue;  // other keys mean nothing here
      } else {
        if (code == kEventHandled && refresh) refresh->rows(refresh->context);
        break;
      }
      switch (hit.kind) {
        case kListHitBack:
          return leave({0, 0});
        case kListHitRow:
          return leave({hit.index, 1});
        case kListHitNextPage:
          if (page + 1 < pages) page++;
          redraw = true;
          break;
        case kListHitPrevPage:
          if (page > 0) page--;
          redraw = true;
          break;
        case kListHitNone:
          break;
      }
    }
  }
}

