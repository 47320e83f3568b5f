// Audio files unpacked from ZIP archives: a downloaded audiobook archive, and
// archives dropped into the documents folder. Only the archive's tail and its
// central directory (at most 16 MiB) are held in memory; members are copied
// or inflated in 64 KiB pieces through one set of process-wide buffers, so
// one unpacking runs at a time (the download's stop flag stops it). Members
// land flat in the target folder, each through "<name>.part" and a rename.
// No ZIP64, no encryption (encrypted members are skipped).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t kZipAudioDirectoryMax = 0x1000000;  // central directory bytes
constexpr size_t kZipAudioNameMax = 599;               // member name bytes kept
constexpr size_t kZipAudioOutputMax = 250;             // output name bytes: with ".part" within 255
constexpr size_t kZipAudioBufferSize = 65536;          // input pieces
constexpr size_t kZipAudioWindowSize = 32768;          // inflated pieces
constexpr size_t kZipImportMax = 16;                   // archives per folder import
constexpr size_t kZipImportNameSize = 300;             // archive file names, 5 to 299 bytes
constexpr size_t kZipFailedMax = 16;                   // archives remembered as failed

// What one unpacking did: files written (-1 on an error) and whether the
// walk went through the whole directory (false when it stopped early at a
// damaged record or was cancelled).
struct ZipExtractResult {
  int count;
  bool complete;
};

// The name's part from its last '.' is one of .mp3 .m4a .m4b .aac .ogg .oga
// .opus .flac .wav (ASCII case ignored); a name without '.' is not audio.
bool zip_is_audio_name(const char* name);
// Inflate one raw DEFLATE stream of compressed_size bytes from in into out.
// False on damaged data, a short read or write, input ending before the
// stream, more than stated_size bytes of output, or the stop flag.
bool zip_inflate_to_file(FILE* in, uint64_t compressed_size, FILE* out, uint64_t stated_size);
// Unpack the audio members of the archive at zip_path into folder (host
// paths; the folder exists). Audio files written, 0 when there is none, -1
// on an error (files already written stay).
int zip_extract_audio(const char* zip_path, const char* folder);
ZipExtractResult zip_extract_audio_walk(const char* zip_path, const char* folder);
// The output name of a member: base name (after the last '/'), with its
// folder's name and a space in front when prefix_folder is set; bytes below
// 32 and \ : * ? " < > | become '_'; cut at a character boundary to
// kZipAudioOutputMax bytes with the extension kept. Empty when the base name
// is empty.
void zip_audio_output_name(const char* name, size_t length, bool prefix_folder, char* out, size_t capacity);

// Unpack the ZIP archives of folder (device path) into folders named after
// them; the number unpacked. Nothing while a download is busy. An archive is
// deleted only when its whole directory was walked and at least one file
// written; one that failed is remembered by path, size and time and not
// tried again until it changes.
int zip_import_folder(const char* folder);
// Remember the archive at host_path as failed (its current size and time).
void zip_import_remember_failure(const char* host_path);
// Forget every remembered failure (tests).
void zip_import_forget_failures();
