// Most book text is ASCII, so every loop here first skips eight ASCII bytes
// at a time and copies whole runs; only the bytes above 0x7F take the slow
// road through the tables or the sequence check.
#include "book/convert/text_encoding.h"

#include <cstring>

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five bytes it leaves undefined map to
// the code point of the same number.
constexpr uint16_t k1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Windows-1251 bytes 0x80..0xBF (0x98 undefined); 0xC0..0xFF are U+0410..U+044F.
constexpr uint16_t k1251[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Index of the first byte at or after i that is not ASCII (n when none).
size_t skip_ascii(const uint8_t* p, size_t i, size_t n) {
  while (i + 8 <= n && (load64(p + i) & kHighBits) == 0) i += 8;
  while (i < n && p[i] < 0x80) i++;
  return i;
}

// Length of the valid UTF-8 sequence at p (left bytes remain), or 0 when
// there is none; *bad then gets how many bytes form the broken piece (the
// lead and the continuation bytes that were still acceptable), at least 1.
size_t sequence_at(const uint8_t* p, size_t left, size_t* bad) {
  uint8_t c = p[0];
  size_t len = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) low = 0xA0;       // overlong
    else if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) low = 0x90;       // overlong
    else if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  size_t k = 1;
  while (k < len && k < left) {
    uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (p[k] < lo || p[k] > hi) break;
    k++;
  }
  if (k == len) return len;
  *bad = k;
  return 0;
}

// Append one code point as UTF-8 (surrogates and values past U+10FFFF as U+FFFD).
inline char* put_utf8(char* o, uint32_t cp) {
  if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) cp = kReplacement;
  if (cp < 0x80) {
    *o++ = char(cp);
  } else if (cp < 0x800) {
    *o++ = char(0xC0 | (cp >> 6));
    *o++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = char(0xE0 | (cp >> 12));
    *o++ = char(0x80 | ((cp >> 6) & 0x3F));
    *o++ = char(0x80 | (cp & 0x3F));
  } else {
    *o++ = char(0xF0 | (cp >> 18));
    *o++ = char(0x80 | ((cp >> 12) & 0x3F));
    *o++ = char(0x80 | ((cp >> 6) & 0x3F));
    *o++ = char(0x80 | (cp & 0x3F));
  }
  return o;
}

// UTF-8 in, checked: valid runs copied, each broken piece one U+FFFD.
void append_utf8_checked(ConvertText* out, const uint8_t* p, size_t n) {
  // A broken byte grows to three: reserve for the plain case, then per piece.
  if (!convert_text_reserve(out, n)) return;
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    size_t bad = 0;
    for (;;) {
      i = skip_ascii(p, i, n);
      if (i == n) break;
      size_t len = sequence_at(p + i, n - i, &bad);
      if (len == 0) break;
      i += len;
    }
    convert_text_append(out, reinterpret_cast<const char*>(p + start), i - start);
    if (i < n) {
      convert_text_append(out, "\xEF\xBF\xBD", 3);
      i += bad;
    }
  }
}

// A single-byte code page: ASCII runs copied, other bytes through the table.
void append_code_page(ConvertText* out, const uint8_t* p, size_t n, int code_page) {
  size_t i = 0;
  while (i < n) {
    size_t run = skip_ascii(p, i, n);
    convert_text_append(out, reinterpret_cast<const char*>(p + i), run - i);
    i = run;
    // At most three bytes per byte until the next ASCII run.
    size_t end = i;
    while (end < n && p[end] >= 0x80) end++;
    if (end == i || !convert_text_reserve(out, (end - i) * 3)) continue;
    char* o = out->data + out->length;
    for (; i < end; i++) {
      uint8_t c = p[i];
      uint32_t cp;
      if (code_page == kCodePage1251) cp = c >= 0xC0 ? 0x0410 + (c - 0xC0) : k1251[c - 0x80];
      else cp = c < 0xA0 ? k1252[c - 0x80] : c;
      o = put_utf8(o, cp);
    }
    out->length = static_cast<size_t>(o - out->data);
  }
}

void append_utf16(ConvertText* out, const uint8_t* p, size_t n, bool big_endian) {
  if (!convert_text_reserve(out, n / 2 * 3 + 3)) return;
  auto unit = [&](size_t i) -> uint32_t {
    return big_endian ? uint32_t(p[i] << 8 | p[i + 1]) : uint32_t(p[i + 1] << 8 | p[i]);
  };
  char* o = out->data + out->length;
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= n) {
      uint32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        o = put_utf8(o, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    o = put_utf8(o, u);  // an unpaired half becomes U+FFFD there
  }
  if (i < n) o = put_utf8(o, kReplacement);  // an odd last byte
  out->length = static_cast<size_t>(o - out->data);
}

}  // namespace

bool convert_utf8_valid(const uint8_t* p, size_t n) {
  size_t i = 0, bad = 0;
  for (;;) {
    i = skip_ascii(p, i, n);
    if (i == n) return true;
    size_t len = sequence_at(p + i, n - i, &bad);
    if (len == 0) return false;
    i += len;
  }
}

void convert_text_to_utf8(ConvertText* out, const uint8_t* p, size_t n, int code_page) {
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    append_utf8_checked(out, p + 3, n - 3);
  } else if (n >= 4 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    append_utf16(out, p + 2, n - 2, p[0] == 0xFE);
  } else if (code_page == kCodePageUtf8) {
    append_utf8_checked(out, p, n);
  } else if (code_page == kCodePageAuto && convert_utf8_valid(p, n)) {
    convert_text_append(out, reinterpret_cast<const char*>(p), n);
  } else {
    append_code_page(out, p, n, code_page == kCodePage1251 ? kCodePage1251 : kCodePage1252);
  }
}
