// Every TXT and FB2 fixture converts and opens with the figures the fixture
// script counted from the source on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/contents.h"
#include "book/cover.h"
#include "book/fixed.h"
#include "convert_support.h"
#include "support/read_file.h"

namespace {

struct Expected {
  std::string file, title, author;
  uint64_t words;
  int cover;
  std::vector<std::string> contents;
};

std::vector<Expected> expected_fixtures() {
  std::vector<Expected> out;
  for (const auto& f : read_tsv_rows(convert_fixture("expected.tsv"), 6)) {
    Expected e{f[0], f[2], f[3], std::stoull(f[1]), std::stoi(f[4]), {}};
    std::stringstream cs(f[5]);
    std::string field;
    while (std::getline(cs, field, '|')) e.contents.push_back(field);
    out.push_back(e);
  }
  return out;
}

TEST(ConvertFixtures, OpenWithTheirCountedWordsTitleAuthorContentsAndCover) {
  TempDataFolder data;
  auto fixtures = expected_fixtures();
  ASSERT_EQ(fixtures.size(), 16u);
  for (const Expected& e : fixtures) {
    SCOPED_TRACE(e.file);
    std::string source = convert_fixture(e.file);
    ASSERT_EQ(book_open(source.c_str()), 1) << book_last_error();
    EXPECT_EQ(book_word_count(), e.words);
    EXPECT_EQ(book_title(), e.title);
    EXPECT_EQ(book_author(), e.author);
    contents_clear();
    book_toc_build();
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < contents_count(); i++) rows.push_back(contents_rows()[i].text);
    EXPECT_EQ(rows, e.contents);
    std::vector<uint8_t> grey(60 * 80);
    EXPECT_EQ(document_cover(source.c_str(), grey.data(), 60, 80), e.cover);
  }
  book_close();
}

}  // namespace
