// Placeholder until the main loop lands: no screenshot countdown yet.
#include "app/appearance.h"

#include "app/app_state.h"
#include "app/state_files.h"
#include "display/framebuffer.h"
#include "platform/device.h"

void appearance_apply(bool full) {
  uint8_t appearance = ui_state().appearance;
  bool dark = appearance == 2 || (appearance == 0 && system_prefers_dark());
  fb_set_dark(dark);
  display_present(full, app_state().refresh_mode);
}
