// The dictionary pop-up: a selection looked up in the installed StarDict
// dictionaries (the whole selection when a dictionary knows it, else its
// first word) and its articles shown as a full screen of pages: a page key,
// a swipe or a tap near the bottom shows the next page, a page mark counts
// them, and any other tap (or a page key past the last page) closes it.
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

// Look up text (length bytes), note it in the vocabulary list and show the
// articles; returns when they are closed.
void reader_dictionary_popup(const char* text, size_t length);
// Look word up and show the articles until they are closed, without a
// vocabulary line.
void reader_dictionary_show(const char* word);
// Show the article file under title until it is closed; nothing when it
// cannot be read.
void dictionary_article_show(const char* title);

// The lookup word of text into word (kDictionaryWordMax + 1 bytes): its
// first run of word characters (ASCII letters, apostrophe, hyphen and the
// characters from U+0080 on, but not the quotation marks, dashes and
// ellipsis; U+2019 only between two letters), capitals in lower case
// (dict_lower), cut on a character. Returns its length; 0 when text has no
// word character.
size_t dictionary_lookup_word(const char* text, size_t length, char* word);
// The words of text from the first word character on, one space between
// them, up to the first character that is neither a word character nor a
// space, in lower case; whole words only, kDictionaryWordMax bytes at most.
// Into phrase (kDictionaryWordMax + 1 bytes); returns its length.
size_t dictionary_lookup_phrase(const char* text, size_t length, char* phrase);
// The vocabulary line for word looked up at seconds in the book at
// book_path (null or "" for none), LF-terminated, into line (capacity
// bytes); the empty string when it does not fit.
void dictionary_vocabulary_line(char* line, size_t capacity, const char* word, int64_t seconds,
                                const char* book_path);
// The article screen's page (from 0; kept within the pages): title in the
// header, then the article text line by line, and the page mark when there
// are several pages. Returns the page count.
int dictionary_article_draw(const char* title, const char* article, size_t length, int page);
