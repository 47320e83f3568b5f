// A small library in a fresh data folder: files whose titles and authors
// come from a prepared scan cache (so nothing is opened), reading records,
// a new-books list and a Morning Paper folder.
#pragma once
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "book/scan.h"
#include "library/collections.h"
#include "library/new_books.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/text.h"
#include "state/settings.h"
#include "support/temp_data_folder.h"
#include "ui/ui_state.h"

struct FixtureBook {
  const char* file;  // under the documents folder
  const char* title;
  const char* author;
};

inline const std::vector<FixtureBook>& fixture_books() {
  static const std::vector<FixtureBook> books = {
      {"alice.epub", "Alice in Wonderland", "Lewis Carroll"},
      {"beta.epub", "beta", "Zed Author"},
      {"Gamma.pdf", "Gamma", "Adams"},
      {"zoo.mobi", "Zoo", "Lewis Carroll"},
      {"talk.mp3", "Talk", ""},
      {"Book/01.mp3", "Part One", "Reader"},
      {"Book/02.mp3", "Part Two", "Reader"},
      {"Morning Paper/2024-05-01.epub", "Paper May 1", ""},
      {"Morning Paper/2024-05-02.epub", "Paper May 2", ""},
      {"Morning Paper/2024-04-30.epub", "Paper Apr 30", ""},
  };
  return books;
}

class LibraryFixture {
 public:
  // records: "library.tsv" text; fresh: "new-books.txt" text.
  explicit LibraryFixture(const std::string& records = "alice.epub\t100\t1\nbeta.epub\t40\t0\n",
                          const std::string& fresh = "zoo.mobi\n") {
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    new_books_reset();
    ui_state_reset();
    LibraryView& v = library_view();
    v.search[0] = 0;
    v.filter_author[0] = 0;
    v.last_book[0] = 0;
    std::string cache;
    for (const FixtureBook& b : fixture_books()) add(b.file, b.title, b.author, &cache);
    data.write("/mnt/us/fv/state/scan-cache.tsv", cache);
    data.write("/mnt/us/fv/state/library.tsv", records);
    data.write("/mnt/us/fv/state/new-books.txt", fresh);
    library_read();
    collections_read();  // none: a collection an earlier test made is not this one's
  }
  ~LibraryFixture() {
    scan_cache_reset();
    new_books_reset();
    library_view().search[0] = 0;
    library_view().last_book[0] = 0;
  }

  void add(const std::string& file, const std::string& title, const std::string& author, std::string* cache) {
    std::string device = "/mnt/us/documents/" + file;
    std::filesystem::create_directories(std::filesystem::path(data.host(device)).parent_path());
    data.write(device, "x");
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(data.host(device).c_str(), times);
    *cache += device + "\t1000000000\t1\t" + title + "\t" + author + "\n";
  }

  // Titles of the view in order.
  static std::vector<std::string> view_titles() {
    std::vector<std::string> out;
    const LibraryView& v = library_view();
    for (uint64_t k = 0; k < v.count; ++k) out.push_back(library_scan_entries()[v.indexes[k]].title);
    return out;
  }

  TempDataFolder data;
};
