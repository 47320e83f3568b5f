// String helpers for fixed buffers and shell commands. Every copy is
// NUL-terminated and never ends inside a UTF-8 sequence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Bytes a UTF-8 sequence claims from its lead byte: 2, 3 or 4 for the lead
// bytes C2..DF, E0..EF and F0..F4; 1 for ASCII and every other byte, which
// stands for itself.
inline int text_utf8_sequence_len(unsigned char lead) {
  return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
}

// Length of the longest prefix of text (at most max_bytes) that does not end
// inside a UTF-8 sequence.
size_t text_utf8_cut(const char* text, size_t length, size_t max_bytes);
// Byte length of the last UTF-8 character of text[0 .. length) (0 when empty);
// a stray continuation byte counts alone.
size_t text_utf8_last_len(const char* text, size_t length);

// Bytes of the well-formed UTF-8 character at text[0 .. length) (1 to 4; no
// overlong forms, surrogates or code points above U+10FFFF), 0 when the bytes
// there are not one.
size_t text_utf8_valid_len(const char* text, size_t length);

// Copy text into buffer, truncated at a character boundary to capacity - 1.
char* text_copy_z(char* buffer, size_t capacity, std::string_view text);
// text between two double quotes; the empty string when it does not fit.
char* text_quote(char* buffer, size_t capacity, const char* text, size_t length);
// text between two single quotes, each ' written as '\'' (null text: "").
// The quoted text must fit below capacity - 6 bytes; otherwise buffer is
// emptied and false returned: the caller must not run its command (a cut
// argument could name another file or end inside an escape).
bool text_shell_quote(char* buffer, size_t capacity, const char* text, size_t length);
// As text_shell_quote, for a text that may be shortened (a title): the
// longest start of it that ends at a character boundary and fits is quoted.
// False only when capacity is below 8.
bool text_shell_quote_prefix(char* buffer, size_t capacity, const char* text, size_t length);
// Decimal digits, '_' allowed between two of them ("12_345"), of a value up
// to limit; false for anything else (a sign included) or a larger value.
bool text_parse_decimal(std::string_view digits, uint64_t limit, uint64_t* value);
// first + "  ·  " + second into row (capacity bytes), truncated.
char* text_join_dot(char* row, size_t capacity, std::string_view first, std::string_view second);
// The page indicator of paged lists: "‹", four spaces, n, " of ", m, four
// spaces, "›" (48 bytes with the NUL at most); empty when it does not fit.
constexpr size_t kPagerTextSize = 48;
char* text_pager(char* buffer, size_t capacity, uint64_t n, uint64_t m);
// The text of a 256-byte field up to its first NUL (the whole array when none).
std::string_view fixed_str_len(const char (&field)[256]);
