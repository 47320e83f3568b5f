// AAC and MP4 (M4A, M4B, ADTS): the samples come from the host media reader;
// chapters come from our own box walk (a Nero "chpl" box, else a chapter
// text track). ADTS files are read and timed by our own frame walk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/decoder.h"

constexpr int kMp4MaxDepth = 13;
constexpr uint64_t kMp4MaxBox = 0x4000000;       // 64 MiB payload
constexpr uint32_t kMp4MaxSamples = 8000000;

// One sample of a text track: where it lies in the file.
struct Mp4Sample {
  uint64_t offset;
  uint32_t size;
};

int audio_mp4_open(const char* host_path, StreamInfo* info);
uint64_t audio_mp4_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_mp4_seek(double seconds);
void audio_mp4_close();

// Walks the boxes of file in [start, end) and appends chapters to the list.
void audio_mp4_walk_atoms(FILE* file, uint64_t start, uint64_t end);
// The first up to `limit` samples of a track from its stsz, stco/co64 and
// stsc payloads; false when a table is missing or does not fit.
bool audio_mp4_sample_table(const std::vector<uint8_t>& stsz, const std::vector<uint8_t>& stco, bool co64,
                            const std::vector<uint8_t>& stsc, size_t limit, std::vector<Mp4Sample>* out);
// The length in seconds of the ADTS stream of a file (after an ID3 tag, if
// any) from a count of its frames, damage counted at the time it lost (see
// platform/adts_frames.h); 0 when it is not one. The decoder reports the
// same length.
double audio_adts_length(const char* host_path);
