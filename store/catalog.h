// The free-title catalogue: "/mnt/us/fv/state/catalog.tsv", UTF-8, one
// title a line in seven TAB-separated fields (source, kind "book" or
// "audio", title, author, format, size in bytes, download URL); '#' starts a
// comment line. When the file is missing or has no usable row, a short list
// built into the program stands in. The rows are slices into the loaded
// text, valid until the next load or parse; at most 3000 rows, 2 MiB of text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/list_menu.h"

constexpr uint64_t kCatalogMaxRows = 3000;
constexpr size_t kCatalogTitleMax = 200;      // bytes; an empty or longer title drops the line
constexpr size_t kCatalogUrlMax = 1000;       // bytes; a longer URL drops the line
constexpr size_t kCatalogFileMax = 2097152;   // bytes of "catalog.tsv" read
constexpr size_t kCatalogMenuMax = 20;        // rows catalog_menu_pick shows
constexpr size_t kCatalogSizeTextSize = 32;

constexpr const char kCatalogPath[] = "/mnt/us/fv/state/catalog.tsv";
constexpr const char kCatalogHeaderComment[] = "# source\tkind (book|audio)\ttitle\tauthor\tformat\tbytes\taddress";

struct CatalogRow {
  std::string_view source;
  std::string_view kind;
  std::string_view title;
  std::string_view author;
  std::string_view format;  // the file's extension without the dot; "zip": an audiobook archive
  int64_t bytes;            // negative: unknown
  std::string_view url;
};

// Parse text into the row table (replacing it) and return the row count.
// The rows point into text, which must outlive them.
uint64_t catalog_parse(const char* text, size_t length);
// Read "catalog.tsv" (cut at 2 MiB) and parse it; the built-in list when the
// file cannot be read or gives no row.
void catalog_load();
uint64_t catalog_row_count();
const CatalogRow& catalog_row(uint64_t index);
// The built-in list's text.
std::string_view catalog_builtin_text();

// Distinct titles (exact bytes) among the rows of this source and kind.
uint64_t catalog_count_titles(std::string_view source, std::string_view kind);
// ui_list_menu of the items whose index is not among hidden, in order, the
// first 20 of them, drawn in style; out gets the chosen item's own index
// (absent for Back).
void catalog_menu_pick(OptionalIndex* out, std::string_view title, const ListMenuItem* items, uint64_t count,
                       const uint64_t* hidden, uint64_t hidden_count, ListRowStyle style = kListRowsWhole);
// The size in decimal units into out (kCatalogSizeTextSize bytes): "792 MB"
// from 100 MB up, "55.7 MB" from 1 MB, else "841 KB", rounded to the
// nearest; empty for a negative (unknown) size. Returns out.
char* catalog_size_text(int64_t bytes, char* out);
// A decimal i64 with an optional sign and '_' between digits ("1_000");
// false for anything else, overflow included.
bool catalog_parse_size(std::string_view text, int64_t* value);
