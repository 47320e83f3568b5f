// The Morning Paper shelf. See paper.h.
//
// Dates are worked out with the proleptic Gregorian day count (400-year eras
// of 146097 days, years starting in March so the leap day is the last of its
// year), which needs no tables and is exact for any year.
#include "library/paper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/cover.h"
#include "library/home.h"
#include "library/view.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/list_menu.h"
#include "ui/settings_entry.h"
#include "ui/status_bar.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr int64_t kDaySeconds = 86400;

constexpr const char* kTitle = "Morning Paper";
constexpr const char* kEmptyText =
    "No editions yet. The paper arrives over your home Wi-Fi once the feed is set up, or copy an EPUB into the "
    "Morning Paper folder over USB.";
constexpr const char* kTodayEdition = "Today's edition";
constexpr const char* kLatestEdition = "Latest edition";
constexpr const char* kReady = "Ready to read. Saved on this device.";
constexpr const char* kOpenButton = "Open the paper";
// The rows this edition hides need the device's paper script and its feed
// settings, which the desktop does not have.
struct PaperRow {
  const char* label;
  PaperHit hit;
  bool listed;
};
constexpr PaperRow kRows[] = {{"Earlier editions", kPaperHitEarlier, true},
                              {"Get today's paper", kPaperHitToday, false},
                              {"Feed and wake time", kPaperHitFeed, false}};
constexpr const char* kEarlierTitle = "Earlier editions";
constexpr const char* kNoEditionsToast = "No editions yet";
constexpr const char* kNotYetToast = "Not in this version yet.";
constexpr const char* kMarker = "\xE2\x80\xBA";  // "›"
constexpr int32_t kNoEditionsWaitMs = 2000;
constexpr int32_t kNotYetWaitMs = 2600;

constexpr int kLeft = 48;
constexpr int kDateBaseline = 262, kDateSize = 38;
constexpr size_t kDateLineSize = 120, kDateLineMax = 100;
constexpr int kEmptyBaseline = 400, kEmptySize = 54, kEmptyLine = 72, kEmptyGap = 40;
constexpr int kCardTop = 320, kCoverW = 300, kCoverH = 420;
constexpr int kCardTextX = 384, kCardTextRight = 432;
constexpr int kKindBaseline = 380, kKindSize = 38;
constexpr int kLabelBaseline = 450, kLabelSize = 54, kLabelLine = 68;
constexpr int kReadyGap = 6, kReadySize = 42, kReadyLine = 56;
constexpr int kButtonTop = 780, kButtonH = 130, kButtonFrame = 3, kButtonBaseline = 866, kButtonSize = 54;
constexpr int kCardRowsTop = 930;
constexpr int kCardGap = 10;
constexpr int kRowH = 112, kRowBaseline = 74, kRowSize = 54;
constexpr int kMarkerRight = 72;
constexpr int kSeparatorGrey = 170;
constexpr int kStatusBand = 88, kBottomBand = 120;

struct PaperState {
  uint16_t editions[kPaperMaxEditions];
  char rows[kPaperMenuEditions][kPaperMenuLabelMax + 1];
  bool card;  // the last drawing showed the latest edition's card
};

PaperState g_paper;

std::string_view file_name_of(uint64_t i) { return path_file_name(library_scan_entries()[i].path); }

// An unsigned decimal field made only of digits.
bool parse_field(const char* text, size_t length, int64_t* out) {
  int64_t value = 0;
  for (size_t k = 0; k < length; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    value = value * 10 + (text[k] - '0');
  }
  *out = value;
  return true;
}

// The local zone is read once per run, as the clock does.
PaperDate today() { return paper_date_at(time_now(), ui_zone_minutes()); }

