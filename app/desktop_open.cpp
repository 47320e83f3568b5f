// Files from the desktop. See desktop_open.h.
#include "app/desktop_open.h"

#include <cstring>
#include <string>

#include "book/convert/fb2.h"
#include "book/scan.h"
#include "library/home.h"
#include "library/view.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/text.h"
#include "reader/open.h"
#include "store/download.h"

namespace {

struct DesktopOpen {
  char pending[kLibraryPathSize];  // the library path to open at the loop's next pass
  bool has_pending = false;
};
DesktopOpen g_open;

// The library's path for a file from the desktop: its path in the documents
// folder; else the copy imported as a drop is, or a copy of the same bytes
// already there under its name; else (a kind the library does not take, or
// another book of that name) the file where it is.
void library_path_for(const char* raw, char* out, size_t capacity) {
  // A path of the host: one under its /tmp must not be read from the data folder's.
  char escaped[kMappedPathMax];
  const char* host_path = fs_host_path(raw, escaped, sizeof escaped);
  out[0] = 0;
  if (!host_path) return;
  if (library_documents_path_of(host_path, out, capacity)) return;
  bool imported = platform_import_file(host_path);
  std::string copy = std::string(library_documents_folder()) + "/" + path_file_name(host_path);
  if (copy.size() < capacity && (imported || file_same_bytes(copy.c_str(), host_path))) {
    text_copy_z(out, capacity, copy);
    return;
  }
  text_copy_z(out, capacity, host_path);
}

// The library's entry of path, or -1.
int64_t library_entry_of(const char* path) {
  const LibraryEntry* entries = library_scan_entries();
  for (uint64_t i = 0; i < library_scan_count(); i++) {
    if (std::strcmp(entries[i].path, path) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// An audiobook archive: unpacked, not opened ("Book.fb2.zip" is a book).
bool is_audiobook_archive(const char* path) {
  size_t n = std::strlen(path);
  return n > 4 && str_casecmp_ascii(path + n - 4, ".zip") == 0 && !fb2_is_zipped(path_file_name(path));
}

// Through the library's entry when it has one, so audio goes to the player.
// The folder is scanned again only for a file the library does not list yet
// (one just imported): at start-up it was scanned a moment before. An
// audiobook archive is unpacked on the download worker instead; its folder
// appears in the library when that ends.
void open_in_library(const char* path) {
  if (is_audiobook_archive(path)) {
    download_start_import(library_documents_folder());
    return;
  }
  int64_t entry = library_entry_of(path);
  if (entry < 0) {
    library_rescan();
    entry = library_entry_of(path);
  }
  if (entry >= 0) library_open_entry(static_cast<uint64_t>(entry));
  else reader_open_book(path, std::strlen(path));
}

}  // namespace

void app_desktop_open(const char* host_path) {
  if (!host_path || !host_path[0]) return;
  char path[kLibraryPathSize];
  library_path_for(host_path, path, sizeof path);
  if (path[0]) open_in_library(path);
}

void app_desktop_take_requests() {
  char raw[kOpenRequestPathMax + 1];
  bool any = false;
  while (platform_take_open_request(raw, sizeof raw)) {
    library_path_for(raw, g_open.pending, sizeof g_open.pending);
    g_open.has_pending = g_open.pending[0] != 0;
    any = true;
  }
  if (any) library_rescan();
}

void app_desktop_open_pending() {
  app_desktop_take_requests();
  if (!g_open.has_pending) return;
  g_open.has_pending = false;
  open_in_library(g_open.pending);
}

bool app_desktop_open_waiting() { return g_open.has_pending; }
