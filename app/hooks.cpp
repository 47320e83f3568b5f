#include "app/hooks.h"

#include "app/waits.h"
#include "audio/parts.h"
#include "book/book.h"
#include "book/fixed.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "platform/platform.h"

void app_hooks_register() {
  app_register_waits();
  platform_set_class_map_hook(fb_class_map_of);
  display_set_hooks({book_set_error, fixed_close});
  library_scan_set_listened_hook(audio_last_listened);
}
