/*
 * Bounds text for fixed buffers and shell commands. Three UTF-8 helpers work at the byte level:
 * one cuts at a character boundary, one finds the last character, and one checks a single
 * character. The copying and joining functions truncate through text_utf8_cut, so their output
 * never ends inside a sequence. text_quote and text_pager instead return an empty string when the
 * text does not fit, and shell quoting refuses text that is too long. No state is kept; each
 * function writes only the caller's buffer.
 */
#include "platform/text.h"

#include <cstdio>
#include <cstring>

static bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Since length exceeds max_bytes, text[cut] exists. For example, "ab\xC3\xA9" with max_bytes 3
// stops on 0xA9 and walks back to the lead 0xC3 at 2. Because 2 + 2 > 3, it returns 2 and drops
// the whole character.
size_t text_utf8_cut(const char* text, size_t length, size_t max_bytes) {
  if (length <= max_bytes) return length;
  size_t cut = max_bytes;
  if (!is_continuation(static_cast<unsigned char>(text[cut]))) return cut;
  // The cut falls on a continuation byte: find its lead and drop the whole
  // character when the character runs past the cut.
  size_t lead = cut;
  while (lead > 0 && cut - lead < 3 && is_continuation(static_cast<unsigned char>(text[lead]))) lead--;
  if (is_continuation(static_cast<unsigned char>(text[lead]))) return cut;  // stray bytes
  // A lead whose sequence ends at or before cut means text[cut] is a stray continuation byte, so
  // cut is kept.
  if (lead + text_utf8_sequence_len(static_cast<unsigned char>(text[lead])) > cut) return lead;
  return cut;
}

// The whole character counts only when its lead's claimed length ends exactly at length. For
// example, "a\xE2\x82" walks back to 0xE2 at 1, but 1 + 3 is not 3, so it returns 1.
size_t text_utf8_last_len(const char* text, size_t length) {
  if (length == 0) return 0;
  size_t start = length - 1;
  size_t steps = 0;
  while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
    start--;
    steps++;
  }
  unsigned char lead = static_cast<unsigned char>(text[start]);
  if (is_continuation(lead)) return 1;
  if (start + text_utf8_sequence_len(lead) == length) return length - start;
  return 1;  // a broken sequence: remove one byte at a time
}

