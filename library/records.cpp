#include "library/records.h"

#include "app/app_state.h"
#include "app/state_files.h"

// Placeholder until the reading records land: no records are kept yet.
void library_write() {}

// Placeholder until the reading records land: no book can be open yet.
bool library_update_progress() { return false; }

void library_save_all() {
  library_update_progress();
  library_write();
  settings_save(&settings());
  ui_state_write();
}

// Placeholder until the reading records land: there is no table to load.
void library_read() {}

void library_save_all_refresh() {
  library_save_all();
  app_state().screen_presented = false;
}

// Placeholder until the reading records land: back to the home screen.
void library_close_book() {
  if (library_update_progress()) library_write();
  app_state().screen = kScreenHome;
  app_state().screen_presented = false;
}
