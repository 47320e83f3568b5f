// The text of a range of the open book's words as a reader quotes it: image
// words left out, one space before every word but the first one written and
// words glued to the one before (no-break spaces between them are one
// space). The selection pop-up, the notes list, the search results and the
// clippings export all quote words this way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "book/book.h"

// Call emit(text, length) for each piece of the joined text of words
// [first, end) (stopping at the word count): a separating space, then the
// word's text. emit returns false to stop early.
template <typename Emit>
void words_join_each(uint64_t first, uint64_t end, Emit emit) {
  const Word* words = book_words();
  uint64_t count = words ? book_word_count() : 0;
  if (end > count) end = count;
  bool any = false;
  for (uint64_t k = first; k < end; k++) {
    const Word& w = words[k];
    if (w.style == kWordImage) continue;
    if (any && (!w.no_space_before || w.indent) && !emit(" ", 1)) return;
    any = true;
    if (!emit(w.text, std::strlen(w.text))) return;
  }
}

// The joined text of words [first, end) in buf, at most cap bytes, cut at a
// character boundary; no NUL is written. The view points into buf.
std::string_view words_join_range(uint64_t first, uint64_t end, char* buf, size_t cap);