size_t text_utf8_valid_len(const char* text, size_t length) {
  if (length == 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (s[0] < 0x80) return 1;
  size_t n = static_cast<size_t>(text_utf8_sequence_len(s[0]));
  // n == 1 here means a byte outside C2..F4 (a continuation, C0, C1 or F5 and above). A sequence
  // longer than the bytes left also fails.
  if (n == 1 || n > length) return 0;
  // The second byte's range rules out overlong forms, surrogates and values
  // past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (s[0] == 0xE0) low = 0xA0;
  else if (s[0] == 0xED) high = 0x9F;
  else if (s[0] == 0xF0) low = 0x90;
  else if (s[0] == 0xF4) high = 0x8F;
  if (s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < n; i++)
    if (!is_continuation(s[i])) return 0;
  return n;
}

char* text_copy_z(char* buffer, size_t capacity, std::string_view text) {
  if (capacity == 0) return buffer;
  size_t n = text_utf8_cut(text.data(), text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return buffer;
}

char* text_quote(char* buffer, size_t capacity, const char* text, size_t length) {
  if (capacity == 0) return buffer;
  if (text == nullptr) length = 0;
  // The text needs two quotes and a NUL, so five bytes need a capacity of 8.
  if (length + 3 > capacity) {
    buffer[0] = 0;
    return buffer;
  }
  buffer[0] = '"';
  if (length) std::memcpy(buffer + 1, text, length);
  buffer[length + 1] = '"';
  buffer[length + 2] = 0;
  return buffer;
}

bool text_shell_quote(char* buffer, size_t capacity, const char* text, size_t length) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  if (capacity < 8) return false;
  if (text == nullptr) length = 0;
  // The opening quote and the escaped text must stay within capacity - 6
  // bytes; the closing quote and the NUL follow.
  size_t limit = capacity - 6;
  size_t out = 0;
  buffer[out++] = '\'';
  for (size_t i = 0; i < length; i++) {
    bool quote = text[i] == '\'';
    size_t need = quote ? 4 : 1;
    // An escaped quote takes four bytes. With capacity 8 the limit is 2, which holds the opening
    // quote and one plain byte, so "ab" is refused.
    if (out + need > limit) {
      buffer[0] = 0;
      return false;
    }
    if (quote) {
      std::memcpy(buffer + out, "'\\''", 4);
    } else {
      buffer[out] = text[i];
    }
    out += need;
  }
  buffer[out++] = '\'';
  buffer[out] = 0;
  return true;
}

bool text_shell_quote_prefix(char* buffer, size_t capacity, const char* text, size_t length) {
  if (capacity < 8) return text_shell_quote(buffer, capacity, text, length);
  if (text == nullptr) length = 0;
  // The same budget as text_shell_quote: the opening quote and the escaped
  // text within capacity - 6 bytes.
  size_t room = capacity - 6 - 1;
  size_t fits = 0;
  for (size_t used = 0; fits < length; fits++) {
    used += text[fits] == '\'' ? 4 : 1;
    if (used > room) break;
  }
  // The loop stops at the first byte that would overflow. Cutting back to a character boundary
  // only shortens the text, so the quote still fits.
  return text_shell_quote(buffer, capacity, text, text_utf8_cut(text, length, fits));
}

bool text_parse_decimal(std::string_view digits, uint64_t limit, uint64_t* value) {
  uint64_t n = 0;
  bool digit_before = false;
  for (size_t i = 0; i < digits.size(); i++) {
    char c = digits[i];
    if (c == '_') {
      // Only between two digits.
      if (!digit_before || i + 1 >= digits.size() || digits[i + 1] < '0' || digits[i + 1] > '9') return false;
      digit_before = false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // The check is made before multiplying. For example, with limit 255, n 25 and d 6, (255 - 6) /
    // 10 is 24, so 256 is refused.
    if (n > (limit - d) / 10) return false;
    n = n * 10 + d;
    digit_before = true;
  }
  // An empty string has no digit, so it is refused.
  if (!digit_before) return false;
  *value = n;
  return true;
}

char* text_join_dot(char* row, size_t capacity, std::string_view first, std::string_view second) {
  if (capacity == 0) return row;
  static constexpr std::string_view kDot = "  \xC2\xB7  ";
  size_t out = 0;
  for (std::string_view part : {first, kDot, second}) {
    size_t room = capacity - 1 - out;
    size_t n = text_utf8_cut(part.data(), part.size(), room);
    if (n) std::memcpy(row + out, part.data(), n);  // an empty part may have no data at all
    out += n;
    // Once a part is cut, the loop stops, so the second part never follows a truncated first part.
    if (n < part.size()) break;
  }
  row[out] = 0;
  return row;
}

char* text_pager(char* buffer, size_t capacity, uint64_t n, uint64_t m) {
  if (capacity == 0) return buffer;
  // Clamping to 48 bytes means any text longer than 47 bytes is emptied, even when the buffer is
  // larger.
  if (capacity > kPagerTextSize) capacity = kPagerTextSize;
  int w = std::snprintf(buffer, capacity, "\xE2\x80\xB9    %llu of %llu    \xE2\x80\xBA", static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(m));
  if (w < 0 || static_cast<size_t>(w) >= capacity) buffer[0] = 0;
  return buffer;
}

std::string_view fixed_str_len(const char (&field)[256]) {
  const void* nul = std::memchr(field, 0, sizeof field);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : sizeof field;
  return std::string_view(field, n);
}
