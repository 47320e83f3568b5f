// The reader keeps only flags (no element stack): styles and states are
// switched on by an opening tag and off by its closing tag. A self-closing
// tag (<script src="x"/>, <a id="n"/>, <b/>) opens nothing, so it cannot
// leave a state switched on for the rest of the document; its breaks and
// anchors still count.
//
// Structure the word stream can carry without styles of its own: inside pre
// every source line, and after a br every line, starts a new line without a
// paragraph's gap (a blank line makes a paragraph), and pre words are marked
// so their lines are never justified; table rows, captions and definition
// terms and descriptions break like paragraphs, while the paragraphs, lists
// and line breaks inside a cell only keep its words apart, and table cells
// never glue their words to the neighbouring cell's. The words of a table row
// are marked (and a later cell's first word marked apart) so rows are laid
// out with a wide gap between cells and never spread.
//
// Spaces that must keep their width ride on the word after them (its
// indent): no-break spaces, which also keep that word on its neighbour's
// line, and every space of pre text (tabs to the next multiple of 8), where
// a line's first word carries the line's leading spaces and a later word the
// spaces beyond the one its gap already is.
#include "book/xhtml.h"

#include <cstring>
#include <string>
#include <string_view>

#include "book/book.h"
#include "book/epub.h"
#include "book/xml.h"

namespace {

struct DocState {
  uint32_t spine_index;
  const char* folder;
  uint32_t pending_break;
  bool in_body;
  bool skipping;
  int hidden_depth;  // open elements named hidden_name inside the one not shown
  char hidden_name[kXhtmlHiddenNameMax + 1];
  bool italic;
  bool bold;
  bool heading;
  int pre_depth;
  bool pre_line_start;  // no word yet on this source line of pre text
  uint32_t pre_column;  // characters so far on this source line of pre text, tabs to the next multiple of 8
  uint32_t spaces;      // space widths kept before the next word: no-break spaces, every space in pre
  int row_depth;        // open tr elements
  int cells_in_row;     // td and th elements opened in the innermost row
  int cell_depth;       // open td and th elements inside rows
  int list_depth;
  int list_overflow;  // lists nested past the limit, so their closings pop nothing
  int32_t lists[kXhtmlListDepthMax];
};

bool is_ascii_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A no-break space (C2 A0) at p.
inline bool is_nbsp(const unsigned char* p, const unsigned char* end) {
  return *p == 0xC2 && p + 1 < end && p[1] == 0xA0;
}

// Bytes that may end a word: ASCII white space, and C2, the lead byte of a
// no-break space.
struct ByteTable {
  bool at[256];
};
constexpr ByteTable kWordStop = [] {
  ByteTable t{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) t.at[c] = true;
  t.at[0xC2] = true;
  return t;
}();

bool begins_with_nocase(const char* s, const char* prefix) {
  for (; *prefix; s++, prefix++) {
    char c = *s;
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != *prefix) return false;
  }
  return true;
}

uint32_t current_style(const DocState& d) {
  if (d.heading) return kWordHeading;
  if (d.bold) return kWordBold;
  if (d.italic) return kWordItalic;
  return kWordRegular;
}

// Spaces kept before a break stand before nothing: the next line starts
// with the spaces written after the break.
void at_least_paragraph(DocState& d) {
  if (d.pending_break == kBreakNone || d.pending_break == kBreakLine) d.pending_break = kBreakParagraph;
  d.spaces = 0;
}

// A line break (a br, or a new line of preformatted text): the next word
// starts a line without a paragraph's gap; a second one in a row (a blank
// line) makes it a paragraph.
void line_break(DocState& d) {
  if (d.pending_break == kBreakNone) d.pending_break = kBreakLine;
  else if (d.pending_break == kBreakLine) d.pending_break = kBreakParagraph;
  d.spaces = 0;
  d.pre_line_start = true;
  d.pre_column = 0;
}

// Characters (not bytes) of a word, for the columns of pre text.
uint32_t characters(const unsigned char* p, const unsigned char* end) {
  uint32_t n = 0;
  for (; p < end; p++) n += (*p & 0xC0) != 0x80;
  return n;
}