void draw_date_line() {
  PaperDate date = today();
  char line[kDateLineSize];
  std::snprintf(line, sizeof line, "Today  \xC2\xB7  %s %u %s", kWeekdays[date.weekday], date.day,
                kMonths[date.month - 1]);
  line[text_utf8_cut(line, std::strlen(line), kDateLineMax)] = 0;
  for (char* p = line; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  text_draw(line, kStyleUi, kDateSize, kLeft, kDateBaseline);
}

// The card of the newest edition; the top of the rows below it.
int draw_card(uint64_t newest, int width) {
  const LibraryEntry& e = library_scan_entries()[newest];
  cover_tile_draw(e.path, std::strlen(e.path), e.kind, e.title, std::strlen(e.title), kLeft, kCardTop, kCoverW,
                  kCoverH);
  std::string_view name = file_name_of(newest);
  char key[kPaperKeySize];
  paper_date_key(today(), key);
  const char* kind = name.substr(0, std::strlen(key)) == key ? kTodayEdition : kLatestEdition;
  text_draw(kind, kStyleUi, kKindSize, kCardTextX, kKindBaseline);
  char label[kPaperLabelSize];
  paper_edition_label(name.data(), name.size(), label);
  int after = ui_draw_wrapped_text(label, std::strlen(label), 2, kLabelSize, kCardTextX, kLabelBaseline,
                                   width - kCardTextRight, kLabelLine);
  ui_draw_wrapped_text(kReady, std::strlen(kReady), 0, kReadySize, kCardTextX, after + kReadyGap,
                       width - kCardTextRight, kReadyLine);
  fb_rect_outline(kLeft, kButtonTop, width - 2 * kLeft, kButtonH, kButtonFrame);
  float w = text_width(kOpenButton, kStyleUiSemibold, kButtonSize);
  text_draw(kOpenButton, kStyleUiSemibold, kButtonSize, (width - w) / 2, kButtonBaseline);
  return kCardRowsTop;
}

// The row shown at position k, or null past the last.
const PaperRow* shown_row(int k) {
  for (const PaperRow& row : kRows) {
    if (row.listed && k-- == 0) return &row;
  }
  return nullptr;
}

void draw_rows(int rows_top, int width) {
  for (int k = 0; const PaperRow* row = shown_row(k); ++k) {
    int top = rows_top + k * kRowH;
    text_draw(row->label, kStyleUi, kRowSize, kLeft, static_cast<float>(top + kRowBaseline));
    text_draw(kMarker, kStyleUiSemibold, kRowSize, static_cast<float>(width - kMarkerRight),
              static_cast<float>(top + kRowBaseline));
    fb_fill_rect(kLeft, top + kRowH - 1, width - 2 * kLeft, 1, kSeparatorGrey);
  }
}

}  // namespace

bool paper_is_edition(uint64_t i) {
  if (i >= library_scan_count()) return false;
  return std::strstr(library_scan_entries()[i].path, "/Morning Paper/") != nullptr;
}

bool paper_name_dated(const char* name, size_t length) {
  int64_t year = 0, month = 0, day = 0;
  return length >= 10 && parse_field(name, 4, &year) && parse_field(name + 5, 2, &month) &&
         parse_field(name + 8, 2, &day) && month >= 1 && month <= 12;
}

bool paper_edition_dated(uint64_t i) {
  if (i >= library_scan_count()) return false;
  std::string_view name = file_name_of(i);
  return paper_name_dated(name.data(), name.size());
}

bool paper_edition_newer(uint64_t a, uint64_t b) {
  // A file without a date in its name cannot be placed among the days: it
  // goes after every dated edition.
  bool dated_a = paper_edition_dated(a), dated_b = paper_edition_dated(b);
  if (dated_a != dated_b) return dated_a;
  return file_name_of(a) > file_name_of(b);
}

int64_t paper_days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

PaperDate paper_civil_from_days(int64_t days) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;
  PaperDate date{};
  date.day = static_cast<uint32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  date.year = year_of_era + era * 400 + (date.month <= 2);
  date.weekday = static_cast<uint32_t>(((days - 719468 + 4) % 7 + 7) % 7);
  return date;
}

PaperDate paper_date_at(int64_t utc_seconds, int64_t minutes_east) {
  int64_t local = utc_seconds + minutes_east * 60;
  int64_t days = local / kDaySeconds - (local % kDaySeconds < 0);  // floor
  return paper_civil_from_days(days);
}

