// The StarDict readers over arbitrary bytes. An input is framed as: u16 ifo
// length, u32 index length (little-endian), the ".ifo" text, the ".idx"
// bytes, and the rest as a ".dict.dz" file. The index is walked for a few
// words and every article it names is read from the gzip/dictzip member
// (ranges past 4 MiB are left to the unit tests: inflating them would only
// slow the fuzzer down) and turned into text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book/dict.h"
#include "book/dictzip.h"

namespace {
constexpr uint64_t kFuzzRangeMax = 4u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  size_t ifo_length = data[0] | data[1] << 8;
  size_t idx_length = data[2] | data[3] << 8 | data[4] << 16 | static_cast<size_t>(data[5]) << 24;
  data += 6;
  size -= 6;
  ifo_length = std::min(ifo_length, size);
  idx_length = std::min(idx_length, size - ifo_length);
  std::string_view ifo(reinterpret_cast<const char*>(data), ifo_length);
  std::string idx(reinterpret_cast<const char*>(data) + ifo_length, idx_length);
  std::string dz(reinterpret_cast<const char*>(data) + ifo_length + idx_length, size - ifo_length - idx_length);

  DictInfo info = dict_parse_ifo(ifo);
  std::vector<std::string_view> words = {"running", "mother-in-law", "mother", "law", "cat\xE2\x80\x99s", "\xC3\x89" "cole",
                                         "\xC5\xBD\xC3\xBA\xC5\xBE\xC3\xBA", "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0", "Perl",
                                         "\xC5"};
  // Folding keeps the byte length, whatever the bytes.
  if (dict_fold(ifo).size() != ifo.size()) __builtin_trap();
  std::vector<DictMatch> matches;
  dict_index_find(idx.data(), idx.size(), info.offset64, words, &matches);
  if (matches.size() != words.size()) __builtin_trap();

  std::string text;
  dict_article_text(dz, info.types, &text);
  if (dz.empty()) return 0;
  FILE* file = fmemopen(dz.data(), dz.size(), "rb");
  if (!file) return 0;
  DictzipHeader header;
  if (dictzip_read_header(file, dz.size(), &header)) {
    if (header.data_start >= dz.size()) __builtin_trap();
    for (const DictMatch& m : matches) {
      if (m.also && !m.found) __builtin_trap();
      for (auto [offset, length] : {std::pair{m.offset, m.size}, std::pair{m.also_offset, m.also_size}}) {
        if (!m.found || offset > kFuzzRangeMax || length > kFuzzRangeMax) continue;
        std::string article;
        if (dictzip_read(file, header, offset, length, &article) && article.size() != length) __builtin_trap();
        dict_article_text(article, info.types, &text);
      }
    }
    std::string article;
    if (dictzip_read(file, header, 0, 64, &article) && article.size() != 64) __builtin_trap();
  }
  std::fclose(file);
  return 0;
}
