// The reading road gives the same result, to the bit, as the build the
// table below was made with: every seed book's word stream, its whole
// pagination (every line's words, offsets, flags and float positions, every
// page start) and pages 1, 10, the middle one and the last drawn at three
// text sizes, once freshly paginated and once from the saved pagination.
// Work that only makes the road faster must leave every figure here alone.
//
// A run that finds other values prints the whole table as it should read;
// replace it only for a change that is meant to alter what readers see.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "display/text.h"
#include "platform/wyhash.h"
#include "reader/loop.h"
#include "reader/page_draw.h"
#include "reader/reader_session.h"

namespace {

struct GoldenBook {
  const char* name;
  uint64_t words;  // hash of the word stream and the detected language
  struct AtSize {
    int size;
    uint64_t layout;    // hash of every line and page start
    uint64_t pages[4];  // hashes of pages 1, 10, the middle one and the last (grey and pixel classes)
  } sizes[3];
};

// Made with the build before the reading road was sped up (commit fe7a104);
// the entries at sizes 56 and 88 that hold a word wider than the line were
// made again when such a word came to be cut across lines (commit 1e5fdee).
// Made again when letters the carried faces lack came to be drawn from the
// installed faces and justified gaps could grow to four spaces: the-law's
// paginations (its footnotes' return arrow U+21A9, drawn as nothing before,
// now takes room) and its pages 10 and last at 56 and 88 px; alice's
// paginations (its table of contents is a table: rows unspread, cells apart
// by two spaces) and its pages at 88 px; and the pages where a justified
// line ended short because its gaps needed 3.5 to 4 spaces: pride's first
// page at 56 px and middle and last at 88 px, seitseman's 10th and last at
// 88 px.
// Made again when a br came to start a line without a paragraph's gap and
// no-break spaces to keep their width (and their neighbours together): the
// word streams and paginations of alice, pride and seitseman (their verse,
// letters and Gutenberg headers are br lines; alice's asterisms and the
// sentence ends of pride's header hold no-break spaces) and the pages that
// show such lines or come after them (alice's 10th and middle at 36 and 88
// px and last at all three sizes; all four of pride's pages at all three
// sizes; seitseman's 10th at 36 and 56 px). the-law has neither and stands
// as it was.
const GoldenBook kGolden[] = {
#include "reader/page_golden.inc"
};

uint64_t hash_words() {
  WyhashStream s;
  wyhash_stream_init(&s, wyhash_seed_state(0));
  const Word* words = book_words();
  for (uint64_t i = 0; i < book_word_count(); i++) {
    const Word& w = words[i];
    wyhash_stream_update(&s, w.text, std::strlen(w.text) + 1);
    uint32_t fields[7] = {w.style, w.break_before, w.no_space_before, w.link, w.superscript, w.preformatted,
                          w.list_number};
    wyhash_stream_update(&s, fields, sizeof fields);
  }
  wyhash_stream_update(&s, book_language(), std::strlen(book_language()));
  return wyhash_stream_final(&s);
}

uint64_t hash_layout() {
  WyhashStream s;
  wyhash_stream_init(&s, wyhash_seed_state(0));
  const Layout& lay = layout();
  for (uint64_t i = 0; i < lay.line_count; i++) {
    const LayoutLine& l = lay.lines[i];
    uint8_t record[40];
    std::memcpy(record, &l.first_word, 8);
    std::memcpy(record + 8, &l.end_word, 8);
    std::memcpy(record + 16, &l.gap_count, 8);
    std::memcpy(record + 24, &l.y, 4);
    std::memcpy(record + 28, &l.width, 4);
    std::memcpy(record + 32, &l.first_offset, 2);
    std::memcpy(record + 34, &l.split_len, 2);
    record[36] = l.justify;
    record[37] = record[38] = record[39] = 0;
    wyhash_stream_update(&s, record, sizeof record);
  }
  wyhash_stream_update(&s, lay.page_starts, lay.page_count * sizeof(uint64_t));
  return wyhash_stream_final(&s);
}

uint64_t hash_page(uint64_t page) {
  reader_draw_text_page(page);
  const Framebuffer& fb = fb_state();
  size_t n = static_cast<size_t>(fb.width) * static_cast<size_t>(fb.height);
  std::vector<uint8_t> frame(fb.pixels, fb.pixels + n);
  if (fb.class_map) frame.insert(frame.end(), fb.class_map, fb.class_map + n);
  else frame.resize(2 * n, 0);
  return wyhash(frame.data(), frame.size(), 0);
}

// Pages 1, 10, the middle and the last, clamped to the book.
void page_hashes(uint64_t out[4]) {
  uint64_t count = layout().page_count;
  uint64_t pages[4] = {0, 9, count / 2, count - 1};
  for (int k = 0; k < 4; k++) out[k] = hash_page(pages[k] < count ? pages[k] : count - 1);
}

class PageGolden : public ReaderSession {};

TEST_F(PageGolden, SeedBooksOpenLayOutAndDrawAsBefore) {
  text_fonts_load(nullptr);  // the built-in faces, whatever an earlier test chose
  std::string table;
  bool all_equal = true;
  for (const GoldenBook& golden : kGolden) {
    GoldenBook got{golden.name, 0, {}};
    std::string book = std::string("/mnt/us/documents/") + golden.name;
    data.write(book, data.read(reader_fixture_book(golden.name)));
    for (int k = 0; k < 3; k++) {
      settings().font = golden.sizes[k].size;
      reader_state().book_open = 0;  // never the reuse of the open book
      uint64_t fresh = reader_fresh_paginations();
      reader_open_book(book.data(), book.size());
      ASSERT_EQ(reader_state().book_open, 1) << golden.name;
      ASSERT_EQ(reader_fresh_paginations(), fresh + 1) << golden.name << " was not paginated afresh";
      got.words = hash_words();
      GoldenBook::AtSize& at = got.sizes[k];
      at.size = golden.sizes[k].size;
      at.layout = hash_layout();
      page_hashes(at.pages);

      // The saved pagination gives the same lines and the same pages.
      reader_write_fresh_layout();
      reader_state().book_open = 0;
      reader_open_book(book.data(), book.size());
      ASSERT_EQ(reader_state().book_open, 1) << golden.name;
      EXPECT_EQ(reader_fresh_paginations(), fresh + 1) << golden.name << " did not use its saved pagination";
      EXPECT_EQ(hash_layout(), at.layout) << golden.name << " at " << at.size << " px, from the saved pagination";
      uint64_t again[4];
      page_hashes(again);
      for (int p = 0; p < 4; p++) {
        EXPECT_EQ(again[p], at.pages[p]) << golden.name << " at " << at.size << " px, page " << p
                                         << " from the saved pagination";
      }
    }
    bool equal = got.words == golden.words;
    EXPECT_EQ(got.words, golden.words) << golden.name << ": the word stream differs";
    for (int k = 0; k < 3; k++) {
      const auto& g = golden.sizes[k];
      const auto& a = got.sizes[k];
      EXPECT_EQ(a.layout, g.layout) << golden.name << " at " << g.size << " px: the pagination differs";
      equal = equal && a.layout == g.layout;
      for (int p = 0; p < 4; p++) {
        EXPECT_EQ(a.pages[p], g.pages[p]) << golden.name << " at " << g.size << " px: page " << p << " differs";
        equal = equal && a.pages[p] == g.pages[p];
      }
    }
    all_equal = all_equal && equal;
    char row[1024];
    int n = std::snprintf(row, sizeof row, "    {\"%s\", 0x%016" PRIx64 "u,\n     {", golden.name, got.words);
    for (int k = 0; k < 3; k++) {
      const auto& a = got.sizes[k];
      n += std::snprintf(row + n, sizeof row - size_t(n),
                         "%s{%d, 0x%016" PRIx64 "u, {0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64
                         "u, 0x%016" PRIx64 "u}}",
                         k ? ",\n      " : "", a.size, a.layout, a.pages[0], a.pages[1], a.pages[2], a.pages[3]);
    }
    std::snprintf(row + n, sizeof row - size_t(n), "}},\n");
    table += row;
  }
  if (!all_equal) std::fprintf(stderr, "The table as this build makes it:\n%s", table.c_str());
}

}  // namespace
