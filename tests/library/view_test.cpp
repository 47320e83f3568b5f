// The library view: filters, sort modes, search, new books, the Morning
// Paper pin and multi-file audiobooks over one fixture library.
#include "library/view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library/library_fixture.h"
#include "support/temp_dir.h"

namespace {

using Titles = std::vector<std::string>;

TEST(LibraryView, FilterSortAndSearchGiveTheirOrders) {
  LibraryFixture lib;
  library_rescan();
  struct Case {
    uint8_t filter;
    uint8_t sort;
    const char* search;
    const char* last_book;
    Titles expected;
  } cases[] = {
      // New book first, then the newest edition, then the scan's own order
      // by the names shown (the folder audiobook, "Part One", as "Book");
      // one part of the multi-file audiobook, the loose audio file apart.
      {kFilterAll, kSortRecent, "", "", {"Zoo", "Paper May 2", "Alice in Wonderland", "beta", "Part One", "Gamma", "Talk"}},
      {kFilterAll, kSortAuthor, "", "", {"Zoo", "Paper May 2", "Talk", "Gamma", "Alice in Wonderland", "Part One", "beta"}},
      {kFilterBooks, kSortRecent, "", "", {"Zoo", "Paper May 2", "Alice in Wonderland", "beta"}},
      {kFilterDocs, kSortRecent, "", "", {"Zoo", "Gamma"}},
      {kFilterAudiobooks, kSortRecent, "", "", {"Zoo", "Part One", "Talk"}},
      {kFilterUnread, kSortRecent, "", "", {"Zoo", "Paper May 2", "beta", "Part One", "Gamma", "Talk"}},
      {kFilterRead, kSortRecent, "", "", {"Zoo", "Alice in Wonderland"}},
      {kFilterCollection, kSortRecent, "", "", {"Zoo"}},
      // The last closed book leads the Recent order only.
      {kFilterAll, kSortRecent, "", "Gamma.pdf", {"Zoo", "Paper May 2", "Gamma", "Alice in Wonderland", "beta", "Part One", "Talk"}},
      // The folder audiobook ("Book/01.mp3", "Part One" is its first file's
      // title) sorts and is found by the folder name it is shown by, "Book".
      {kFilterAll, kSortTitle, "", "Gamma.pdf", {"Zoo", "Paper May 2", "Alice in Wonderland", "beta", "Part One", "Gamma", "Talk"}},
      {kFilterAll, kSortRecent, "BOOK", "", {"Part One"}},
      {kFilterAll, kSortRecent, "part", "", {}},
      // Search folds ASCII case, falls back to the author and hides new books too.
      {kFilterAll, kSortRecent, "ALI", "", {"Alice in Wonderland"}},
      {kFilterAll, kSortRecent, "carroll", "", {"Zoo", "Alice in Wonderland"}},
      {kFilterAll, kSortRecent, "nothing", "", {}},
      {kFilterAll, kSortRecent, "bOOk", "", {"Part One"}},
      {kFilterAll, kSortRecent, "part", "", {}},
  };
  for (const Case& c : cases) {
    ui_state().filter = c.filter;
    ui_state().sort = c.sort;
    LibraryView& v = library_view();
    text_copy_z(v.search, sizeof v.search, c.search);
    text_copy_z(v.last_book, sizeof v.last_book, c.last_book);
    library_view_rebuild();
    EXPECT_EQ(LibraryFixture::view_titles(), c.expected)
        << "filter " << int(c.filter) << " sort " << int(c.sort) << " search " << c.search << " last " << c.last_book;
  }
}

TEST(LibraryView, NewBooksComeInListOrderUntilOpened) {
  LibraryFixture lib("alice.epub\t100\t1\nbeta.epub\t40\t0\nGamma.pdf\t0\t0\n", "Gamma.pdf\nzoo.mobi\nbeta.epub\n");
  library_rescan();
  ui_state().sort = kSortTitle;
  library_view_rebuild();
  Titles titles = LibraryFixture::view_titles();
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Gamma");  // a record at 0 % is still new
  EXPECT_EQ(titles[1], "Zoo");
  EXPECT_EQ(titles[2], "Paper May 2");  // beta has been read: not new
  for (uint64_t i = 0; i < library_scan_count(); ++i) {
    std::string title = library_scan_entries()[i].title;
    int32_t expected = title == "Gamma" ? 0 : title == "Zoo" ? 1 : -1;
    EXPECT_EQ(library_entry_is_new(i), expected) << title;
  }
}

TEST(LibraryView, PinIsTheNewestEditionAndGoesWithItsFolder) {
  LibraryFixture lib;
  library_rescan();
  const LibraryView& v = library_view();
  ASSERT_TRUE(v.pinned_paper_set);
  EXPECT_STREQ(library_scan_entries()[v.pinned_paper].title, "Paper May 2");
  std::filesystem::remove_all(lib.data.host("/mnt/us/documents/Morning Paper"));
  uint32_t generation = library_generation();
  library_rescan();
  EXPECT_FALSE(library_view().pinned_paper_set);
  EXPECT_EQ(library_generation(), generation + 1);
}

TEST(LibraryView, AuthorFilterMatchesTheMenusCut) {
  LibraryFixture lib;
  std::string author(200, 'a');
  std::string cache = lib.data.read("/mnt/us/fv/state/scan-cache.tsv");
  lib.add("long.epub", "Long", author, &cache);
  lib.data.write("/mnt/us/fv/state/scan-cache.tsv", cache);
  library_rescan();
  uint64_t i = 0;
  while (std::string(library_scan_entries()[i].title) != "Long") ++i;
  char cut[kViewAuthorSize];
  library_author_cut(i, cut);
  EXPECT_EQ(std::strlen(cut), 127u);
  std::memcpy(library_view().filter_author, cut, sizeof cut);
  ui_state().filter = kFilterAuthor;
  library_view_rebuild();
  EXPECT_EQ(LibraryFixture::view_titles(), (Titles{"Zoo", "Long"}));
}

TEST(LibraryView, LongFileNamesFindTheirRecordsAndTheLastBook) {
  LibraryFixture lib;
  // 198 bytes, then a two-byte character across the 199-byte cut.
  std::string file = std::string(198, 'l') + "\xC3\xA9.epub";
  std::string cache = lib.data.read("/mnt/us/fv/state/scan-cache.tsv");
  lib.add(file, "Long Name", "", &cache);
  lib.data.write("/mnt/us/fv/state/scan-cache.tsv", cache);
  library_rescan();
  char name[kRecordNameSize];
  size_t n = library_record_name(("/mnt/us/documents/" + file).c_str(), name);
  ASSERT_EQ(n, 198u);
  LibraryIndexRecord* r = library_record_for(name, n);
  r->progress = 100;
  r->finished = 1;
  ui_state().filter = kFilterRead;
  library_view_rebuild();
  EXPECT_EQ(LibraryFixture::view_titles(), (Titles{"Zoo", "Alice in Wonderland", "Long Name"}));
  // Closed last, it leads the Recent order.
  r->progress = 50;
  r->finished = 0;
  std::memcpy(library_view().last_book, name, sizeof name);
  ui_state().filter = kFilterAll;
  library_view_rebuild();
  Titles titles = LibraryFixture::view_titles();
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[2], "Long Name");
}

// FOLIVEX_DOCS names a folder of the host, even one under the host's /tmp,
// which the device paths would otherwise map into the data folder.
TEST(LibraryView, DocumentsFolderFromTheEnvironment) {
  LibraryFixture lib;
  TempDir other("docs");
  ASSERT_TRUE(other.created());
  std::ofstream(other.path("only.epub")) << "x";
  setenv("FOLIVEX_DOCS", other.root().c_str(), 1);
  library_rescan();
  unsetenv("FOLIVEX_DOCS");
  ASSERT_EQ(library_scan_count(), 1u);
  EXPECT_STREQ(library_scan_entries()[0].title, "only.epub");
  EXPECT_STREQ(library_documents_folder(), "/mnt/us/documents");
}

}  // namespace
