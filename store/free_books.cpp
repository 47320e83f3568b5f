// The free books screens. See free_books.h.
//
// The hub and the list rebuild their rows from the catalogue and the
// download state after every action, so a download that ends while they
// are open shows at the next redraw. The progress screen polls the download
// every 2 s and acknowledges its end itself (download_screen_showing keeps
// the shared wait from doing it first).
#include "store/free_books.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <unordered_set>

#include "display/framebuffer.h"
#include "display/text.h"
#include "library/view.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/download.h"
#include "store/hosts.h"
#include "store/zip_audio.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/dialog.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

// Waits after a toast, by what it says.
constexpr int32_t kEmptyListWaitMs = 2000;
// Shown after a refused or failed start, and also after "Added to your library" and after the "did
// not complete" message.
constexpr int32_t kRefusedWaitMs = 2400;
constexpr int32_t kUpdateDoneWaitMs = 2600;
constexpr int32_t kNoSpaceWaitMs = 3000;
// The progress screen's wait ends at least this often, so the received byte count is redrawn even
// when nothing is tapped.
constexpr int32_t kProgressPollMs = 2000;

// "Update the lists": how often the fetch is polled while the window
// answers; how long a stopped fetch may take to end.
constexpr int32_t kUpdatePollMs = 250;
// A stopped list fetch is waited for at most kStopPolls × kStopPollMs = 500 × 10 ms = 5 s before
// its end is left to the next wait.
constexpr int kStopPollMs = 10;
constexpr int kStopPolls = 500;
// offered_rows reads the list in chunks of 65536 bytes, so counting a long list needs no buffer
// for all of it.
constexpr size_t kCountStep = 1 << 16;

// Each hub row is formatted into this many bytes, then cut to kFreeHubRowMax + 1 bytes.
constexpr size_t kDownloadRowSize = 80;
constexpr size_t kProgressTextMax = 300;
constexpr const char kStopQuestion[] = "Stop this download? What has arrived so far is thrown away.";
constexpr const char kKeepReading[] =
    "You can go back and keep reading. The book appears in your library when it is complete.";
constexpr const char kCouldNotStart[] = "The download could not start.";
constexpr const char kDocumentsPrefix[] = "/mnt/us/documents/";
constexpr int64_t kBytesPerTenthMb = 10000000;  // the space check counts in tenths of the size
// Added to every estimate; it is the whole estimate when the catalogue gives no size (bytes < 0).
constexpr int64_t kSpaceSpareMb = 50;

// Progress screen geometry: from the left margin, the title's first
// baseline, and offsets from the title's end B.
constexpr int kMargin = 48;
constexpr int kTitleBaseline = 316;
constexpr int kTitleSize = 54;
constexpr int kTitleLine = 62;
constexpr int kSizeOffset = 40;
constexpr int kSizeTextSize = 42;
constexpr int kBarOffset = 70;
constexpr int kBarHeight = 14;
constexpr int kNoteOffset = 190;
constexpr int kNoteSize = 42;
constexpr int kNoteLine = 54;
constexpr int kButtonOffset = 340;
constexpr int kButtonHeight = 124;
constexpr int kButtonTextX = 88;
constexpr int kButtonTextOffset = 420;
constexpr int kButtonTextSize = 54;
// The band runs from b+330 to b+474, both exclusive. It encloses the button drawn from b+340 to
// b+464 with 10 px to spare on each side, so a tap just outside the outline still stops.
constexpr int kStopBandTop = 330;     // exclusive, from B
constexpr int kStopBandBottom = 474;  // exclusive, from B

// Clears download_screen_showing on every return.
struct ProgressShowing {
  ProgressShowing() { download_screen_showing = true; }
  ~ProgressShowing() { download_screen_showing = false; }
};

