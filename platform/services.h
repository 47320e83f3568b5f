// Host services beyond the window: HTTPS requests, PCM output, AAC and MP4
// decoding, detached threads, importing files into the documents folder and
// the desktop's file dialogs. Every failure is reported through the result
// (0, false or -1); nothing is shown to the user from here.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// --- HTTPS ------------------------------------------------------------------
// Only "https://host/path" URLs on port 443 with no user part; anything else
// is refused before a file is touched. User agent "VelloranInk", proxy from
// the environment, full certificate checks.

// GET url into the host file path. The file is created ("wb") once the URL is
// accepted; cancel (may be null) is tested throughout the transfer. 200 only
// when the answer was status 200 and the whole body was written and the file
// closed cleanly; else 0, and the partial (or empty) file stays for the
// caller to remove. Redirects are followed (at most 5), each hop under the
// same URL rules.
int https_get_to_file(const char* url, const char* host_path, const std::atomic<int>* cancel);
// As above; allow (may be null) must also accept every redirect target.
int https_get_to_file_checked(const char* url, const char* host_path, const std::atomic<int>* cancel,
                              bool (*allow)(const char* url));
// What a GET tells besides its status: on failure a short reason for the
// log ("HTTP 404", "redirect refused (HTTP 302)", "stopped", "cannot write
// the file", or libcurl's own text; never the URL); on success whether the
// server gave the body's length (without one, a body cut short by a closed
// connection looks complete).
constexpr size_t kHttpsWhyMax = 160;
// What went wrong, in the few kinds a screen can tell the user in plain
// words (the why text above is for the log).
enum HttpsFailure : uint8_t {
  kHttpsFailureNone = 0,
  kHttpsFailureNoHost,     // the name was not found: offline, or an unknown name
  kHttpsFailureNoAnswer,   // no connection could be made (refused, unreachable)
  kHttpsFailureTimedOut,   // no connection or no data in time
  kHttpsFailureUntrusted,  // the server could not prove who it is (TLS)
  kHttpsFailureStatus,     // an answer other than 200 (status)
  kHttpsFailureRefused,    // the address, or a redirect, is not one this program takes
  kHttpsFailureWrite,      // the file could not be written
  kHttpsFailureStopped,    // cancelled
  kHttpsFailureBroken,     // the connection broke off, or anything else
};
struct HttpsGetReport {
  char why[kHttpsWhyMax];
  bool length_given;
  HttpsFailure failure;
  long status;  // the last answer's HTTP status; 0 when none came
};
// As https_get_to_file_checked; report (may be null) as above.
int https_get_to_file_report(const char* url, const char* host_path, const std::atomic<int>* cancel,
                             bool (*allow)(const char* url), HttpsGetReport* report);
// POST body (length bytes) with "Content-Type: application/json"; the HTTP
// status, or 0 when no answer arrived.
int https_post_json(const char* url, const char* body, size_t length);

// --- Wave output (16-bit PCM, audio engine thread only) -----------------------
bool wave_output_open(int rate, int channels);
// 1 when all frames were queued, 0 on failure or when nothing is open.
int wave_output_write(const int16_t* pcm, int frames);
// The same, but a writer waiting for room returns 1 at once (the rest not
// queued) when *go becomes 0: a stop does not wait for the queue to drain.
int wave_output_write_while(const int16_t* pcm, int frames, const std::atomic<int>* go);
void wave_output_close();
// Waits until what was queued has been played (at most about a second more
// than the queue holds), or at once when *go becomes 0.
void wave_output_drain(const std::atomic<int>* go);
// Bytes the open output lets wait (the smaller of 64 KiB and about 200 ms),
// and the bytes waiting now; 0 when nothing is open.
int wave_output_queue_limit();
int wave_output_queued();

// --- Media reader: MP4, M4A, M4B and ADTS AAC to 16-bit PCM (one at a time) ---
// out_channels is 1 for a mono stream, else 2; duration_s 0 when unknown.
bool mf_reader_open(const char* host_path, int* rate, int* out_channels, double* duration_s);
// Interleaved frames of out_channels channels (channel c takes the stream's
// channel c, or channel 0 when the stream has fewer); fewer at the end.
int mf_reader_read(int16_t* pcm, int frames, int out_channels);
void mf_reader_seek(double seconds);
// True when the last read ended on decode errors rather than the stream's end.
bool mf_reader_failed();
void mf_reader_close();
// The length in seconds of any audio file FFmpeg reads (0 when it cannot
// tell), from its headers and first packets; safe beside an open reader.
double mf_probe_duration(const char* host_path);
// The file's chapters as FFmpeg reads them from its headers (MP4 chapter
// lists and text tracks, ID3 CHAP frames), each handed to add in file order
// with its title ("" when it has none); their count.
int mf_probe_chapters(const char* host_path, void (*add)(void* context, double start_s, const char* title),
                      void* context);

// --- Threads -----------------------------------------------------------------
// Detached thread with a 4 MiB stack running function(argument).
bool thread_start(void (*function)(void*), void* argument);
bool thread_start_with_stack(void (*function)(void*), void* argument, size_t stack_bytes);

// --- Import and dialogs (the window's thread and its helpers) ----------------
// Copy a book or audio file, or a whole folder, into the data folder's
// "documents". A file must have a known extension and a name not yet there;
// a folder arrives whole under its own name (renamed on collision). Symbolic
// links are never followed; a folder holding the data folder is refused.
bool platform_import_file(const char* host_path);
// The multi-select open dialog; imported files end in one "documents
// changed" event. Runs off the window's thread; a second request while one
// is open is ignored. When no dialog could be shown, or files were chosen and
// none could be added, the user gets a notice (platform_push_notice).
void platform_open_file_dialog();
// The notices of the dialog and of drops.
constexpr const char* kImportNoDialogNotice =
    "No file chooser was found. Drop books on this window, or copy them into the documents folder: Ctrl+L opens "
    "it.";
constexpr const char* kImportNothingAddedNotice =
    "Nothing was added: only e-books and audiobooks are taken, and never over a file of the same name.";
// The documents folder in the desktop's file manager; when none can show it,
// a notice tells where it is (kNoFileManagerNotice, the folder's path and a
// full stop; kNoFileManagerShortNotice when the path does not fit a notice).
void platform_open_documents_folder();
constexpr const char* kNoFileManagerNotice = "No file manager was found. Your books are in ";
constexpr const char* kNoFileManagerShortNotice = "No file manager was found to show the documents folder.";