// Decode the entities of body text onto out. The shared decoder makes
// &nbsp; a plain space (labels and titles fold it away); in the body it is
// the no-break space it names, as &#160; is.
void decode_body_text(std::string* out, const char* text, size_t len) {
  std::string_view rest(text, len);
  for (size_t at; (at = rest.find("&nbsp;")) != std::string_view::npos; rest.remove_prefix(at + 6)) {
    xml_decode_entities_append(out, rest.data(), at);
    out->append("\xC2\xA0");
  }
  xml_decode_entities_append(out, rest.data(), rest.size());
}

// Split text at ASCII white space and no-break spaces (C2 A0) into words.
bool add_text(DocState& d, const char* text, size_t len) {
  thread_local std::string decoded;
  if (memchr(text, '&', len)) {
    decoded.clear();
    decode_body_text(&decoded, text, len);
    text = decoded.data();
    len = decoded.size();
  }
  BookParseState* ps = book_parse_state();
  uint32_t style = current_style(d);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + len;
  const bool pre = d.pre_depth > 0;
  while (p < end) {
    if (kWordStop.at[*p] && *p != 0xC2) {  // ASCII white space
      ps->glue = 0;
      if (pre) {
        if (*p == '\n') {
          line_break(d);
        } else if (*p == ' ') {
          d.pre_column++;
          d.spaces++;
        } else if (*p == '\t') {
          uint32_t to = (d.pre_column / 8 + 1) * 8;
          d.spaces += to - d.pre_column;
          d.pre_column = to;
        }
      }
      p++;
      continue;
    }
    if (is_nbsp(p, end)) {
      // A no-break space keeps its width (also at a line's start, where
      // calibre indents code with them) and keeps its neighbours together;
      // in pre it is a space like any other.
      if (pre) {
        ps->glue = 0;
        d.pre_column++;
      }
      d.spaces++;
      p += 2;
      continue;
    }
    const unsigned char* start = p;
    // The bytes of a word: one table test each, a second look only at a
    // lead byte C2 (which may begin a no-break space).
    while (p < end) {
      while (p < end && !kWordStop.at[*p]) p++;
      if (p == end || is_ascii_space(*p) || is_nbsp(p, end)) break;
      p++;
    }
    // The spaces kept: a pre line's first word carries them all as its
    // indent; after a breakable space, one of them is that space.
    uint32_t kept = d.spaces;
    if (pre && !d.pre_line_start && !ps->glue && kept > 0) kept--;
    d.pre_line_start = false;
    ps->pending_indent = kept;
    if (pre) d.pre_column += characters(start, p);
    d.spaces = 0;
    if (!book_add_word(reinterpret_cast<const char*>(start), size_t(p - start), style, d.pending_break)) return false;
    ps->glue = 1;
    d.pending_break = kBreakNone;
  }
  return true;
}

bool add_image(DocState& d, const XmlScanner& sc) {
  static thread_local char raw[kXhtmlImageHrefSize];
  static thread_local char resolved[kEpubPathSize];
  if (!xml_attr_get(&sc, "src", raw, sizeof raw) && !xml_attr_get(&sc, "xlink:href", raw, sizeof raw) &&
      !xml_attr_get(&sc, "href", raw, sizeof raw))
    return true;
  epub_path_resolve(d.folder, raw, resolved);
  if (resolved[0] == 0 || begins_with_nocase(raw, "data:")) return true;
  char word[1 + kEpubPathSize];
  word[0] = kImageWordMark;
  size_t n = strlen(resolved);
  memcpy(word + 1, resolved, n);
  // A document that opens with an image keeps its chapter break on the image.
  uint32_t brk = d.pending_break == kBreakChapter ? kBreakChapter : kBreakParagraph;
  if (!book_add_word(word, n + 1, kWordImage, brk)) return false;
  book_parse_state()->glue = 0;
  d.pending_break = kBreakParagraph;
  d.spaces = 0;
  return true;
}

enum Tag {
  kTagOther,
  kTagBody,
  kTagImg,
  kTagImage,
  kTagScript,
  kTagStyle,
  kTagOl,
  kTagUl,
  kTagLi,
  kTagSup,
  kTagA,
  kTagI,
  kTagEm,
  kTagB,
  kTagStrong,
  kTagPre,
  kTagTd,
  kTagTh,
  kTagBr,
  kTagDiv,
  kTagP,
  kTagBlockquote,
  kTagTable,
  kTagTr,
  kTagCaption,
  kTagDt,
  kTagDd,
};

