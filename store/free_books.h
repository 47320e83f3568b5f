// The free books screens over the free-title catalogue (store/catalog.h)
// and the background download (store/download.h): the "Free books" hub, the
// list of one source's books or audiobooks with its search, the start of one
// title's download (space check, confirmation, file name), the progress
// screen of the running download, and "Update the lists". Each is a modal
// screen; every toast waits through ui_message_wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/services.h"
#include "store/catalog.h"

constexpr size_t kFreeHubRowMax = 63;        // bytes of a hub row (the download row 79)
constexpr size_t kFreeSearchSize = 64;       // the list's search buffer
constexpr size_t kFreeViewMax = 1000;        // titles one list shows
constexpr size_t kFreeLabelSize = 260;       // bytes of one list label
constexpr size_t kFreeListSearchFrom = 13;   // titles from which the search row shows
constexpr size_t kFreeFormatsMax = 8;        // formats offered for one title
constexpr size_t kFreeFormatMax = 16;        // bytes of a format
constexpr size_t kFreeFileNameMax = 120;     // bytes of a title made a file name
constexpr size_t kFreeQuestionSize = 600;
constexpr const char kCatalogNewPath[] = "/mnt/us/fv/state/catalog-new.tsv";

// The hub; returns on Back.
void free_books_screen();
// One source's list of one kind under title; returns on Back or when the
// list is empty.
void catalog_list_screen(std::string_view source, std::string_view kind, std::string_view title);
// Check space, confirm and start one row's download, then show its progress.
void catalog_download_start(const CatalogRow& row);
// The running download until it ends, the user leaves or a global event
// intervenes.
void download_progress_screen(std::string_view title);

// --- the pieces the screens are made of, for tests -----------------------
// Megabytes of free space a download of bytes needs: 22 (a "zip" archive and
// its unpacked files) or 11 tenths of its size, plus 50; an unknown
// (negative) size needs 50. Never overflows.
int64_t free_books_space_needed(int64_t bytes, std::string_view format);
// A title as a file name (without extension) into out (kFreeFileNameMax + 1
// bytes or more): its first 120 bytes, control bytes and / \ : * ? " < > |
// as spaces, leading and trailing spaces and dots removed; "Untitled" when
// nothing is left.
char* free_books_file_name(std::string_view title, char* out, size_t capacity);
// A format fit for a file name: 1 to 16 ASCII letters or digits.
bool free_books_format_ok(std::string_view format);
// The format in upper case (ASCII a to z), at most 16 bytes, into out.
char* free_books_format_label(std::string_view format, char* out, size_t capacity);
// The host of a URL: after the first "://" (from the start without one) up
// to the next '/'.
std::string_view free_books_url_host(std::string_view url);
// The download row of the hub for this state and progress: "Download: N%"
// (N stops at 100; "Download: " and the received size when the total is
// unknown or passed), "Download: unpacking", or empty (hidden).
char* free_books_download_row(uint32_t state, uint64_t done, uint64_t total, char* out, size_t capacity);
// The progress line: "<received> of <total>", or the received size alone
// when the total is unknown or passed.
char* free_books_progress_text(uint64_t done, uint64_t total, char* out, size_t capacity);

// The titles one list shows, as catalogue row indexes into view (at most
// capacity): the rows of this source and kind, each title once (its first
// row), holding search in the title or author (ASCII letters folded; an
// empty search holds everything).
size_t catalog_list_view(std::string_view source, std::string_view kind, const char* search, uint16_t* view,
                         size_t capacity);
// The search row stands first while searching or from 13 titles on.
bool catalog_list_has_search_row(size_t titles, const char* search);
// The rows offering the title of row (same source, kind and title), in
// catalogue order, at most capacity; their count.
size_t catalog_title_formats(const CatalogRow& row, uint64_t* formats, size_t capacity);

// What "Update the lists" says when the list could not be fetched: why, in
// plain words, from the transfer's failure (kind and HTTP status, see
// platform/services.h), and that the lists stay as they are.
const char* free_books_fetch_failure_text(HttpsFailure kind, long status, char* out, size_t capacity);

enum ProgressHit {
  kProgressNone = 0,
  kProgressLeave,  // the header: leave, the download runs on
  kProgressStop,   // the stop button
};
// What a tap at y means on the progress screen whose title ended at baseline b.
ProgressHit download_progress_hit(int y, int b);
