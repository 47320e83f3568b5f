// Reading positions and the notes file: round trips, damaged lines, the older
// ".ann" file, limits, and the file names keyed by the book path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "book/notes.h"
#include "book/position.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "support/temp_data_folder.h"

namespace {

namespace fsys = std::filesystem;

// A private data folder mapped onto "/mnt/us", with the state folder inside.
class NotesFiles : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("FOLIVEX_STATE"); }
  fsys::path state() const { return data_.host("/mnt/us/fv/state"); }
  void write(const fsys::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string key_file(const char* book, const char* suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx%s",
                  static_cast<unsigned long long>(book_path_key(book)), suffix);
    return (state() / name).string();
  }
  TempDataFolder data_;
};

constexpr const char* kBook = "/mnt/us/documents/alice.epub";

TEST(BookKey, IsFnv1a64OfThePath) {
  EXPECT_EQ(book_path_key(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(book_path_key("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(book_path_key("foobar"), 0x85944171f73967e8ULL);
  char out[kStatePathSize];
  setenv("FOLIVEX_STATE", "/s", 1);
  ASSERT_TRUE(book_state_file(out, sizeof out, "a", ".pos"));
  EXPECT_STREQ(out, "/s/af63dc4c8601ec8c.pos");
  EXPECT_FALSE(book_state_file(out, 10, "a", ".pos"));
  unsetenv("FOLIVEX_STATE");
  ASSERT_TRUE(book_state_file(out, sizeof out, "", ".notes"));
  EXPECT_STREQ(out, "/mnt/us/fv/state/cbf29ce484222325.notes");
}

TEST_F(NotesFiles, PositionRoundTripAndDefaults) {
  int32_t size = 0;
  EXPECT_EQ(position_load(kBook, &size), 0u);
  EXPECT_EQ(size, 40);

  ASSERT_TRUE(position_save(kBook, 4242424242ULL, 52));
  EXPECT_EQ(read(key_file(kBook, ".pos")), "4242424242 52\n");
  EXPECT_EQ(position_load(kBook, &size), 4242424242ULL);
  EXPECT_EQ(size, 52);
  EXPECT_FALSE(fsys::exists(key_file(kBook, ".pos.tmp")));

  // The same book under another path has its own place.
  EXPECT_EQ(position_load("/mnt/us/documents/copy/alice.epub", &size), 0u);
}

TEST_F(NotesFiles, PositionFileContents) {
  struct Case {
    const char* text;
    uint64_t position;
    int32_t size;
  } cases[] = {
      {"120 70\n", 120, 40},  // size out of range
      {"120 23\n", 120, 40},
      {"120 24\n", 120, 24},
      {"120 64", 120, 64},
      {"120\n", 0, 40},  // one number only
      {"", 0, 40},
      {"x 40\n", 0, 40},
      {"-5 40\n", 0, 40},  // a negative page is damage
      {"99999999999999999999999 40\n", 0, 40},
  };
  for (const Case& c : cases) {
    write(key_file(kBook, ".pos"), c.text);
    int32_t size = 0;
    EXPECT_EQ(position_load(kBook, &size), c.position) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
}

TEST_F(NotesFiles, SavingTheSamePositionLeavesTheFileInPlace) {
  ASSERT_TRUE(position_save(kBook, 1234, 56));
  std::string path = key_file(kBook, ".pos");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ino_t first = st.st_ino;
  ASSERT_TRUE(position_save(kBook, 1234, 56));  // opening the book again
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, first);
  ASSERT_TRUE(position_save(kBook, 1235, 56));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, first);
  int32_t size = 0;
  EXPECT_EQ(position_load(kBook, &size), 1235u);
}

TEST_F(NotesFiles, PositionSaveNeedsTheStateFolder) {
  fsys::remove_all(state());
  EXPECT_FALSE(position_save(kBook, 7, 40));
  EXPECT_FALSE(fsys::exists(state()));
}

TEST_F(NotesFiles, NotesRoundTrip) {
  fsys::remove_all(state());  // notes_save makes the folder
  notes_load(kBook);
  EXPECT_EQ(highlight_count(), 0u);
  EXPECT_EQ(bookmark_count(), 0u);
  ASSERT_EQ(highlight_add(10, 14, "a note with  spaces"), 1);
  ASSERT_EQ(highlight_add(20, 21, nullptr), 1);
  ASSERT_EQ(bookmark_add(300, nullptr, kBookmarkWord), 1);
  ASSERT_EQ(bookmark_add(12, "Chapter 2 — start", kBookmarkPage), 1);
  highlight_array()[1].colour = 'b';
  highlight_array()[0].time = 1700000000;
  highlight_array()[1].time = -5;
  bookmark_array()[0].time = 1700000001;
  bookmark_array()[1].time = 1700000002;
  ASSERT_TRUE(notes_save(kBook));
  EXPECT_EQ(read(key_file(kBook, ".notes")),
            "HL 10 14 1700000000 y a note with  spaces\n"
            "HL 20 21 -5 b \n"
            "BT 300 1700000001 Bookmark\n"
            "BM 12 1700000002 Chapter 2 — start\n");
  EXPECT_FALSE(fsys::exists(key_file(kBook, ".notes.tmp")));

  notes_load("/mnt/us/documents/other.epub");
  EXPECT_EQ(highlight_count(), 0u);
  notes_load(kBook);
  ASSERT_EQ(highlight_count(), 2u);
  ASSERT_EQ(bookmark_count(), 2u);
  const Highlight* h = highlight_array();
  EXPECT_EQ(h[0].start, 10u);
  EXPECT_EQ(h[0].end, 14u);
  EXPECT_EQ(h[0].time, 1700000000);
  EXPECT_EQ(h[0].colour, 'y');
  EXPECT_STREQ(h[0].note, "a note with  spaces");
  EXPECT_EQ(h[1].colour, 'b');
  EXPECT_EQ(h[1].time, -5);
  EXPECT_STREQ(h[1].note, "");
  const Bookmark* b = bookmark_array();
  EXPECT_EQ(b[0].kind, kBookmarkWord);
  EXPECT_EQ(b[0].pos, 300u);
  EXPECT_STREQ(b[0].label, "Bookmark");
  EXPECT_EQ(b[1].kind, kBookmarkPage);
  EXPECT_STREQ(b[1].label, "Chapter 2 — start");
  EXPECT_EQ(b[1].time, 1700000002);
}

TEST_F(NotesFiles, LineBreaksInNotesDoNotSplitRecords) {
  notes_load(kBook);
  ASSERT_EQ(highlight_add(1, 2, "first line\nHL 5 6 7 y forged\r\nend"), 1);
  ASSERT_EQ(bookmark_add(3, "two\nlines", kBookmarkPage), 1);
  highlight_array()[0].colour = '\n';
  ASSERT_TRUE(notes_save(kBook));
  notes_load(kBook);
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_STREQ(highlight_array()[0].note, "first line HL 5 6 7 y forged  end");
  EXPECT_EQ(highlight_array()[0].colour, 'y');
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_STREQ(bookmark_array()[0].label, "two lines");
}

TEST_F(NotesFiles, FailedSavesKeepTheOldFiles) {
  notes_parse("BM 1 2 old\n", 11);
  ASSERT_TRUE(notes_save(kBook));
  ASSERT_TRUE(position_save(kBook, 5, 40));
  for (AtomicFailStep step : {kAtomicFailOpen, kAtomicFailWrite, kAtomicFailSync, kAtomicFailClose,
                              kAtomicFailRename}) {
    ASSERT_EQ(bookmark_add(9, "new", kBookmarkPage), 1);
    atomic_file_fail_next(step);
    EXPECT_FALSE(notes_save(kBook)) << step;
    EXPECT_EQ(read(key_file(kBook, ".notes")), "BM 1 2 old\n") << step;
    EXPECT_FALSE(fsys::exists(key_file(kBook, ".notes.tmp"))) << step;
    bookmark_delete(1);
    atomic_file_fail_next(step);
    EXPECT_FALSE(position_save(kBook, 6, 40)) << step;
    EXPECT_EQ(read(key_file(kBook, ".pos")), "5 40\n") << step;
  }
  atomic_file_fail_next(kAtomicFailNone);
}

TEST(NotesParse, MalformedLinesAreSkipped) {
  struct Case {
    const char* line;
    uint32_t highlights;
    uint32_t bookmarks;
  } cases[] = {
      {"HL 1 5 100 y hello", 1, 0},
      {"HL 1 5 100 y", 1, 0},       // no note: empty
      {"HL 1 5 100 y ", 1, 0},
      {"HL 1 5 100", 0, 0},         // no colour
      {"HL 1 5", 0, 0},             // start and end only
      {"HL", 0, 0},
      {"HL ", 0, 0},
      {"HL x 5 100 y", 0, 0},
      {"HL 5 5 100 y", 0, 0},       // empty range
      {"HL 9 5 100 y", 0, 0},       // end before start
      {"HL -1 5 100 y", 0, 0},
      {"HL 1 5 -100 y old", 1, 0},  // times before the epoch are kept
      {"HL 1 99999999999999999999 100 y", 0, 0},
      {"HL 1 5 99999999999999999999 y", 0, 0},
      {"hl 1 5 100 y", 0, 0},
      {" HL 1 5 100 y", 0, 0},
      {"HL\t1 5 100 y", 0, 0},
      {"BM 4 100", 0, 1},           // no label: empty
      {"BT 4 100 label", 0, 1},
      {"BM 4", 0, 0},               // no time
      {"BM", 0, 0},
      {"BX 4 100", 0, 0},
      {"BT -4 100", 0, 0},
      {"BT 4 1e9", 0, 0},
      {"", 0, 0},
      {"# a comment", 0, 0},
      {"HL 1 5 100 y note\r", 1, 0},
  };
  for (const Case& c : cases) {
    std::string text = std::string("HL 0 1 0 y keep\n") + c.line + "\nBM 0 0 keep\n";
    notes_parse(text.data(), text.size());
    EXPECT_EQ(highlight_count(), 1 + c.highlights) << c.line;
    EXPECT_EQ(bookmark_count(), 1 + c.bookmarks) << c.line;
  }
  std::string empty_label = "BM 4 100\nHL 1 5 100 y\nHL 1 5 100 y note\r\n";
  notes_parse(empty_label.data(), empty_label.size());
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_EQ(bookmark_array()[0].kind, kBookmarkPage);
  EXPECT_STREQ(bookmark_array()[0].label, "");
  ASSERT_EQ(highlight_count(), 2u);
  EXPECT_STREQ(highlight_array()[0].note, "");
  EXPECT_STREQ(highlight_array()[1].note, "note");
}

TEST(NotesParse, LongTextsAreCutAtCharacterBoundaries) {
  std::string note(600, 'a');
  note[510] = '\xc3';  // "ä" straddling the 511-byte limit
  note[511] = '\xa4';
  std::string label(200, 'b');
  std::string text = "HL 1 2 3 y " + note + "\nBM 1 2 " + label + "\n";
  notes_parse(text.data(), text.size());
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_EQ(std::strlen(highlight_array()[0].note), 510u);
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_EQ(std::strlen(bookmark_array()[0].label), 127u);
}

TEST_F(NotesFiles, OverlongLineIsOneDamagedRecord) {
  // The tail of a line past the 1023-byte limit must not read as a record.
  std::string line = "BM 1 2 " + std::string(1016 - 7, 'x') + "HL 5 6 7 y forged";
  write(key_file(kBook, ".notes"), line + "\nBT 8 9 ok\n");
  notes_load(kBook);
  EXPECT_EQ(highlight_count(), 0u);
  ASSERT_EQ(bookmark_count(), 2u);
  EXPECT_EQ(std::strlen(bookmark_array()[0].label), 127u);
  EXPECT_EQ(bookmark_array()[1].pos, 8u);
}

TEST_F(NotesFiles, LegacyAnnIsReadOnlyWithoutNotes) {
  write(state() / "alice.epub.ann", "HL 3 9 100 g old note\nBM 2 100 old mark\n");
  notes_load(kBook);
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_STREQ(highlight_array()[0].note, "old note");
  EXPECT_EQ(highlight_array()[0].colour, 'g');
  ASSERT_EQ(bookmark_count(), 1u);

  // A save writes ".notes", which from then on wins; the ".ann" stays as it was.
  ASSERT_EQ(bookmark_add(40, "new", kBookmarkWord), 1);
  ASSERT_TRUE(notes_save(kBook));
  EXPECT_EQ(read(state() / "alice.epub.ann"), "HL 3 9 100 g old note\nBM 2 100 old mark\n");
  write(key_file(kBook, ".notes"), "BT 1 1 only this\n");
  notes_load(kBook);
  EXPECT_EQ(highlight_count(), 0u);
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_STREQ(bookmark_array()[0].label, "only this");
}

TEST_F(NotesFiles, TablesStopAtTheirLimits) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "HL " + std::to_string(i) + " " + std::to_string(i + 1) + " 0 y\n";
  for (int i = 0; i < 200; ++i) text += "BM " + std::to_string(i) + " 0\n";
  write(key_file(kBook, ".notes"), text);
  notes_load(kBook);
  EXPECT_EQ(highlight_count(), kHighlightsMax);
  EXPECT_EQ(bookmark_count(), kBookmarksMax);
  EXPECT_EQ(highlight_array()[511].start, 511u);
  EXPECT_EQ(highlight_add(1000, 1001, "x"), 0);
  EXPECT_EQ(highlight_count(), kHighlightsMax);
  EXPECT_EQ(highlight_array()[511].start, 511u);
  EXPECT_EQ(bookmark_add(5, nullptr, kBookmarkPage), 0);
  EXPECT_EQ(bookmark_count(), kBookmarksMax);
}

TEST(NotesTables, EditingKeepsOrder) {
  notes_parse("", 0);
  EXPECT_EQ(highlight_add(5, 5, nullptr), 0);
  EXPECT_EQ(highlight_add(6, 5, nullptr), 0);
  for (uint64_t i = 0; i < 4; ++i) ASSERT_EQ(highlight_add(i * 10, i * 10 + 2, nullptr), 1);
  EXPECT_EQ(highlight_array()[0].colour, 'y');
  EXPECT_GT(highlight_array()[0].time, 1600000000);
  highlight_delete(1);
  highlight_delete(7);  // out of range: nothing
  ASSERT_EQ(highlight_count(), 3u);
  EXPECT_EQ(highlight_array()[1].start, 20u);
  EXPECT_EQ(highlight_set_note(2, "n"), 1);
  EXPECT_STREQ(highlight_array()[2].note, "n");
  EXPECT_EQ(highlight_set_note(2, nullptr), 1);
  EXPECT_STREQ(highlight_array()[2].note, "");
  EXPECT_EQ(highlight_set_note(3, "x"), 0);

  ASSERT_EQ(bookmark_add(7, "a", kBookmarkPage), 1);
  ASSERT_EQ(bookmark_add(8, "b", kBookmarkPage), 1);
  bookmark_set_word_pos(1, 900);
  bookmark_set_word_pos(2, 5);  // out of range: nothing
  EXPECT_EQ(bookmark_array()[1].pos, 900u);
  EXPECT_EQ(bookmark_array()[1].kind, kBookmarkWord);
  bookmark_delete(0);
  ASSERT_EQ(bookmark_count(), 1u);
  EXPECT_STREQ(bookmark_array()[0].label, "b");
}

}  // namespace
