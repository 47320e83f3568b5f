// The OPDS catalogue browser: the device's "fv-morning.sh" fetches a feed
// and parses it into "opds.list" (store/opds.h); the browser shows its
// lines as a menu, opens sub-catalogues (six feeds a visit at most) and has
// the chosen book fetched into the documents folder. On the desktop the
// script runs nothing: the browser shows what "opds.list" already holds.
#pragma once
#include <cstddef>
#include <string_view>

#include "store/opds.h"

constexpr size_t kOpdsBrowserLines = 60;
constexpr size_t kOpdsLabelMax = 159;
constexpr size_t kOpdsLoadsMax = 6;        // feeds one visit loads: the first and five more
constexpr size_t kOpdsCommandSize = 6000;
constexpr size_t kOpdsFileNameMax = 120;
constexpr const char kMorningScript[] = "sh /mnt/us/fv/bin/fv-morning.sh";

// Browse the feed at url (length bytes); returns on Back, after a download,
// after an empty or unreachable feed, or at the sixth sub-catalogue chosen.
void opds_browser_screen(const char* url, size_t length);

// One line of "opds.list": kind, title and URL (slices into the line).
struct OpdsLine {
  char kind;
  std::string_view title;
  std::string_view url;
};
// Read "opds.list" of the state folder: at most 60 lines (without their
// line ends) into lines (each kOpdsLineMax + 1 bytes); lines without a TAB
// are skipped. The count.
size_t opds_list_read(char (*lines)[kOpdsLineMax + 1], size_t max_lines);
OpdsLine opds_line_fields(const char* line);
// A title as a file name: its first 120 bytes, every byte but ASCII letters,
// digits, '-' and space as '_'.
char* opds_file_name(std::string_view title, char* out, size_t capacity);
