// The audiobook player: a modal screen that shows the cover, title, time,
// progress, speed and sleep state of one audio file or of the current part
// of a folder audiobook, with three rows of buttons (back 30 s, play or
// pause, forward 30 s; chapters or parts, bookmarks, speed; sleep timer and
// stop). It never decodes: it reads the engine's status, starts the engine
// and sends commands (audio/protocol.h). Leaving it does not stop playback.
// Its bookmarks are audio/bookmarks.h's files.
#pragma once
#include <cstddef>
#include <cstdint>

// Where a tap lands on the player.
enum PlayerTap : int {
  kPlayerTapNone = 0,
  kPlayerTapLeave,
  kPlayerTapBack30,
  kPlayerTapPlay,  // play or pause
  kPlayerTapForward30,
  kPlayerTapList,  // chapters or parts
  kPlayerTapBookmarks,
  kPlayerTapSpeed,
  kPlayerTapTimer,
  kPlayerTapStop,
};

// What the screen shows first: the player, or one of its lists (the
// screenshot modes draw the lists).
enum PlayerView : int { kPlayerViewMain = 0, kPlayerViewList, kPlayerViewBookmarks };

// Runs until the header is tapped or another screen must take over (-3).
int32_t audiobook_screen(const char* path, size_t length);
int32_t audiobook_screen_view(const char* path, size_t length, PlayerView view);
// Deletes "audio.err" and starts the engine with the saved speed and sleep
// timer; on failure the toast "The player could not start." (2200 ms).
bool audio_player_start(const char* path, size_t length, double start_s, bool continue_next);

// h:mm:ss (hours without leading zeros); negative, NaN and huge values clamped.
char* audio_format_time(char* out, size_t capacity, double seconds);
// first + three spaces + second; empty when it does not fit.
char* audio_join_labels(char* buffer, size_t capacity, const char* first, const char* second);
// The tap at (x, y) on a screen width wide.
PlayerTap audio_player_hit(int x, int y, int width);
// Sets the player up for path as a visit does (parts, part file, bookmark
// key) without showing it; the number of parts (0 for a single file).
int audio_player_open(const char* path, size_t length);
// The file the player shows, and part k of a folder audiobook.
const char* audio_player_shown();
const char* audio_player_part(int k);
// While the player shows a book, bring the book's reading record (the
// library's, under the name of the file the library lists it by) up to the
// place reached: the percent of the whole book's length (of the parts' when
// one's length is unknown), 100 and finished at its end; an unknown place
// leaves the record alone. True when the record changed; the caller writes
// "library.tsv". Leaving the player does this and writes.
bool audio_player_record_progress();
// The same for the book the engine plays, or played last, whatever screen is
// up: its record follows a status the engine wrote since the last call (and
// since the program started). True when the record changed; the caller
// writes "library.tsv".
bool audio_player_follow();
// "audio.chapters" now holds the chapters of path without an engine having
// played it (the screenshot mode opened the file once): the chapter list
// offers them while no other file's status claims that file.
void audio_player_chapters_published(const char* path);