// The tags the reader acts on, by name; the first character is tested
// before the whole name, so most tags cost one or two comparisons.
Tag tag_of(const char* name) {
  struct Entry {
    const char* name;
    Tag tag;
  };
  static constexpr Entry kTags[] = {
      {"body", kTagBody},
      {"img", kTagImg},
      {"image", kTagImage},
      {"script", kTagScript},
      {"style", kTagStyle},
      {"ol", kTagOl},
      {"ul", kTagUl},
      {"li", kTagLi},
      {"sup", kTagSup},
      {"a", kTagA},
      {"i", kTagI},
      {"em", kTagEm},
      {"b", kTagB},
      {"strong", kTagStrong},
      {"pre", kTagPre},
      {"td", kTagTd},
      {"th", kTagTh},
      {"br", kTagBr},
      {"div", kTagDiv},
      {"p", kTagP},
      {"blockquote", kTagBlockquote},
      {"table", kTagTable},
      {"tr", kTagTr},
      {"caption", kTagCaption},
      {"dt", kTagDt},
      {"dd", kTagDd},
  };
  for (const Entry& e : kTags) {
    if (e.name[0] == name[0] && strcmp(e.name, name) == 0) return e.tag;
  }
  return kTagOther;
}

// An element the book marks as not shown: hidden="..." (the landmarks and
// page list of a navigation document that is also in the spine) or an inline
// style of display: none.
bool not_shown(const XmlScanner& sc) {
  // Most tags carry no attribute at all: no '=', nothing to look up.
  if (!sc.tag || sc.tag_end <= sc.tag || !memchr(sc.tag, '=', size_t(sc.tag_end - sc.tag))) return false;
  if (xml_attr_get(&sc, "hidden", nullptr, 0)) return true;
  char style[kXhtmlStyleMax];
  if (!xml_attr_get(&sc, "style", style, sizeof style)) return false;
  std::string packed;
  for (const char* p = style; *p; p++) {
    if (is_ascii_space(static_cast<unsigned char>(*p))) continue;
    packed += (*p >= 'A' && *p <= 'Z') ? char(*p + 32) : *p;
  }
  return packed.find("display:none") != std::string::npos;
}

bool is_heading(const char* name) { return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == 0; }

