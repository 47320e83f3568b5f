// The contents of a Kindle book as its NCX index gives them: the rows in
// reading order with their nesting, their labels made whole again from the
// book's own links, and anchors put into a KF8 part's text where its rows
// lead. At most kConvertTocMax rows and kConvertTocLevelMax levels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/convert/converted_book.h"
#include "book/convert/palmdb.h"

struct MobiTocRow {
  std::string label;   // UTF-8, white space folded; may be empty
  uint64_t position;   // tag 1: the place in the text (MOBI 6), or in the text put together (KF8)
  uint64_t fragment;   // tag 6 (KF8): the fragment the row leads into...
  uint64_t offset;     // ...and the offset in it
  bool has_fragment;
  uint32_t level;      // 0 for the outermost rows
};

// The rows of the NCX index whose header is record `index`, in reading
// order: each row before the rows nested in it (tag 21 names a row's
// parent), siblings in index order, levels by that nesting. An index whose
// rows name no parent keeps its own order, with the levels of tag 4.
// Labels are read from the CNCX records in the book's encoding. Empty when
// the index cannot be read.
std::vector<MobiTocRow> mobi_toc_read(const PalmDb& db, uint64_t index, uint32_t encoding);

// A contents index made from markup keeps only the text outside inline
// tags ("5.1.1 The command" for "5.1.1 The <tt>lb config</tt> command"),
// while the book's own contents page links to the same place with the whole
// text. True when text holds every word of label, in order, and more: then
// text is the label the book meant.
bool mobi_toc_label_within(std::string_view label, std::string_view text);

// Where a row leads inside raw HTML (a part of the text, in the book's
// encoding): the place moves back to the start of a tag it falls in; the
// element that starts there keeps its id or gets id="<id>", and a place in
// text or before an end tag gets an empty "<a id="<id>"></a>". The id the
// place can be found by; empty when it is the start of the part or a tag
// the chapter does not keep (html, head, body, Kindle tags), where the
// chapter's start serves.
std::string mobi_toc_anchor(std::string* html, size_t offset, const std::string& id);
