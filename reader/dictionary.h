// The dictionary pop-up: the first word of a selection looked up in the
// installed StarDict dictionaries and its articles shown as a full screen
// until one gesture (no scrolling: a long article is cut at the bottom).
// Every lookup of a real word appends one line to the vocabulary list
// "vocab.tsv" (word TAB seconds TAB book file name), which is never
// rewritten here. The Settings Vocabulary screen shows a listed word again
// through the same pop-up. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr const char* kDictionaryArticlePath = "/tmp/fv-dict.txt";
constexpr const char* kVocabularyPath = "/mnt/us/fv/state/vocab.tsv";
constexpr size_t kDictionaryWordMax = 79;        // bytes of the lookup word
constexpr size_t kDictionaryArticleMax = 32768;  // bytes of the article file shown
constexpr size_t kDictionaryTitleMax = 399;
constexpr size_t kVocabularyWordMax = 60;
constexpr size_t kVocabularyBookMax = 70;
constexpr size_t kVocabularyLineSize = 400;

// Look up the first word of text (length bytes), note it in the vocabulary
// list and show the articles; returns after one gesture.
void reader_dictionary_popup(const char* text, size_t length);
// Look word up and show the articles until one gesture, without a
// vocabulary line.
void reader_dictionary_show(const char* word);

// The lookup word of text into word (kDictionaryWordMax + 1 bytes): its
// first run of word characters (ASCII letters, apostrophe, hyphen and the
// characters from U+0080 on, but not the quotation marks, dashes and
// ellipsis; U+2019 only between two letters), ASCII capitals in lower case,
// cut on a character. Returns its length; 0 when text has no word character.
size_t dictionary_lookup_word(const char* text, size_t length, char* word);
// The vocabulary line for word looked up at seconds in the book at
// book_path (null or "" for none), LF-terminated, into line (capacity
// bytes); the empty string when it does not fit.
void dictionary_vocabulary_line(char* line, size_t capacity, const char* word, int64_t seconds,
                                const char* book_path);
// The article screen: title in the header, then the article text line by line.
void dictionary_article_draw(const char* title, const char* article, size_t length);
