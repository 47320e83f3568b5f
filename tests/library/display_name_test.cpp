// The names the library shows: an audiobook's folder names its recordings,
// one or several, and tells whose the documents beside them are; loose
// files and books that name themselves keep their titles. The files are
// laid out as an unpacked archive leaves them; titles and authors come from
// a prepared scan cache, so nothing is opened.
#include "library/display_name.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "book/scan.h"
#include "book/test_zip.h"
#include "library/collections.h"
#include "library/new_books.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/text.h"
#include "store/zip_audio.h"
#include "support/temp_data_folder.h"
#include "support/temp_dir.h"
#include "ui/ui_state.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDocs = "/mnt/us/documents/";

class DisplayNames : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    new_books_reset();
    ui_state_reset();
    library_view().search[0] = 0;
    library_view().last_book[0] = 0;
    library_read();
    collections_read();
  }
  void TearDown() override {
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    library_view().search[0] = 0;
  }

  // A file under the documents folder; a title or author given goes into
  // the scan cache as if read from the file.
  void put(const std::string& file, const std::string& title = "", const std::string& author = "") {
    std::string device = kDocs + file;
    fs::create_directories(fs::path(data.host(device)).parent_path());
    data.write(device, "x");
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(data.host(device).c_str(), times);
    cache += device + "\t1000000000\t1\t" + title + "\t" + author + "\n";
  }
  void rescan() {
    data.write("/mnt/us/fv/state/scan-cache.tsv", cache);
    library_rescan();
  }
  // Shown names by file (relative to the documents folder).
  std::map<std::string, std::string> shown() {
    std::map<std::string, std::string> out;
    for (uint64_t i = 0; i < library_scan_count(); ++i) {
      char name[kDisplayNameSize];
      library_display_name(i, name, sizeof name);
      out[library_scan_entries()[i].path + std::strlen(kDocs)] = name;
    }
    return out;
  }
  // The view's entries by the names the home screen draws.
  static std::vector<std::string> view_names() {
    std::vector<std::string> out;
    const LibraryView& v = library_view();
    for (uint64_t k = 0; k < v.count; ++k) {
      char name[kDisplayNameSize];
      library_display_name(v.indexes[k], name, sizeof name);
      out.push_back(name);
    }
    return out;
  }

  TempDataFolder data;
  std::string cache;
};

TEST_F(DisplayNames, AudiobookFoldersNameTheirRecordingsAndTheDocumentsBesideThem) {
  struct Case {
    const char* file;
    const char* title;  // in the cache; "" for none read
    const char* author;
    const char* shown;
  } cases[] = {
      // Two albums, each with its booklet: told apart by the album.
      {"Album One/01.mp3", "", "", "Album One"},
      {"Album One/02.mp3", "", "", "Album One"},
      {"Album One/booklet.pdf", "", "", "booklet (Album One)"},
      {"Album Two/01.mp3", "", "", "Album Two"},
      {"Album Two/02.mp3", "", "", "Album Two"},
      {"Album Two/booklet.pdf", "", "", "booklet (Album Two)"},
      // The one recording of "Book.zip" is the book "Book"; "booklet" does
      // not name "Book", it only begins with its letters.
      {"Book/track.mp3", "", "", "Book"},
      {"Book/booklet.pdf", "", "", "booklet (Book)"},
      {"Book/notes.txt", "", "", "notes (Book)"},
      // A title of its own without an author, as most booklets have.
      {"Tale/1.mp3", "", "", "Tale"},
      {"Tale/10.mp3", "", "", "Tale"},
      {"Tale/guide.pdf", "Guide", "", "Guide (Tale)"},
      // A companion book that names itself, and a document that names its album.
      {"Tale/companion.epub", "A Tale", "Some Author", "A Tale"},
      {"Hobbit/01.mp3", "", "", "Hobbit"},
      {"Hobbit/The Hobbit booklet.pdf", "", "", "The Hobbit booklet.pdf"},
      // One recording with a title of its own goes by it.
      {"Solo/solo.mp3", "Solo Title", "", "Solo Title"},
      {"Solo/cover.pdf", "", "", "cover (Solo)"},
      // Loose files in the documents folder or a collecting folder, and a
      // folder without audio, stay as they are.
      {"loose.mp3", "", "", "loose.mp3"},
      {"booklet.pdf", "", "", "booklet.pdf"},
      {"Audiobooks/single.mp3", "", "", "single.mp3"},
      {"Audiobooks/guide.pdf", "", "", "guide.pdf"},
      {"Papers/booklet.pdf", "", "", "booklet.pdf"},
  };
  for (const Case& c : cases) put(c.file, c.title, c.author);
  rescan();
  std::map<std::string, std::string> names = shown();
  ASSERT_EQ(names.size(), std::size(cases));
  for (const Case& c : cases) EXPECT_EQ(names[c.file], c.shown) << c.file;

  // Sorted by title the documents stand apart by their albums, and a search
  // for an album finds its documents too.
  ui_state().sort = kSortTitle;
  LibraryView& v = library_view();
  text_copy_z(v.search, sizeof v.search, "album one");
  library_view_rebuild();
  EXPECT_EQ(view_names(), (std::vector<std::string>{"Album One", "booklet (Album One)"}));
  text_copy_z(v.search, sizeof v.search, "booklet");
  library_view_rebuild();
  EXPECT_EQ(view_names(), (std::vector<std::string>{"booklet (Album One)", "booklet (Album Two)", "booklet (Book)",
                                                    "booklet.pdf", "booklet.pdf", "The Hobbit booklet.pdf"}));
}

