// The frames of an ADTS AAC stream, found by their headers, with the time of
// each. A frame counts only when the next one (or the end of the file)
// follows where its length says, so sync-like bytes inside damage are not
// taken for frames. Damage between good frames is a gap whose lost time is
// its length in bytes over the mean frame size before it (in whole frames):
// what follows plays at the time it had before the damage. Each frame holds
// 1024 samples per raw block at its own core rate; times are counted at the
// first frame's rate, so a stream whose rate changes keeps true seconds.
//
// The walk over the file at open gives the length, a seek table and the
// gaps; reading then walks the frames again, from the start or a seek point,
// and meets the same frames and gaps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

struct AdtsPoint {
  uint64_t offset;  // of a good frame
  double time;      // its start, in samples at the first frame's rate
};

struct AdtsGap {
  uint64_t offset;  // where the damage begins
  uint64_t resume;  // the good frame after it (or the end)
  double lost;      // samples at the first frame's rate
};

struct AdtsStream {
  FILE* file = nullptr;  // not owned
  uint64_t start = 0;    // after an ID3 tag
  uint64_t end = 0;      // file size
  int rate = 0;          // core rate of the first frame
  double length = 0;     // samples at rate
  uint64_t frames = 0;   // good frames
  std::vector<AdtsPoint> points;  // one about every second
  std::vector<AdtsGap> gaps;
  // The read position: the next frame's offset and time.
  uint64_t offset = 0;
  double time = 0;
  // A window of the file for header checks.
  std::vector<uint8_t> window;
  uint64_t window_at = 0;
};

// Walks the whole stream of the open file: false when it holds no ADTS frame.
bool adts_scan(FILE* file, AdtsStream* s);
// The next good frame's bytes into packet, its start time into *time;
// false at the end (or a read error).
bool adts_next_frame(AdtsStream* s, std::vector<uint8_t>* packet, double* time);
// Moves the read position to the last seek point at or before time (samples
// at s->rate); the frames from there on are read next.
void adts_seek(AdtsStream* s, double time);
// The length in seconds of the ADTS stream in the file at host_path, 0 when
// it is not one.
double adts_length(const char* host_path);
