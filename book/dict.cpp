// A lookup reads each dictionary's index once and walks it once for the
// word, every stem the suffix rules give, and (for a hyphenated word) every
// part with its stems: a headword is compared only with the forms of its own
// byte length (case folding keeps lengths), so a walk costs little more than
// finding the NULs. The article is then read alone: a seek in a plain
// ".dict", or the few dictzip chunks under it.
#include "book/dict.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "book/dictzip.h"
#include "book/xml.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

struct SuffixRule {
  const char* suffix;
  const char* replacement;
};

// Tried in this order; the first stem found wins.
constexpr SuffixRule kSuffixRules[] = {
    {"ies", "y"},  {"ied", "y"},   {"ier", "y"},  {"iest", "y"}, {"sses", "ss"}, {"shes", "sh"}, {"ches", "ch"},
    {"xes", "x"},  {"zes", "z"},   {"oes", "o"},  {"ing", ""},   {"ing", "e"},   {"ed", ""},     {"ed", "e"},
    {"es", "e"},   {"es", ""},     {"s", ""},     {"ly", ""},    {"er", ""},     {"er", "e"},    {"est", ""},
    {"est", "e"},  {"'s", ""},     {"s'", "s"},   {"\xE2\x80\x99s", ""},
};

constexpr uint8_t fold_ascii(uint8_t c) { return static_cast<uint8_t>(c - 'A') < 26u ? c + 32 : c; }

// Code point mappings as runs: a code point from first to last, step apart,
// maps to itself + delta. Only mappings that keep the UTF-8 length are
// listed, so a folded word keeps its byte length (the index walk compares by
// length).
struct CaseRun {
  uint32_t first;
  uint32_t last;
  int32_t delta;
  uint32_t step;
};
// The capitals of Latin, Greek and Cyrillic to their lower case.
constexpr CaseRun kLowerRuns[] = {
#include "book/case_lower_table.inc"
};
// Then the letters that compare as another lower-case letter ("ς" as "σ").
constexpr CaseRun kFoldRuns[] = {
#include "book/case_fold_table.inc"
};

template <size_t N>
uint32_t map_code(const CaseRun (&runs)[N], uint32_t c) {
  const CaseRun* end = runs + N;
  const CaseRun* run = std::lower_bound(runs, end, c, [](const CaseRun& r, uint32_t v) { return r.last < v; });
  if (run == end || c < run->first || (c - run->first) % run->step != 0) return c;
  return static_cast<uint32_t>(static_cast<int32_t>(c) + run->delta);
}

uint32_t lower_code(uint32_t c) { return c < 0x80 ? fold_ascii(static_cast<uint8_t>(c)) : map_code(kLowerRuns, c); }
uint32_t fold_code(uint32_t c) { return c < 0x80 ? fold_ascii(static_cast<uint8_t>(c)) : map_code(kFoldRuns, lower_code(c)); }

// The character at p (n > 0 bytes left) folded (or only lowered) into out;
// returns its byte length. A byte that starts no two- or three-byte
// sequence stands alone and is kept.
size_t fold_char(const uint8_t* p, size_t n, uint8_t* out, bool lower_only = false) {
  uint8_t c = p[0];
  out[0] = fold_ascii(c);
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : 1;
  if (len == 1 || len > n) return 1;
  uint32_t code = c & (len == 2 ? 0x1F : 0x0F);
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 1;
    code = code << 6 | (p[k] & 0x3F);
  }
  uint32_t folded = lower_only ? lower_code(code) : fold_code(code);
  if (folded < 0x80 || (len == 2) != (folded < 0x800)) {
    std::memcpy(out, p, len);
    return len;
  }
  if (len == 2) {
    out[0] = static_cast<uint8_t>(0xC0 | folded >> 6);
    out[1] = static_cast<uint8_t>(0x80 | (folded & 0x3F));
  } else {
    out[0] = static_cast<uint8_t>(0xE0 | folded >> 12);
    out[1] = static_cast<uint8_t>(0x80 | (folded >> 6 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (folded & 0x3F));
  }
  return len;
}

std::string fold(std::string_view text, bool lower_only = false) {
  std::string out(text);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0; i < text.size();) i += fold_char(p + i, text.size() - i, o + i, lower_only);
  return out;
}