// Returns b, the title's end as given by ui_draw_wrapped_text. A title that wraps pushes the size
// line, bar, note and button down with it, and download_progress_hit needs the same b to find the
// Stop band.
int progress_draw(std::string_view title, DownloadState state, uint64_t done, uint64_t total) {
  int width = screen_width();
  ui_draw_screen_header("Download");
  int b = ui_draw_wrapped_text(title.data(), title.size(), 2, kTitleSize, kMargin, kTitleBaseline,
                               width - 2 * kMargin, kTitleLine);
  char line[kProgressTextMax + 1];
  if (state == kDownloadUnpacking) {
    text_copy_z(line, sizeof line, "Unpacking the recordings...");
  } else {
    free_books_progress_text(done, total, line, sizeof line);
  }
  text_draw(line, kStyleUi, kSizeTextSize, kMargin, static_cast<float>(b + kSizeOffset));
  int bar_width = width - 2 * kMargin;
  fb_rect_outline(kMargin, b + kBarOffset, bar_width, kBarHeight, 2);
  // With no total the bar stays an empty outline. done is clamped to total, so the fill never
  // passes the outline. For example, 30 MB of 120 MB on a 600 px bar fills 150 px.
  if (total > 0) {
    uint64_t part = std::min(done, total);
    int fill = static_cast<int>(static_cast<double>(part) / static_cast<double>(total) * bar_width);
    if (fill > 0) {
      fb_fill_rect(kMargin, b + kBarOffset, fill, kBarHeight, 0);
      fb_set_class_rect(kMargin, b + kBarOffset, fill, kBarHeight, 2);
    }
  }
  ui_draw_wrapped_text(kKeepReading, sizeof kKeepReading - 1, 0, kNoteSize, kMargin, b + kNoteOffset, width - 2 * kMargin,
                       kNoteLine);
  fb_rect_outline(kMargin, b + kButtonOffset, width - 2 * kMargin, kButtonHeight, 2);
  text_draw("Stop this download", kStyleUi, kButtonTextSize, kButtonTextX, static_cast<float>(b + kButtonTextOffset));
  return b;
}

// The search matches a title or author holding it, ASCII letters folded.
bool matches_search(const CatalogRow& row, const char* search) {
  // An empty search matches every row.
  if (!search[0]) return true;
  // title and author are copied into a terminated buffer for str_casestr. A field longer than
  // kFreeLabelSize is cut, so a match only past the cut is missed.
  char field[kFreeLabelSize];
  text_copy_z(field, sizeof field, row.title);
  if (str_casestr(field, search)) return true;
  text_copy_z(field, sizeof field, row.author);
  return str_casestr(field, search) != nullptr;
}

// The rows a list offers: its lines that are neither empty nor comments,
// counted over the whole file, beyond what is kept.
uint64_t offered_rows(FILE* f) {
  // The caller has already read up to kCatalogFileMax bytes from f, so counting starts again from
  // the file's beginning.
  std::rewind(f);
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[kCountStep]);
  if (!chunk) return 0;
  uint64_t rows = 0;
  bool line_start = true;
  bool counted = false;
  size_t got;
  // line_start and counted carry over between chunks, so a line split across two reads counts
  // once.
  while ((got = std::fread(chunk.get(), 1, kCountStep, f)) > 0) {
    for (size_t i = 0; i < got; i++) {
      char c = chunk[i];
      if (c == '\r' || c == '\n') {
        line_start = true;
        counted = false;
        continue;
      }
      // A line counts at its first byte unless that byte is '#'. Line ends alone never count, so
      // blank lines and the empty gap in "\r\n" add nothing. For example, "a\n#x\n\nb" gives 2.
      if (line_start && c != '#' && !counted) {
        rows++;
        counted = true;
      }
      line_start = false;
    }
  }
  return rows;
}

enum UpdateEnd {
  kUpdateReplaced,   // "catalog.tsv" holds the new list
  kUpdateUnusable,   // a list came, without one row this program can use
  kUpdateNotFetched, // the fetch failed (download_failure says why)
  kUpdateNotSaved,   // the new list could not be written
  kUpdateStopped,
};