// One tag; false when the book cannot take more words.
bool handle_tag(DocState& d, const XmlScanner& sc) {
  const char* name = sc.name;
  if (name[0] == 0) return true;
  const Tag tag = tag_of(name);
  bool opening = !sc.closing;
  // A state switch: on for an opening tag, off for a closing one, untouched
  // by a self-closing one.
  bool toggles = !sc.self_closing || sc.closing;
  if (tag == kTagBody) {
    if (toggles) d.in_body = opening;
    if (!d.in_body) return true;
  }
  if (!d.in_body) return true;
  if (opening) {
    char id[kAnchorIdMax + 1];
    if (xml_attr_get(&sc, "id", id, sizeof id)) epub_add_anchor(d.spine_index, id, book_word_count());
  }
  // What is not shown is left out down to its own closing tag: only elements
  // of its name are counted on the way.
  if (d.hidden_depth > 0) {
    if (toggles && strcmp(name, d.hidden_name) == 0) d.hidden_depth += opening ? 1 : -1;
    return true;
  }
  if (opening && toggles && tag != kTagBody && strlen(name) <= kXhtmlHiddenNameMax && not_shown(sc)) {
    strcpy(d.hidden_name, name);
    d.hidden_depth = 1;
    return true;
  }
  if (opening && !d.skipping && (tag == kTagImg || tag == kTagImage)) {
    if (!add_image(d, sc)) return false;
  }
  if (tag == kTagScript || tag == kTagStyle) {
    if (toggles) d.skipping = opening;
    return true;
  }
  if (d.skipping) return true;
  BookParseState* ps = book_parse_state();
  if (d.row_depth > 0 && d.cell_depth > 0 && d.pre_depth == 0 && (tag == kTagP || tag == kTagDiv || tag == kTagBr ||
      tag == kTagLi || tag == kTagBlockquote || tag == kTagDt || tag == kTagDd || is_heading(name))) {
    // Sphinx, LibreOffice and pandoc wrap a cell's text in p (and lists,
    // headings, line breaks): inside a cell these only keep words apart, so
    // a row stays one row.
    ps->glue = 0;
    return true;
  }
  if (tag == kTagOl || tag == kTagUl) {
    if (!toggles) return true;
    if (opening) {
      if (d.list_depth < kXhtmlListDepthMax)
        d.lists[d.list_depth++] = name[0] == 'o' ? 0 : -1;
      else
        d.list_overflow++;
    } else if (d.list_overflow > 0) {
      d.list_overflow--;
    } else if (d.list_depth > 0) {
      d.list_depth--;
    }
  } else if (tag == kTagLi) {
    // Items of a list nested past the limit are not numbered.
    if (opening && d.list_overflow == 0 && d.list_depth >= 1 && d.lists[d.list_depth - 1] >= 0) {
      ps->pending_list_number = uint32_t(++d.lists[d.list_depth - 1]);
    }
    at_least_paragraph(d);
  } else if (tag == kTagSup) {
    if (toggles) ps->superscript = opening;
  } else if (tag == kTagA) {
    if (!toggles) return true;
    ps->current_link = 0;
    if (opening) {
      char href[kLinkHrefMax + 1];
      if (xml_attr_get(&sc, "href", href, sizeof href) && href[0] && !strstr(href, "://") &&
          !begins_with_nocase(href, "mailto:"))
        ps->current_link = epub_add_link(href, d.spine_index);
    }
  } else if (tag == kTagI || tag == kTagEm) {
    if (toggles) d.italic = opening;
  } else if (tag == kTagB || tag == kTagStrong) {
    if (toggles) d.bold = opening;
  } else if (is_heading(name)) {
    if (toggles) d.heading = opening;
    at_least_paragraph(d);
  } else if (tag == kTagPre) {
    if (toggles) {
      d.pre_depth += opening ? 1 : d.pre_depth > 0 ? -1 : 0;
      ps->preformatted = d.pre_depth > 0;
      d.pre_line_start = true;
      d.pre_column = 0;
    }
    at_least_paragraph(d);
  } else if (tag == kTagTd || tag == kTagTh) {
    ps->glue = 0;
    d.spaces = 0;
    if (opening && toggles && d.row_depth > 0 && d.cells_in_row++ > 0) ps->pending_cell_start = 1;
    if (toggles && d.row_depth > 0) d.cell_depth += opening ? 1 : d.cell_depth > 0 ? -1 : 0;
  } else if (tag == kTagBr) {
    line_break(d);
  } else if (tag == kTagTr || tag == kTagTable) {
    if (tag == kTagTr && toggles) {
      d.row_depth += opening ? 1 : d.row_depth > 0 ? -1 : 0;
    } else if (tag == kTagTable && toggles && !opening) {
      d.row_depth = 0;  // a row left open ends with its table
    }
    if (d.row_depth == 0) d.cell_depth = 0;
    d.cells_in_row = 0;
    ps->pending_cell_start = 0;
    ps->table_row = d.row_depth > 0;
    at_least_paragraph(d);
  } else if (tag == kTagDiv || tag == kTagP || tag == kTagBlockquote ||
             tag == kTagCaption || tag == kTagDt || tag == kTagDd) {
    at_least_paragraph(d);
  }
  return true;
}

}  // namespace

int xhtml_read_document(const char* text, size_t length, uint32_t spine_index, const char* folder) {
  DocState d{};
  d.spine_index = spine_index;
  d.folder = folder;
  d.pending_break = kBreakChapter;
  *book_parse_state() = BookParseState{};
  XmlScanner sc;
  xml_scanner_start(&sc, text, length);
  while (xml_next_tag(&sc)) {
    if (d.in_body && !d.skipping && d.hidden_depth == 0 && sc.text_len > 0 &&
        !add_text(d, sc.text, size_t(sc.text_len)))
      return 0;
    if (!handle_tag(d, sc)) return 0;
  }
  return 1;
}
