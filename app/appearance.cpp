// The present call of every screen, so that the night flag and screenshot
// mode are honoured in one place.
#include "app/appearance.h"

#include "app/app_state.h"
#include "app/screenshot.h"
#include "app/state_files.h"
#include "display/framebuffer.h"
#include "platform/device.h"


bool appearance_night() {
  uint8_t appearance = ui_state().appearance;
  return appearance == kAppearanceDark || (appearance == kAppearanceSystem && system_prefers_dark());
}

void appearance_apply(bool full) {
  UiState& ui = ui_state();
  ui.night = appearance_night();
  fb_set_dark(ui.night);
  if (screenshot_take_present()) return;
  display_present(full, app_state().refresh_mode);
}
