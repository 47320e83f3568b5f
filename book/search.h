// Phrase search over the open book's word stream: the query's terms (at most
// 16, split at spaces and tabs) must each occur, ignoring ASCII case, inside
// consecutive words; image words between them are skipped.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSearchQueryMax = 255;
constexpr int kSearchTermsMax = 16;

// Word indexes where the phrase starts, in book order, at most max_hits of
// them into hits; the number found.
uint32_t book_search_words(const char* query, uint64_t* hits, uint32_t max_hits);
