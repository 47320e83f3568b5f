// Chapter list and comment staging. See chapters.h.
#include "audio/chapters.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace {

// The engine's chapter list and its comment staging table, kept as module state. The titles in the
// list are heap copies owned here until audio_chapters_free.
struct ChapterState {
  int count = 0;
  Chapter list[kAudioMaxChapters];
  CommentChapters staged;
};

ChapterState g_ch;

// Folds ASCII only: bytes of multibyte UTF-8 pass unchanged, so only Latin letters compare without
// case.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Only a is folded, so lower must already be lowercase; n bytes of both are read with no NUL
// check.
bool equal_ignoring_case(const char* a, const char* lower, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

// Appends code point cp as UTF-8 when it fits below capacity - 1.
bool put_utf8(char* out, size_t capacity, size_t* len, uint32_t cp) {
  // Picks one to four bytes by code point range; 0xE9 gives C3 A9.
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = (char)cp;
    n = 1;
  } else if (cp < 0x800) {
    b[0] = (char)(0xC0 | (cp >> 6));
    b[1] = (char)(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = (char)(0xE0 | (cp >> 12));
    b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[2] = (char)(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = (char)(0xF0 | (cp >> 18));
    b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (char)(0x80 | (cp & 0x3F));
    n = 4;
  }
  // One byte always stays free for the NUL. With len 8 and capacity 10, a two-byte character needs
  // 8 + 2 + 1 = 11 bytes and is refused. The caller stops there, so the output is cut at a
  // character boundary.
  if (*len + n + 1 > capacity) return false;
  std::memcpy(out + *len, b, n);
  *len += n;
  return true;
}

// "%d:%d:%lf" without sscanf's undefined overflow; false when a field is
// missing or out of range or the result is not finite.
bool parse_hms(const char* text, double* seconds) {
  char* end = nullptr;
  // errno is cleared before each strtol so that ERANGE reports that call alone. The INT range test
  // keeps each field to what %d would take.
  errno = 0;
  long h = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || h < INT_MIN || h > INT_MAX || *end != ':') return false;
  const char* p = end + 1;
  errno = 0;
  long m = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || m < INT_MIN || m > INT_MAX || *end != ':') return false;
  p = end + 1;
  // The seconds may be fractional, and text after them is not checked: "1:02:03.5" gives 3600 +
  // 120 + 3.5 = 3723.5. Negative fields pass here; the reader skips them later.
  double s = std::strtod(p, &end);
  if (end == p) return false;
  double total = (double)h * 3600.0 + (double)m * 60.0 + s;
  if (!std::isfinite(total)) return false;
  *seconds = total;
  return true;
}

}  // namespace

int audio_chapter_count() { return g_ch.count; }
const Chapter* audio_chapters() { return g_ch.list; }