// A documents folder of the host (FOLIVEX_DOCS) is not a folder's book
// whatever its name: its loose recordings stay apart and keep their names.
TEST_F(DisplayNames, LooseFilesOfADocumentsFolderFromTheEnvironmentStayApart) {
  TempDir other("named-docs");
  ASSERT_TRUE(other.created());
  std::string docs = other.path("Books");
  fs::create_directories(docs + "/Album");
  for (const char* name : {"a.mp3", "b.mp3", "booklet.pdf", "Album/01.mp3", "Album/02.mp3", "Album/booklet.pdf"})
    std::ofstream(docs + "/" + name) << "x";
  setenv("FOLIVEX_DOCS", docs.c_str(), 1);
  ui_state().sort = kSortTitle;
  library_rescan();
  EXPECT_EQ(view_names(), (std::vector<std::string>{"a.mp3", "Album", "b.mp3", "booklet (Album)", "booklet.pdf"}));
}

// The whole road: archives dropped into the documents folder are unpacked,
// every member flat in a folder named after the archive, and listed.
TEST_F(DisplayNames, UnpackedArchivesAreListedByTheirNames) {
  auto archive = [&](const std::string& name, const std::vector<std::string>& members) {
    TestZip zip;
    for (const std::string& m : members) zip.add(m, "data of " + m, 8);
    std::ofstream(data.host(kDocs + name), std::ios::binary) << zip.bytes();
  };
  archive("Album One.zip", {"CD1/01.mp3", "CD1/02.mp3", "booklet.pdf"});
  archive("Album Two.zip", {"01.mp3", "02.mp3", "booklet.pdf"});
  archive("Book.zip", {"track.mp3", "booklet.pdf"});
  zip_import_forget_failures();
  zip_audio_test_set_free_bytes(-1);
  ASSERT_EQ(zip_import_folder("/mnt/us/documents"), 3);
  char message[kZipMessageSize];
  zip_take_message(message, sizeof message);
  library_rescan();
  // Nothing read yet: the Recent order too goes by the names shown, not by
  // the recordings' file names ("track.mp3" would put "Book" last).
  for (uint8_t sort : {kSortTitle, kSortRecent}) {
    ui_state().sort = sort;
    library_view_rebuild();
    EXPECT_EQ(view_names(), (std::vector<std::string>{"Album One", "Album Two", "Book", "booklet (Album One)",
                                                      "booklet (Album Two)", "booklet (Book)"}))
        << "sort " << int(sort);
  }
  zip_import_forget_failures();
}

}  // namespace
