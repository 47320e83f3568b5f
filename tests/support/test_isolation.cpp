// Every test starts from the state a fresh process would have, so the whole
// binary run as one process behaves as ctest's one process per test: the
// touch classifier keeps a finger, an armed edge press, a time-out and an
// edge zone between waits, and a test that ends mid-gesture would otherwise
// hand them to the next one; the shell hook keeps the answers a test
// scripted, which would answer the next test's commands; and a PDF or comic
// left open keeps its outline, which the next test's contents would list;
// an archive a test copies in needs no time to settle, and what one test's
// archives had to say is not said in the next; the reading records and
// collections a test read or changed would be the next test's library.
// The hooks through which the lower layers reach the upper ones (the shared
// waits' among them) and the host's entry into the application are the
// program's own in every test, as its start registers them, also after a
// test that took them away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/app_main.h"
#include "app/hooks.h"
#include "book/fixed.h"
#include "display/input.h"
#include "library/collections.h"
#include "library/records.h"
#include "store/zip_audio.h"
#include "support/fake_shell.h"

namespace {

class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    input_reset();
    fake_shell_reset();
    fixed_close();
    library_records_reset();
    collections_reset();
    app_hooks_register();
    app_register_entry();
    // An archive a test copies in is whole at once: no waiting for a copy
    // to settle (the tests of that wait set it themselves).
    zip_audio_test_set_settle_ms(0);
    // Nor does an archive's failure in one test speak in the next.
    char message[kZipMessageSize];
    while (zip_take_message(message, sizeof message)) {
    }
  }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  // Sound goes to SDL's silent driver in every test and every program a test
  // starts. Opening an audiobook opens the sound output, and SDL keeps the
  // first driver it starts for the whole process: a real one (none on a
  // machine without a sound card) would stay for the tests after it.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();

}  // namespace
