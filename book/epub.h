// The EPUB package: container.xml, the package document (metadata, manifest,
// spine) and the tables built while the spine documents are read into words:
// the spine, the anchors (element ids) and the links, with which an internal
// link resolves to a word index. Also the contents document (EPUB 3
// navigation document or NCX) kept for the contents list. Owned here; reset
// by every book_open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "book/zip.h"

struct BookMeta;

constexpr size_t kAnchorIdMax = 199;
constexpr uint32_t kAnchorsMax = 200000;
constexpr uint32_t kAnchorsFirstCapacity = 1024;
constexpr size_t kLinkHrefMax = 1023;
constexpr uint32_t kLinksMax = 1000000;
constexpr uint32_t kLinksFirstCapacity = 1024;
constexpr size_t kManifestIdSize = 256;
constexpr size_t kManifestHrefSize = 2048;
constexpr size_t kManifestMediaTypeSize = 128;
// Uncompressed spine text read for one book at most. Real books stay far
// below it (2,000,000 words are some 100 MB of XHTML); a hostile archive
// that lists one deflated document thousands of times, or points many
// entries at the same data, stops here instead of inflating for hours.
constexpr uint64_t kSpineTextBudget = 512ull << 20;

// The one line that stands for a spine document that cannot be read.
constexpr char kEpubUnreadablePart[] = "This part of the book could not be read.";

struct SpineEntry {
  std::string path;     // the document's path in the archive (epub_path_resolve form)
  uint64_t first_word;  // index of its first Word
};

struct Anchor {
  uint32_t spine_index;
  const char* id;  // owned by the anchor table, at most 199 bytes
  uint64_t word;   // index of the next word when the id was met
};

struct Link {
  std::string href;  // the raw href attribute, at most 1023 bytes
  uint32_t spine_index;
};

// Drop every table and the contents document.
void epub_reset();

// Find and extract the package document; its path goes to out (4096 bytes).
// Empty on failure with "No EPUB container.xml", "No OPF rootfile" or "Missing OPF".
ZipBytes epub_find_opf(const BookZip& zip, char* out);
// Title, author and language of the package into the book's metadata.
void opf_read_metadata(const char* text);
// The same into meta (its error text untouched), leaving the open book's alone.
void opf_read_metadata_into(const char* text, BookMeta* meta);
// Manifest and spine passes, reading every spine document into words. A
// document that cannot be read becomes the line kEpubUnreadablePart; 0 when
// reading stopped or no document could be read, with the error text set
// where the failure has one.
int epub_read_spine(const BookZip& zip, const char* package_text, const char* package_path);

// Word index that a link (1-based) leads to, or -1.
int64_t book_link_target(uint32_t link);

// Record an element id met in a spine document (beyond the limit, dropped).
void epub_add_anchor(uint32_t spine_index, const char* id, uint64_t word);
// Record a followed link; its 1-based index, or 0 past the limit.
uint32_t epub_add_link(const char* href, uint32_t spine_index);

uint32_t epub_spine_count();
const SpineEntry* epub_spine();
uint32_t epub_anchor_count();
const Anchor* epub_anchors();
uint32_t epub_link_count();
const Link* epub_links();
// Word index of the anchor id in a spine document, or -1.
int64_t epub_anchor_word(uint32_t spine_index, const char* id);
// Spine index of a document path, or -1.
int64_t epub_spine_find(const char* path);
// Spine index of the one document whose file name (after the last '/') is
// that of path; -1 when none or several have it.
int64_t epub_spine_find_by_name(const char* path);

// The contents document: its text (null when the book has none), whether it
// is a navigation document (1) or an NCX (0), and its folder in the archive.
const char* epub_contents_text();
uint32_t epub_contents_is_nav();
const char* epub_contents_folder();
