// What one visit to the audiobook player knows: the file shown (of a folder
// audiobook, its current part), the parts, the bookmark key and the engine's
// status as it concerns that file. Shared by the screen (audio/player.cpp),
// its chapter, part and bookmark lists (audio/player_lists.cpp) and the
// book's reading record that follows playback (audio/player_record.cpp).
// Every visit rebuilds it; application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/engine.h"
#include "audio/protocol.h"
#include "book/audiobook_folders.h"
#include "library/display_name.h"

struct PlayerVisit {
  char shown[kAudioPathSize];
  size_t shown_length;
  bool multi;
  uint16_t parts[kAudiobookMaxParts];  // library indexes, in the parts' order
  int part_count;
  int current;
  char key[kAudioPathSize];  // of the bookmark file: the folder, or the file
  char book_name[kDisplayNameSize];  // as the library lists the book; empty when not listed
  size_t key_length;
  PlayerStatus status;
  bool this_file;     // the status belongs to the file shown
  bool playing_here;  // ... and says playing
  bool other_file;    // the status names another file: the engine's is not this book
  double saved_s;     // the file's resume position, when the status is not its own
  double probed_s;    // the shown file's length before it plays (0 when unknown)
  double part_s[kAudiobookMaxParts];  // each part's length, probed when first needed (-1 unknown)
  bool showing;         // the screen is up: a quit saves its place in the record
  uint32_t generation;  // the library scan the parts' indexes belong to
};

PlayerVisit& audio_player_visit();
// A new visit to the book of path (its parts, part file and bookmark key).
void audio_player_visit_book(const char* path, size_t length);
// Part index (of the parts) becomes the one shown.
void audio_player_show_part(int index);
// Reads the status; follows the engine onto another part of this book.
void audio_player_refresh_status();
// The place shown: the engine's in this file, else the file's resume position.
double audio_player_shown_position();
// A file's one length (audio/length.h): the engine's when it opened the
// file, else counted once and kept; 0 when unknown.
double audio_player_probe_length(const char* device_path);

// Starts the file shown (start_s < 0 resumes), records the part and waits
// until it plays; false when the engine could not start.
bool audio_player_start_shown(double start_s);
// After a start: until the status says playing for the file shown, or the
// engine reported an error (at most 4 s).
void audio_player_poll_started();
// A seek for an engine that plays the file shown, decided on a status read
// now; false when there is none, or it is too near the file's end to be
// sure the seek reaches this file.
bool audio_player_seek_here(double position);
// The file whose chapters "audio.chapters" holds though no engine played it.
const char* audio_player_published();

// A file name without an extension of at most 5 bytes (with its dot), when
// the name is longer than the extension.
std::string_view audio_name_without_extension(const char* name);

// The lists of the lower buttons (audio/player_lists.cpp): chapters, or the
// parts of a folder audiobook; bookmarks.
void audio_player_list_screen();
void audio_player_bookmarks_screen();

// The book's reading record brought up to the place reached and written
// (audio/player_record.cpp), and the file the library lists the book by.
void audio_player_save_record();
const char* audio_player_record_path();
