// "--render" and "--bench-open" run as the program itself: a page drawn
// into a PNG whose footer a text recogniser reads back, the page argument's
// edge cases, and the benchmark line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <regex>
#include <sstream>
#include <vector>
#include <string>


#include "book/dict_fixtures.h"
#include "support/temp_data_folder.h"
#include "support/run_command.h"
#include "support/screen_png.h"

namespace {

// The exit code a log of run() ends with; 0 when it shows none.
int exit_code(const std::string& log) {
  size_t at = log.rfind("[exit ");
  return at == std::string::npos ? 0 : WEXITSTATUS(std::atoi(log.c_str() + at + 6));
}

std::string run(const std::string& command) {
  int status = 0;
  std::string out = run_output(command, &status);
  if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
  return out;
}

class RenderMode : public ::testing::Test {
 protected:
  // The program's output with VINK_DATA set to the test's data folder.
  std::string folivex(const std::string& args) {
    return run("VINK_DATA='" + data.root() + "' '" + FOLIVEX_BINARY + "' " + args + " 2>&1");
  }
  std::string book(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name; }
  std::string wild(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/wild/" + name; }
  std::string png(const char* name) { return data.root() + "/" + name; }
  // The text of the page's bottom 100 rows, where the footer stands (reading
  // only that strip keeps the recogniser fast).
  std::string ocr_footer(const std::string& path) { return ocr_band(path, -100, 100); }
  // The text of rows [top, top + rows) (a negative top counts from the bottom).
  std::string ocr_band(const std::string& path, int top, int rows_wanted) {
    GreyImage img = load_grey_png(path);
    // A missing picture must fail the test: "not present" checks on the
    // text of no image would all pass.
    EXPECT_FALSE(img.empty()) << "no PNG at " << path;
    if (img.empty()) return "[no image]";
    int first = top < 0 ? img.h + top : top;
    return ocr_rect(img, 0, first, img.w, first + rows_wanted, path + ".footer.png");
  }

  TempDataFolder data;
};

TEST_F(RenderMode, FooterReadsBackInEachStyle) {
  struct Case {
    int foot;
    const char* page;
    const char* want;  // a pattern the footer's text must hold
  } cases[] = {
      {0, "5", "[0-9]+ ?h [0-9]+ min left"},
      {1, "5", "Page 5 of [0-9]+"},
      {2, "40", "[0-9]+%"},
  };
  for (const Case& c : cases) {
    data.write("/mnt/us/fv/state/ui.txt", "foot=" + std::to_string(c.foot) + "\n");
    std::string out = png("page.png");
    std::remove(out.c_str());
    std::string log = folivex("--render '" + book("pride-and-prejudice.epub") + "' '" + out + "' " + c.page);
    ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
    std::string text = ocr_footer(out);
    EXPECT_TRUE(std::regex_search(text, std::regex(c.want))) << "style " << c.foot << ":\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("[0-9]+%"))) << text;
  }
}

TEST_F(RenderMode, NoFooterInStyleThree) {
  data.write("/mnt/us/fv/state/ui.txt", "foot=3\n");
  std::string out = png("page.png");
  std::string log = folivex("--render '" + book("pride-and-prejudice.epub") + "' '" + out + "' 20");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  GreyImage img = load_grey_png(out);
  ASSERT_EQ(img.w, 1072);
  ASSERT_EQ(img.h, 1448);
  std::string text = ocr_footer(out);
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  EXPECT_EQ(text.find("min left"), std::string::npos) << text;
}

TEST_F(RenderMode, PageArgumentIsClampedToTheBook) {
  data.write("/mnt/us/fv/state/ui.txt", "foot=1\n");
  struct Case {
    const char* page;
    const char* want;
  } cases[] = {{"0", "Page 1 of"}, {"x", "Page 1 of"}, {"", "Page 1 of"}, {"999999", "100%"}};
  for (const Case& c : cases) {
    std::string out = png("page.png");
    std::remove(out.c_str());
    std::string arg = c.page[0] ? std::string(" '") + c.page + "'" : "";
    std::string log = folivex("--render '" + book("the-law.epub") + "' '" + out + "'" + arg);
    ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
    std::string text = ocr_footer(out);
    EXPECT_NE(text.find(c.want), std::string::npos) << "page argument '" << c.page << "':\n" << text;
  }
}

// Each mode says why, once.
TEST_F(RenderMode, ABookThatDoesNotOpenFailsWithItsMessage) {
  std::string bad = "'" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/not-a-zip.epub'";
  for (const std::string& args : {"--render " + bad + " '" + png("x.png") + "'", "--bench-open " + bad,
                                  "--screen reader '" + png("y.png") + "' " + bad}) {
    std::string log = folivex(args);
    EXPECT_EQ(exit_code(log), 1) << log;
    size_t first = log.find("folivex: Unsupported ZIP directory");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("folivex: ", first + 1), std::string::npos) << "said twice:\n" << log;
  }
}

// A comic page past the decoder's limit: the page says why, with its size,
// each mode says it once and fails; the book's other pages draw as ever.
TEST_F(RenderMode, APageTooLargeToDrawSaysWhyAndTheModeFails) {
  const std::string comic = "'" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/cbz/huge-page.cbz'";
  const std::string why = "This page could not be drawn: it is too large (12000 x 12000 pixels).";
  std::string out = png("huge.png");
  for (const std::string& args : {"--render " + comic + " '" + out + "' 1", "--bench-open " + comic}) {
    std::string log = folivex(args);
    EXPECT_EQ(exit_code(log), 1) << log;
    size_t first = log.find("folivex: " + why);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("folivex: ", first + 1), std::string::npos) << "said twice:\n" << log;
  }
  std::string text = ocr_band(out, 0, 400);
  EXPECT_NE(text.find("too large"), std::string::npos) << text;
  EXPECT_NE(text.find("12000 x 12000"), std::string::npos) << text;

