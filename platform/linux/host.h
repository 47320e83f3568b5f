// The Linux desktop host: data folder, seed files, log, the SDL window on
// the main thread and the application thread running the application
// through the entry it hands over (platform/app_entry.h).
#pragma once
#include <cstddef>
#include <string>

constexpr long kLogMaxBytes = 200000;  // a log that has grown past this is started afresh
constexpr int kSeedNameMax = 600;

// Process entry: headless modes run the application directly; otherwise the
// window host starts. Returns the process exit code.
int platform_host_main(int argc, char** argv);

// Start-up steps that need no window (tests call them directly).
// Create the folder tree under data_folder, remember it, set the path roots,
// FOLIVEX_STATE and FV_TZ_MIN. False when the folder cannot be used.
bool host_prepare_data_folder(const char* data_folder);
// Write the entries of a seed bundle below the prepared data folder: "/seed/"
// names only when missing, "/bundled/" names always (into "fv/bundled"; one
// that already holds the same bytes is left as it is). Returns the number of
// files written or found in place.
int host_write_seed_files(const unsigned char* bundle, size_t size);
// The log file's host path; deleted first when it holds more than
// kLogMaxBytes. Standard error is reopened onto it when redirect is set.
bool host_prepare_log(bool redirect);
// An error that ends the start: "folivex: " and the formatted text on a line,
// into the log and also onto the terminal the program was started from
// (standard error before the log took it over).
void host_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Exclusive lock on the state folder, held for the process's life; false
// when another process holds it.
bool host_lock_data_folder();
// Files handed to the running copy: the copy that holds the lock listens on
// "open.fifo" in the state folder (one absolute host path a line); each path
// read is queued as an open request and the window raised. False when the
// FIFO or its reading thread cannot be made (opening from the desktop then
// starts no second copy, and says so).
bool host_listen_open_requests();
// A second start: hand path (made absolute) to the copy that runs; false
// when none listens.
bool host_send_open_request(const char* path);
// Bytes read from the open-request pipe (any local program may write it):
// each whole line is queued as a path (empty lines skipped), the rest waits
// in pending for more; a line longer than any path is dropped. The lines
// queued.
int host_open_requests_feed(std::string* pending, const char* bytes, size_t n);
// The documents folder in force as a host path: FOLIVEX_DOCS when set, else
// the data folder's "documents".
std::string host_documents_folder();
// The prepared data folder's host path ("" before host_prepare_data_folder).
const char* host_data_folder();
// True for the command-line modes that open no window.
bool host_is_headless_mode(int argc, char** argv);