// headword (already known to be folded.size() bytes) equals folded when folded too.
bool folded_equal(const uint8_t* headword, const std::string& folded) {
  const uint8_t* f = reinterpret_cast<const uint8_t*>(folded.data());
  size_t n = folded.size();
  uint8_t buffer[3];
  for (size_t i = 0; i < n;) {
    size_t len = fold_char(headword + i, n - i, buffer);
    if (std::memcmp(buffer, f + i, len) != 0) return false;
    i += len;
  }
  return true;
}

bool ends_with_folded(std::string_view word, std::string_view suffix) {
  if (word.size() < suffix.size()) return false;
  std::string_view tail = word.substr(word.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (fold_ascii(static_cast<uint8_t>(tail[i])) != static_cast<uint8_t>(suffix[i])) return false;
  return true;
}

// One form of one word to look for; rank orders the forms of a word.
struct Candidate {
  std::string folded;
  std::string stem;  // empty for the word itself
  int word;
  int rank;
  std::string form;  // the form as written: a headword equal to it is an exact match
};

void add_candidates(std::string_view word, int index, std::vector<Candidate>* out) {
  int rank = 0;
  out->push_back({fold(word), std::string(), index, rank++, std::string(word)});
  if (word.size() > kDictStemWordMax) return;
  for (const SuffixRule& rule : kSuffixRules) {
    std::string_view suffix = rule.suffix;
    if (word.size() <= suffix.size() + 1 || !ends_with_folded(word, suffix)) continue;
    std::string stem(word.substr(0, word.size() - suffix.size()));
    stem += rule.replacement;
    out->push_back({fold(stem), stem, index, rank++, stem});
    // "running" -> "runn" -> "run"
    size_t n = stem.size();
    if (rule.replacement[0] == 0 && n >= 3 &&
        fold_ascii(static_cast<uint8_t>(stem[n - 1])) == fold_ascii(static_cast<uint8_t>(stem[n - 2]))) {
      stem.pop_back();
      out->push_back({fold(stem), stem, index, rank++, stem});
    }
  }
}

// Finds the NULs of [begin, end) going forward, from a bit mask of 64 bytes
// at a time. The walk goes from NUL to NUL, each step waiting for the last;
// a shift and a bit scan make that step short, where a search call per
// headword would cost more than the headword.
class NulScanner {
 public:
  static constexpr size_t kWindow = 64;

  NulScanner(const uint8_t* begin, const uint8_t* end) : end_(end) { load(begin); }

  // The first NUL at or after p (never before the last p asked), or null.
  const uint8_t* next(const uint8_t* p) {
    for (;;) {
      size_t offset = static_cast<size_t>(p - base_);
      if (offset < length_) {
        uint64_t m = mask_ >> offset;
        if (m) return p + __builtin_ctzll(m);
        p = base_ + length_;
      }
      if (p >= end_) return nullptr;
      load(p);
    }
  }

 private:
  void load(const uint8_t* at) {
    base_ = at;
    length_ = std::min(kWindow, static_cast<size_t>(end_ - at));
    mask_ = 0;
#if defined(__SSE2__)
    if (length_ == kWindow) {
      const __m128i zero = _mm_setzero_si128();
      for (size_t i = 0; i < kWindow; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
        uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        mask_ |= bits << i;
      }
      return;
    }
#endif
    for (size_t i = 0; i < length_; ++i) mask_ |= static_cast<uint64_t>(at[i] == 0) << i;
  }

  const uint8_t* end_;
  const uint8_t* base_ = nullptr;
  size_t length_ = 0;
  uint64_t mask_ = 0;
};

uint64_t read_be(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

std::string base_file_name(const std::string& base) { return path_file_name(base.c_str()); }

bool is_ifo_name(const char* name, size_t n) { return n >= 5 && std::memcmp(name + n - 4, ".ifo", 4) == 0; }

// Base paths ("<folder>/<name>" or "<folder>/<sub-folder>/<name>") of the
// installed dictionaries, in byte order of their ".ifo" names (then of
// their sub-folders). A dictionary unpacked into its own folder
// ("dictionaries/czech-cizi/czech-cizi.ifo") is found one level down.
std::vector<std::string> dictionary_bases() {
  struct Found {
    std::string name;    // without ".ifo"
    std::string folder;  // "" or "<sub-folder>/"
  };
  std::vector<Found> found;
  std::vector<std::string> folders;
  if (DirHandle dir{fs_opendir(kDictFolder)}) {
    while (dirent* e = readdir(dir.get())) {
      size_t n = std::strlen(e->d_name);
      if (is_ifo_name(e->d_name, n))
        found.push_back({std::string(e->d_name, n - 4), std::string()});
      else if (e->d_name[0] != '.')
        folders.emplace_back(e->d_name, n);
    }
  }
  for (const std::string& folder : folders) {
    DirHandle dir{fs_opendir((std::string(kDictFolder) + "/" + folder).c_str())};
    if (!dir) continue;  // a file, or a folder that cannot be read
    while (dirent* e = readdir(dir.get())) {
      size_t n = std::strlen(e->d_name);
      if (is_ifo_name(e->d_name, n)) found.push_back({std::string(e->d_name, n - 4), folder + "/"});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.name != b.name ? a.name < b.name : a.folder < b.folder; });
  std::vector<std::string> bases;
  for (const Found& f : found) {
    std::string base = std::string(kDictFolder) + "/" + f.folder + f.name;
    if (base.size() <= kDictBasePathMax) bases.push_back(std::move(base));
  }
  return bases;
}

DictInfo read_info(const std::string& base) {
  size_t size = 0;
  auto text = dict_read_file((base + ".ifo").c_str(), &size);
  return text ? dict_parse_ifo(std::string_view(text.get(), size)) : DictInfo{};
}

// The article's bytes: from the ".dict" when it opens, else the ".dict.dz".
bool read_article(const std::string& base, const DictMatch& match, std::string* bytes) {
  bytes->clear();
  if (match.size >= kDictArticleLimit) return false;
  if (FileHandle plain{fs_fopen((base + ".dict").c_str(), "rb")}) {
    bytes->resize(match.size);
    if (match.size > 0 && !file_read_at(plain.get(), match.offset, bytes->data(), match.size)) {
      bytes->clear();
      return false;
    }
    return true;
  }
  FileHandle packed{fs_fopen((base + ".dict.dz").c_str(), "rb")};
  struct stat st;
  if (!packed || fstat(fileno(packed.get()), &st) != 0) return false;
  DictzipHeader header;
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  return dictzip_read_header(packed.get(), file_size, &header) &&
         dictzip_read(packed.get(), header, match.offset, match.size, bytes);
}

// The name line, the stem line, the text and a blank line; false (nothing
// written) when the article cannot be read.
bool write_one_article(FILE* out, const std::string& base, const DictInfo& info, const DictMatch& match) {
  std::string bytes;
  if (!read_article(base, match, &bytes)) return false;
  std::string text;
  dict_article_text(bytes, info.types, &text);
  if (info.name_line.empty())
    std::fprintf(out, "%s\n", base_file_name(base).c_str());
  else
    std::fputs(info.name_line.c_str(), out);
  if (!match.stem.empty()) std::fprintf(out, "(%s)\n", match.stem.c_str());
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputs("\n\n", out);
  return true;
}

// The match's articles (the exact-case headword's, then the other case's);
// returns how many were written.
int write_article(FILE* out, const std::string& base, const DictInfo& info, const DictMatch& match) {
  int count = write_one_article(out, base, info, match) ? 1 : 0;
  if (match.also) {
    DictMatch second = match;
    second.offset = match.also_offset;
    second.size = match.also_size;
    if (write_one_article(out, base, info, second)) count++;
  }
  return count;
}

// Every dictionary's answers for words (the word, then its parts).
struct Answers {
  std::string base;
  DictInfo info;
  std::vector<DictMatch> matches;
};

Answers answer(const std::string& base, const std::vector<std::string_view>& words) {
  Answers a{base, read_info(base), std::vector<DictMatch>(words.size())};
  // Read, not mapped: a file cut short while mapped would end the program.
  size_t size = 0;
  if (auto index = dict_read_file((base + ".idx").c_str(), &size))
    dict_index_find(index.get(), size, a.info.offset64, words, &a.matches);
  return a;
}

// Markup to plain text: tags dropped, a "br" tag as a line break, entities
// decoded; text after a tag that never closes is dropped with it.
void append_plain(std::string_view markup, std::string* out) {
  if (markup.empty()) return;
  XmlScanner scanner;
  xml_scanner_start(&scanner, markup.data(), markup.size());
  for (;;) {
    const char* from = scanner.pos;
    if (!xml_next_tag(&scanner)) {
      const char* lt = static_cast<const char*>(std::memchr(from, '<', static_cast<size_t>(scanner.end - from)));
      xml_decode_entities_append(out, from, static_cast<size_t>((lt ? lt : scanner.end) - from));
      return;
    }
    xml_decode_entities_append(out, scanner.text, scanner.text_len);
    if (str_casecmp_ascii(scanner.name, "br") == 0) *out += '\n';
  }
}

bool is_markup(char type) { return type == 'g' || type == 'h' || type == 'x'; }
bool is_binary(char type) { return type >= 'A' && type <= 'Z'; }

// One pass over an index for a set of forms. A headword is looked at only
// when some form has its byte length and first folded byte (one bit in a
// 64 Ki-bit table); all other entries cost the search for their NUL.
struct IndexWalk {
  static constexpr size_t kKeyLength = 255;  // longer headwords share the last key row

  std::vector<Candidate> candidates;
  std::vector<uint32_t> by_key;           // candidate indices ordered by key
  std::vector<uint64_t> wanted;           // bit per (length, first byte) key
  std::array<uint32_t, kKeyLength + 2> row{};  // by_key[row[n] .. row[n + 1]): forms of length n
  std::vector<int> best_rank;             // per word: rank of the form found so far, -1 none
  std::vector<std::string> first_headword;  // per word: the headword of its first article
  size_t unsettled = 0;                   // words whose own form has not both its matches yet

  // A capital's lead byte may differ from its lower-case letter's ("Р" is
  // D0 A0, "р" D1 80), so every lead of a multi-byte character shares one key.
  static constexpr std::array<uint8_t, 256> kFolded = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c >= 0xC0 ? 0xC0 : fold_ascii(static_cast<uint8_t>(c));
    return t;
  }();
  static uint32_t key(size_t n, uint8_t lead) {
    return static_cast<uint32_t>(n < kKeyLength ? n : kKeyLength) << 8 | kFolded[lead];
  }

  void prepare(size_t word_count) {
    wanted.assign((kKeyLength + 1) * 256 / 64, 0);
    for (const Candidate& c : candidates) {
      uint8_t lead = c.folded.empty() ? 0 : static_cast<uint8_t>(c.folded[0]);
      uint32_t k = key(c.folded.size(), lead);
      wanted[k >> 6] |= uint64_t{1} << (k & 63);
      row[std::min(c.folded.size(), kKeyLength) + 1]++;
    }
    for (size_t n = 1; n < row.size(); ++n) row[n] += row[n - 1];
    by_key.resize(candidates.size());
    std::array<uint32_t, kKeyLength + 2> fill = row;
    for (uint32_t i = 0; i < candidates.size(); ++i) by_key[fill[std::min(candidates[i].folded.size(), kKeyLength)]++] = i;
    best_rank.assign(word_count, -1);
    first_headword.assign(word_count, std::string());
    unsettled = word_count;
  }

  // The headword p .. p + n (its numbers at numbers) against the forms of its length.
  // Rare (most headwords are refused on their key) and kept out of line so
  // the walk's loop keeps its values in registers.
  template <size_t kNumberBytes>
  [[gnu::noinline]] void consider(const uint8_t* p, size_t n, const uint8_t* numbers, std::vector<DictMatch>* matches) {
    size_t r = std::min(n, kKeyLength);
    for (uint32_t k = row[r]; k < row[r + 1]; ++k) {
      const Candidate& c = candidates[by_key[k]];
      int& best = best_rank[c.word];
      if (c.folded.size() != n || (best >= 0 && best < c.rank) || !folded_equal(p, c.folded)) continue;
      DictMatch& m = (*matches)[c.word];
      std::string& first = first_headword[c.word];
      std::string_view headword(reinterpret_cast<const char*>(p), n);
      bool exact = headword == c.form;
      uint64_t offset = read_be(numbers, kNumberBytes);
      uint64_t size = read_be(numbers + kNumberBytes, kNumberBytes);
      if (best != c.rank) {
        // A better form of the word: it replaces whatever was found.
        best = c.rank;
        m = DictMatch{true, offset, size, c.stem, exact};
        first.assign(headword);
      } else if (headword == first || (m.also && (m.exact || !exact))) {
        // The first of equal headwords wins, and one other case is enough.
        continue;
      } else if (exact) {
        // The headword as written goes first, another case after it.
        m.also = true;
        m.also_offset = m.offset;
        m.also_size = m.size;
        m.offset = offset;
        m.size = size;
        m.exact = true;
        first.assign(headword);
      } else {
        m.also = true;
        m.also_offset = offset;
        m.also_size = size;
      }
      if (c.rank == 0 && m.exact && m.also) unsettled--;
    }
  }

  template <size_t kNumberBytes>
  void run(const uint8_t* p, size_t length, std::vector<DictMatch>* matches) {
    // Locals only in the loop: the compiler keeps them in registers.
    const uint8_t* end = p + length;
    const uint64_t* bits = wanted.data();
    NulScanner nuls(p, end);
    while (p < end) {
      const uint8_t* nul = nuls.next(p);
      // An entry without its offset and size ends the walk.
      if (!nul || end - nul <= static_cast<ptrdiff_t>(2 * kNumberBytes)) break;
      size_t n = static_cast<size_t>(nul - p);
      uint32_t k = key(n, *p);
      if (__builtin_expect(bits[k >> 6] >> (k & 63) & 1, 0)) {
        consider<kNumberBytes>(p, n, nul + 1, matches);
        if (unsettled == 0) break;
      }
      p = nul + 1 + 2 * kNumberBytes;
    }
  }
};

}  // namespace

