// Liang hyphenation for English and Finnish from the TeX pattern lists the
// program carries (resources/hyph), made into tables when the program is
// built. A list may hold at most 32,767 patterns (kHyphTableSlots - 1).
// Application thread only; lookups allocate nothing.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kHyphTableSlots = 32768;
constexpr int kHyphMaxLetters = 63;      // bytes of one pattern's letters
constexpr int kHyphMaxWordChars = 120;   // letters of one word that are looked at
constexpr int kHyphMaxWordBytes = 250;   // bytes of those letters
constexpr int kHyphMaxSubstring = 61;    // substrings this long are not looked up
constexpr int kHyphLayoutPoints = 24;    // points the layout asks for per word

enum HyphLanguage : int {
  kHyphNone = 0,
  kHyphEnglish = 1,
  kHyphFinnish = 2,
};

// Switch to the language of code ("en...", "fi...", any case; null or other
// codes switch hyphenation off). Returns the language now in force. Loading
// the language already in force leaves the table as it is.
int hyph_load_patterns(const char* language_code);

// Build the table from a pattern list given as text (patterns separated by
// LF) and make language the one in force, read as the carried lists are
// (tests and the fuzzer give their own). Returns language.
int hyph_load_list(int language, const char* text, size_t length);

// Byte offsets into word (NUL-terminated UTF-8) before which a hyphen may be
// placed, increasing, at most max of them. 0 while hyphenation is off.
int hyph_break_points(const char* word, uint32_t* offsets, int max);

// Changes whenever the points a word gets may change: every load of a
// list and every switch of the language in force.
uint64_t hyph_generation();

// Patterns stored by the last load (for tests and diagnostics).
int hyph_pattern_count();
