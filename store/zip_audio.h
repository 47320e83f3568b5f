// Audiobooks unpacked from ZIP archives: a downloaded audiobook archive, and
// archives dropped into the documents folder. Only the archive's tail and its
// central directory (at most 16 MiB) are held in memory; members are copied
// or inflated in 64 KiB pieces through one set of process-wide buffers, so
// one unpacking runs at a time (the download's stop flag stops it).
//
// Nothing the reader has is lost or replaced: every member (the recordings
// and the files that come with them: a booklet, notes, a companion book)
// lands flat in one folder, written first into a hidden staging folder
// inside the documents folder and moved into place only when the whole
// archive came out; the folder takes a free name ("Name (2)") when its name
// is taken by something else. An archive is removed only when every member
// it holds is now in the documents folder. Before anything is written the
// archive is checked whole: members whose data overlap are refused, and
// what the members declare (plus a margin) must fit the free space; no
// member writes more than it declared, and no symbolic link is followed.
// No ZIP64, no encryption (an encrypted member is left in the archive).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t kZipAudioDirectoryMax = 0x1000000;  // central directory bytes
constexpr size_t kZipAudioNameMax = 599;               // member name bytes kept
constexpr size_t kZipAudioOutputMax = 248;             // output name bytes: with " (999)" within 255
constexpr size_t kZipAudioBufferSize = 65536;          // input pieces
constexpr size_t kZipAudioWindowSize = 32768;          // inflated pieces
constexpr size_t kZipImportMax = 16;                   // archives per folder import
constexpr size_t kZipImportNameSize = 300;             // archive file names, 5 to 299 bytes
constexpr uint32_t kZipMembersMax = 10000;             // files one archive may unpack
constexpr uint64_t kZipSpaceMargin = 32u << 20;        // left free beyond what the members declare
constexpr size_t kZipMessageSize = 512;                // a message about one unpacking
constexpr size_t kZipMessagesMax = 64;                 // messages kept until they are shown
constexpr int kZipSettleMs = 2000;                     // unchanged this long, an archive is no longer arriving
// "size TAB mtime TAB host path" per remembered archive.
constexpr const char* kZipFailedStatePath = "/mnt/us/fv/state/zip-failed.tsv";

// Why an unpacking did not give its folder.
enum ZipFailure : int {
  kZipOk = 0,
  kZipCannotRead,   // the archive cannot be opened or read
  kZipDamaged,      // no directory, a record cut short, overlapping data, a bad size or checksum
  kZipUnsupported,  // ZIP64 records
  kZipTooMany,      // more than kZipMembersMax files
  kZipNoSpace,      // what the members declare does not fit the free space
  kZipCannotWrite,  // a file or the folder could not be made
  kZipStopped,      // the stop flag
  kZipLinked,       // the folder's name is a symbolic link
  kZipNoAudio,      // nothing to play: not an audiobook
};

// What one unpacking into a folder did.
struct ZipExtractResult {
  int count;          // audio files written; -1 on a failure (and nothing it wrote is left)
  int others;         // other files written
  int left;           // members not unpacked (encrypted, another compression): the archive must stay
  ZipFailure failure;
  uint64_t need;      // for kZipNoSpace: bytes declared plus the margin
  uint64_t available; // and the bytes free
  int64_t read_size;  // the archive as this attempt opened it (-1: not opened)
  int64_t read_mtime; // seconds
};

// What unpacking an archive into the documents folder did.
struct ZipUnpackResult {
  ZipExtractResult extract;
  bool placed;        // the folder is in place (or an identical one already was)
  bool archive_done;  // every member the archive holds is now in the documents folder
  char folder[kZipImportNameSize + 8];  // the folder's name as taken
};

