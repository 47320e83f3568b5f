// PDF files of any bytes through the whole fixed-layout road: MuPDF's load
// behind our stream, the metadata, the outline, the first pages' characters
// and drawing, the search and the word under a point. No crash, no hang; the
// outline within its table and levels, every title NUL-terminated; page
// counts and word boxes as the headers promise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../fuzz/audio_memfd.h"
#include "book/fixed.h"
#include "book/pdf.h"

namespace {

constexpr int kScreenW = 300;
constexpr int kScreenH = 400;
constexpr int32_t kPagesLooked = 3;

void check_outline() {
  uint32_t n = pdf_outline_count();
  if (n > kPdfOutlineMax) std::abort();
  const PdfOutlineEntry* e = pdf_outline_entries();
  for (uint32_t i = 0; i < n; i++) {
    if (e[i].level >= kPdfOutlineLevels || strnlen(e[i].title, kPdfOutlineTitleSize) >= kPdfOutlineTitleSize)
      std::abort();
  }
}

void check_pages() {
  int32_t pages = fixed_page_count();
  if (pages <= 0) std::abort();  // an open document has a page
  static std::vector<uint8_t> screen(kScreenW * kScreenH);
  for (int32_t p = 0; p < pages && p < kPagesLooked; p++) {
    if (!fixed_render_page(p, screen.data(), kScreenW, kScreenH)) continue;
    for (int y = 0; y < kScreenH; y += 37) {
      for (int x = 0; x < kScreenW; x += 41) {
        int l, t, r, b;
        char text[kPdfWordMaxChars * 4 + 1];
        if (pdf_word_at_point(p, x, y, &l, &t, &r, &b, text, sizeof text)) {
          if (r < l || b < t || strnlen(text, sizeof text) >= sizeof text) std::abort();
        }
      }
    }
  }
  int32_t hit_pages[16], hit_indexes[16];
  for (const char* query : {"the", "a b", "\xC3\xA9t\xC3\xA9"}) {
    int32_t n = pdf_search(query, 0, pages < kPagesLooked ? pages : kPagesLooked, hit_pages, hit_indexes, 16);
    if (n < 0 || n > 16) std::abort();
    for (int32_t i = 0; i < n; i++) {
      if (hit_pages[i] < 0 || hit_pages[i] >= pages || hit_indexes[i] < 0) std::abort();
    }
  }
}

}  // namespace

// MuPDF's static library has no frame pointers: the full unwind lets the
// leak suppressions (fuzz_suppressions.cpp) see its function names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=6"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  if (fixed_document_open(file.path())) {
    if (strnlen(fixed_title(), kFixedTitleSize) >= kFixedTitleSize) std::abort();
    if (strnlen(fixed_author(), kFixedAuthorSize) >= kFixedAuthorSize) std::abort();
    check_outline();
    check_pages();
  } else if (fixed_error_text()[0] == 0) {
    std::abort();  // a refusal always says why
  }
  fixed_close();
  return 0;
}
