// One length per audio file: the player shows it before Play, the engine's
// status while the file plays, and the book's reading record (its percent,
// its "Read" mark) goes by it. Where headers cannot be trusted (a VBR MP3
// without a frame table, a sample rate that changes midway, ADTS) the length
// is counted as the decoder counts it, which reads the whole file; so it is
// kept in "/mnt/us/fv/state/audio-len-<wyhash of the device path>" and
// counted again only when the file changed:
//   "%.3f %llu %lld %ld\n"  seconds, the file's size, its modification time
//                           (seconds, nanoseconds)
//   the device path, "\n"   (two paths of one hash are told apart)
// The engine keeps the length of every stream it opens, the decoder's own,
// through "<name>.t"; the player keeps the one it counted through
// "<name>.tmp": the two threads never share a temporary file.
#pragma once
#include <cstddef>

// The length of the file at device_path: the kept one while the file is
// unchanged, else counted and kept; 0 when it cannot be told.
double audio_length_of(const char* device_path);
// The length kept for the file as it is now; 0 when there is none.
double audio_length_kept(const char* device_path);
// Keeps seconds (> 0, finite) as the length of the file as it is now; the
// engine's write is the light one of its own files.
void audio_length_keep(const char* device_path, double seconds, bool engine);
// "/mnt/us/fv/state/audio-len-<hash>" into buffer (64 bytes).
char* audio_length_path(char* buffer, size_t capacity, const char* device_path);
