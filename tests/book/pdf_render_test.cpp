// PDF pages drawn to grey, pinned byte for byte: a hash of each rendered
// page of the committed fixtures (text, a picture, slanted shapes, curves,
// rules, a large heading, a real typeset document) at several box sizes, so
// a change in how pages are drawn cannot move a pixel unnoticed. When a row
// differs the test prints the table as it stands now.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "book/fixed.h"

namespace {

struct GoldenRender {
  const char* file;
  int32_t page;
  int box_w, box_h;
  int w, h;
  uint64_t hash;
};

// Made by the drawing this table pins; see the note above.
const GoldenRender kGolden[] = {
#include "book/pdf_render_golden.inc"
};

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/" + name; }

TEST(PdfRender, PagesMatchTheirPinnedHashes) {
  std::string table;
  bool all_equal = true;
  for (const GoldenRender& g : kGolden) {
    FixedDoc doc;
    char err[kFixedErrorSize];
    ASSERT_TRUE(fixed_doc_load(&doc, fixture(g.file).c_str(), err, sizeof err)) << g.file << ": " << err;
    int w = 0, h = 0;
    float scale = 0;
    uint8_t* pixels = fixed_render_bitmap(&doc, g.page, g.box_w, g.box_h, &w, &h, &scale);
    ASSERT_NE(pixels, nullptr) << g.file << " page " << g.page;
    uint64_t hash = fnv1a(pixels, static_cast<size_t>(w) * static_cast<size_t>(h));
    std::free(pixels);
    fixed_doc_close(&doc);
    bool equal = w == g.w && h == g.h && hash == g.hash;
    EXPECT_TRUE(equal) << g.file << " page " << g.page << " in " << g.box_w << " x " << g.box_h << ": drawn "
                       << w << " x " << h << " differs from the pinned render";
    all_equal = all_equal && equal;
    char row[160];
    std::snprintf(row, sizeof row, "    {\"%s\", %d, %d, %d, %d, %d, 0x%016" PRIx64 "u},\n", g.file, g.page, g.box_w,
                  g.box_h, w, h, hash);
    table += row;
  }
  if (!all_equal) std::printf("The renders as they stand now:\n%s", table.c_str());
}

}  // namespace
