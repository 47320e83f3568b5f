// The present call of every screen, so that the night flag and the present
// hook (screenshot mode) are honoured in one place.
#include "ui/appearance.h"

#include "display/framebuffer.h"
#include "platform/device.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

static bool (*g_present_hook)() = nullptr;

void appearance_set_present_hook(bool (*hook)()) { g_present_hook = hook; }

bool appearance_night() {
  uint8_t appearance = ui_state().appearance;
  return appearance == kAppearanceDark || (appearance == kAppearanceSystem && system_prefers_dark());
}

void appearance_apply(bool full) {
  UiState& ui = ui_state();
  ui.night = appearance_night();
  fb_set_dark(ui.night);
  if (g_present_hook && g_present_hook()) return;
  display_present(full, app_state().refresh_mode);
}
