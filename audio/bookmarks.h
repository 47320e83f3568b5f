// Audiobook bookmarks: one file per book, "/mnt/us/fv/state/audio-bm-<wyhash
// of the key>.txt", the key being the folder of a multi-file audiobook and
// the file's own path otherwise. One bookmark per line: the position in
// seconds with one decimal, a TAB and the name of the file (the text after
// the last '/') it belongs to. Only the first 16000 bytes are read and the
// first 40 non-empty lines used; the file is always rewritten whole through
// the atomic write.
#pragma once
#include <cstddef>

constexpr int kAudioMaxBookmarks = 40;
constexpr size_t kBookmarkFileMax = 16000;  // bytes read
constexpr size_t kBookmarkNameMax = 300;

// The bookmarks of one key, as the file holds them (a position that does
// not parse is 0).
struct AudioBookmarks {
  int count;
  double position[kAudioMaxBookmarks];
  char name[kAudioMaxBookmarks][kBookmarkNameMax + 1];
};

// "/mnt/us/fv/state/audio-bm-<hash>.txt" of a bookmark key.
char* audio_bookmark_path(char* buffer, size_t capacity, const char* key, size_t key_length);
// A missing file reads as no bookmarks.
void audio_bookmarks_read(const char* key, size_t key_length, AudioBookmarks* out);
// Every bookmark of list but the one at skip (-1: none) as the key's file;
// false when it could not be written (the old file stays).
bool audio_bookmarks_write(const char* key, size_t key_length, const AudioBookmarks& list, int skip);
// Whether a file name can be kept in a bookmark: the file is line-based, so
// a name holding TAB, CR or LF could not be read back.
bool audio_bookmark_name_fits(const char* name);
