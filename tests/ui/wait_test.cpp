#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/waits.h"
#include "display/framebuffer.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "store/download.h"
#include "store/zip_audio.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

class EventCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test_begin();
    app_state().main_wait = false;
    app_state().screen_presented = true;
  }
  void TearDown() override {
    app_state().main_wait = false;
    platform_test_end();
  }
};

using Wait = EventCode (*)(WaitResult*);
struct NamedWait {
  const char* name;
  Wait wait;
};
const NamedWait kWaits[] = {
    {"event_code_handle", [](WaitResult* r) { return event_code_handle(r); }},
    {"input_wait_events", [](WaitResult* r) { return input_wait_events(r, 0); }},
    {"store_wait_event", [](WaitResult* r) { return store_wait_event(r, 3000); }},
};

TEST_F(EventCodeTest, BackRequestIsATapOnTheHeaderBackArrowUnlessTheMainLoopWaits) {
  for (const NamedWait& w : kWaits) {
    SCOPED_TRACE(w.name);
    app_state().main_wait = false;
    platform_push_event(kInputBack, 0, 0);
    WaitResult r;
    EXPECT_EQ(w.wait(&r), kEventTap);
    EXPECT_EQ(r.code, kEventTap);
    EXPECT_EQ(r.x, 62u);
    EXPECT_EQ(r.y, 168u);
    EXPECT_EQ(r.end_x, 62u);
    EXPECT_EQ(r.end_y, 168u);
    EXPECT_EQ(r.duration_ms, 40u);

    app_state().main_wait = true;
    platform_push_event(kInputBack, 0, 0);
    EXPECT_EQ(w.wait(&r), kEventBack);
    EXPECT_EQ(r.code, kEventBack);
  }
}

TEST_F(EventCodeTest, EachWaitHandlesItsShareOfTheCodes) {
  struct Case {
    uint32_t input;
    EventCode handle, events, store;
    bool full_redraw;  // event_code_handle clears screen_presented
  };
  const Case cases[] = {
      {kInputThemeChanged, kEventHandled, kEventThemeChanged, kEventThemeChanged, true},
      {kInputRelease, kEventHandled, kEventHandled, kEventHostRelease, true},
      {kInputDocumentsChanged, kEventHandled, kEventDocumentsChanged, kEventDocumentsChanged, false},
  };
  TempDataFolder data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const EventCode want[] = {c.handle, c.events, c.store};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(kWaits[i].name);
      app_state().screen_presented = true;
      platform_push_event(c.input, 0, 0);
      WaitResult r;
      EXPECT_EQ(kWaits[i].wait(&r), want[i]);
      EXPECT_EQ(r.code, want[i]);
      if (i == 0) {
        EXPECT_EQ(app_state().screen_presented, !c.full_redraw);
      }
    }
  }
}

// A message from the host (a file dialog that could not open, a drop of
// nothing that could be added) is shown by whichever wait takes it, until a
// tap or its time; the screen then redraws.
TEST_F(EventCodeTest, HostNoticeIsShownUntilATap) {
  ASSERT_TRUE(display_init(true));
  double t = 0;
  for (const NamedWait& w : kWaits) {
    SCOPED_TRACE(w.name);
    platform_push_notice(kImportNoDialogNotice);
    t += 1000;
    platform_test_script(t, kInputTouchDown, 500, 600);
    platform_test_script(t + 40, kInputTouchUp, 500, 600);
    WaitResult r;
    EXPECT_EQ(w.wait(&r), kEventHandled);
    EXPECT_STREQ(ui_toast_last_text(), kImportNoDialogNotice);
    EXPECT_EQ(clock_ms(), t + 40) << "up until the tap";
  }
  EXPECT_EQ(platform_test_remaining(), 0);
  char text[kNoticeMax + 1];
  EXPECT_FALSE(platform_take_notice(text, sizeof text)) << "each notice is shown once";
  // The newest one waits; one past the limit is not taken, never cut.
  platform_push_notice("first");
  platform_push_notice("second");
  platform_push_notice(std::string(kNoticeMax + 1, 'x').c_str());
  char small[4];
  EXPECT_FALSE(platform_take_notice(small, sizeof small));
  ASSERT_TRUE(platform_take_notice(text, sizeof text));
  EXPECT_STREQ(text, "second");
}

