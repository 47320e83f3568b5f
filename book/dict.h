// StarDict dictionary lookup. A dictionary is "<name>.ifo" (its "bookname="
// line names it), "<name>.idx" (headword, NUL, offset and size big-endian;
// 8-byte offsets with "idxoffsetbits=64") and "<name>.dict" or, when that is
// missing, "<name>.dict.dz", in "/mnt/us/documents/dictionaries" or one of
// its sub-folders, taken in byte order of their ".ifo" names. Answers are plain text files that the
// caller shows. Nothing is cached between calls. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"

constexpr const char* kDictFolder = "/mnt/us/documents/dictionaries";
constexpr uint64_t kDictFileLimit = 268435456;  // files this large are refused
constexpr size_t kDictBasePathMax = 1023;
constexpr size_t kDictStemWordMax = 125;  // longer words are looked up only as they are
constexpr size_t kDictSplitMax = 159;     // bytes of a hyphenated word that are split
constexpr size_t kDictPartMin = 3;        // shorter parts are not looked up
constexpr size_t kDictListNameMax = 199;

// Look word up in every dictionary; when no dictionary knows it and it holds
// '-', look up each part of 3 bytes or more instead, each found part written
// on its own line before its articles. The word as it is, in any
// dictionary, comes before a stem a suffix rule found. Writes out_path
// afresh with the articles, each as: the dictionary's name line, "(stem)"
// when the word was found through a suffix rule, the article text, a blank
// line; or with "No definition found for '<word>'.". Returns the articles
// written (0 also when out_path cannot be created).
int dict_lookup(const char* word, const char* out_path);
// dict_lookup for several words as one headword ("a capella"): without the
// split at '-', so only the whole finds articles.
int dict_lookup_whole(const char* words, const char* out_path);
// Text as lookups compare it: the capitals of Latin, Greek and Cyrillic in
// lower case and the few letters of one meaning made one ("ς" as "σ"), of
// the same byte length (the few capitals whose letter is longer stay).
std::string dict_fold(std::string_view text);
// Text with those capitals in lower case only, as a reader would write the
// word ("ΛΌΓΟΣ" to "λόγοσ", "λόγος" as it is).
std::string dict_lower(std::string_view text);
// One dictionary (base path without ".ifo") into out: 1 when it has the word.
int dict_lookup_one(const char* base, const char* word, FILE* out);
// One line per dictionary (its name, else its file name without ".ifo") into
// out_path; the count, or 0 with "No dictionaries in documents/dictionaries.".
int dict_list(const char* out_path);
// The whole file with one NUL after it (*size bytes before the NUL); null
// when it cannot be read or holds kDictFileLimit bytes or more.
std::unique_ptr<char, FreeDeleter> dict_read_file(const char* path, size_t* size);

// --- the pieces, for tests and the fuzz target ----------------------------------

struct DictInfo {
  std::string name_line;  // the "bookname=" remainder with its line end; empty when none
  std::string types;      // "sametypesequence"; empty when absent
  bool offset64 = false;  // "idxoffsetbits=64"
};
DictInfo dict_parse_ifo(std::string_view text);

// Where one word's article lies in one index.
struct DictMatch {
  bool found = false;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string stem;    // the form that was found when a suffix rule found it
  bool exact = false;  // the headword is the form as written, case and all
  // A second headword of the same form in another case ("Perl" for "perl"),
  // shown after the first.
  bool also = false;
  uint64_t also_offset = 0;
  uint64_t also_size = 0;
};
// One walk of an index for several words: (*matches)[i] answers words[i].
// A word is compared without regard to the case of Latin, Greek and Cyrillic
// letters. The first headword equal to it as written comes first, and the
// first headword equal to it in another case second (each alone when the
// other is missing). When the word itself is absent, the suffix rules' stems
// are tried in order. An entry without its offset and size bytes ends the walk.
void dict_index_find(const char* index, size_t length, bool offset64, const std::vector<std::string_view>& words,
                     std::vector<DictMatch>* matches);
// The readable text of an article's fields: markup ("g", "h", "x") without
// its tags, "<br>" as a line break and entities decoded; binary fields left
// out; fields joined by line breaks. types is the "sametypesequence"; empty
// means every field carries its own type byte.
void dict_article_text(std::string_view article, std::string_view types, std::string* out);