// Wait for the list's fetch (started) as the progress screen waits: the
// window answers, and Back (or the header) stops it. A list longer than is
// read loses its cut-off last row. kUpdateReplaced when it replaced
// "catalog.tsv", with the row count and the rows the list offered; a failed
// fetch leaves its reason in *failure.
UpdateEnd update_lists(uint64_t* rows, uint64_t* offered, DownloadFailure* failure) {
  static const char kFetching[] = "Fetching the list...";
  ProgressShowing showing;  // this screen acknowledges the fetch itself
  // A fetch that has already ended skips the loop and goes straight to its outcome.
  DownloadState state = download_status(nullptr, nullptr);
  bool stopped = false;
  bool draw = true;
  while (state == kDownloadRunning && !stopped) {
    if (draw) {
      display_frame_begin(0);
      ui_draw_screen_header("Update the lists");
      ui_message_box(kFetching, sizeof kFetching - 1);
    }
    WaitResult r;
    EventCode code = input_wait_events(&r, kUpdatePollMs);
    // Only a tap above the header's bottom stops the fetch. Other taps are ignored.
    if (code == kEventTap && r.y < kHeaderBottom) stopped = true;
    // The screen is redrawn only after a handled event or when it is not presented, so a 250 ms
    // poll that times out does not repaint an unchanged screen.
    draw = code == kEventHandled || !app_state().screen_presented;
    state = download_status(nullptr, nullptr);
  }
  // After the stop, the loop waits for the worker to leave the busy states. The result is
  // kUpdateStopped whether or not the worker ended in time.
  if (stopped && state == kDownloadRunning) {
    download_cancel();
    for (int i = 0; i < kStopPolls && download_busy(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    }
    state = download_status(nullptr, nullptr);
  }
  // This stays the result unless a finished fetch's file opens below.
  UpdateEnd end = stopped ? kUpdateStopped : kUpdateNotFetched;
  *failure = download_failure();
  download_ack();  // a stopped fetch that has not ended yet is acknowledged by the next wait, unannounced
  // The new list is read only for a fetch that was not stopped and ended done.
  FILE* f = !stopped && state == kDownloadDone ? fs_fopen(kCatalogNewPath, "rb") : nullptr;
  // The fetch succeeded but its file cannot be opened. The reason becomes a write failure, so the
  // message says it could not be saved.
  if (!stopped && state == kDownloadDone && !f) *failure = {kHttpsFailureWrite, 0};
  if (f) {
    end = kUpdateUnusable;
    FileHandle holder(f);
    std::unique_ptr<char[]> text(new (std::nothrow) char[kCatalogFileMax]);
    size_t n = text ? std::fread(text.get(), 1, kCatalogFileMax, f) : 0;
    // Exactly kCatalogFileMax bytes were read and more follow. n is backed up to just after the
    // last line end, and with no line end at all it becomes 0, which makes the list unusable. A
    // file of exactly kCatalogFileMax bytes is kept whole.
    if (n == kCatalogFileMax && std::fgetc(f) != EOF) {
      // Cut inside a row: that row is not kept.
      while (n > 0 && text[n - 1] != '\n' && text[n - 1] != '\r') n--;
    }
    *offered = offered_rows(f);
    // The file is closed here, before fs_remove deletes it below.
    holder.reset();
    // An updated list without one usable row never replaces the old one.
    if (n > 0 && catalog_parse(text.get(), n) > 0) {
      // "catalog.tsv" is written only when the kept text parses to at least one row.
      end = file_write_atomic(kCatalogPath, text.get(), n) ? kUpdateReplaced : kUpdateNotSaved;
    }
  }
  // The fetched file goes in every case, stopped and failed included.
  fs_remove(kCatalogNewPath);
  // The catalogue is reloaded from "catalog.tsv" (the old list when it was not replaced), so rows
  // and later screens match the file on disk.
  catalog_load();
  *rows = catalog_row_count();
  return end;
}

void update_lists_screen() {
  char question[kFreeQuestionSize];
  int n = std::snprintf(question, sizeof question,
                        "Fetch the newest list of free titles from %s? Only the list is fetched, no books.",
                        kCatalogHost);
  // A question that did not fit is left empty rather than cut.
  if (n < 0 || size_t(n) >= sizeof question) question[0] = 0;
  static const char kFetch[] = "Fetch";
  if (!ui_confirm(question, std::strlen(question), kFetch, sizeof kFetch - 1)) return;
  // An expected size of 0 makes the total unknown, so body_complete skips its cut-short check for
  // this fetch.
  if (!download_start(kCatalogUpdateUrl, kCatalogNewPath, 0)) {
    ui_message_wait("Another download is still running. Try again when it is done.", kRefusedWaitMs);
    return;
  }
  uint64_t rows = 0;
  uint64_t offered = 0;
  DownloadFailure failure{};
  UpdateEnd end = update_lists(&rows, &offered, &failure);
  char text[kToastTextMax + 1];
  switch (end) {
    // The user stopped the fetch, so nothing is announced.
    case kUpdateStopped:
      return;
    case kUpdateUnusable:
      ui_message_wait("No newer list is available right now. The lists stay as they are.", kUpdateDoneWaitMs);
      return;
    case kUpdateNotFetched:
      ui_message_wait(free_books_fetch_failure_text(failure.kind, failure.status, text, sizeof text),
                      kUpdateDoneWaitMs);
      return;
    case kUpdateNotSaved:
      ui_message_wait("The new list could not be saved on this computer. The lists stay as they are.",
                      kUpdateDoneWaitMs);
      return;
    case kUpdateReplaced:
      break;
  }
  // The list held more non-comment lines than the catalogue kept. For example, offered 1200 and
  // rows 1150 reports "50 more on the list were left out".
  if (offered > rows) {
    std::snprintf(text, sizeof text,
                  "The lists are up to date: %" PRIu64 " files. %" PRIu64 " more on the list were left out.", rows,
                  offered - rows);
  } else {
    std::snprintf(text, sizeof text, "The lists are up to date: %" PRIu64 " files.", rows);
  }
  ui_message_wait(text, kUpdateDoneWaitMs);
}

// The maker's titles: books, or a choice between books and audiobooks when
// it has both.
void maker_lists() {
  // With no audiobooks the book list opens directly, with no menu.
  if (catalog_count_titles(kMakerSourceKey, "audio") == 0) {
    catalog_list_screen(kMakerSourceKey, "book", "Velloran books");
    return;
  }
  // The second values are the byte lengths of "Books" and "Audiobooks".
  static const ListMenuItem kKinds[] = {{"Books", 5}, {"Audiobooks", 10}};
  OptionalIndex kind = ui_list_menu("Velloran", kKinds, 2);
  if (!kind.present) return;
  if (kind.index == 0) catalog_list_screen(kMakerSourceKey, "book", "Velloran books");
  if (kind.index == 1) catalog_list_screen(kMakerSourceKey, "audio", "Velloran audiobooks");
}

}  // namespace

