// What a failed save leaves unsaved, in the words the user reads.
#include "platform/unsaved.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct SummaryCase {
  std::vector<UnsavedItem> failed;
  int err;
  const char* text;
};

TEST(Unsaved, SummaryNamesEachItemOnceWithTheNewestReason) {
  const SummaryCase cases[] = {
      {{}, 0, ""},
      {{kUnsavedNotes}, ENOSPC, "Could not save your highlights and notes: the disk is full."},
      // "settings.txt" and "ui.txt" are both the user's settings.
      {{kUnsavedSettings, kUnsavedView}, EROFS, "Could not save your settings: the disk is read-only."},
      {{kUnsavedNotes, kUnsavedSettings, kUnsavedLibrary}, ENOSPC,
       "Could not save your highlights and notes, your settings and your reading progress: the disk is full."},
  };
  unsaved_set_hook(nullptr);
  for (const SummaryCase& c : cases) {
    unsaved_reset();
    for (UnsavedItem item : c.failed) unsaved_record(item, false, c.err);
    char text[200];
    unsaved_summary(text, sizeof text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(unsaved_any(), !c.failed.empty());
  }
  unsaved_reset();
}

std::vector<UnsavedItem> g_told;
void remember(UnsavedItem item, int) { g_told.push_back(item); }

// Told at the first failure of a streak only; a success ends the streak; a
// save of everything at the end is held from telling.
TEST(Unsaved, ToldOncePerStreakAndNotWhileHeld) {
  unsaved_reset();
  g_told.clear();
  unsaved_set_hook(remember);
  EXPECT_FALSE(unsaved_record(kUnsavedNotes, false, ENOSPC));
  EXPECT_FALSE(unsaved_record(kUnsavedNotes, false, ENOSPC));
  EXPECT_TRUE(unsaved_pending(kUnsavedNotes));
  EXPECT_TRUE(unsaved_record(kUnsavedNotes, true, 0));
  EXPECT_FALSE(unsaved_pending(kUnsavedNotes));
  unsaved_record(kUnsavedNotes, false, ENOSPC);
  unsaved_hold_telling(true);
  unsaved_record(kUnsavedSettings, false, ENOSPC);
  unsaved_hold_telling(false);
  EXPECT_TRUE(unsaved_pending(kUnsavedSettings));
  unsaved_record(kUnsavedView, false, ENOSPC);  // the same words as the settings
  unsaved_record(kUnsavedLibrary, false, ENOSPC);
  EXPECT_EQ(g_told, (std::vector<UnsavedItem>{kUnsavedNotes, kUnsavedNotes, kUnsavedLibrary}));
  // A cut summary leaves out an item whole, never half of its words.
  char small[64];
  unsaved_summary(small, sizeof small);
  EXPECT_STREQ(small, "Could not save your highlights and notes: the disk is full.");
  unsaved_set_hook(nullptr);
  unsaved_reset();
}

}  // namespace