// The name's part from its last '.' is an audio kind the library lists
// (.mp3 .m4a .m4b .mp4 .aac .ogg .oga .opus .flac .wav, ASCII case ignored);
// a name without '.' is not audio.
bool zip_is_audio_name(const char* name);
// Inflate one raw DEFLATE stream of compressed_size bytes from in into out.
// False on damaged data, a short read or write, input ending before the
// stream, more than stated_size bytes of output, or the stop flag.
bool zip_inflate_to_file(FILE* in, uint64_t compressed_size, FILE* out, uint64_t stated_size);
// Unpack every member of the archive at zip_path into folder (host paths;
// the folder exists and is the unpacking's own): all of them or, on any
// failure, none. Audio files written, 0 when there is none, -1 on an error.
int zip_extract_audio(const char* zip_path, const char* folder);
ZipExtractResult zip_extract_members(const char* zip_path, const char* folder);
// The output name of a member: when prefix_folder is set, its folder path
// without the first folder_skip components (the folders all the archive's
// audio shares) and without empty, "." and ".." ones, components joined by
// spaces, in front of its base name (not of a hidden one: it stays
// hidden); bytes below 32 and \ : * ? " < > | become '_'; cut at a
// character boundary to kZipAudioOutputMax bytes with the extension kept.
// Empty when the base name is empty.
void zip_audio_output_name(const char* name, size_t length, bool prefix_folder, char* out, size_t capacity,
                           size_t folder_skip = 0);
// Unpack the archive at zip_path (host path) into "documents/name" through
// a hidden staging folder in documents; see ZipUnpackResult. The staging
// folder never stays.
ZipUnpackResult zip_unpack_archive(const char* zip_path, const char* documents, const char* name);
// What the user is told about an unpacking of the archive named
// archive_name; the empty string when all went well.
void zip_unpack_message(const ZipUnpackResult& r, const char* archive_name, char* out, size_t capacity);

// Unpack the ZIP archives of folder (device path) into folders named after
// them; the number unpacked. Nothing while a download is busy (the stop
// flag is cleared for the import and put back). An archive still being
// copied in (changed since the attempt read it, or read as damaged and
// written to a moment ago) is waited for until it has stayed unchanged for
// kZipSettleMs, then tried again; only then is a failure judged.
int zip_import_folder(const char* folder);
// The same, for the download worker: no busy check, the stop flag honoured.
int zip_import_archives(const char* folder);
// Whether folder (device path) holds an archive an import would try; its
// file name into first (may be null).
bool zip_import_waiting(const char* folder, char* first, size_t capacity);
// What the unpackings that did not go well have to say, one archive's
// message at a time, oldest first (a download's own first), each taken
// once; false when there is none. Every failed archive's reason is kept
// until it is taken (up to kZipMessagesMax of them).
bool zip_take_message(char* out, size_t capacity);
// The message of the download that just ended: it comes first.
void zip_set_message(const char* text);
// Remember the archive at host_path as failed, with the size and time
// (seconds) an attempt read from it, or its current ones when size < 0;
// in "zip-failed.tsv" too unless only_this_run. It is not tried again
// until it differs from them.
void zip_import_remember_failure(const char* host_path, bool only_this_run = false, int64_t size = -1,
                                 int64_t mtime = 0);
// At start: the hidden staging folders an unpacking cut off by the
// program's end (kill, power loss) left in folder (device path), whether or
// not their archive is still there. The count removed.
int zip_remove_stale_staging(const char* folder);
// Forget every remembered failure, the state file too (tests).
void zip_import_forget_failures();
// Drop the table so the next use reads the state file again, as at start (tests).
void zip_import_reload_failures();
// Tests: the free bytes the space check sees (negative: the real ones).
void zip_audio_test_set_free_bytes(int64_t bytes);
// Tests: called with the archive's host path once an attempt has opened it
// (a copy going on meanwhile); null for none.
void zip_audio_test_set_opened_hook(void (*hook)(const char* host_path));
// Tests: how long an archive must stay unchanged before a failure is
// judged (milliseconds; negative: the real time).
void zip_audio_test_set_settle_ms(int ms);