namespace {

// Why a fetch failed, by its kind: a format of the host (%s) and the HTTP
// status (%ld), in that order.
const char* fetch_failure_format(HttpsFailure kind, long status) {
  // Every format takes the host first and the status second. The formats without %s just leave the
  // extra arguments unused.
  switch (kind) {
    case kHttpsFailureNoHost: return "%s could not be found. Is this computer online?";
    case kHttpsFailureNoAnswer: return "%s did not answer.";
    case kHttpsFailureTimedOut: return "%s took too long to answer.";
    case kHttpsFailureUntrusted: return "the server could not prove that it is %s.";
    // A 404 gets its own wording, and other statuses show their number.
    case kHttpsFailureStatus: return status == 404 ? "%s has no list to give." : "%s answered with an error (HTTP %ld).";
    case kHttpsFailureRefused: return "%s sent it from a place this program does not download from.";
    case kHttpsFailureWrite: return "it could not be saved on this computer.";
    default: return "the connection broke off.";
  }
}

}  // namespace

const char* free_books_fetch_failure_text(HttpsFailure kind, long status, char* out, size_t capacity) {
  char why[128];
  // The reason, with the host put in, is cut to 127 bytes.
  std::snprintf(why, sizeof why, fetch_failure_format(kind, status), kCatalogHost, status);
  int n = std::snprintf(out, capacity, "The list could not be fetched: %s The lists stay as they are.", why);
  // When the full sentence does not fit out, a short one without the reason is used.
  if (n < 0 || static_cast<size_t>(n) >= capacity) text_copy_z(out, capacity, "The list could not be fetched.");
  return out;
}

int64_t free_books_space_needed(int64_t bytes, std::string_view format) {
  if (bytes < 0) return kSpaceSpareMb;
  int64_t factor = format == "zip" ? 22 : 11;
  // Split so that no product passes the range: bytes / 10^7 is below 10^12.
  int64_t whole = bytes / kBytesPerTenthMb;
  int64_t rest = bytes % kBytesPerTenthMb;
  // Example: an epub of 123,456,789 bytes gives whole 12 and rest 3,456,789. That is 11 × 12 =
  // 132, plus 38,024,679 / 10^7 = 3, plus 50, so 185 MB.
  return factor * whole + factor * rest / kBytesPerTenthMb + kSpaceSpareMb;
}