// What an unpacking that did not go well has to say is shown by the next
// handled wait, once, until a tap; not while an unpacking runs.
TEST_F(EventCodeTest, UnpackingMessageIsShownOnce) {
  ASSERT_TRUE(display_init(true));
  const char kText[] = "\"Book.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.";
  zip_set_message(kText);
  download_show_sample("/mnt/us/documents/Book.zip", 1, 2);  // busy: it waits
  platform_test_script(1000, kInputTouchDown, 500, 600);
  platform_test_script(1040, kInputTouchUp, 500, 600);
  WaitResult r;
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_STRNE(ui_toast_last_text(), kText);
  download_cancel();
  download_ack();
  platform_test_script(2000, kInputTouchDown, 500, 600);
  platform_test_script(2040, kInputTouchUp, 500, 600);
  platform_test_script(3000, kInputTouchDown, 500, 600);
  platform_test_script(3040, kInputTouchUp, 500, 600);
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_STREQ(ui_toast_last_text(), kText);
  EXPECT_EQ(clock_ms(), 3040) << "the message took the first tap";
  char rest[kZipMessageSize];
  EXPECT_FALSE(zip_take_message(rest, sizeof rest));
}

// Archives that failed together each say why: one message per wait, the
// screen drawn again between them, the last one as a single one is shown.
TEST_F(EventCodeTest, EveryUnpackingMessageIsShownInTurn) {
  ASSERT_TRUE(display_init(true));
  const char* texts[] = {"\"A.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.",
                         "\"B.zip\" was not unpacked: it holds no recordings. It stays in the documents folder.",
                         "\"C.zip\" was not unpacked: its files could not be written. It stays in the documents folder."};
  for (int i = 2; i >= 0; i--) zip_set_message(texts[i]);  // each goes first
  for (int t = 1; t <= 4; t++) {
    platform_test_script(1000 * t, kInputTouchDown, 500, 600);
    platform_test_script(1000 * t + 40, kInputTouchUp, 500, 600);
  }
  WaitResult r;
  for (int i = 0; i < 2; i++) {
    app_state().screen_presented = true;
    EXPECT_EQ(event_code_handle(&r), kEventHandled) << i;
    EXPECT_STREQ(ui_toast_last_text(), texts[i]);
    EXPECT_FALSE(app_state().screen_presented) << "drawn again before the next one";
  }
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_STREQ(ui_toast_last_text(), texts[2]);
  EXPECT_EQ(clock_ms(), 4040) << "each message took its tap";
  char rest[kZipMessageSize];
  EXPECT_FALSE(zip_take_message(rest, sizeof rest));
}

TEST_F(EventCodeTest, GesturesPassThroughWithTheirPoints) {
  input_set_edge_zone(268, 144, 1378);
  platform_test_script(100, kInputTouchDown, 500, 600);
  platform_test_script(150, kInputTouchUp, 510, 620);
  platform_test_script(200, kInputTouchDown, 10, 700);
  platform_test_script(800, kInputTouchUp, 10, 700);
  WaitResult r;
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_EQ(r.x, 500u);
  EXPECT_EQ(r.end_y, 620u);
  EXPECT_EQ(r.duration_ms, 50u);
  EXPECT_EQ(event_code_handle(&r), kEventEdgePress);
  EXPECT_EQ(event_code_handle(&r), kEventEdgeRelease);
  EXPECT_EQ(r.duration_ms, 600u);
}

TEST_F(EventCodeTest, HandleWaitsWithoutLimitWhateverTimeOutWasLeft) {
  input_set_timeout(100);
  platform_test_script(60000, kInputTouchDown, 500, 600);
  platform_test_script(60050, kInputTouchUp, 500, 600);
  WaitResult r;
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_EQ(clock_ms(), 60050.0);
}

TEST_F(EventCodeTest, InputWaitEventsWithZeroWaitsPastItsSteps) {
  platform_test_script(12000, kInputTouchDown, 500, 600);
  platform_test_script(12040, kInputTouchUp, 500, 600);
  WaitResult r;
  EXPECT_EQ(input_wait_events(&r, 0), kEventTap);
  EXPECT_EQ(clock_ms(), 12040.0);
  // A time-out of its own comes back as one.
  EXPECT_EQ(input_wait_events(&r, 300), kEventTimeout);
  EXPECT_EQ(r.code, kEventTimeout);
  EXPECT_EQ(store_wait_event(&r, 300), kEventTimeout);
}

TEST_F(EventCodeTest, WifiStateIsCachedForTheStatusBar) {
  // The desktop reports Wi-Fi off; a device that reports it on must be seen
  // through the cache, and a change only after a forget or a refresh.
  device_test_set_wifi(2);
  wifi_cached_forget();
  EXPECT_EQ(wifi_cached_state(), 2);
  device_test_set_wifi(0);
  EXPECT_EQ(wifi_cached_state(), 2);  // cached: no read per status bar draw
  wifi_cached_forget();
  EXPECT_EQ(wifi_cached_state(), 0);
  device_test_set_wifi(1);
  platform_push_event(kInputDocumentsChanged, 0, 0);
  WaitResult r;
  event_code_handle(&r);  // a wait refreshes a reading older than its period
  EXPECT_EQ(wifi_cached_state(), 0);
  platform_test_advance(kWifiRefreshMs + 1);
  platform_push_event(kInputDocumentsChanged, 0, 0);
  event_code_handle(&r);
  EXPECT_EQ(wifi_cached_state(), 1);
  device_test_set_wifi(0);
  wifi_cached_forget();
}

