// Fixed-layout books through the program itself: a real PDF page drawn by
// "--render" matches MuPDF's own "mutool draw" of the same page at the same
// size, a comic page lands as a picture, and a locked PDF says why it does
// not open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <stb_image.h>

#include "support/requirement.h"
#include "support/temp_data_folder.h"
#include "support/run_command.h"

namespace {


struct Grey {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

Grey load_png(const std::string& path) {
  Grey g;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  int n = 0;
  unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &g.w, &g.h, &n, 1);
  if (!p) return Grey{};
  g.pixels.assign(p, p + static_cast<size_t>(g.w) * g.h);
  stbi_image_free(p);
  return g;
}

// A binary PGM ("P5 w h 255") as mutool writes it.
Grey load_pgm(const std::string& path) {
  Grey g;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> g.w >> g.h >> max;
  in.get();
  if (magic != "P5" || max != 255 || g.w < 1 || g.h < 1) return Grey{};
  g.pixels.resize(static_cast<size_t>(g.w) * g.h);
  in.read(reinterpret_cast<char*>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
  if (!in) return Grey{};
  return g;
}

class FixedRender : public ::testing::Test {
 protected:
  std::string folivex(const std::string& args, int* status = nullptr) {
    return run_output("VINK_DATA='" + data.root() + "' '" + FOLIVEX_BINARY + "' " + args + " 2>&1", status);
  }
  static std::string fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + name; }
  TempDataFolder data;
};

TEST_F(FixedRender, PdfPageMatchesMuPdfsOwnDrawing) {
  if (std::system("command -v mutool >/dev/null 2>&1") != 0) SKIP_OR_FAIL_IN_CI("mutool is not installed");
  std::string png = data.root() + "/p.png", pgm = data.root() + "/m.pgm";
  int status = -1;
  std::string out = folivex("--render '" + fixture("pdf/mime-info.pdf") + "' '" + png + "' 3", &status);
  ASSERT_EQ(status, 0) << out;
  // The default screen is 1072 x 1448: the page box is 1008 x 1268.
  run_output("mutool draw -q -c gray -w 1008 -h 1268 -o '" + pgm + "' '" + fixture("pdf/mime-info.pdf") + "' 3 2>&1");
  Grey ours = load_png(png), theirs = load_pgm(pgm);
  ASSERT_EQ(ours.w, 1072);
  ASSERT_EQ(ours.h, 1448);
  ASSERT_GT(theirs.w, 900);
  ASSERT_EQ(theirs.h, 1268);
  int x0 = (1072 - theirs.w) / 2, y0 = 96;
  uint64_t total = 0, far = 0, dark = 0;
  for (int y = 0; y < theirs.h; ++y)
    for (int x = 0; x < theirs.w; ++x) {
      int d = std::abs(ours.at(x0 + x, y0 + y) - theirs.at(x, y));
      total += static_cast<uint64_t>(d);
      far += d > 48;
      dark += theirs.at(x, y) < 128;
    }
  double pixels = static_cast<double>(theirs.w) * theirs.h;
  EXPECT_GT(dark, 20000u);  // the page holds text
  EXPECT_LT(static_cast<double>(total) / pixels, 1.0);
  EXPECT_LT(static_cast<double>(far) / pixels, 0.002);
  // Around the page: white paper.
  for (int x = 0; x < 1072; x += 7) {
    EXPECT_EQ(ours.at(x, 60), 255);
    EXPECT_EQ(ours.at(x, y0 + theirs.h + 2), 255);
  }
}

TEST_F(FixedRender, ComicAndLockedPdfThroughTheProgram) {
  std::string png = data.root() + "/c.png";
  int status = -1;
  std::string out = folivex("--render '" + fixture("cbz/comic.cbz") + "' '" + png + "' 9", &status);
  ASSERT_EQ(status, 0) << out;  // page 9 of 3: the last page
  Grey page = load_png(png);
  ASSERT_EQ(page.w, 1072);
  uint64_t dark = 0;
  for (int y = 96; y < 96 + 1268; y += 3)
    for (int x = 60; x < 60 + 951; x += 3) dark += page.at(x, y) < 100;
  EXPECT_GT(dark, 5000u);

  out = folivex("--render '" + fixture("pdf/locked.pdf") + "' '" + data.root() + "/l.png'", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("folivex: Password-protected PDFs are not supported"), std::string::npos) << out;

  out = folivex("--bench-open '" + fixture("pdf/hundred.pdf") + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("words 0  pages 100"), std::string::npos) << out;
}

// The PDF open benchmark beside MuPDF's open, page count and outline runs
// (its figures are for people; a small PDF keeps this quick).
TEST_F(FixedRender, PdfOpenBenchmarkRunsBesideMupdf) {
  int status = -1;
  std::string out = run_output("python3 '" + std::string(FOLIVEX_TEST_DIR) + "/../tools/bench_pdf_open.py' --runs 1 --pages 40 --binary '" +
                                   FOLIVEX_BINARY + "' 2>&1",
                               &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("mutool open + countPages + loadOutline"), std::string::npos) << out;
  EXPECT_NE(out.find("ratio "), std::string::npos) << out;
}

}  // namespace