char* free_books_file_name(std::string_view title, char* out, size_t capacity) {
  // The title is first cut on a UTF-8 boundary to at most kFreeFileNameMax bytes and to what out
  // can hold.
  size_t n = text_utf8_cut(title.data(), title.size(), std::min(kFreeFileNameMax, capacity - 1));
  std::string_view name = title.substr(0, n);
  size_t start = 0;
  size_t end = name.size();
  // Control bytes and the characters listed are not allowed in the name. Inside the name they
  // become spaces.
  auto blank = [](char c) { return static_cast<unsigned char>(c) < 32 || std::strchr("/\\:*?\"<>|", c); };
  // Spaces, dots and blanked bytes are stripped from both ends. For example, "  .Hello: World?. "
  // becomes "Hello  World".
  auto trimmed = [&](char c) { return c == ' ' || c == '.' || blank(c); };
  while (start < end && trimmed(name[start])) start++;
  while (end > start && trimmed(name[end - 1])) end--;
  size_t length = 0;
  for (size_t i = start; i < end; i++) out[length++] = blank(name[i]) ? ' ' : name[i];
  out[length] = 0;
  // A title of dots would name "/.epub" (hidden) or unpack "/.zip" into the
  // documents folder itself.
  if (length == 0) text_copy_z(out, capacity, "Untitled");
  return out;
}