// A quit in any wait saves the state files and ends the process with 0.
TEST_F(EventCodeTest, QuitSavesEverythingAndExits) {
  for (const NamedWait& w : kWaits) {
    SCOPED_TRACE(w.name);
    TempDataFolder data;
    platform_push_event(kInputQuit, 0, 0);
    EXPECT_EXIT(
        {
          WaitResult r;
          w.wait(&r);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(data.exists("/mnt/us/fv/state/settings.txt"));
    EXPECT_TRUE(data.exists("/mnt/us/fv/state/ui.txt"));
    platform_wait_event(0, nullptr, nullptr);  // the parent still holds the quit
  }
}

// A tool that registers no hooks (nothing above the screens to save, list
// or unpack) gets the same codes from every wait, its quit still ends the
// process with 0, and a download that ended unseen waits for the hooks.
TEST_F(EventCodeTest, WithoutHooksTheWaitsAnswerAsBefore) {
  ASSERT_TRUE(display_init(true));
  TempDataFolder data;
  wait_set_hooks({});
  app_set_exit_hook(nullptr);
  struct Case {
    uint32_t input;
    EventCode handle, events, store;
  };
  const Case cases[] = {
      {kInputDocumentsChanged, kEventHandled, kEventDocumentsChanged, kEventDocumentsChanged},
      {kInputRelease, kEventHandled, kEventHandled, kEventHostRelease},
      {kInputOpen, kEventHandled, kEventHandled, kEventOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const EventCode want[] = {c.handle, c.events, c.store};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(kWaits[i].name);
      platform_push_event(c.input, 0, 0);
      WaitResult r;
      EXPECT_EQ(kWaits[i].wait(&r), want[i]);
    }
  }
  for (const NamedWait& w : kWaits) {
    SCOPED_TRACE(w.name);
    platform_push_event(kInputQuit, 0, 0);
    EXPECT_EXIT(
        {
          WaitResult r;
          w.wait(&r);
        },
        ::testing::ExitedWithCode(0), "");
    platform_wait_event(0, nullptr, nullptr);
  }
  std::filesystem::remove_all(data.host("/mnt/us/documents"));
  documents_wait();
  EXPECT_TRUE(std::filesystem::is_directory(data.host("/mnt/us/documents")));

  download_show_sample("/mnt/us/documents/Book.epub", 1, 2);
  // A sample fails when stopped; without the stop flag it stands for a
  // download that failed on its own, which must be told.
  download_cancel();
  download_cancel_flag().store(0);
  platform_test_script(1000, kInputTouchDown, 500, 600);
  platform_test_script(1040, kInputTouchUp, 500, 600);
  WaitResult r;
  EXPECT_EQ(event_code_handle(&r), kEventTap);
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadFailed) << "left for the hooks";
  app_register_waits();
  EXPECT_EQ(event_code_handle(&r), kEventHandled);
  EXPECT_STREQ(ui_toast_last_text(), "The download did not complete. Nothing was added.");
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
}

// The program's end asks the exit hook to stop what runs first; what did not
// stop keeps the process from running destructors, the code is the same.
TEST_F(EventCodeTest, ProgramsEndStopsWhatRunsFirst) {
  const struct {
    bool (*hook)();
    int code;
    const char* said;
  } cases[] = {
      {nullptr, 0, ""},
      {[] { return std::fputs("stopped\n", stderr), true; }, 3, "stopped"},
      {[] { return std::fputs("still running\n", stderr), false; }, 4, "still running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    app_set_exit_hook(c.hook);
    EXPECT_EXIT(app_exit(c.code), ::testing::ExitedWithCode(c.code), c.said);
  }
}

TEST_F(EventCodeTest, DeletedDocumentsFolderIsMadeAgain) {
  TempDataFolder data;
  std::filesystem::remove_all(data.host("/mnt/us/documents"));
  ASSERT_FALSE(data.exists("/mnt/us/documents"));
  documents_wait();
  EXPECT_TRUE(std::filesystem::is_directory(data.host("/mnt/us/documents")));
  // Also when the program's own folder went with it.
  std::filesystem::remove_all(data.host("/mnt/us/documents"));
  std::filesystem::remove_all(data.host("/mnt/us/fv"));
  documents_wait();
  EXPECT_TRUE(std::filesystem::is_directory(data.host("/mnt/us/documents")));
}

TEST_F(EventCodeTest, DocumentsFolderThatCannotBeMadeDoesNotHang) {
  TempDataFolder data;
  std::filesystem::remove_all(data.host("/mnt/us/documents"));
  data.write("/mnt/us/documents", "a file in the way");
  documents_wait();
  documents_wait();
  EXPECT_FALSE(std::filesystem::is_directory(data.host("/mnt/us/documents")));
}

}  // namespace
