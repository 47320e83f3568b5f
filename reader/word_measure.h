// Widths and hyphenation points of the open book's words, for pagination.
// A novel of 125,000 words holds about 13,000 different ones, so the word
// stream is sorted once per book into kinds (one per distinct text and
// style); a pagination then measures each kind once, and each kind is
// hyphenated once per book and pattern table. The answers are exactly those
// of text_width and hyph_break_points. Owns the kind of every word (4 bytes
// a word) and per-kind widths and points; application thread only.
#pragma once
#include <cstdint>

// Ready the tables for a pagination of the open book at size px: kinds made
// when the book changed, widths forgotten. False when memory ran out; the
// two look-ups then measure and hyphenate directly.
bool word_measure_begin(int size);

// text_width of word k (in its own style) at the size given to begin.
float word_measure_width(uint64_t k);

// hyph_break_points of word k's text, at most max (at most kHyphLayoutPoints) of them.
int word_measure_points(uint64_t k, uint32_t* points, int max);