std::string dict_fold(std::string_view text) { return fold(text); }
std::string dict_lower(std::string_view text) { return fold(text, true); }

std::unique_ptr<char, FreeDeleter> dict_read_file(const char* path, size_t* size) {
  *size = 0;
  FileHandle f{fs_fopen(path, "rb")};
  struct stat st;
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  uint64_t n = static_cast<uint64_t>(st.st_size);
  if (n >= kDictFileLimit) return nullptr;
  std::unique_ptr<char, FreeDeleter> bytes(static_cast<char*>(std::malloc(n + 1)));
  if (!bytes || std::fread(bytes.get(), 1, n, f.get()) != n) return nullptr;
  bytes.get()[n] = 0;
  *size = n;
  return bytes;
}

DictInfo dict_parse_ifo(std::string_view text) {
  DictInfo info;
  bool named = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
    text.remove_prefix(line.size());
    std::string_view value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    constexpr std::string_view kName = "bookname=";
    constexpr std::string_view kTypes = "sametypesequence=";
    constexpr std::string_view kOffsetBits = "idxoffsetbits=";
    if (!named && line.substr(0, kName.size()) == kName) {
      named = true;
      info.name_line.assign(line.substr(kName.size()));
      if (info.name_line.empty() || info.name_line.back() != '\n') info.name_line += '\n';
    } else if (value.substr(0, kTypes.size()) == kTypes) {
      info.types.assign(value.substr(kTypes.size()));
    } else if (value.substr(0, kOffsetBits.size()) == kOffsetBits) {
      info.offset64 = value.substr(kOffsetBits.size()) == "64";
    }
  }
  return info;
}

