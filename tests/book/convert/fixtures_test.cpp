// Every TXT and FB2 fixture converts and opens with the figures the fixture
// script counted from the source on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/contents.h"
#include "book/cover.h"
#include "book/fixed.h"
#include "convert_support.h"
#include "support/read_file.h"

namespace {

TEST(ConvertFixtures, OpenWithTheirCountedWordsTitleAuthorContentsAndCover) {
  TempDataFolder data;
  auto fixtures = fixture_rows(convert_fixture("expected.tsv"), 6);
  ASSERT_EQ(fixtures.size(), 16u);
  for (const FixtureRow& e : fixtures) {
    SCOPED_TRACE(e.file);
    std::string source = convert_fixture(e.file);
    ASSERT_EQ(book_open(source.c_str()), 1) << book_last_error();
    expect_counted(e);
    contents_clear();
    book_toc_build();
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < contents_count(); i++) rows.push_back(contents_rows()[i].text);
    EXPECT_EQ(rows, split_list_field(e.more[1]));
    std::vector<uint8_t> grey(60 * 80);
    EXPECT_EQ(document_cover(source.c_str(), grey.data(), 60, 80), std::stoi(e.more[0]));
  }
  book_close();
}

// Books whose sections carry no title element list one contents row per
// chapter, named by the chapter's own heading.
TEST(ConvertFixtures, UntitledSectionsListTheirHeadings) {
  TempDataFolder data;
  struct Case {
    const char* file;
    uint32_t chapters;
  } cases[] = {{"untitled-13.fb2", 13}, {"untitled-22.fb2", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(book_open(convert_fixture(c.file).c_str()), 1) << book_last_error();
    EXPECT_STREQ(book_author(), "Live Systems Project");
    contents_clear();
    book_toc_build();
    ASSERT_EQ(contents_count(), c.chapters);
    for (uint32_t i = 0; i < contents_count(); i++) {
      std::string row = contents_rows()[i].text;
      EXPECT_EQ(row.rfind("Chapter " + std::to_string(i + 1) + ". ", 0), 0u) << row;
    }
  }
  book_close();
}

}  // namespace