// Refuses once the list is full, so later chapters are dropped. The title is copied by length, so
// it need not be NUL-terminated.
bool audio_chapter_append(double start_s, const char* title, size_t length) {
  if (g_ch.count >= kAudioMaxChapters) return false;
  if (!std::isfinite(start_s) || start_s < 0) return false;
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return false;
  // Each TAB, CR or LF byte becomes a space, so the copy keeps its length.
  for (size_t i = 0; i < length; i++) {
    char c = title[i];
    copy[i] = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
  copy[length] = '\0';
  g_ch.list[g_ch.count].start_s = start_s;
  g_ch.list[g_ch.count].title = copy;
  g_ch.count++;
  return true;
}

void audio_chapters_sort() {
  // A chapter moves left only past chapters that start strictly later, so equal starts keep their
  // append order.
  for (int i = 1; i < g_ch.count; i++) {
    Chapter moving = g_ch.list[i];
    int j = i;
    while (j > 0 && g_ch.list[j - 1].start_s > moving.start_s) {
      g_ch.list[j] = g_ch.list[j - 1];
      j--;
    }
    g_ch.list[j] = moving;
  }
}

void audio_chapters_free() {
  for (int i = 0; i < g_ch.count; i++) {
    // Titles are nulled as they are freed, and the count drops to 0, so a second call frees
    // nothing twice.
    std::free(g_ch.list[i].title);
    g_ch.list[i].title = nullptr;
  }
  g_ch.count = 0;
}

// Frees the names a private table still owns when it goes out of scope; free on a null name does
// nothing.
CommentChapters::~CommentChapters() {
  for (CommentSlot& slot : slots) std::free(slot.name);
}

void audio_comment_chapters_reset() {
  for (CommentSlot& slot : g_ch.staged.slots) {
    // A start of -1 marks a slot that no comment filled, and audio_comment_chapters_each skips it.
    slot.start = -1.0;
    std::free(slot.name);
    slot.name = nullptr;
  }
  g_ch.staged.found = false;
}

void audio_chapter_comment_parse(const char* text, size_t length, CommentChapters* into) {
  CommentChapters& staged = into ? *into : g_ch.staged;
  // The prefix is matched without case, so "chapter001=" and "CHAPTER001=" fill the same slot.
  if (!text || length < 11 || !equal_ignoring_case(text, "chapter", 7)) return;
  size_t p = 7;
  int slot = 0, digits = 0;
  // At most four digits are read, and leading zeros are allowed: "CHAPTER007" is slot 7.
  while (p < length && digits < 4 && text[p] >= '0' && text[p] <= '9') {
    slot = slot * 10 + (text[p] - '0');
    p++;
    digits++;
  }
  // A fifth digit, or any other byte after the digits, reaches neither test below, and the comment
  // is ignored.
  if (digits == 0 || slot >= kAudioCommentSlots || p >= length) return;
  size_t rest = length - p;
  if (text[p] == '=') {
    char value[40];
    // parse_hms reads a C string, so the value is copied into a NUL-terminated buffer of at most
    // 39 bytes; a longer value is cut before parsing.
    size_t n = rest - 1 < 39 ? rest - 1 : 39;
    std::memcpy(value, text + p + 1, n);
    value[n] = '\0';
    double start;
    // A start that does not parse leaves the slot as it was. found is set only by a start that
    // parses; a name alone never sets it.
    if (parse_hms(value, &start)) {
      staged.slots[slot].start = start;
      staged.found = true;
    }
    return;
  }
  if (rest >= 6 && equal_ignoring_case(text + p, "name=", 5)) {
    const char* value = text + p + 5;
    // The name is kept to the length text_utf8_cut gives for kChapterNameMax bytes. A later NAME
    // comment for the same slot replaces the earlier one and frees its copy.
    size_t n = text_utf8_cut(value, rest - 5, kChapterNameMax);
    char* name = static_cast<char*>(std::malloc(n + 1));
    // If allocation fails, the slot keeps its earlier name, if any.
    if (!name) return;
    std::memcpy(name, value, n);
    name[n] = '\0';
    std::free(staged.slots[slot].name);
    staged.slots[slot].name = name;
  }
}

int audio_comment_chapters_each(const CommentChapters& staged,
                                void (*add)(void* context, double start_s, const char* title), void* context) {
  // With no parsed start nothing is reported, even when names were staged.
  if (!staged.found) return 0;
  int count = 0;
  // Slots are visited in number order and reporting stops at kAudioMaxChapters, so the count never
  // exceeds it.
  for (int s = 0; s < kAudioCommentSlots && count < kAudioMaxChapters; s++) {
    const CommentSlot& slot = staged.slots[s];
    // Skips empty slots (-1), negative starts that parse_hms accepted, and NaN or infinite starts.
    if (!(slot.start >= 0) || !std::isfinite(slot.start)) continue;
    char title[24];
    // An unnamed slot is titled by its number, so slot 12 becomes "Chapter 12". The buffer lives
    // only through the add call.
    if (!slot.name) std::snprintf(title, sizeof title, "Chapter %d", s);
    add(context, slot.start, slot.name ? slot.name : title);
    count++;
  }
  return count;
}

void audio_chapters_from_comments() {
  // The lambda ignores a refusal from audio_chapter_append. The sort that follows orders the list
  // by start, since slot order need not be time order.
  auto append = [](void*, double start, const char* title) { audio_chapter_append(start, title, std::strlen(title)); };
  audio_comment_chapters_each(g_ch.staged, append, nullptr);
  audio_chapters_sort();
}

size_t audio_utf16_to_utf8(const uint8_t* bytes, size_t length, bool big_endian, char* out, size_t capacity) {
  size_t len = 0;
  if (capacity == 0) return 0;
  size_t units = length / 2;
  for (size_t i = 0; i < units; i++) {
    // Each unit is two bytes in the given order. An odd final byte is ignored, because units is
    // length / 2.
    uint32_t u = big_endian ? (uint32_t)(bytes[2 * i] << 8 | bytes[2 * i + 1])
                            : (uint32_t)(bytes[2 * i + 1] << 8 | bytes[2 * i]);
    if (u == 0) break;
    uint32_t cp = u;
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. When anything else follows, the high half becomes U+FFFD and
    // the next unit is decoded on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t v = big_endian ? (uint32_t)(bytes[2 * i + 2] << 8 | bytes[2 * i + 3])
                              : (uint32_t)(bytes[2 * i + 3] << 8 | bytes[2 * i + 2]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        i++;
      } else {
        cp = 0xFFFD;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A lone low surrogate, or a high one as the last unit, becomes U+FFFD.
      cp = 0xFFFD;
    }
    // Stops at the first character that does not fit whole, so out never ends in a partial
    // sequence.
    if (!put_utf8(out, capacity, &len, cp)) break;
  }
  // capacity is at least 1 here, and put_utf8 kept one byte free, so the terminator always fits.
  out[len] = '\0';
  return len;
}

size_t audio_latin1_to_utf8(const uint8_t* bytes, size_t length, char* out, size_t capacity) {
  size_t len = 0;
  if (capacity == 0) return 0;
  // Each Latin-1 byte is its own code point, so 0x80 to 0xFF become two-byte sequences. A zero
  // byte ends the text.
  for (size_t i = 0; i < length && bytes[i]; i++) {
    if (!put_utf8(out, capacity, &len, bytes[i])) break;
  }
  out[len] = '\0';
  return len;
}
