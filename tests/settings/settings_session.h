// Settings screens driven on the test platform: a reader session (a book can
// be opened) with taps on list rows, the pager and the back arrow, and the
// recording shell hook emptied for each test.
#pragma once
#include "reader/reader_session.h"
#include "support/fake_shell.h"
#include "ui/list_menu.h"

class SettingsSession : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    fake_shell_reset();
    platform_test_set_prefers_dark(false);
  }
  void TearDown() override {
    platform_test_set_prefers_dark(false);
    ReaderSession::TearDown();
  }
  // Row i (from 0) of the list page shown.
  void row(int i) { tap(500, kListTop + i * kListRowHeight + kListRowHeight / 2); }
  void next_page() { tap(900, fb_state().height - 50); }
  void back() { tap(100, 160); }
  std::string state_file(const char* name) { return data.read(std::string("/mnt/us/fv/state/") + name); }
};
