// Placeholder until the reader's share of the main loop lands: a blank page,
// the plain wait, and a back request that leaves the reader.
#include "reader/loop.h"

#include "app/app_state.h"
#include "app/event_code.h"
#include "display/framebuffer.h"

void reader_loop_draw() { fb_clear(); }
void reader_loop_after_present() {}
void reader_save_page_change() {}
void reader_write_fresh_layout() {}

EventCode reader_loop_wait(WaitResult* result) {
  app_state().main_wait = true;
  EventCode code = event_code_handle(result);
  app_state().main_wait = false;
  return code;
}

void reader_loop_dispatch(const WaitResult& result) {
  if (result.code == kEventBack) app_state().screen = kScreenHome;
}

EventCode reader_loop_pass() {
  reader_loop_draw();
  reader_loop_after_present();
  WaitResult result{};
  EventCode code = reader_loop_wait(&result);
  reader_loop_dispatch(result);
  return code;
}
