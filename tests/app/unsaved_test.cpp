// Saves on a full disk (a small tmpfs in a private mount namespace holds the
// data folder): a highlight and a setting that could not be written are
// told once, kept in memory, and written at the next save once there is room;
// the program's end says what it could not save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/waits.h"
#include "book/notes.h"
#include "book/position.h"
#include "library/records.h"
#include "platform/paths.h"
#include "platform/unsaved.h"
#include "reader/open.h"
#include "reader/reader_session.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "ui/toast.h"
#include "ui/ui_state.h"

namespace {

void use_small_disk() {
  ASSERT_EQ(std::system("mountpoint -q /srv"), 0) << "runs in its own mount namespace only";
  for (const char* sub : {"documents", "fv/state", "tmp"})
    std::filesystem::create_directories(std::string("/srv/data/") + sub);
  fs_set_roots("/srv/data", "/srv/data/tmp");
}

void fill_disk() {
  std::ofstream fill("/srv/fill", std::ios::binary);
  std::string block(1 << 16, 'x');
  while (fill.write(block.data(), block.size())) {
  }
}

size_t highlight_lines(const std::string& notes) {
  size_t n = 0;
  for (size_t at = notes.find("HL "); at != std::string::npos; at = notes.find("\nHL ", at + 1)) n++;
  return n;
}

std::string notes_file_of(const std::string& book) {
  char key[32];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(book_path_key(book.c_str())));
  return read_file(std::string("/srv/data/fv/state/") + key + ".notes");
}

}  // namespace

TEST(UnsavedFullDisk, HighlightAndSettingAreToldKeptAndSavedWhenThereIsRoom) {
  std::string out;
  int status = run_self_on_small_disk("2m", "UnsavedFullDiskInside.*KeptAndSaved*", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  // The log names what is kept in memory, and says when it reached the disk.
  EXPECT_NE(out.find("folivex: your highlights and notes could not be saved (the book's .notes file: the disk is "
                     "full)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("folivex: your settings could not be saved (ui.txt: the disk is full)"), std::string::npos) << out;
  EXPECT_NE(out.find("folivex: your highlights and notes saved after all"), std::string::npos) << out;
}

TEST(UnsavedFullDisk, TheEndSaysWhatCouldNotBeSaved) {
  std::string out;
  int status = run_self_on_small_disk("2m", "UnsavedFullDiskInside.*TheEnd*", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("folivex: ending with unsaved changes: Could not save your highlights and notes and your "
                     "settings: the disk is full."),
            std::string::npos)
      << out;
}

class UnsavedFullDiskInside : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    app_register_waits();
    unsaved_reset();
  }
  void TearDown() override {
    unsaved_reset();
    ReaderSession::TearDown();
  }
};

TEST_F(UnsavedFullDiskInside, DISABLED_KeptAndSavedWhenThereIsRoom) {
  use_small_disk();
  open("the-law.epub");
  ASSERT_TRUE(ui_state_write());
  ASSERT_EQ(highlight_add(10, 20, ""), 1);
  reader_notes_changed();
  ASSERT_EQ(highlight_lines(notes_file_of(path())), 1u);
  fill_disk();

  ASSERT_EQ(highlight_add(30, 40, "a second thought"), 1);
  reader_notes_changed();
  EXPECT_STREQ(ui_toast_last_text(),
               "Could not save your highlights and notes: the disk is full. The change is kept and saved again "
               "later.");
  // Dark mode, as Quick settings turns it on.
  ui_state().appearance = 2;
  ui_state().night = true;
  EXPECT_FALSE(ui_state_write());
  EXPECT_STREQ(ui_toast_last_text(),
               "Could not save your settings: the disk is full. The change is kept and saved again later.");

  // Once a streak: another change that cannot be saved says nothing new, nor
  // does the save of everything ("settings.txt" is the user's settings too).
  ASSERT_EQ(bookmark_add(5, nullptr, kBookmarkWord), 1);
  reader_notes_changed();
  library_save_all();
  EXPECT_STREQ(ui_toast_last_text(),
               "Could not save your settings: the disk is full. The change is kept and saved again later.");
  EXPECT_EQ(highlight_lines(notes_file_of(path())), 1u) << "the old file stays whole";
  EXPECT_NE(read_file("/srv/data/fv/state/ui.txt").find("appearance=0"), std::string::npos);
  EXPECT_TRUE(unsaved_any());

  // Room again: the next save point writes what was kept.
  std::filesystem::remove("/srv/fill");
  library_save_all();
  std::string notes = notes_file_of(path());
  EXPECT_EQ(highlight_lines(notes), 2u) << notes;
  EXPECT_NE(notes.find("a second thought"), std::string::npos) << notes;
  EXPECT_NE(notes.find("BT 5 "), std::string::npos) << notes;
  EXPECT_NE(read_file("/srv/data/fv/state/ui.txt").find("appearance=2"), std::string::npos);
  EXPECT_FALSE(unsaved_any());
}

TEST_F(UnsavedFullDiskInside, DISABLED_TheEndSaysWhatCouldNotBeSaved) {
  use_small_disk();
  open("the-law.epub");
  fill_disk();
  ASSERT_EQ(highlight_add(30, 40, ""), 1);
  reader_notes_changed();
  settings().font = 60;
  EXPECT_FALSE(settings_save(&settings()));
  // The session would take an end as a script run dry: this end is meant.
  reader_session_running() = false;
  library_save_all();
  app_exit(0);
}
