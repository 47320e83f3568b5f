// Contents list builders.
//
// The contents document is walked with the tag scanner, as the EPUB reader
// walks its documents: an NCX by its navPoint nesting, a navigation document
// by the ol nesting inside its one "toc" nav. Each entry's target goes
// through the spine and the anchor index; an entry whose target is not in
// the spine gives no row, since the reader could not go there.
#include "book/contents.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "book/book.h"
#include "book/epub.h"
#include "book/pdf.h"
#include "book/xml.h"

namespace {

struct ContentsState {
  ContentsRow rows[kContentsMax];
  uint32_t count;
  // A build asked for with contents_build_later and not yet run, and the
  // book it was asked for.
  void (*pending)();
  uint64_t pending_book;
};

ContentsState g_contents;

uint32_t level_of(int depth) { return depth > 1 ? uint32_t(depth - 1) : 0; }

uint32_t build_from_ncx(const char* text, size_t length) {
  uint32_t added = 0;
  XmlScanner s;
  xml_scanner_start(&s, text, length);
  int depth = 0;
  bool in_label = false, in_label_text = false;
  char label[kContentsTextSize] = "";
  char src[kTocHrefSize];
  std::string gathered;
  while (xml_next_tag(&s)) {
    if (in_label_text) {
      // A label is all the text of its "text" element: books put inline
      // tags in it ("The <tt>lb config</tt> command"), which are dropped.
      // The label ends at its closing tag, or at the next tag of the
      // contents itself when that is missing.
      size_t room = kTocLinkTextMax - gathered.size();
      gathered.append(s.text, std::min<size_t>(room, size_t(s.text_len)));
      bool ends = std::strcmp(s.name, "text") == 0 || std::strcmp(s.name, "navLabel") == 0 ||
                  std::strcmp(s.name, "navPoint") == 0 || std::strcmp(s.name, "content") == 0;
      if (!ends) continue;
      toc_text_clean(gathered.data(), gathered.size(), label);
      gathered.clear();
      in_label_text = false;
    }
    if (std::strcmp(s.name, "navPoint") == 0) {
      if (s.closing) {
        if (depth > 0) --depth;
      } else if (!s.self_closing) {
        ++depth;
        label[0] = 0;
      }
    } else if (std::strcmp(s.name, "navLabel") == 0) {
      in_label = !s.closing && !s.self_closing;
    } else if (std::strcmp(s.name, "text") == 0) {
      in_label_text = in_label && !s.closing && !s.self_closing;
    } else if (std::strcmp(s.name, "content") == 0 && !s.closing && xml_attr_get(&s, "src", src, sizeof src)) {
      int64_t word = toc_href_to_word(src);
      if (word >= 0 && label[0] && contents_count() < kContentsMax) {
        contents_add(label, uint64_t(word), level_of(depth));
        ++added;
      }
    }
  }
  return added;
}

uint32_t build_from_nav(const char* text, size_t length) {
  uint32_t added = 0;
  XmlScanner s;
  xml_scanner_start(&s, text, length);
  bool in_toc = false;
  int depth = 0;
  char type[64];
  char href[kTocHrefSize];
  while (xml_next_tag(&s)) {
    if (!in_toc) {
      if (!s.closing && std::strcmp(s.name, "nav") == 0 && xml_attr_get(&s, "epub:type", type, sizeof type) &&
          std::strcmp(type, "toc") == 0 && !s.self_closing)
        in_toc = true;
      continue;
    }
    if (std::strcmp(s.name, "nav") == 0 && s.closing) break;
    if (std::strcmp(s.name, "ol") == 0 && !s.self_closing) {
      if (!s.closing) {
        ++depth;
      } else if (depth > 0) {
        --depth;
      }
      continue;
    }
    if (std::strcmp(s.name, "a") != 0 || s.closing || s.self_closing || !xml_attr_get(&s, "href", href, sizeof href))
      continue;
    // Gather the link's texts up to its closing tag, inner tags dropped.
    std::string gathered;
    bool closed = false;
    while (xml_next_tag(&s)) {
      size_t room = kTocLinkTextMax - gathered.size();
      gathered.append(s.text, std::min<size_t>(room, size_t(s.text_len)));
      if (s.closing && std::strcmp(s.name, "a") == 0) {
        closed = true;
        break;
      }
    }
    char label[kContentsTextSize];
    toc_text_clean(gathered.data(), gathered.size(), label);
    int64_t word = toc_href_to_word(href);
    if (word >= 0 && label[0] && contents_count() < kContentsMax) {
      contents_add(label, uint64_t(word), level_of(depth));
      ++added;
    }
    if (!closed) break;
  }
  return added;
}

}  // namespace

