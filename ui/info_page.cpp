// The plain text page. See info_page.h.
#include "ui/info_page.h"

#include <string>

#include "display/framebuffer.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

// The title is copied into a std::string because title_length bytes need not end in a zero. Each
// line wraps from the y that the previous line returned, plus kInfoLineGap. No new line starts
// once y is below height - kInfoBottomSpace.
void info_page_draw(const char* title, size_t title_length, const std::string_view* lines, size_t count) {
  std::string shown(title ? title : "", title ? title_length : 0);
  ui_draw_screen_header(shown.c_str());
  int width = screen_width(), height = screen_height();
  int y = kInfoFirstBaseline;
  for (size_t i = 0; i < count; i++) {
    if (y > height - kInfoBottomSpace) break;
    y = ui_draw_wrapped_text(lines[i].data(), lines[i].size(), 0, kInfoTextSize, kInfoTextX, y, width - 2 * kInfoTextX,
                             kInfoLineHeight) +
        kInfoLineGap;
  }
}

// Draws one frame with the screen waveform, then handles a single event and returns its code.
// There is no loop, so whatever event comes first ends the page.
EventCode info_page_show(const char* title, size_t title_length, const std::string_view* lines, size_t count) {
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  info_page_draw(title, title_length, lines, count);
  appearance_apply(false);
  WaitResult result;
  return event_code_handle(&result);
}
