// Every state file the program reads and then writes back, damaged inside one
// line by a run of NUL bytes (what a crash or a failing card leaves): that
// line alone is lost; every intact line before and after it loads and is
// written back by the next save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/bookmarks.h"
#include "book/notes.h"
#include "book/position.h"
#include "library/collections.h"
#include "library/new_books.h"
#include "library/records.h"
#include "platform/read_lines.h"
#include "settings/vocabulary.h"
#include "state/settings.h"
#include "support/temp_data_folder.h"
#include "ui/ui_state.h"

namespace {

constexpr const char* kBook = "/mnt/us/documents/Letters.epub";
constexpr const char* kAudioKey = "/mnt/us/documents/Long Walk";

// The path is built in a stack buffer and copied into the returned string before the buffer goes
// out of scope.
std::string notes_path() {
  char path[256];
  book_state_file(path, sizeof path, kBook, ".notes");
  return path;
}

std::string bookmarks_path() {
  char path[128];
  // The result is turned into a std::string before the 128-byte buffer is destroyed.
  return audio_bookmark_path(path, sizeof path, kAudioKey, std::strlen(kAudioKey));
}

// A case for both tests: lines is the file's intact content, and load_and_save runs the program's
// read and then its write of the file at path().
struct StateFile {
  const char* name;
  std::function<std::string()> path;  // device path
  std::vector<std::string> lines;     // as the program writes them, in its order
  std::function<void()> load_and_save;
};

// Globals because the lambdas in state_files capture nothing; each load fills one of them for the
// save that follows.
Settings g_settings;
AudioBookmarks g_marks;

const std::vector<StateFile>& state_files() {
  // Built once, on the first call, and shared by both tests.
  static const std::vector<StateFile> files = {
      {"notes", notes_path,
       {"HL 10 20 1700000000 y first note", "HL 30 45 1700000002 g a note with  two spaces",
        "BT 5 1700000001 Bookmark", "BM 7 1700000003 Page seven", "BT 99 1700000004 Last"},
       [] {
         notes_load(kBook);
         notes_save(kBook);
       }},
      {"library.tsv", [] { return std::string("/mnt/us/fv/state/library.tsv"); },
       {"Alice.epub\t42\t0", "Emma.epub\t100\t1", "Persuasion.pdf\t7\t0", "Long Walk\t3\t0", "Zed.cbz\t0\t1"},
       [] {
         library_read();
         library_write();
       }},
      {"collections.tsv", [] { return std::string("/mnt/us/fv/state/collections.tsv"); },
       {"C\tFavourites", "C\tTo read", "M\tFavourites\tAlice.epub", "M\tTo read\tEmma.epub",
        "M\tFavourites\tPersuasion.pdf"},
       [] {
         collections_read();
         collections_write();
       }},
      {"settings.txt", [] { return std::string("/mnt/us/fv/state/settings.txt"); },
       {"font=72", "margin=40", "line=150", "light=3", "wake=06:05", "opds=https://example.org/feed.opds",
        "morning=https://example.org/today.epub", "bt=AA:BB:CC:DD:EE:FF", "speed=125", "sleeptimer=45"},
       [] {
         settings_load(&g_settings);
         settings_save(&g_settings);
       }},
      {"ui.txt", [] { return std::string("/mnt/us/fv/state/ui.txt"); },
       {"grid=1", "sort=2", "filter=3", "night=0", "appearance=1", "tz=4", "sleep=20", "cover=0", "refresh=5",
        "morning=0", "align=1", "land=1", "foot=2", "pq=2", "buy=1"},
       [] {
         ui_state_reset();
         ui_state_load();
         ui_state_write();
       }},
      {"new-books.txt", [] { return std::string("/mnt/us/fv/state/new-books.txt"); },
       {"Newest.epub", "Second.epub", "Third book.pdf", "Fourth.epub", "Oldest.epub"},
       [] {
         new_books_reset();
         // Adding a book is this file's read and write. The ordered check skips extra lines, so
         // the added name may land anywhere as long as the five old names stay in order.
         new_books_add("/mnt/us/documents/Just bought.epub");
       }},
      {"audiobook bookmarks", bookmarks_path, {"12.5\t01 Start.mp3", "60.0\t01 Start.mp3", "130.2\t02 Middle.mp3",
                                               "7.0\t03 End.mp3", "99.9\t03 End.mp3"},
       [] {
         audio_bookmarks_read(kAudioKey, std::strlen(kAudioKey), &g_marks);
         audio_bookmarks_write(kAudioKey, std::strlen(kAudioKey), g_marks, -1);
       }},
  };
  return files;
}

// A final '\n' adds no empty line: "a\nb\n" ends with start at 4 == size, giving "a" and "b".
// Empty text gives none, and "a\n\nb" keeps its empty middle line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line with a run of NULs put over its middle (the line break stays).
std::string damaged(const std::string& line, size_t run) {
  // The middle character is dropped and the run put in its place. For a 10-byte line, at is 5:
  // bytes 0-4, then the NULs, then bytes 6-9.
  size_t at = line.size() / 2;
  return line.substr(0, at) + std::string(run, '\0') + line.substr(at + 1);
}

TEST(DamagedStateFiles, ANulRunCostsItsOwnLineOnly) {
  for (const StateFile& file : state_files()) {
    for (size_t bad = 0; bad < file.lines.size(); bad++) {
      // One NUL byte, and a run far longer than any of the lines.
      for (size_t run : {size_t{1}, size_t{3000}}) {
        SCOPED_TRACE(std::string(file.name) + ", line " + std::to_string(bad + 1) + ", " + std::to_string(run) +
                     " NUL bytes");
        TempDataFolder data;
        std::string text;
        // Every line, the last too, ends with '\n', so only the damaged line differs from a clean
        // file.
        for (size_t i = 0; i < file.lines.size(); i++) text += (i == bad ? damaged(file.lines[i], run) : file.lines[i]) + "\n";
        data.write(file.path(), text);
        file.load_and_save();
        std::string saved = data.read(file.path());
        EXPECT_EQ(saved.find('\0'), std::string::npos);
        std::vector<std::string> out = split_lines(saved);
        // Every intact line is written back, in its order.
        auto from = out.begin();
        for (size_t i = 0; i < file.lines.size(); i++) {
          if (i == bad) continue;
          auto found = std::find(from, out.end(), file.lines[i]);
          EXPECT_NE(found, out.end()) << "lost or moved: " << file.lines[i];
          if (found != out.end()) from = found + 1;
        }
      }
    }
  }
}

TEST(DamagedStateFiles, ZerosAfterTheLastLineLoseNothing) {
  // A file the system grew with zeros before its data reached the disk.
  for (const StateFile& file : state_files()) {
    SCOPED_TRACE(file.name);
    TempDataFolder data;
    std::string text;
    for (const std::string& line : file.lines) text += line + "\n";
    // The lines end with a newline, then 4096 zero bytes follow.
    data.write(file.path(), text + std::string(4096, '\0'));
    file.load_and_save();
    std::string saved = data.read(file.path());
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    // Presence only: each line with its newline must appear somewhere, in any order.
    for (const std::string& line : file.lines) EXPECT_NE(saved.find(line + "\n"), std::string::npos) << line;
  }
  TempDataFolder data;
  char pos[256];
  book_state_file(pos, sizeof pos, kBook, ".pos");
  data.write(pos, "120 48\n" + std::string(512, '\0'));
  int32_t size = 0;
  // The first field is returned and the second is stored through the pointer.
  EXPECT_EQ(position_load(kBook, &size), 120u);
  EXPECT_EQ(size, 48);
  // Damage inside the one line is no position at all, not a shorter one.
  data.write(pos, std::string("12\0\0\0 48\n", 9));
  EXPECT_EQ(position_load(kBook, &size), 0u);
}

TEST(DamagedStateFiles, VocabularyAndListingsSkipOnlyTheDamagedLine) {
  TempDataFolder data;
  // Length 44 is 12 bytes for the apple line, 19 for the damaged one and 13 for the candle line.
  data.write(kVocabularyPath, std::string("apple\tfruit\nbri\0\0\0dge\tcrossing\ncandle\tlight\n", 44));
  char words[kVocabularyWordsMax][kReadLineSize];
  int count = vocabulary_words(words);
  // Only the damaged middle line is dropped.
  ASSERT_EQ(count, 2);
  // The expected order puts the file's later line first.
  EXPECT_STREQ(words[0], "candle");
  EXPECT_STREQ(words[1], "apple");
}

}  // namespace
