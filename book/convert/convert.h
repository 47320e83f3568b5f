// Conversion of MOBI, AZW, AZW3, PRC, FB2 and TXT books into cached EPUB 2
// books that the EPUB reader then opens. The cache is the folder
// "/mnt/us/fv/state/conv" (it does not follow FOLIVEX_STATE); a converted
// book is "%016llx-5.epub" named by its ConversionKey (source path, size and
// modification time), so a changed source is converted again.
#pragma once
#include <cstddef>
#include <cstdint>

enum ConvertKind : int {
  kConvertNone = 0,
  kConvertTxt = 1,
  kConvertFb2 = 2,
  kConvertMobi = 3,  // ".mobi", ".azw3", ".azw", ".prc"
};

constexpr char kConvertFolder[] = "/mnt/us/fv/state/conv";
constexpr uint64_t kConvertKeyBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kConvertKeyPrime = 0x100000001B3ull;
constexpr int64_t kConvertCachedMinSize = 101;  // a cached book smaller than this is made again

// 1: out holds the converted EPUB's path (new or cached); 0: not a
// convertible kind; -1: failed (convert_error_text says why).
int convert_to_epub(const char* source, char* out, size_t cap);
// The kind by the extension after the last '.', ASCII case ignored.
int convert_is_convertible(const char* path);
// Why the last conversion failed (200 bytes; empty after a success).
const char* convert_error_text();
// Title and author for the library scan without converting; 1 when read,
// 0 when the file gives none (a TXT file never does).
int convert_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
// The cache key of a source: path bytes, then its size, then its
// modification time in seconds, each xor-ed in and multiplied by the prime.
uint64_t convert_key(const char* path, uint64_t size, int64_t mtime);
