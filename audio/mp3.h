// MP3 through libmpg123 (gapless, sample-exact seeks after a frame scan at
// open), with chapters from ID3v2.3/2.4 CHAP frames and their TIT2 titles.
// A walk of the frame headers at open finds the good frames; the decoder
// reads only those, so damage costs no search and its lost time (in a
// constant bit rate stream) plays as silence.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/decoder.h"

constexpr uint32_t kId3MaxTag = 0x2000000;  // 32 MiB

int audio_mp3_open(const char* host_path, StreamInfo* info);
uint64_t audio_mp3_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_mp3_seek(double seconds);
void audio_mp3_close();
// Whether the file's first bytes after its ID3v2 tags (and zero padding)
// are an MPEG audio frame header; the adapter opens nothing else.
bool audio_mp3_starts_with_frame(int fd);
// The length in seconds the adapter reports for the file, without opening
// the stream (its own decoder; safe beside an open stream, on any thread):
// a scan of every frame, so true for a VBR stream without a Xing table and
// for one whose rate changes, with damage counted as the reads play it.
// 0 when it is not MP3. Reads the whole file.
double audio_mp3_length(const char* host_path);
// 7 bits of each of 4 bytes, most significant first.
uint32_t audio_id3_syncsafe(const uint8_t* bytes);
// Appends the chapters of one ID3v2 tag body (the r bytes after the 10-byte
// header of the given major version and flags) to the chapter list, sorted.
void audio_id3_chapters(const uint8_t* tag, size_t r, int version, uint8_t flags);
// Reads the tag at the start of the file and calls audio_id3_chapters.
void audio_id3_read_file(const char* host_path);