void dict_index_find(const char* index, size_t length, bool offset64, const std::vector<std::string_view>& words,
                     std::vector<DictMatch>* matches) {
  matches->assign(words.size(), DictMatch{});
  IndexWalk walk;
  for (size_t w = 0; w < words.size(); ++w) add_candidates(words[w], static_cast<int>(w), &walk.candidates);
  walk.prepare(words.size());
  if (offset64)
    walk.run<8>(reinterpret_cast<const uint8_t*>(index), length, matches);
  else
    walk.run<4>(reinterpret_cast<const uint8_t*>(index), length, matches);
}

void dict_article_text(std::string_view article, std::string_view types, std::string* out) {
  out->clear();
  bool first_field = true;
  auto append_field = [&](std::string_view field, char type) {
    if (!first_field) *out += '\n';
    first_field = false;
    if (is_markup(type))
      append_plain(field, out);
    else
      out->append(field);
  };
  // A binary field: a 4-byte size and the data; false when it does not fit.
  auto skip_binary = [&](std::string_view* rest) {
    if (rest->size() < 4) return false;
    uint64_t n = read_be(reinterpret_cast<const uint8_t*>(rest->data()), 4);
    if (n > rest->size() - 4) return false;
    rest->remove_prefix(4 + n);
    return true;
  };
  // A text field up to its NUL, or to the end of the article.
  auto take_text = [](std::string_view* rest) {
    size_t nul = rest->find('\0');
    std::string_view field = rest->substr(0, nul);
    rest->remove_prefix(nul == std::string_view::npos ? rest->size() : nul + 1);
    return field;
  };
  std::string_view rest = article;
  if (!types.empty()) {
    for (size_t i = 0; i < types.size(); ++i) {
      bool last = i + 1 == types.size();
      char type = types[i];
      if (is_binary(type)) {
        if (last || !skip_binary(&rest)) break;
      } else {
        append_field(last ? rest : take_text(&rest), type);
      }
    }
    return;
  }
  while (!rest.empty()) {
    char type = rest[0];
    rest.remove_prefix(1);
    if (is_binary(type)) {
      if (!skip_binary(&rest)) break;
    } else {
      append_field(take_text(&rest), type);
    }
  }
}

