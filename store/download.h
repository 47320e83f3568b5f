// The one background HTTPS download at a time: a free book, an audiobook
// packed as a ZIP archive (unpacked into a folder of the same name as it
// arrives, see store/zip_audio.h), or the free-title list. The application
// thread starts, polls, cancels and acknowledges it; a worker thread fetches
// into "<destination>.part" and renames the finished file over the
// destination. Downloads reach only the five hosts of store/hosts.h, over
// HTTPS on port 443, redirects included.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/services.h"

constexpr size_t kDownloadUrlSize = 1024;   // a URL of 1024 bytes or more is refused
constexpr size_t kDownloadDestSize = 4096;
constexpr size_t kDownloadPartSize = 4100;  // the destination and ".part"

enum DownloadState : uint32_t {
  kDownloadIdle = 0,
  kDownloadRunning = 1,
  kDownloadDone = 2,
  kDownloadFailed = 3,
  kDownloadUnpacking = 4,
};

// The one download record. The application thread writes the texts and the
// size only while no worker runs (idle, done or failed); the worker writes
// nothing but the state, and its last write of the state is its last touch
// of the record.
struct DownloadJob {
  char url[kDownloadUrlSize];
  char dest_path[kDownloadDestSize];  // device path
  char part_path[kDownloadPartSize];  // dest_path + ".part"
  uint64_t expected_size;             // reported as the total; 0 when unknown
  std::atomic<uint32_t> state;        // DownloadState
  std::atomic<int> cancel;            // read by the transfer and the unpacking loops
};

// "https://" + one of the five hosts (any letter case), then the end or a
// '/', '?' or '#', or ":443" before them. Refused: any of ' " \ and space,
// control bytes, user information ('@' before the path), another port.
bool download_url_allowed(const char* url);
// Start the worker; false (the record unchanged) while a download is busy,
// for a URL refused above or of 1024 bytes or more, for a destination
// outside "/mnt/us/documents/" and "/mnt/us/fv/state/", one with a ".."
// component or an empty file name, one whose ".part" name or host path does
// not fit, or when no thread can be started.
bool download_start(const char* url, const char* dest_path, uint64_t expected_size);
// Unpack the archives waiting in folder (device path; see zip_import_folder)
// on the worker, in the unpacking state with the first archive as the
// destination: true when started; false while a download is busy, when
// none waits, or when no thread can be started. It ends done (failed only
// when stopped); what did not go well is left as the unpacking message
// (zip_take_message).
bool download_start_import(const char* folder);
// The import's worker has not ended yet (it wakes the application thread's
// wait after its last state); tests wait on it.
bool download_import_running();
// The state; total (may be null) gets the expected size, done (may be null)
// the ".part" file's size while downloading, the expected size while
// unpacking or when done, else 0.
DownloadState download_status(uint64_t* done, uint64_t* total);
// Why a failed download failed (its transfer's kind and HTTP status, see
// platform/services.h); kind kHttpsFailureNone unless the state is failed.
// An archive that could not be unpacked says why through zip_take_message.
struct DownloadFailure {
  HttpsFailure kind;
  long status;
};
DownloadFailure download_failure();
// Ask a running download or unpacking to stop; nothing in other states.
void download_cancel();
// A finished (done or failed) download becomes idle; others are left alone.
void download_ack();
// The current destination (device path).
const char* download_dest_path();
// Busy: downloading or unpacking.
bool download_busy();
// The stop flag the unpacking loops read (the download's own one).
std::atomic<int>& download_cancel_flag();
// At start, before any download: remove the ".part" files a download cut
// off by the program's end left behind: "<name>.<ext>.part" directly in the
// documents folder (ext of 1 to 16 letters or digits) and ".part" files in
// the state folder. Other names are the reader's own and stay. The count.
int download_remove_stale_parts();
// The worker's body (argument unused), started by download_start.
void download_thread(void* argument);
// For the "--screen" mode and tests: a download to dest_path that has
// received done of total bytes, with no worker behind it. A cancel fails it
// at once; download_start and download_ack end it.
void download_show_sample(const char* dest_path, uint64_t done, uint64_t total);