// The format becomes the extension, so only 1 to kFreeFormatMax ASCII letters or digits pass. No
// '/' or '.' can reach the path.
bool free_books_format_ok(std::string_view format) {
  if (format.empty() || format.size() > kFreeFormatMax) return false;
  for (char c : format) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Only ASCII lowercase letters are raised ("epub" gives "EPUB"), and the label is cut to
// kFreeFormatMax bytes and to capacity.
char* free_books_format_label(std::string_view format, char* out, size_t capacity) {
  size_t n = std::min({format.size(), kFreeFormatMax, capacity - 1});
  for (size_t i = 0; i < n; i++) {
    char c = format[i];
    out[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  out[n] = 0;
  return out;
}

std::string_view free_books_url_host(std::string_view url) {
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

// With no total, or with more received than the total, only the received size is shown. Both
// values are clamped to INT64_MAX for catalog_size_text.
char* free_books_progress_text(uint64_t done, uint64_t total, char* out, size_t capacity) {
  char received[kCatalogSizeTextSize];
  char whole[kCatalogSizeTextSize];
  catalog_size_text(static_cast<int64_t>(std::min<uint64_t>(done, INT64_MAX)), received);
  if (total == 0 || done > total) return text_copy_z(out, capacity, received);
  catalog_size_text(static_cast<int64_t>(std::min<uint64_t>(total, INT64_MAX)), whole);
  std::snprintf(out, capacity, "%s of %s", received, whole);
  return out;
}

// Idle, done and failed leave the row empty, and the hub then hides it.
char* free_books_download_row(uint32_t state, uint64_t done, uint64_t total, char* out, size_t capacity) {
  out[0] = 0;
  if (state == kDownloadUnpacking) return text_copy_z(out, capacity, "Download: unpacking");
  if (state != kDownloadRunning) return out;
  if (total == 0 || done > total) {
    char received[kCatalogSizeTextSize];
    catalog_size_text(static_cast<int64_t>(std::min<uint64_t>(done, INT64_MAX)), received);
    std::snprintf(out, capacity, "Download: %s", received);
    return out;
  }
  // done <= total here, so done * 100 / total stops at 100 (in 128 bits:
  // done * 100 passes 64 bits past 184 PB).
  uint64_t percent = static_cast<uint64_t>(static_cast<unsigned __int128>(done) * 100 / total);
  std::snprintf(out, capacity, "Download: %" PRIu64 "%%", percent);
  return out;
}

// Only the first row of each title is kept, because later rows with the same title are its other
// formats. Collection stops at capacity.
size_t catalog_list_view(std::string_view source, std::string_view kind, const char* search, uint16_t* view,
                         size_t capacity) {
  size_t count = 0;
  std::unordered_set<std::string_view> taken;
  for (uint64_t i = 0; i < catalog_row_count() && count < capacity; i++) {
    const CatalogRow& r = catalog_row(i);
    if (r.source != source || r.kind != kind || taken.count(r.title) || !matches_search(r, search)) continue;
    taken.insert(r.title);
    view[count++] = static_cast<uint16_t>(i);
  }
  return count;
}

// The search row shows while a search is set or once the list reaches kFreeListSearchFrom titles.
bool catalog_list_has_search_row(size_t titles, const char* search) {
  return search[0] || titles >= kFreeListSearchFrom;
}

// This collects every row sharing source, kind and title, the row itself included, so a catalogue
// row always yields at least one.
size_t catalog_title_formats(const CatalogRow& row, uint64_t* formats, size_t capacity) {
  size_t count = 0;
  for (uint64_t i = 0; i < catalog_row_count() && count < capacity; i++) {
    const CatalogRow& r = catalog_row(i);
    if (r.source == row.source && r.kind == row.kind && r.title == row.title) formats[count++] = i;
  }
  return count;
}

// A tap above the header leaves. A tap strictly inside the band around the Stop button asks to
// stop. Any other tap does nothing.
ProgressHit download_progress_hit(int y, int b) {
  if (y < kHeaderBottom) return kProgressLeave;
  if (y > b + kStopBandTop && y < b + kStopBandBottom) return kProgressStop;
  return kProgressNone;
}

void free_books_screen() {
  enum HubRow { kPublisherBooks, kPublisherAudio, kMaker, kUpdate, kDownloadRow, kHubRows };
  for (;;) {
    // The catalogue and the download state are read again on each pass, so counts and the download
    // row follow updates and downloads that end meanwhile.
    catalog_load();
    uint64_t done = 0, total = 0;
    DownloadState state = download_status(&done, &total);
    char rows[kHubRows][kDownloadRowSize];
    // A row is cut at 63 bytes, which these never reach.
    auto row = [&](HubRow r, const char* name, const char* what, uint64_t count) {
      char text[kDownloadRowSize];
      std::snprintf(text, sizeof text, "%s%s%" PRIu64, name, what, count);
      text_copy_z(rows[r], kFreeHubRowMax + 1, text);
    };
    row(kPublisherBooks, kPublisherDisplayName, " books: ", catalog_count_titles(kPublisherSourceKey, "book"));
    row(kPublisherAudio, kPublisherDisplayName, " audiobooks: ", catalog_count_titles(kPublisherSourceKey, "audio"));
    uint64_t maker = catalog_count_titles(kMakerSourceKey, "book") + catalog_count_titles(kMakerSourceKey, "audio");
    row(kMaker, kMakerDisplayName, ": ", maker);
    text_copy_z(rows[kUpdate], sizeof rows[kUpdate], "Update the lists");
    free_books_download_row(state, done, total, rows[kDownloadRow], sizeof rows[kDownloadRow]);
    ListMenuItem items[kHubRows];
    for (int i = 0; i < kHubRows; i++) items[i] = {rows[i], std::strlen(rows[i])};
    uint64_t hidden[2];
    uint64_t hidden_count = 0;
    // A maker with no titles, and an empty download row, are hidden from the menu. That makes at
    // most two hidden rows.
    if (maker == 0) hidden[hidden_count++] = kMaker;
    if (!rows[kDownloadRow][0]) hidden[hidden_count++] = kDownloadRow;
    OptionalIndex chosen;
    catalog_menu_pick(&chosen, "Free books", items, kHubRows, hidden, hidden_count, kListRowsLabelValue);
    if (!chosen.present) return;
    char title[kFreeHubRowMax + 1];
    switch (chosen.index) {
      case kPublisherBooks:
        std::snprintf(title, sizeof title, "%s books", kPublisherDisplayName);
        catalog_list_screen(kPublisherSourceKey, "book", title);
        break;
      case kPublisherAudio:
        std::snprintf(title, sizeof title, "%s audiobooks", kPublisherDisplayName);
        catalog_list_screen(kPublisherSourceKey, "audio", title);
        break;
      case kMaker:
        maker_lists();
        break;
      case kUpdate:
        update_lists_screen();
        break;
      case kDownloadRow:
        // The progress screen for a running download takes its title from the destination's file
        // name.
        download_progress_screen(path_file_name(download_dest_path()));
        break;
    }
  }
}

void catalog_list_screen(std::string_view source, std::string_view kind, std::string_view title) {
  char search[kFreeSearchSize] = "";
  // The labels live on the heap, with kFreeLabelSize bytes for each of up to kFreeViewMax rows. If
  // the allocation fails the list does not open.
  std::unique_ptr<char[]> labels(new (std::nothrow) char[kFreeViewMax * kFreeLabelSize]);
  if (!labels) return;
  char menu_title[kListTitleMax + 1];
  text_copy_z(menu_title, sizeof menu_title, title);
  // page survives the loop, so returning from a download or the format menu shows the same page.
  size_t page = 0;
  for (;;) {
    uint16_t view[kFreeViewMax];
    size_t count = catalog_list_view(source, kind, search, view, kFreeViewMax);
    // An empty result with a search set still shows the list, so the search row lets the search be
    // changed.
    if (count == 0 && !search[0]) {
      ui_message_wait("This list is empty for now.", kEmptyListWaitMs);
      return;
    }
    // The search row stands first once the list is long or searched.
    bool search_row = catalog_list_has_search_row(count, search);
    ListMenuItem items[kFreeViewMax + 1];
    size_t n = 0;
    char search_label[kFreeLabelSize];
    if (search_row) {
      if (search[0]) {
        std::snprintf(search_label, sizeof search_label, "Search: \"%s\"  (tap to change)", search);
      } else {
        text_copy_z(search_label, sizeof search_label, "Search this list");
      }
      items[n++] = {search_label, std::strlen(search_label)};
    }
    for (size_t i = 0; i < count; i++) {
      const CatalogRow& r = catalog_row(view[i]);
      char* label = labels.get() + i * kFreeLabelSize;
      if (r.author.empty()) {
        text_copy_z(label, kFreeLabelSize, r.title);
      } else {
        text_join_dot(label, kFreeLabelSize, r.title, r.author);
      }
      items[n++] = {label, std::strlen(label)};
    }
    OptionalIndex chosen = ui_list_menu(menu_title, items, n, &page);
    if (!chosen.present || chosen.index >= n) return;
    if (search_row && chosen.index == 0) {
      char entered[kFreeSearchSize];
      static const char kPrompt[] = "Search this list";
      if (ui_keyboard_input(kPrompt, sizeof kPrompt - 1, entered, sizeof entered, search, std::strlen(search), false)) {
        text_copy_z(search, sizeof search, entered);
        page = 0;  // a new search shows its matches from the top
      }
      continue;
    }
    // When the search row stands first, menu indices are one past the view's.
    const CatalogRow& picked = catalog_row(view[chosen.index - (search_row ? 1 : 0)]);
    // The formats on offer: the rows of this source, kind and title.
    uint64_t formats[kFreeFormatsMax];
    size_t format_count = catalog_title_formats(picked, formats, kFreeFormatsMax);
    // A title offered in one format starts that download directly. Afterwards the loop shows the
    // list again.
    if (format_count == 1) {
      catalog_download_start(catalog_row(formats[0]));
      continue;
    }
    char format_labels[kFreeFormatsMax][kFreeFormatMax + 8 + kCatalogSizeTextSize];
    ListMenuItem format_items[kFreeFormatsMax];
    for (size_t i = 0; i < format_count; i++) {
      const CatalogRow& r = catalog_row(formats[i]);
      char upper[kFreeFormatMax + 1];
      char size[kCatalogSizeTextSize];
      free_books_format_label(r.format, upper, sizeof upper);
      catalog_size_text(r.bytes, size);
      if (size[0]) {
        text_join_dot(format_labels[i], sizeof format_labels[i], upper, size);
      } else {
        text_copy_z(format_labels[i], sizeof format_labels[i], upper);
      }
      format_items[i] = {format_labels[i], std::strlen(format_labels[i])};
    }
    char format_title[kListTitleMax + 1];
    text_copy_z(format_title, sizeof format_title, picked.title);
    OptionalIndex format = ui_list_menu(format_title, format_items, format_count);
    if (format.present && format.index < format_count) catalog_download_start(catalog_row(formats[format.index]));
  }
}

void catalog_download_start(const CatalogRow& row) {
  if (download_busy()) {
    ui_message_wait("Another download is still running. One at a time.", kRefusedWaitMs);
    return;
  }
  // disk_space_mb returning nonzero skips the space check, and the download may still start.
  int64_t need = free_books_space_needed(row.bytes, row.format);
  int64_t free_mb = 0;
  if (disk_space_mb("/mnt/us", nullptr, &free_mb) == 0 && need > free_mb) {
    char text[kToastTextMax + 1];
    std::snprintf(text, sizeof text, "Not enough free space: this needs %" PRId64 " MB, %" PRId64 " MB is free.", need,
                  free_mb);
    ui_message_wait(text, kNoSpaceWaitMs);
    return;
  }
  char upper[kFreeFormatMax + 1];
  char size[kCatalogSizeTextSize];
  free_books_format_label(row.format, upper, sizeof upper);
  catalog_size_text(row.bytes, size);
  std::string_view host = free_books_url_host(row.url);
  char question[kFreeQuestionSize];
  int n = std::snprintf(question, sizeof question, "Download \"%.*s\" (%s%s%s) from %.*s?",
                        static_cast<int>(row.title.size()), row.title.data(), upper, size[0] ? ", " : "", size,
                        static_cast<int>(host.size()), host.data());
  // A question that did not fit is left empty rather than cut.
  if (n < 0 || size_t(n) >= sizeof question) question[0] = 0;
  static const char kDownload[] = "Download";
  if (!ui_confirm(question, std::strlen(question), kDownload, sizeof kDownload - 1)) return;
  // The format becomes the file's extension: only a plain one will do.
  if (!free_books_format_ok(row.format)) {
    ui_message_wait(kCouldNotStart, kRefusedWaitMs);
    return;
  }
  char name[kFreeFileNameMax + 1];
  free_books_file_name(row.title, name, sizeof name);
  char dest[kDownloadDestSize];
  // For example, "Moby Dick" in "epub" gives "/mnt/us/documents/Moby Dick.epub".
  n = std::snprintf(dest, sizeof dest, "%s%s.%.*s", kDocumentsPrefix, name, static_cast<int>(row.format.size()),
                    row.format.data());
  char url[kDownloadUrlSize];
  // row.url is not terminated, so it is copied with an explicit end, and only when it fits.
  bool fits = n > 0 && size_t(n) < sizeof dest && row.url.size() < sizeof url;
  if (fits) {
    row.url.copy(url, row.url.size());
    url[row.url.size()] = 0;
  }
  // A size of 0 or less is passed as 0, meaning unknown.
  if (!fits || !download_start(url, dest, row.bytes > 0 ? static_cast<uint64_t>(row.bytes) : 0)) {
    ui_message_wait(kCouldNotStart, kRefusedWaitMs);
    return;
  }
  download_progress_screen(row.title);
}

void download_progress_screen(std::string_view title) {
  ProgressShowing showing;
  DownloadState state = download_status(nullptr, nullptr);
  // With nothing started, or its end already acknowledged elsewhere, the screen does not open.
  if (state == kDownloadIdle) return;
  app_state().refresh_mode = kRefreshScreen;
  while (state == kDownloadRunning || state == kDownloadUnpacking) {
    uint64_t done = 0, total = 0;
    state = download_status(&done, &total);
    // The state is read again with the counts, because the download may have ended since the
    // loop's test.
    if (state != kDownloadRunning && state != kDownloadUnpacking) break;
    display_frame_begin(0);
    int b = progress_draw(title, state, done, total);
    appearance_apply(false);
    WaitResult r;
    // Handled events (a notice, the host's requests) are not the user
    // leaving: the loop draws the screen again.
    EventCode code = input_wait_events(&r, kProgressPollMs);
    if (code == kEventTap) {
      ProgressHit hit = download_progress_hit(static_cast<int>(r.y), b);
      // Leaving keeps the download running. With this screen gone, its end is left to the shared
      // wait.
      if (hit == kProgressLeave) return;
      if (hit == kProgressStop) {
        static const char kStop[] = "Stop";
        // The cancel only asks. The loop goes on until the worker ends, and a stopped download
        // ends failed.
        if (ui_confirm(kStopQuestion, sizeof kStopQuestion - 1, kStop, sizeof kStop - 1)) download_cancel();
      }
    }
    // A sample with no worker fails as soon as it is cancelled, and this read ends the loop.
    state = download_status(nullptr, nullptr);
  }
  // Another wait acknowledged the end first, so nothing is announced.
  if (state == kDownloadIdle) return;
  // The download is acknowledged before the messages, so the hub finds it idle and hides its row.
  download_ack();
  if (state == kDownloadDone) {
    // The library is rescanned so the new file is listed.
    library_rescan();
    ui_message_wait("Added to your library", kRefusedWaitMs);
  } else {
    // An archive that came whole but could not be unpacked says why.
    char why[kZipMessageSize];
    if (zip_take_message(why, sizeof why)) ui_message_wait(why, kNoSpaceWaitMs);
    else ui_message_wait("The download did not complete. Nothing was added.", kRefusedWaitMs);
  }
}
