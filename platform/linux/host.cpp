// Placeholder host until the SDL window host lands: runs the application
// directly on the calling thread.
#include "platform/linux/host.h"

#include "app/app_main.h"
#include "platform/platform.h"

int platform_host_main(int argc, char** argv) { return app_run_main(argc, argv); }

void platform_present(const uint8_t*, int, int, bool, int, bool) {}
int platform_screen_size(int* width, int* height) {
  *width = 1072;
  *height = 1448;
  return 1;
}
bool platform_prefers_dark() { return false; }
void platform_request_open_dialog() {}
void platform_convert_frame(const uint8_t*, const uint8_t*, int, int, bool, uint8_t*) {}