void contents_clear() {
  g_contents.pending = nullptr;  // whoever clears makes the list now
  g_contents.count = 0;
}

void contents_build_later(void (*build)()) {
  g_contents.pending = build;
  g_contents.pending_book = book_generation();
}

namespace {

// Run the build asked for, once, if its book is still the open one.
void run_pending_build() {
  void (*build)() = g_contents.pending;
  if (!build) return;
  g_contents.pending = nullptr;
  if (g_contents.pending_book == book_generation()) build();
}

}  // namespace

void contents_add(const char* text, uint64_t value, uint32_t extra) {
  if (g_contents.count >= kContentsMax) return;
  ContentsRow& row = g_contents.rows[g_contents.count++];
  row.text[0] = 0;
  if (text) book_copy_text(row.text, sizeof row.text, text, std::strlen(text));
  row.value = value;
  row.extra = extra;
}

uint32_t contents_count() {
  run_pending_build();
  return g_contents.count;
}

const ContentsRow* contents_rows() {
  run_pending_build();
  return g_contents.rows;
}

uint32_t book_toc_build() {
  const char* text = epub_contents_text();
  if (book_is_fixed_layout() || !text || epub_spine_count() == 0) return 0;
  return contents_from_document(text, std::strlen(text), epub_contents_is_nav());
}

uint32_t contents_from_document(const char* text, size_t length, uint32_t is_nav) {
  contents_clear();
  if (!text) return 0;
  return is_nav ? build_from_nav(text, length) : build_from_ncx(text, length);
}

void contents_from_pdf_outline() {
  contents_clear();
  // A CBZ has no outline and so no rows.
  const PdfOutlineEntry* entries = pdf_outline_entries();
  for (uint32_t i = 0; i < pdf_outline_count(); ++i) contents_add(entries[i].title, entries[i].page, entries[i].level);
}

void contents_from_headings() {
  contents_clear();
  const Word* words = book_words();
  uint64_t count = book_word_count();
  std::string previous;
  bool have_previous = false;
  for (uint64_t i = 0; i < count;) {
    if (words[i].style != kWordHeading) {
      ++i;
      continue;
    }
    uint64_t first = i;
    std::string run;
    do {
      if (i > first && (!words[i].no_space_before || words[i].indent)) run += ' ';
      run += words[i].text;
      ++i;
    } while (i < count && words[i].style == kWordHeading && words[i].break_before == kBreakNone);
    char text[kContentsHeadingMax + 1];
    book_copy_text(text, sizeof text, run.data(), run.size());
    if (!have_previous || previous != text) contents_add(text, first, 0);
    previous = text;
    have_previous = true;
  }
}

int64_t toc_href_to_word(const char* href) {
  if (!href) return -1;
  char fragment[kTocFragmentMax + 1] = "";
  if (const char* hash = std::strchr(href, '#')) book_copy_text(fragment, sizeof fragment, hash + 1, std::strlen(hash + 1));
  char path[kEpubPathSize];
  const char* folder = epub_contents_folder();
  epub_path_resolve(folder ? folder : "", href, path);
  int64_t spine = epub_spine_find(path);
  // Some books' contents name their documents from the wrong folder; a file
  // name that only one document of the spine bears still says which.
  if (spine < 0) spine = epub_spine_find_by_name(path);
  if (spine < 0) return -1;
  int64_t word = fragment[0] ? epub_anchor_word(uint32_t(spine), fragment) : -1;
  if (word < 0) word = int64_t(epub_spine()[spine].first_word);
  // A target after the last word (an empty last document) is nowhere to go.
  return uint64_t(word) < book_word_count() ? word : -1;
}

void toc_text_clean(const char* bytes, size_t length, char* out) {
  std::string collapsed = xml_fold_spaces(xml_decode_entities(bytes, length));
  size_t n = book_copy_text(out, kContentsTextSize, collapsed.data(), collapsed.size());
  while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
}
