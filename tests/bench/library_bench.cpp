// The library over a generated collection of 3000 books: the warm rescan
// (every file a cache hit), the view rebuild with sorting and filters (a
// collection of 3000 memberships among them), the home screen drawn with its
// covers in memory, extracting one EPUB cover, and reading and writing a
// full "collections.tsv".
#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "book/book.h"
#include "book/cover.h"
#include "book/position.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/collections.h"
#include "library/cover.h"
#include "library/home.h"
#include "library/new_books.h"
#include "library/records.h"
#include "library/view.h"
#include "support/temp_data_folder.h"
#include "ui/ui_state.h"

namespace {

constexpr int kBooks = 3000;
constexpr int kFolders = 30;

// Built once: 3000 small files in 30 folders, their metadata in the scan
// cache, a reading record for every third book and a position file for every
// tenth, and cover files for the first page of the view.
class GeneratedLibrary {
 public:
  GeneratedLibrary() {
    book_set_error_echo(false);
    display_init(true);
    scan_cache_reset();
    new_books_reset();
    ui_state_reset();
    std::string cache, records;
    for (int i = 0; i < kBooks; ++i) {
      std::string device = "/mnt/us/documents/shelf" + std::to_string(i % kFolders) + "/book" + std::to_string(i) +
                           (i % 7 == 0 ? ".pdf" : ".epub");
      std::filesystem::create_directories(std::filesystem::path(data.host(device)).parent_path());
      data.write(device, "x");
      struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
      utimes(data.host(device).c_str(), times);
      cache += device + "\t1000000000\t1\tThe Book Number " + std::to_string((i * 7919) % kBooks) + "\tAuthor " +
               std::to_string(i % 97) + "\n";
      if (i % 3 == 0) records += "book" + std::to_string(i) + ".epub\t" + std::to_string(i % 100) + "\t0\n";
      if (i % 10 == 0) {
        char pos[kStatePathSize];
        book_state_file(pos, sizeof pos, device.c_str(), ".pos");
        data.write(pos, "1 40\n");
      }
    }
    data.write("/mnt/us/fv/state/scan-cache.tsv", cache);
    data.write("/mnt/us/fv/state/library.tsv", records);
    library_read();
    library_rescan();
    std::filesystem::create_directories(data.host(kCoverFolder));
    const LibraryView& v = library_view();
    for (uint64_t k = 0; k < 12 && k < v.count; ++k) {
      const char* path = library_scan_entries()[v.indexes[k]].path;
      char file[4200];
      cover_file_path(path, std::strlen(path), file, sizeof file);
      std::string pixels(kCoverBytes, static_cast<char>(40 + k * 10));
      data.write(file, pixels);
    }
  }
  TempDataFolder data;
};

GeneratedLibrary& generated() {
  static GeneratedLibrary* library = new GeneratedLibrary();
  return *library;
}

void BM_LibraryRescanWarm(benchmark::State& state) {
  generated();
  for (auto _ : state) library_rescan();
  state.counters["entries"] = double(library_scan_count());
}
BENCHMARK(BM_LibraryRescanWarm)->Unit(benchmark::kMillisecond);

void BM_LibraryViewRebuild(benchmark::State& state) {
  generated();
  ui_state().sort = static_cast<uint8_t>(state.range(0));
  ui_state().filter = static_cast<uint8_t>(state.range(1));
  for (auto _ : state) library_view_rebuild();
  state.counters["shown"] = double(library_view().count);
  ui_state().sort = 0;
  ui_state().filter = 0;
  library_view_rebuild();
}
// Sort Recent, Title and Author with every entry; Title with the Unread filter.
BENCHMARK(BM_LibraryViewRebuild)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({1, 4})->Unit(benchmark::kMillisecond);

// The Collection filter against All in the same run: every book of the
// library is a member of the shown collection (3000 memberships), the worst
// case for a look-up per entry.
void BM_LibraryViewRebuildCollection(benchmark::State& state) {
  generated();
  collections_reset();
  collections_create("Everything");
  for (int i = 0; i < kBooks; ++i)
    collections_add_member(0, "book" + std::to_string(i) + (i % 7 == 0 ? ".pdf" : ".epub"));
  ui_state().filter = static_cast<uint8_t>(state.range(0));
  library_view().filter_collection = 0;
  for (auto _ : state) library_view_rebuild();
  state.counters["shown"] = double(library_view().count);
  state.counters["members"] = double(collections_member_count());
  ui_state().filter = 0;
  collections_reset();
  library_view_rebuild();
}
BENCHMARK(BM_LibraryViewRebuildCollection)->Arg(kFilterAll)->Arg(kFilterCollection)->Unit(benchmark::kMillisecond);

// A full "collections.tsv" (32 collections of 47 bytes, 3000 memberships of
// 120-byte names) read and written again. Run with TMPDIR on a tmpfs to
// leave the disk's own flush out.
void BM_CollectionsReadWrite(benchmark::State& state) {
  TempDataFolder data;
  std::string file;
  for (int c = 0; c < 32; ++c) file += "C\t" + std::string(44, 'c') + std::to_string(100 + c) + "\n";
  for (int m = 0; m < 3000; ++m)
    file += "M\t" + std::string(44, 'c') + std::to_string(100 + m % 32) + "\t" + std::string(110, 'b') +
            std::to_string(1000 + m) + ".epub\n";
  data.write("/mnt/us/fv/state/collections.tsv", file);
  for (auto _ : state) {
    collections_read();
    collections_write();
  }
  state.counters["members"] = double(collections_member_count());
  if (data.read("/mnt/us/fv/state/collections.tsv") != file) state.SkipWithError("not written back the same");
  collections_reset();
}
BENCHMARK(BM_CollectionsReadWrite)->Unit(benchmark::kMillisecond);

void BM_HomeDrawWarmCovers(benchmark::State& state) {
  generated();
  ui_state().grid = state.range(0) != 0;
  library_home_set_page(0);
  library_home_draw();  // the covers come into memory
  for (auto _ : state) library_home_draw();
  int queued = 0;
  cover_tile_queue(&queued);
  state.counters["queued"] = queued;
  ui_state().grid = false;
}
BENCHMARK(BM_HomeDrawWarmCovers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EpubCoverExtract(benchmark::State& state) {
  std::string alice = std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub";
  std::unique_ptr<uint8_t[]> grey(new uint8_t[kCoverBytes]);
  for (auto _ : state) {
    if (!epub_cover(alice.c_str(), grey.get(), kCoverWidth, kCoverHeight)) state.SkipWithError("no cover");
  }
}
BENCHMARK(BM_EpubCoverExtract)->Unit(benchmark::kMillisecond);

// The whole first look at a book's cover: extraction, the cache file written
// and the tile scaled.
void BM_CoverGetFirstTime(benchmark::State& state) {
  GeneratedLibrary& lib = generated();
  std::string device = "/mnt/us/documents/alice.epub";
  std::filesystem::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub",
                             lib.data.host(device), std::filesystem::copy_options::overwrite_existing);
  char file[4200];
  cover_file_path(device.data(), device.size(), file, sizeof file);
  std::unique_ptr<uint8_t[]> tile(new uint8_t[304 * 405]);
  for (auto _ : state) {
    state.PauseTiming();
    cover_memory_reset();
    std::filesystem::remove(lib.data.host(file));
    state.ResumeTiming();
    uint64_t size = 0;
    if (cover_get(device.data(), device.size(), kKindEpub, 304, 405, tile.get(), &size, true) != 1)
      state.SkipWithError("no cover");
  }
  std::filesystem::remove(lib.data.host(device));
}
BENCHMARK(BM_CoverGetFirstTime)->Unit(benchmark::kMillisecond);

}  // namespace
