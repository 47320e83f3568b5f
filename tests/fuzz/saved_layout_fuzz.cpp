// Saved pagination files of any content against a small book: loading never
// crashes, and whatever Layout it leaves (loaded or paginated afresh) holds
// only lines and page starts that the drawing code can index safely. The
// input's key field is replaced by the right key, so the fuzzer reaches the
// records instead of stopping at the header.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book/book.h"
#include "platform/paths.h"
#include "reader/layout.h"
#include "reader/saved_layout.h"

namespace {

constexpr char kBook[] = "/mnt/us/documents/fuzz.epub";
std::string g_root;
int64_t g_file_key;

void lay_fuzz_setup() {
  char pattern[] = "/tmp/folivex-lay-fuzz-XXXXXX";
  g_root = mkdtemp(pattern);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  for (const char* sub : {"/documents", "/fv", "/fv/state", "/fv/state/layout", "/tmp"})
    mkdir((g_root + sub).c_str(), 0755);
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  const char* text[] = {"Characteristically", "the", "hyphenation", "of", "typesetting", "is", "a", "well-known",
                        "art,", "computer", "or", "not."};
  book_close();
  for (int i = 0; i < 240; i++) {
    const char* w = text[i % 12];
    book_add_word(w, std::strlen(w), i % 37 == 0 ? kWordHeading : kWordRegular,
                  i % 50 == 0 ? kBreakChapter : (i % 17 == 0 ? kBreakParagraph : kBreakNone));
  }
  std::strcpy(book_meta()->language, "en");
  layout().params = {40, 64, 108, 0};
  g_file_key = file_identity_key(kBook);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) lay_fuzz_setup();
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= kLayHeaderSize) {
    uint64_t key = layout_key(g_file_key);
    for (int i = 0; i < 8; i++) bytes[16 + i] = static_cast<uint8_t>(key >> (8 * i));
  }
  char path[kLayPathSize];
  layout_cache_path(path, kBook);
  char host[kMappedPathMax];
  FILE* f = std::fopen(fs_map_path(path, host, sizeof host), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  layout().params.font_size = 40;
  layout_load(kBook, g_file_key);
  const Layout& lay = layout();
  const Word* words = book_words();
  check(lay.page_count >= 1 && lay.page_starts[0] == 0);
  for (uint64_t p = 1; p < lay.page_count; p++)
    check(lay.page_starts[p] > lay.page_starts[p - 1] && lay.page_starts[p] < lay.line_count);
  for (uint64_t k = 0; k < lay.line_count; k++) {
    const LayoutLine& line = lay.lines[k];
    check(line.first_word < line.end_word && line.end_word <= book_word_count());
    check(line.first_offset == 0 || line.first_offset < std::strlen(words[line.first_word].text));
    check(line.split_len == 0 || line.split_len < std::strlen(words[line.end_word - 1].text));
    check(line.y == line.y && line.width == line.width);
  }
  return 0;
}
