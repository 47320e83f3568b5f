// The book's reading record follows playback: the percent of the whole
// book reached (of a folder audiobook, over its parts' lengths), 100 and
// finished at its end. See player.h and player_visit.h.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "audio/player.h"
#include "audio/player_visit.h"
#include "book/scan.h"
#include "library/records.h"
#include "library/view.h"

namespace {

struct RecordState {
  // When the program started: a status older than that was followed by the
  // run that wrote it.
  int64_t run_start = (int64_t)std::time(nullptr);
  // The status followed last.
  AudioStatusStamp seen{};
};

RecordState g_record;

// A part's length: the status's or the probe's for the one shown, else its
// headers', probed once a visit.
double part_length(int k) {
  PlayerVisit& p = audio_player_visit();
  if (k == p.current) return p.this_file && p.status.duration_s > 0 ? p.status.duration_s : p.probed_s;
  if (p.part_s[k] == 0) {
    double seconds = audio_player_probe_length(library_scan_entries()[p.parts[k]].path);
    p.part_s[k] = seconds > 0 ? seconds : -1;
  }
  return p.part_s[k];
}

// How far into the book the place shown is (0..1) and whether its end was
// reached; false when the place is not known: a file that never played, or
// one whose place went with its end while another book now plays.
bool book_reached(double* fraction, bool* end) {
  PlayerVisit& p = audio_player_visit();
  double position = audio_player_shown_position();
  if (!p.this_file && !(position > 0) && p.current == 0) return false;
  double length = part_length(p.current);
  // The engine puts a file that played to its end at its length.
  bool part_end = p.this_file && length > 0 && position + 0.05 >= length;
  double part = length > 0 ? std::min(position / length, 1.0) : 0;
  *end = part_end && (!p.multi || p.current == p.part_count - 1);
  if (!p.multi) {
    *fraction = part;
    return length > 0;
  }
  double before = 0, total = 0;
  for (int k = 0; k < p.part_count && total >= 0; k++) {
    double s = part_length(k);
    if (s <= 0) total = -1;
    else {
      total += s;
      if (k < p.current) before += s;
    }
  }
  // Without every part's length each part counts as an equal share.
  *fraction = total > 0 ? (before + part * length) / total : (p.current + part) / p.part_count;
  return true;
}

// The book's record brought up to the place reached; true when it changed.
bool record_reached() {
  audio_player_refresh_status();
  double fraction = 0;
  bool end = false;
  if (!book_reached(&fraction, &end)) return false;
  // Only the end itself is 100: a book a few seconds short is not "Read".
  uint32_t percent = end ? 100 : std::min(99u, (uint32_t)(fraction * 100));
  return library_record_progress(audio_player_record_path(), percent);
}

// A status not followed yet, written in this run; remembered as followed.
bool status_is_new() {
  AudioStatusStamp now;
  if (!audio_status_stamp(&now) || now.seconds < g_record.run_start || now == g_record.seen) return false;
  g_record.seen = now;
  return true;
}

}  // namespace

// The file the library lists the book by: of a folder book the part whose
// path is the smallest in byte order (its record, collections and cover go
// by that name, whatever order the parts play in).
const char* audio_player_record_path() {
  PlayerVisit& p = audio_player_visit();
  if (!p.multi) return p.shown;
  const char* first = audio_player_part(0);
  for (int k = 1; k < p.part_count; k++) {
    const char* part = audio_player_part(k);
    if (std::strcmp(part, first) < 0) first = part;
  }
  return first;
}

void audio_player_save_record() {
  if (audio_player_record_progress()) library_write();
}

bool audio_player_record_progress() {
  if (!audio_player_visit().showing) return false;
  return record_reached();
}

bool audio_player_follow() {
  PlayerVisit& p = audio_player_visit();
  if (p.showing) return record_reached();
  // A status seen before says nothing new: the record already followed it,
  // or the listener has since changed the record (marked it read) by hand.
  // One written before this run started was followed by that run.
  if (!status_is_new()) return false;
  PlayerStatus status;
  audio_status_read(&status);
  if (!status.path[0]) return false;
  // The book as the player would show it, unless the player's state already
  // is that book's (its parts' lengths then stay probed).
  bool known = p.generation == library_generation() && p.shown[0] && std::strcmp(p.shown, status.path) == 0;
  for (int k = 0; k < p.part_count && !known && p.generation == library_generation(); k++) {
    known = std::strcmp(audio_player_part(k), status.path) == 0;
  }
  if (!known) {
    const LibraryEntry* entries = library_scan_entries();
    uint64_t count = library_scan_count(), i = 0;
    while (i < count && !(entries[i].kind == kKindAudio && std::strcmp(entries[i].path, status.path) == 0)) i++;
    if (i == count) return false;  // not a book of the library
    audio_player_visit_book(status.path, std::strlen(status.path));
  }
  return record_reached();
}
