// PDF pages drawn to grey, pinned byte for byte: a hash of each rendered
// page of the committed fixtures (text, a picture, slanted shapes, curves,
// rules, a large heading, a real typeset document) at several box sizes, so
// a change in how pages are drawn cannot move a pixel unnoticed. When a row
// differs the test prints the table as it stands now. Pages drawn in bands
// on two threads match the same pages drawn whole, damaged files included.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "book/fixed.h"
#include "book/one_page_pdf.h"
#include "book/pdf.h"
#include "support/temp_data_folder.h"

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

struct Render {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;  // empty when the page was not drawn
};

Render render(FixedDoc* doc, int32_t page, int box_w, int box_h) {
  Render r;
  float scale = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> p(fixed_render_bitmap(doc, page, box_w, box_h, &r.w, &r.h, &scale),
                                                   &std::free);
  if (p) r.pixels.assign(p.get(), p.get() + static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
  return r;
}

// Rows where two renders of one size differ, as text for a failure.
std::string differing_rows(const Render& a, const Render& b) {
  std::string rows;
  for (int y = 0; y < a.h && rows.size() < 200; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.pixels[static_cast<size_t>(y) * a.w + x] != b.pixels[static_cast<size_t>(y) * a.w + x]) {
        rows += std::to_string(y) + " ";
        break;
      }
  return rows;
}

class PdfBands : public ::testing::Test {
 protected:
  void SetUp() override { pdf_render_set_split(kPdfSplitChosen); }
  void TearDown() override {
    pdf_render_set_split(kPdfSplitNone);
    pdf_render_wait_for_helper(false);
  }

  // Every page of path in each box, whole and then in bands as chosen: the
  // same bytes. Returns the pages the helper drew bands of.
  int compare_whole_and_bands(const std::string& path, int32_t max_pages) {
    FixedDoc doc;
    char err[kFixedErrorSize];
    if (!fixed_doc_load(&doc, path.c_str(), err, sizeof err)) {
      ADD_FAILURE() << path << ": " << err;
      return 0;
    }
    int helped = 0;
    const int boxes[][2] = {{1008, 1268}, {601, 803}, {1448, 1000}};
    for (int32_t page = 0; page < doc.page_count && page < max_pages; ++page)
      for (const auto& box : boxes) {
        pdf_render_set_split(kPdfSplitNone);
        Render whole = render(&doc, page, box[0], box[1]);
        EXPECT_EQ(pdf_render_last_bands(), whole.pixels.empty() ? pdf_render_last_bands() : 1);
        pdf_render_set_split(kPdfSplitChosen);
        Render bands = render(&doc, page, box[0], box[1]);
        helped += pdf_render_last_helper_bands() > 0;
        EXPECT_EQ(bands.pixels.empty(), whole.pixels.empty()) << path << " page " << page;
        EXPECT_EQ(bands.w, whole.w);
        EXPECT_EQ(bands.h, whole.h);
        if (bands.pixels.size() != whole.pixels.size()) continue;
        compared += !whole.pixels.empty();
        EXPECT_TRUE(bands.pixels == whole.pixels)
            << path << " page " << page << " in " << box[0] << " x " << box[1] << " cut in "
            << pdf_render_last_bands() << " bands differs from the whole page on rows " << differing_rows(bands, whole);
      }
    fixed_doc_close(&doc);
    return helped;
  }

  TempDataFolder data;
  int compared = 0;  // pages drawn both ways and compared pixel for pixel
};

TEST_F(PdfBands, BandsDrawnOnTwoThreadsMatchTheWholePage) {
  pdf_render_wait_for_helper(true);
  int helped = 0;
  helped += compare_whole_and_bands(fixture("picture.pdf"), 2);
  helped += compare_whole_and_bands(fixture("text.pdf"), 3);
  helped += compare_whole_and_bands(fixture("mime-info.pdf"), 17);
  helped += compare_whole_and_bands(fixture("hundred.pdf"), 4);
  // Text pages are cut, and the helper drew its bands of them.
  EXPECT_GT(helped, 40);
}

// A page whose middle rows cross a slanted triangle, a picture and a curve
// is still cut, clear of them; a page that is one picture from top to
// bottom has no clear row and is drawn whole.
TEST_F(PdfBands, CutsKeepClearOfShapesThatDependOnTheirBand) {
  FixedDoc doc;
  char err[kFixedErrorSize];
  ASSERT_TRUE(fixed_doc_load(&doc, fixture("picture.pdf").c_str(), err, sizeof err)) << err;
  ASSERT_FALSE(render(&doc, 0, 1008, 1268).pixels.empty());
  EXPECT_EQ(pdf_render_last_bands(), 2);
  fixed_doc_close(&doc);

  std::string path = "/mnt/us/documents/poster.pdf";
  data.write(path, one_page_pdf("q 420 0 0 595 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xC0\xF0 EI Q\n"));
  ASSERT_TRUE(fixed_doc_load(&doc, path.c_str(), err, sizeof err)) << err;
  ASSERT_FALSE(render(&doc, 0, 1008, 1268).pixels.empty());
  EXPECT_EQ(pdf_render_last_bands(), 1);
  fixed_doc_close(&doc);
}

// Cutting through lines of words, an upright bar, a thin rule and a heading
// of large cached glyphs leaves every pixel as it is: the rules that let a
// cut cross them hold. Each stands alone in its rows; at 1268 rows a point
// is 2.13 rows.
TEST_F(PdfBands, CutsThroughTextAndUprightShapesChangeNothing) {
  pdf_render_wait_for_helper(true);
  std::string path = "/mnt/us/documents/upright.pdf";
  data.write(path, one_page_pdf("BT /F1 11 Tf 40 560 Td (Words along a line, and more words) Tj "
                                "0 -14 Td (a second line of words below the first) Tj ET\n"  // rows 62 to 100
                                "0.5 w 40 450.3 m 380 450.3 l S\n"                             // row 308
                                "0.3 g 40 380 340 20 re f\n"                                   // rows 415 to 458
                                "2 w 1 0 0 RG 60 260 m 360 260 l S\n"                          // rows 715 to 719
                                "BT /F1 90 Tf 40 60 Td (Bay) Tj ET\n"));                       // rows 1000 to 1200
  FixedDoc doc;
  char err[kFixedErrorSize];
  ASSERT_TRUE(fixed_doc_load(&doc, path.c_str(), err, sizeof err)) << err;
  pdf_render_set_split(0);
  Render whole = render(&doc, 0, 1008, 1268);
  ASSERT_EQ(whole.h, 1268);
  for (int row : {70, 80, 90, 307, 308, 309, 420, 440, 457, 716, 718, 1050, 1100, 1150, 1180}) {
    pdf_render_set_split(row);
    Render cut = render(&doc, 0, 1008, 1268);
    EXPECT_EQ(pdf_render_last_bands(), 2);
    EXPECT_TRUE(cut.pixels == whole.pixels) << "cut at row " << row << " differs on rows "
                                            << differing_rows(cut, whole);
  }
  // Chosen, the cut is near the middle: nothing there needs a clear row.
  pdf_render_set_split(kPdfSplitChosen);
  EXPECT_TRUE(render(&doc, 0, 1008, 1268).pixels == whole.pixels);
  EXPECT_EQ(pdf_render_last_bands(), 2);
  fixed_doc_close(&doc);
}

// A cut through a slanted shape moves pixels along its edges: such a cut is
// never chosen.
TEST_F(PdfBands, CutThroughASlantedShapeWouldMovePixels) {
  std::string path = "/mnt/us/documents/slanted.pdf";
  data.write(path, one_page_pdf("0.35 g 100 100 m 380 200 l 150 500 l h f\n"));
  FixedDoc doc;
  char err[kFixedErrorSize];
  ASSERT_TRUE(fixed_doc_load(&doc, path.c_str(), err, sizeof err)) << err;
  pdf_render_set_split(0);
  Render whole = render(&doc, 0, 1008, 1268);
  int moved = 0;
  for (int row = 300; row < 1000; row += 50) {
    pdf_render_set_split(row);
    moved += render(&doc, 0, 1008, 1268).pixels != whole.pixels;
  }
  EXPECT_GT(moved, 0);
  pdf_render_set_split(kPdfSplitChosen);
  EXPECT_TRUE(render(&doc, 0, 1008, 1268).pixels == whole.pixels);
  EXPECT_EQ(pdf_render_last_bands(), 1);  // the triangle fills the middle half
  fixed_doc_close(&doc);
}

// A file cut short is repaired by each thread's reading alike: what can be
// drawn matches the whole page, and what cannot fails on both ways.
TEST_F(PdfBands, DamagedFilesDrawTheSameInBandsOrFail) {
  pdf_render_wait_for_helper(true);
  for (const char* name : {"picture.pdf", "mime-info.pdf"}) {
    std::ifstream in(fixture(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (size_t keep : {bytes.size() * 9 / 10, bytes.size() / 2, bytes.size() / 5}) {
      std::string path = "/mnt/us/documents/cut-" + std::to_string(keep) + "-" + name;
      std::string damaged = bytes.substr(0, keep);
      if (keep == bytes.size() / 2) damaged[keep / 2] ^= 0x5A;  // and a flipped byte
      data.write(path, damaged);
      FixedDoc doc;
      char err[kFixedErrorSize];
      if (!fixed_doc_load(&doc, path.c_str(), err, sizeof err)) continue;  // its message is the opening's business
      fixed_doc_close(&doc);
      compare_whole_and_bands(path, 17);
    }
  }
  // Cut copies that still open are drawn and compared, page by page.
  EXPECT_GE(compared, 18);
}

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
    // As the reader draws a new page: whole, with no band helper repeating
    // the page's loading in a context of its own.
    EXPECT_EQ(pdf_render_last_bands(), 1) << g.file << " page " << g.page;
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