int dict_lookup_one(const char* base, const char* word, FILE* out) {
  if (!base || !word || !out) return 0;
  Answers a = answer(base, {word});
  return a.matches[0].found && write_article(out, a.base, a.info, a.matches[0]) > 0 ? 1 : 0;
}

namespace {

int lookup(const char* word, const char* out_path, bool split_parts) {
  FileHandle out{fs_fopen(out_path, "w")};
  if (!out) return 0;
  if (!word) word = "";
  std::vector<std::string_view> words{word};
  char split[kDictSplitMax + 1];
  if (split_parts && std::strchr(word, '-')) {
    text_copy_z(split, sizeof split, word);
    for (char* part = split; part;) {
      char* dash = std::strchr(part, '-');
      if (dash) *dash = 0;
      if (std::strlen(part) >= kDictPartMin) words.emplace_back(part);
      part = dash ? dash + 1 : nullptr;
    }
  }
  std::vector<Answers> answers;
  if (word[0]) {
    for (const std::string& base : dictionary_bases()) answers.push_back(answer(base, words));
  }
  // The word as it is in any dictionary before a form found through a suffix rule.
  int count = 0;
  for (bool stemmed : {false, true})
    for (const Answers& a : answers)
      if (a.matches[0].found && a.matches[0].stem.empty() != stemmed)
        count += write_article(out.get(), a.base, a.info, a.matches[0]);
  if (count == 0) {
    for (size_t p = 1; p < words.size(); ++p) {
      for (const Answers& a : answers) {
        if (!a.matches[p].found) continue;
        off_t mark = ftello(out.get());
        std::fprintf(out.get(), "%.*s\n", static_cast<int>(words[p].size()), words[p].data());
        if (int written = write_article(out.get(), a.base, a.info, a.matches[p])) {
          count += written;
        } else {
          // A part whose article cannot be read leaves no trace.
          std::fflush(out.get());
          if (ftruncate(fileno(out.get()), mark) != 0 || fseeko(out.get(), mark, SEEK_SET) != 0) break;
        }
      }
    }
  }
  if (count > 0) return count;
  std::fprintf(out.get(), "No definition found for '%s'.\n", word);
  return 0;
}

}  // namespace

int dict_lookup(const char* word, const char* out_path) { return lookup(word, out_path, true); }

int dict_lookup_whole(const char* words, const char* out_path) { return lookup(words, out_path, false); }

int dict_list(const char* out_path) {
  FileHandle out{fs_fopen(out_path, "w")};
  if (!out) return 0;
  int count = 0;
  for (const std::string& base : dictionary_bases()) {
    std::string name = read_info(base).name_line;
    name = name.substr(0, name.find_first_of("\r\n"));
    name.resize(text_utf8_cut(name.data(), name.size(), kDictListNameMax));
    if (name.empty()) name = base_file_name(base);
    std::fprintf(out.get(), "%s\n", name.c_str());
    count++;
  }
  if (count == 0) std::fputs("No dictionaries in documents/dictionaries.\n", out.get());
  return count;
}
