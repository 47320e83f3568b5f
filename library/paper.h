// The Morning Paper shelf: the daily paper as one EPUB per day in a folder
// "Morning Paper" of the documents folder. Every file there is an edition;
// an edition's file name starts with its date (year-month-day, as in
// "2026-06-05.epub"), so the bytewise greatest name is the newest; files
// not named by a date come after all dated ones and are never the latest.
// The screen shows the newest edition as a card with its date and lists up
// to 200 earlier ones. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kPaperMaxEditions = 2000;
constexpr size_t kPaperLabelSize = 80;
constexpr size_t kPaperKeySize = 16;  // "yyyy-mm-dd" and the NUL, with room
constexpr uint64_t kPaperMenuEditions = 200;
constexpr size_t kPaperMenuLabelMax = 89;

struct PaperDate {
  int64_t year;
  uint32_t month;    // 1..12
  uint32_t day;      // 1..31
  uint32_t weekday;  // 0 Sunday .. 6 Saturday
};

// Whether the path of LibraryEntry i lies in a "Morning Paper" folder.
bool paper_is_edition(uint64_t i);
// Whether a file name starts with a date, as its label reads one ("yyyy-mm-dd",
// numbers, month 1..12): only such a file can be the latest edition.
bool paper_name_dated(const char* name, size_t length);
// The same for LibraryEntry i's file name.
bool paper_edition_dated(uint64_t i);
// The order of editions (LibraryEntry indexes): true when a goes before b:
// a dated edition before an undated one, else its file name being the
// greater bytewise (on an equal prefix the longer).
bool paper_edition_newer(uint64_t a, uint64_t b);
// The display label of an edition file name, "Friday 5 June 2026", into out
// (kPaperLabelSize bytes); a name without a date (shorter than 10 bytes, a
// field that is not a number, a month outside 1..12) is its own label.
const char* paper_edition_label(const char* name, size_t length, char* out);
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t paper_days_from_civil(int64_t year, int64_t month, int64_t day);
PaperDate paper_civil_from_days(int64_t days);
// The local date at utc_seconds in a zone minutes_east of UTC.
PaperDate paper_date_at(int64_t utc_seconds, int64_t minutes_east);
// "yyyy-mm-dd" of a date into out (kPaperKeySize bytes).
char* paper_date_key(const PaperDate& date, char* out);
// The editions of the scan table, newest first (a stable sort), into out
// (kPaperMaxEditions entries); their count.
uint64_t paper_editions(uint16_t* out);

// What a tap at y means on the shelf of the given height, whose rows start at
// rows_top (the card shows when there are editions).
enum PaperHit {
  kPaperHitNone = 0,
  kPaperHitQuickSettings,
  kPaperHitCard,
  kPaperHitEarlier,
  kPaperHitToday,
  kPaperHitFeed,
};
PaperHit paper_hit(int y, int height, bool has_editions, int rows_top);

// Collect the editions and draw the whole screen, without presenting; the
// number of editions goes into count. Returns the top of its rows.
int paper_screen_draw(uint64_t* count);
// The modal Morning Paper screen; it runs while AppState.screen is the
// paper and returns when an edition opens or another screen is chosen.
void paper_screen();
// The "Earlier editions" list over the current scan; opens the chosen
// edition unless a rescan ran while the list showed. True when one opened.
bool paper_earlier_editions();
