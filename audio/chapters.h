// The chapter list of the open audio file, the staging table for chapters
// given as Vorbis-style comments (CHAPTERnnn=h:m:s and CHAPTERnnnNAME=...),
// shared by FLAC, Vorbis and Opus. audio/protocol.h publishes the list as
// "audio.chapters". Engine thread only. At most 512 chapters; titles are
// heap copies in UTF-8 with no TAB, CR or LF (they would break the
// one-line-per-chapter file).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kAudioMaxChapters = 512;
constexpr int kAudioCommentSlots = 512;
constexpr size_t kChapterNameMax = 200;   // bytes of a CHAPTERnnnNAME= value
constexpr size_t kChapterTitleMax = 255;  // bytes of an ID3 or MP4 title

struct Chapter {
  double start_s;
  char* title;
};

int audio_chapter_count();
const Chapter* audio_chapters();
// Appends while fewer than 512 are held; a start that is not finite or is
// negative is refused. Control characters TAB, CR and LF become spaces.
bool audio_chapter_append(double start_s, const char* title, size_t length);
// Stable insertion sort by start (a chapter moves only before a strictly later one).
void audio_chapters_sort();
void audio_chapters_free();

// Chapters given as comments, staged by slot number until the whole comment
// block is read. The engine's table is module state; a probe of a file the
// engine does not hold (on another thread) keeps one of its own.
struct CommentSlot {
  double start = -1.0;
  char* name = nullptr;  // heap copy, or null
};
struct CommentChapters {
  CommentSlot slots[kAudioCommentSlots];
  bool found = false;
  CommentChapters() = default;
  CommentChapters(const CommentChapters&) = delete;
  CommentChapters& operator=(const CommentChapters&) = delete;
  ~CommentChapters();
};

void audio_comment_chapters_reset();
// One comment (key "=" value, not NUL-terminated) into the staging table
// (the engine's when into is null).
void audio_chapter_comment_parse(const char* text, size_t length, CommentChapters* into = nullptr);
// The chapters staged in a table of one's own, in slot order: start and
// title ("Chapter n" for a slot without a name); their count.
int audio_comment_chapters_each(const CommentChapters& staged,
                                void (*add)(void* context, double start_s, const char* title), void* context);
// The staged chapters into the list, sorted; nothing unless a start was found.
void audio_chapters_from_comments();

// UTF-16 code units (big- or little-endian bytes) to UTF-8 into out
// (capacity bytes, always NUL-terminated, cut at a character boundary):
// surrogate pairs are joined, a lone half becomes U+FFFD, decoding stops at
// a NUL unit. Returns the bytes written.
size_t audio_utf16_to_utf8(const uint8_t* bytes, size_t length, bool big_endian, char* out, size_t capacity);
// ISO-8859-1 to UTF-8, the same rules.
size_t audio_latin1_to_utf8(const uint8_t* bytes, size_t length, char* out, size_t capacity);