  std::string log = folivex("--render " + comic + " '" + png("second.png") + "' 2");
  EXPECT_EQ(log.find("[exit"), std::string::npos) << log;
}

TEST_F(RenderMode, AFeedThatCannotBeReadFailsTheParse) {
  std::string log = folivex("--opds-parse '" + data.root() + "/no-such-feed.xml'");
  EXPECT_EQ(exit_code(log), 1) << log;
  EXPECT_NE(log.find("folivex: cannot read the feed"), std::string::npos) << log;
}

TEST_F(RenderMode, ReaderAndToolbarScreenshots) {
  std::string out = png("reader.png");
  std::string log = folivex("--screen reader '" + out + "' '" + book("the-law.epub") + "' 3");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  std::string text = ocr_footer(out);
  EXPECT_TRUE(std::regex_search(text, std::regex("min left"))) << text;

  out = png("toolbar.png");
  log = folivex("--screen toolbar '" + out + "' '" + book("the-law.epub") + "' 3");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  text = ocr_band(out, 100, 200);
  for (const char* label : {"Library", "Back", "Go To", "Search", "More"})
    EXPECT_NE(text.find(label), std::string::npos) << label << " in:\n" << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("Page ?3 ?of ?[0-9]+"))) << text;
}

TEST_F(RenderMode, DictionaryScreenshotShowsTheFirstPageOfTheWordNetArticle) {
  // Headless modes write no seed files: the seeds go where the program looks.
  dict_copy(dict_seed_dir(), "wordnet", data.root() + "/documents/dictionaries", "wordnet31");
  dict_copy(dict_seed_dir(), "finnish", data.root() + "/documents/dictionaries", "finnish");
  std::string out = png("dictionary.png");
  std::string log = folivex("--screen dictionary '" + out + "'");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  GreyImage img = load_grey_png(out);
  ASSERT_GT(img.h, 400);
  std::string title = ocr_rect(img, 100, 100, img.w, 224, out + ".title.png");
  EXPECT_NE(title.find("runs"), std::string::npos) << title;
  std::string top = ocr_rect(img, 0, 240, img.w, 420, out + ".top.png");
  EXPECT_NE(top.find("WordNet"), std::string::npos) << top;
  EXPECT_NE(top.find("(run)"), std::string::npos) << top;
  // The article is longer than the screen: lines reach down to H - 90 and
  // none starts below it; the bottom rows hold only the centred page mark
  // of the first page.
  EXPECT_GT(ink_rows(reinterpret_cast<const uint8_t*>(img.pixels.data()), img.w, img.h, 0, img.h - 200, img.h - 90), 20);
  int left = img.w, right = 0;
  for (int y = img.h - 70; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.at(x, y) < 128) left = std::min(left, x), right = std::max(right, x);
  EXPECT_GT(left, img.w / 4);
  EXPECT_LT(right, img.w * 3 / 4);
  EXPECT_GT(right - left, 100);
}

TEST_F(RenderMode, BenchOpenPrintsTimesAndCountsInOrder) {
  std::string log = folivex("--bench-open '" + book("the-law.epub") + "'");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log, m, std::regex("open ([0-9.]+) ms +layout ([0-9.]+) ms +draw ([0-9.]+) ms +words ([0-9]+) +pages ([0-9]+)")))
      << log;
  EXPECT_GT(std::stoull(m[4]), 10000u);
  EXPECT_GT(std::stoull(m[5]), 10u);

  // A book that lists one file once per section counts its words once.
  std::string counts[2];
  const char* books[] = {"repeated-spine.epub", "repeated-spine-once.epub"};
  for (int k = 0; k < 2; k++) {
    log = folivex("--bench-open '" + wild(books[k]) + "'");
    ASSERT_TRUE(std::regex_search(log, m, std::regex("words ([0-9]+) +pages ([0-9]+)"))) << log;
    counts[k] = m.str(0);
  }
  EXPECT_EQ(counts[0], counts[1]);
}

// A page of a book with a shell session, a table and a definition list, as
// a reader sees it: every line of the session on a line of its own, cells
// and terms apart.
TEST_F(RenderMode, CodeBlocksTablesAndDefinitionListsKeepTheirLines) {
  std::string out = png("structure.png");
  std::string log = folivex("--render '" + wild("structure.epub") + "' '" + out + "' 1");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  std::string text = ocr_band(out, 0, 1340);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  auto has_line = [&](const std::string& want) {
    for (const std::string& line : lines)
      if (line == want) return true;
    return false;
  };
  for (const char* want : {"$ tar xf hello-2.10.tar.gz", "$ cd hello-2.10", "$ ./configure --prefix=/usr/local",
                           "$ make", "$ make install", "Name Size Type", "alpha 12 file", "beta 7 dir", "Alpha",
                           "The first letter.", "Beta"})
    EXPECT_TRUE(has_line(want)) << want << " in:\n" << text;
}

}  // namespace