char* paper_date_key(const PaperDate& date, char* out) {
  std::snprintf(out, kPaperKeySize, "%lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
  return out;
}

const char* paper_edition_label(const char* name, size_t length, char* out) {
  std::string_view text(name, length);
  int64_t year = 0, month = 0, day = 0;
  if (!paper_name_dated(name, length)) return text_copy_z(out, kPaperLabelSize, text);
  parse_field(name, 4, &year);
  parse_field(name + 5, 2, &month);
  parse_field(name + 8, 2, &day);
  int64_t days = paper_days_from_civil(year, month, day);
  uint32_t weekday = static_cast<uint32_t>(((days + 4) % 7 + 7) % 7);
  std::snprintf(out, kPaperLabelSize, "%s %lld %s %lld", kWeekdays[weekday], static_cast<long long>(day),
                kMonths[month - 1], static_cast<long long>(year));
  return out;
}

uint64_t paper_editions(uint16_t* out) {
  uint64_t count = 0;
  uint64_t entries = library_scan_count();
  for (uint64_t i = 0; i < entries && count < kPaperMaxEditions; ++i)
    if (paper_is_edition(i)) out[count++] = static_cast<uint16_t>(i);
  std::stable_sort(out, out + count, [](uint16_t a, uint16_t b) { return paper_edition_newer(a, b); });
  return count;
}

PaperHit paper_hit(int y, int height, bool has_editions, int rows_top) {
  if (y >= height - kBottomBand) return kPaperHitNone;
  if (y < kStatusBand) return kPaperHitQuickSettings;
  if (has_editions && y >= kCardTop && y < rows_top - kCardGap) return kPaperHitCard;
  if (y >= rows_top) {
    const PaperRow* row = shown_row((y - rows_top) / kRowH);
    if (row) return row->hit;
  }
  return kPaperHitNone;
}

int paper_screen_draw(uint64_t* count) {
  *count = paper_editions(g_paper.editions);
  int width = screen_width();
  ui_draw_screen_header(kTitle);
  draw_date_line();
  int rows_top;
  if (*count == 0) {
    rows_top = ui_draw_wrapped_text(kEmptyText, std::strlen(kEmptyText), 0, kEmptySize, kLeft, kEmptyBaseline,
                                    width - 2 * kLeft, kEmptyLine) +
               kEmptyGap;
  } else if (paper_edition_dated(g_paper.editions[0])) {
    rows_top = draw_card(g_paper.editions[0], width);
  } else {
    rows_top = kCardTop;  // only undated files: none is the latest, all are in the list
  }
  g_paper.card = *count > 0 && paper_edition_dated(g_paper.editions[0]);
  draw_rows(rows_top, width);
  return rows_top;
}


bool paper_earlier_editions() {
  uint64_t count = paper_editions(g_paper.editions);
  uint32_t generation = library_generation();
  uint64_t shown = std::min(count, kPaperMenuEditions);
  for (uint64_t k = 0; k < shown; ++k) {
    std::string_view name = file_name_of(g_paper.editions[k]);
    char label[kPaperLabelSize];
    paper_edition_label(name.data(), name.size(), label);
    text_copy_z(g_paper.rows[k], sizeof g_paper.rows[k], label);
  }
  OptionalIndex pick = ui_list_menu_rows(kEarlierTitle, g_paper.rows[0], sizeof g_paper.rows[0], shown);
  app_state().screen_presented = false;
  // A rescan while the list showed may have moved every entry: the choice
  // is dropped and the caller shows the editions as they are now.
  if (!pick.present || library_generation() != generation) return false;
  library_open_entry(g_paper.editions[pick.index]);
  return true;
}

void paper_screen() {
  AppState& app = app_state();
  app.refresh_mode = kRefreshScreen;
  int height = screen_height();
  char newest_path[kLibraryPathSize];
  while (app.screen == kScreenPaper) {
    uint64_t count = 0;
    int rows_top = paper_screen_draw(&count);
    uint32_t generation = library_generation();
    if (count) text_copy_z(newest_path, sizeof newest_path, library_scan_entries()[g_paper.editions[0]].path);
    appearance_apply(!app.screen_presented);
    app.screen_presented = true;
    WaitResult r{};
    if (event_code_handle(&r) != kEventTap) continue;
    // Back (the arrow, or Escape as its tap) returns to the library.
    if (ui_header_back_hit(static_cast<int>(r.x), static_cast<int>(r.y))) {
      app.screen = kScreenHome;
      app.screen_presented = false;
      return;
    }
    switch (paper_hit(static_cast<int>(r.y), height, g_paper.card, rows_top)) {
      case kPaperHitQuickSettings:
        ui_open_quick_settings();
        app.screen_presented = false;
        break;
      case kPaperHitCard: {
        // The wait may have rescanned (a finished download is acknowledged
        // before the tap comes back): open the edition that was shown.
        int64_t i = static_cast<int64_t>(g_paper.editions[0]);
        if (library_generation() != generation) i = library_scan_find(newest_path);
        if (i < 0) break;
        library_open_entry(static_cast<uint64_t>(i));
        return;
      }
      case kPaperHitEarlier:
        if (count == 0) {
          ui_message_wait(kNoEditionsToast, std::strlen(kNoEditionsToast), kNoEditionsWaitMs);
          break;
        }
        if (paper_earlier_editions()) return;
        break;
      case kPaperHitToday:
      case kPaperHitFeed:
        ui_message_wait(kNotYetToast, std::strlen(kNotYetToast), kNotYetWaitMs);
        break;
      default:
        break;
    }
  }
}
