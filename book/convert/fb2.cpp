// The walk keeps a stack of the FB2 elements that are open, each with what
// it wrote, so the XHTML that comes out is well-formed whatever the source
// does: a closing tag closes everything opened inside it, a stray closing
// tag is ignored, and a chapter cut closes the open elements and opens them
// again in the next chapter. Where XHTML allows no block (inside p, h2, h3,
// td, th and the inline elements), block-making FB2 elements write line
// breaks or bare images instead of nested blocks.
#include "book/convert/fb2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book/convert/text_encoding.h"
#include "book/xml.h"
#include "book/zip.h"
#include "platform/paths.h"

namespace {

constexpr size_t kMaxFrames = 256;
// A chapter is cut at the first paragraph end after the soft size, and in
// the middle of anything that would take it to the hard one.
constexpr size_t kChapterSoftMax = kConvertChapterMax / 2;
constexpr size_t kChapterHardMax = kConvertChapterMax - 65536;
constexpr size_t kTextWorstCase = 5;    // a stray '&' becomes "&amp;"
constexpr size_t kTitleRawMax = 4096;   // bytes of a heading's markup cleaned for its title
constexpr size_t kTextMinPiece = 4096;  // a chapter with less room than this is cut
constexpr size_t kHeadingWordsMax = 60;  // bytes of a paragraph's first words kept as a heading

enum Fb2Tag : uint8_t {
  kTagOther,
  kTagBody,
  kTagSection,
  kTagTitle,
  kTagP,
  kTagSubtitle,
  kTagEmptyLine,
  kTagEmphasis,
  kTagStrong,
  kTagStrikethrough,
  kTagSub,
  kTagSup,
  kTagCode,
  kTagTable,
  kTagTr,
  kTagTd,
  kTagTh,
  kTagEpigraph,
  kTagCite,
  kTagPoem,
  kTagStanza,
  kTagV,
  kTagTextAuthor,
  kTagImage,
  kTagDescription,
  kTagTitleInfo,
  kTagAuthor,
  kTagBookTitle,
  kTagFirstName,
  kTagMiddleName,
  kTagLastName,
  kTagLang,
  kTagCoverpage,
  kTagImplicitP,  // a paragraph opened around text that stands where XHTML wants blocks
};

struct TagName {
  const char* name;
  Fb2Tag tag;
};
const TagName kTagNames[] = {
    {"body", kTagBody},           {"section", kTagSection},       {"title", kTagTitle},
    {"p", kTagP},                 {"subtitle", kTagSubtitle},     {"empty-line", kTagEmptyLine},
    {"emphasis", kTagEmphasis},   {"strong", kTagStrong},         {"strikethrough", kTagStrikethrough},
    {"sub", kTagSub},             {"sup", kTagSup},               {"code", kTagCode},
    {"table", kTagTable},         {"tr", kTagTr},                 {"td", kTagTd},
    {"th", kTagTh},               {"epigraph", kTagEpigraph},     {"cite", kTagCite},
    {"poem", kTagPoem},           {"stanza", kTagStanza},         {"v", kTagV},
    {"text-author", kTagTextAuthor}, {"image", kTagImage},        {"description", kTagDescription},
    {"title-info", kTagTitleInfo}, {"author", kTagAuthor},        {"book-title", kTagBookTitle},
    {"first-name", kTagFirstName}, {"last-name", kTagLastName},   {"lang", kTagLang},
    {"middle-name", kTagMiddleName},
    {"coverpage", kTagCoverpage},
};

// One open FB2 element. A container wrote an XHTML element (open) that its
// end closes (close) and that a chapter cut closes and opens again; any
// other frame may write a text at its end (close) or nothing.
struct Frame {
  Fb2Tag tag;
  bool container;
  bool inline_content;  // a container that holds only inline content
  const char* open;
  const char* close;
  size_t start;  // a title's first byte in its chapter
};

struct Binary {
  char id[kFb2IdSize];
  int32_t image;
};

struct Fb2Meta {
  char title[kConvertTitleSize];
  char first[kFb2NameSize];
  char middle[kFb2NameSize];
  char last[kFb2NameSize];
  char language[kFb2LanguageKept + 1];
  char cover_id[kFb2IdSize];
};

struct Walk {
  ConvertedBook* book;  // null: read the description only
  ConvertChapter* chapter;
  Frame frames[kMaxFrames];
  size_t depth;
  size_t overflow;  // elements opened past the stack's depth
  int sections;
  int bodies;
  // A top-level section has begun and has shown no title yet: its first
  // subtitle or paragraph names its chapter (heading_chapter) when no title
  // follows before the section ends.
  bool heading_wanted;
  std::string heading;
  size_t heading_chapter;
  // The description: which parts of it are open, and the field being read.
  int description;
  bool title_info;
  int authors;     // of the title-info
  bool in_author;  // inside its first author
  bool coverpage;
  Fb2Tag capture;
  const char* capture_start;
  bool done;  // metadata read
  Fb2Meta meta;
  std::vector<Binary> binaries;
};

bool ascii_iequal(const char* a, const char* lower, size_t n) {
  for (size_t i = 0; i < n; i++)
    if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]) != lower[i]) return false;
  return true;
}

// The first case-insensitive occurrence of lower (with its '<') in [p, end).
const char* find_tag_ci(const char* p, const char* end, const char* lower) {
  size_t n = strlen(lower);
  while (p < end) {
    const char* lt = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    if (!lt || size_t(end - lt) < n) return nullptr;
    if (ascii_iequal(lt, lower, n)) return lt;
    p = lt + 1;
  }
  return nullptr;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-';
}
bool space_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of an attribute of the tag [lt, gt): named exactly "id", or any
// name ending in "href" (xlink:href, l:href) without a leading '#'; cut to 79 bytes.
bool tag_attribute(const char* lt, const char* gt, bool href, char* out) {
  out[0] = 0;
  const char* p = lt + 1;
  while (p < gt && name_char(*p)) p++;
  while (p < gt) {
    while (p < gt && (space_char(*p) || *p == '/')) p++;
    const char* name = p;
    while (p < gt && !space_char(*p) && *p != '=' && *p != '/') p++;
    size_t name_len = size_t(p - name);
    while (p < gt && space_char(*p)) p++;
    if (p >= gt || *p != '=') continue;
    p++;
    while (p < gt && space_char(*p)) p++;
    const char* value = p;
    if (p < gt && (*p == '"' || *p == '\'')) {
      char quote = *p++;
      value = p;
      while (p < gt && *p != quote) p++;
    } else {
      while (p < gt && !space_char(*p)) p++;
    }
    size_t value_len = size_t(p - value);
    if (p < gt) p++;
    bool match = href ? name_len >= 4 && ascii_iequal(name + name_len - 4, "href", 4)
                      : name_len == 2 && memcmp(name, "id", 2) == 0;
    if (!match) continue;
    if (href && value_len > 0 && *value == '#') value++, value_len--;
    book_copy_text(out, kFb2IdSize, value, value_len);
    return true;
  }
  return false;
}

// --- Base64 ---------------------------------------------------------------

struct Base64Table {
  uint8_t v[256];
  constexpr Base64Table() : v() {
    for (int i = 0; i < 256; i++) v[i] = 64;
    for (int i = 0; i < 26; i++) v['A' + i] = uint8_t(i), v['a' + i] = uint8_t(26 + i);
    for (int i = 0; i < 10; i++) v['0' + i] = uint8_t(52 + i);
    v[int('+')] = 62;
    v[int('/')] = 63;
  }
};
constexpr Base64Table kBase64;

// Decode base64 text, skipping every character outside the alphabet; the
// bytes written to out (which holds n * 3 / 4 + 3).
size_t base64_decode(const unsigned char* p, size_t n, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  uint32_t acc = 0;
  int bits = 0;
  while (i < n) {
    // Four alphabet characters in a row: three bytes at once.
    if (bits == 0 && i + 4 <= n) {
      uint32_t a = kBase64.v[p[i]], b = kBase64.v[p[i + 1]], c = kBase64.v[p[i + 2]], d = kBase64.v[p[i + 3]];
      if ((a | b | c | d) < 64) {
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        o[0] = uint8_t(v >> 16);
        o[1] = uint8_t(v >> 8);
        o[2] = uint8_t(v);
        o += 3;
        i += 4;
        continue;
      }
    }
    uint32_t v = kBase64.v[p[i++]];
    if (v >= 64) continue;
    acc = acc << 6 | v;
    bits += 6;
    if (bits == 24) {
      o[0] = uint8_t(acc >> 16);
      o[1] = uint8_t(acc >> 8);
      o[2] = uint8_t(acc);
      o += 3;
      acc = 0;
      bits = 0;
    }
  }
  if (bits >= 12) *o++ = uint8_t(acc >> (bits - 8));
  if (bits >= 18) *o++ = uint8_t(acc >> (bits - 16));
  return size_t(o - out);
}

// Every "<binary ...>...</binary": decoded, kept when it is an image.
void read_binaries(Walk* w, const char* text, size_t n) {
  const char* end = text + n;
  const char* p = text;
  while (w->binaries.size() < kFb2MaxBinaries) {
    const char* lt = find_tag_ci(p, end, "<binary");
    if (!lt) return;
    const char* gt = static_cast<const char*>(memchr(lt, '>', size_t(end - lt)));
    if (!gt) return;
    p = gt + 1;
    if ((lt + 7 < end && name_char(lt[7])) || gt[-1] == '/') continue;
    const char* close = find_tag_ci(p, end, "</binary");
    const char* stop = close ? close : end;
    Binary b;
    tag_attribute(lt, gt, false, b.id);
    size_t length = size_t(stop - p);
    uint8_t* data = static_cast<uint8_t*>(malloc(length / 4 * 3 + 3));
    if (!data) {
      w->book->failed = true;
      return;
    }
    size_t size = base64_decode(reinterpret_cast<const unsigned char*>(p), length, data);
    b.image = convert_book_add_image(w->book, uint32_t(w->book->image_count + 1), data, size, data);
    if (b.image >= 0) w->binaries.push_back(b);
    p = stop;
  }
}

int32_t binary_image(const Walk* w, const char* id) {
  if (!id[0]) return -1;
  for (const Binary& b : w->binaries)
    if (strcmp(b.id, id) == 0) return b.image;
  return -1;
}

// --- Writing into the chapter ----------------------------------------------

// Whether "&..." at p (n bytes left) is a reference XML accepts.
bool valid_reference(const char* p, size_t n) {
  size_t i = 1;
  if (i < n && p[i] == '#') {
    i++;
    bool hex = i < n && p[i] == 'x';
    if (hex) i++;
    uint32_t cp = 0;
    size_t digits = 0;
    for (; i < n && digits < 8; i++, digits++) {
      char c = p[i];
      int v = c >= '0' && c <= '9' ? c - '0' : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + uint32_t(v);
    }
    bool allowed = cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) ||
                   (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    return digits > 0 && i < n && p[i] == ';' && allowed;
  }
  for (const char* name : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
    size_t k = strlen(name);
    if (n - 1 >= k && memcmp(p + 1, name, k) == 0) return true;
  }
  return false;
}

// Text of the source as XHTML text: its references kept, a stray '&'
// escaped, "&nbsp;" (HTML, not XML) as its number, control characters dropped.
void append_source_text(ConvertText* t, const char* p, size_t n) {
  if (!convert_text_reserve(t, n)) return;
  const char* end = p + n;
  while (p < end) {
    const char* run = p;
    while (run < end && static_cast<unsigned char>(*run) >= 32 && *run != '&') run++;
    convert_text_append(t, p, size_t(run - p));
    if (run == end) break;
    p = run + 1;
    if (*run == '&') {
      size_t left = size_t(end - run);
      if (left >= 6 && memcmp(run, "&nbsp;", 6) == 0) {
        convert_text_append(t, "&#160;", 6);
        p = run + 6;
      } else {
        convert_text_append(t, valid_reference(run, left) ? "&" : "&amp;");
      }
    } else if (*run == '\t' || *run == '\n' || *run == '\r') {
      convert_text_append(t, run, 1);
    }
  }
}

ConvertText* chapter_text(Walk* w) { return &w->chapter->text; }

// Close the open elements, start a new untitled chapter, open them again.
void cut_chapter(Walk* w) {
  for (size_t i = w->depth; i-- > 0;)
    if (w->frames[i].container) convert_text_append(chapter_text(w), w->frames[i].close);
  ConvertChapter* next = convert_book_add_chapter(w->book, nullptr, 0);
  if (!next) return;
  w->chapter = next;
  for (size_t i = 0; i < w->depth; i++) {
    if (w->frames[i].container) convert_text_append(chapter_text(w), w->frames[i].open);
    // A title or a heading's paragraph goes on in the new chapter: its text starts here.
    w->frames[i].start = chapter_text(w)->length;
  }
}

// A new chapter unless the current one is still empty.
void start_chapter(Walk* w) {
  if (w->chapter && w->chapter->text.length == 0 && !w->chapter->title[0]) return;
  if (!w->chapter) {
    w->chapter = convert_book_add_chapter(w->book, nullptr, 0);
    return;
  }
  cut_chapter(w);
}

void emit(Walk* w, const char* s) {
  size_t n = strlen(s);
  if (chapter_text(w)->length + n > kChapterHardMax) cut_chapter(w);
  convert_text_append(chapter_text(w), s, n);
}

void open_implicit_paragraph(Walk* w);

void emit_text(Walk* w, const char* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!space_char(p[i])) {
      open_implicit_paragraph(w);
      break;
    }
  // Text goes in pieces that fit even if every byte were a stray '&', so
  // the chapter fills up to the hard limit and is cut there, at a space.
  while (n > 0 && !chapter_text(w)->failed) {
    size_t length = chapter_text(w)->length;
    size_t room = length < kChapterHardMax ? (kChapterHardMax - length) / kTextWorstCase : 0;
    if (n <= room) {
      append_source_text(chapter_text(w), p, n);
      return;
    }
    size_t take = 0;
    if (room >= kTextMinPiece) {
      take = book_utf8_cut(p, n, room);
      size_t space = take;
      while (space > 0 && !space_char(p[space - 1])) space--;
      if (space > 0) take = space;
      // A reference is never cut in two: back up to before its '&'.
      for (size_t k = take; k > 0 && take - k < 12; k--) {
        if (p[k - 1] == ';') break;
        if (p[k - 1] == '&') {
          take = k - 1;
          break;
        }
      }
    }
    if (take == 0) {
      ConvertChapter* before = w->chapter;
      cut_chapter(w);
      if (w->chapter == before) return;  // no memory for another chapter
      continue;
    }
    append_source_text(chapter_text(w), p, take);
    p += take;
    n -= take;
  }
}

// Whether the innermost XHTML element allows only inline content.
bool inline_context(const Walk* w) {
  for (size_t i = w->depth; i-- > 0;)
    if (w->frames[i].container) return w->frames[i].inline_content;
  return false;
}

Frame* innermost_container(Walk* w) {
  for (size_t i = w->depth; i-- > 0;)
    if (w->frames[i].container) return &w->frames[i];
  return nullptr;
}

// Whether text may get a paragraph of its own here: at the top of a body
// or in a quotation (where FB2 puts dates and loose text, and pandoc text).
bool paragraph_allowed(Walk* w) {
  Frame* c = innermost_container(w);
  return !c || c->tag == kTagEpigraph || c->tag == kTagCite || c->tag == kTagPoem;
}

// How an element is written: an XHTML element it opens (open) and its end
// closes (close), or, without open, only a text at its end (close, may be null).
struct Form {
  const char* open;
  const char* close;
  bool inline_content;  // the opened element holds only inline content
};
constexpr Form kPlain = {nullptr, nullptr, false};

void push(Walk* w, Fb2Tag tag, const Form& form) {
  if (form.open) emit(w, form.open);  // before the frame is on the stack: a cut here must not close it
  Frame& f = w->frames[w->depth++];
  f.tag = tag;
  f.container = form.open != nullptr;
  f.inline_content = form.inline_content;
  f.open = form.open;
  f.close = form.close;
  f.start = chapter_text(w)->length;
}

std::string frame_text(Walk* w, const Frame& f) {
  const ConvertText* t = chapter_text(w);
  size_t start = f.start < t->length ? f.start : t->length;
  size_t n = t->length - start;
  return convert_clean_text(t->data + start, n < kTitleRawMax ? n : kTitleRawMax);
}

// Whether a paragraph closing here is the section's own text, not a quote,
// a poem or a title's line.
bool heading_place(const Walk* w) {
  for (size_t i = 0; i < w->depth; i++) {
    Fb2Tag t = w->frames[i].tag;
    if (t == kTagTitle || t == kTagEpigraph || t == kTagCite || t == kTagPoem || t == kTagTable) return false;
  }
  return true;
}

// An untitled section is named by its first subtitle, or by the first words
// of its first paragraph, cut at a word.
void take_heading(Walk* w, const Frame& f) {
  std::string heading = frame_text(w, f);
  if (heading.empty()) return;  // an empty paragraph names nothing: the next one may
  if (f.tag == kTagP && heading.size() > kHeadingWordsMax) {
    size_t cut = book_utf8_cut(heading.data(), heading.size(), kHeadingWordsMax);
    size_t space = heading.rfind(' ', cut);
    if (space != std::string::npos && space > 0) cut = space;
    while (cut > 0 && (heading[cut - 1] == ',' || heading[cut - 1] == ';' || heading[cut - 1] == ':')) cut--;
    heading.resize(cut);
    heading += "\u2026";
  }
  w->heading = std::move(heading);
  w->heading_chapter = w->book->chapter_count - 1;
  w->heading_wanted = false;
}

// A top-level section ends: its heading names its chapter unless a title did.
void settle_heading(Walk* w) {
  w->heading_wanted = false;
  if (w->heading.empty()) return;
  if (w->heading_chapter < w->book->chapter_count && !w->book->chapters[w->heading_chapter].title[0])
    convert_chapter_set_title(&w->book->chapters[w->heading_chapter], w->heading.data(), w->heading.size());
  w->heading.clear();
}

void pop(Walk* w) {
  // A cut must happen while the frame is still open, so that it is closed
  // and opened again with the others; the hard limit leaves room for closers.
  const char* close = w->frames[w->depth - 1].close;
  if (close && chapter_text(w)->length + strlen(close) > kChapterHardMax) cut_chapter(w);
  Frame f = w->frames[--w->depth];
  if (close) convert_text_append(chapter_text(w), close);
  if (f.tag == kTagSection && w->sections > 0 && --w->sections == 0) settle_heading(w);
  if (f.tag == kTagBody && w->bodies > 0) w->bodies--;
  if (f.tag == kTagTitle && !w->chapter->title[0]) {
    std::string heading = frame_text(w, f);
    convert_chapter_set_title(w->chapter, heading.data(), heading.size());
  }
  if (f.tag == kTagTitle) w->heading_wanted = false;
  if ((f.tag == kTagP || f.tag == kTagSubtitle) && w->heading_wanted && heading_place(w))
    take_heading(w, f);
  // A paragraph end: the place to cut a chapter that has grown large.
  if (f.container && !inline_context(w) && chapter_text(w)->length >= kChapterSoftMax) cut_chapter(w);
}

// Text and inline elements where XHTML allows only blocks go into a
// paragraph of their own, closed by the next block.
void open_implicit_paragraph(Walk* w) {
  if (w->depth < kMaxFrames && paragraph_allowed(w)) push(w, kTagImplicitP, {"<p>", "</p>\n", true});
}

void close_implicit_paragraph(Walk* w) {
  Frame* c = innermost_container(w);
  if (!c || c->tag != kTagImplicitP) return;
  while (w->depth > 0 && w->frames[w->depth - 1].tag != kTagImplicitP) pop(w);
  if (w->depth > 0) pop(w);
}

bool is_block(Fb2Tag tag) {
  switch (tag) {
    case kTagEmphasis:
    case kTagStrong:
    case kTagStrikethrough:
    case kTagSub:
    case kTagSup:
    case kTagCode:
    case kTagImage:
    case kTagOther: return false;
    default: return true;
  }
}

void open_image(Walk* w, const char* lt, const char* gt) {
  char id[kFb2IdSize];
  tag_attribute(lt, gt, true, id);
  int32_t image = binary_image(w, id);
  if (image < 0) return;  // nothing to show: an empty src is an error
  bool bare = inline_context(w);
  char markup[64];
  snprintf(markup, sizeof markup, bare ? "<img src=\"%s\" alt=\"\"/>" : "<p><img src=\"%s\" alt=\"\"/></p>\n",
           w->book->images[image].name);
  emit(w, markup);
}

// The tag map: each element's form where blocks may stand, and where only
// inline content may (inside p, h2, h3, td, th and the inline elements).
struct TagRule {
  Fb2Tag tag;
  Form block;
  Form in_line;
};
constexpr TagRule kRules[] = {
    {kTagTitle, {"<h2>", "</h2>\n", true}, {nullptr, "<br/>", false}},
    {kTagP, {"<p>", "</p>\n", true}, {nullptr, " <br/>", false}},
    {kTagSubtitle, {"<h3>", "</h3>\n", true}, {nullptr, "<br/>", false}},
    {kTagEmphasis, {"<em>", "</em>", true}, {"<em>", "</em>", true}},
    {kTagStrong, {"<strong>", "</strong>", true}, {"<strong>", "</strong>", true}},
    {kTagStrikethrough, {"<del>", "</del>", true}, {"<del>", "</del>", true}},
    {kTagSub, {"<sub>", "</sub>", true}, {"<sub>", "</sub>", true}},
    {kTagSup, {"<sup>", "</sup>", true}, {"<sup>", "</sup>", true}},
    {kTagCode, {"<code>", "</code>", true}, {"<code>", "</code>", true}},
    {kTagTable, {"<table>", "</table>\n", false}, kPlain},
    {kTagEpigraph, {"<blockquote>", "</blockquote>\n", false}, kPlain},
    {kTagCite, {"<blockquote>", "</blockquote>\n", false}, kPlain},
    {kTagPoem, {"<blockquote>", "</blockquote>\n", false}, kPlain},
    {kTagStanza, {"<p>", "</p>\n", true}, kPlain},
    {kTagV, {"<p>", "</p>\n", true}, {nullptr, "<br/>", false}},
    {kTagTextAuthor, {"<p><i>", "</i></p>\n", true}, {"<i>", "</i>", true}},
};

// An element of a body opens.
void open_body_element(Walk* w, Fb2Tag tag, const char* lt, const char* gt) {
  if (tag == kTagImage) {
    open_image(w, lt, gt);
    return;
  }
  if (tag == kTagOther) return;
  if (w->depth + 2 > kMaxFrames) {  // room for the element and a paragraph around it
    w->overflow++;
    return;
  }
  if (is_block(tag)) close_implicit_paragraph(w);
  else open_implicit_paragraph(w);
  bool in_line = inline_context(w);
  Frame* parent = innermost_container(w);
  switch (tag) {
    case kTagBody:
      start_chapter(w);
      if (!w->chapter) {
        w->done = true;  // out of memory
        return;
      }
      w->sections = 0;
      w->bodies++;
      break;
    case kTagSection:
      if (w->sections == 0 && chapter_text(w)->length >= kFb2SectionSplitAt) cut_chapter(w);
      if (w->sections == 0) w->heading_wanted = true;
      w->sections++;
      break;
    case kTagEmptyLine: emit(w, in_line ? "<br/>" : "<p>&#160;</p>\n"); break;
    // Rows only in tables and cells only in rows; a line end after a cell
    // keeps the words of neighbouring cells apart.
    case kTagTr:
      if (parent && parent->tag == kTagTable) return push(w, tag, {"<tr>", "</tr>\n", false});
      break;
    case kTagTd:
      if (parent && parent->tag == kTagTr) return push(w, tag, {"<td>", "</td>\n", true});
      break;
    case kTagTh:
      if (parent && parent->tag == kTagTr) return push(w, tag, {"<th>", "</th>\n", true});
      break;
    default:
      for (const TagRule& rule : kRules)
        if (rule.tag == tag) return push(w, tag, in_line ? rule.in_line : rule.block);
      break;  // description elements met inside a body
  }
  push(w, tag, kPlain);
}

void close_body_element(Walk* w, Fb2Tag tag) {
  if (tag == kTagOther || tag == kTagImage) return;
  if (w->overflow > 0) {
    w->overflow--;
    return;
  }
  for (size_t i = w->depth; i-- > 0;) {
    if (w->frames[i].tag != tag) continue;
    while (w->depth > i) pop(w);
    return;
  }
}

// --- The description --------------------------------------------------------

void store_field(Walk* w, Fb2Tag field, const char* end) {
  const char* start = w->capture_start;
  size_t n = start && end > start ? size_t(end - start) : 0;
  std::string text = convert_clean_text(start, book_utf8_cut(start, n, kFb2CaptureSize - 1));
  Fb2Meta& m = w->meta;
  char* slot = field == kTagBookTitle   ? m.title
               : field == kTagFirstName ? m.first
               : field == kTagMiddleName ? m.middle
               : field == kTagLastName  ? m.last
                                        : m.language;
  size_t cap = field == kTagBookTitle ? sizeof m.title : field == kTagLang ? sizeof m.language : kFb2NameSize;
  if (!slot[0]) book_copy_text(slot, cap, text.data(), text.size());
}

void open_description_element(Walk* w, Fb2Tag tag, const char* lt, const char* gt) {
  switch (tag) {
    case kTagDescription: w->description++; break;
    case kTagTitleInfo: w->title_info = true; break;
    case kTagAuthor:
      if (w->title_info) w->in_author = ++w->authors == 1;
      break;
    case kTagBookTitle:
    case kTagLang:
    case kTagFirstName:
    case kTagMiddleName:
    case kTagLastName: {
      bool wanted = w->title_info && (tag == kTagBookTitle || tag == kTagLang || w->in_author);
      if (wanted && w->capture == kTagOther) {
        w->capture = tag;
        w->capture_start = gt + 1;
      }
      break;
    }
    case kTagCoverpage: w->coverpage = true; break;
    case kTagImage:
      if (w->coverpage && !w->meta.cover_id[0]) {
        tag_attribute(lt, gt, true, w->meta.cover_id);
      }
      break;
    default: break;
  }
}

void close_description_element(Walk* w, Fb2Tag tag, const char* lt) {
  if (tag == w->capture && w->capture != kTagOther) {
    store_field(w, tag, lt);
    w->capture = kTagOther;
  }
  switch (tag) {
    case kTagDescription:
      if (--w->description == 0) {
        w->title_info = false;
        w->coverpage = false;
        if (!w->book) w->done = true;
      }
      break;
    case kTagTitleInfo: w->title_info = false; break;
    case kTagAuthor: w->in_author = false; break;
    case kTagCoverpage: w->coverpage = false; break;
    default: break;
  }
}

// --- The walk ------------------------------------------------------------------

Fb2Tag tag_of(const char* name, size_t n) {
  for (const TagName& t : kTagNames)
    if (strlen(t.name) == n && memcmp(t.name, name, n) == 0) return t.tag;
  return kTagOther;
}

void walk(Walk* w, const char* text, size_t n) {
  const char* end = text + n;
  const char* p = text;
  while (p < end && !w->done) {
    const char* lt = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    const char* text_end = lt ? lt : end;
    if (text_end > p && w->bodies > 0 && w->description == 0) emit_text(w, p, size_t(text_end - p));
    if (!lt) break;
    size_t left = size_t(end - lt);
    if (left >= 4 && memcmp(lt, "<!--", 4) == 0) {
      const char* close = static_cast<const char*>(memmem(lt + 4, left - 4, "-->", 3));
      p = close ? close + 3 : end;
      continue;
    }
    if (left >= 9 && memcmp(lt, "<![CDATA[", 9) == 0) {
      const char* close = static_cast<const char*>(memmem(lt + 9, left - 9, "]]>", 3));
      const char* stop = close ? close : end;
      if (w->bodies > 0 && w->description == 0) {
        // Its text is literal: escape it, then write it as any text.
        ConvertText escaped{};
        convert_text_append_escaped(&escaped, lt + 9, size_t(stop - lt - 9));
        if (escaped.failed) w->book->failed = true;
        else emit_text(w, escaped.data, escaped.length);
        convert_text_free(&escaped);
      }
      p = close ? close + 3 : end;
      continue;
    }
    const char* gt = static_cast<const char*>(memchr(lt, '>', left));
    if (!gt) break;  // a tag that never ends ends the book
    const char* q = lt + 1;
    bool closing = *q == '/';
    if (closing) q++;
    char name[kFb2TagNameMax + 1];
    size_t len = 0, local = 0;
    while (q < gt && name_char(*q)) {
      if (len < kFb2TagNameMax + 1) {
        char c = *q;
        name[len++] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        if (c == ':') local = len;
      } else {
        len = kFb2TagNameMax + 1;
      }
      q++;
    }
    p = gt + 1;
    if (len == 0 || len > kFb2TagNameMax) continue;  // declarations, "<?xml", names too long
    bool self_closing = gt[-1] == '/';
    Fb2Tag tag = tag_of(name + local, len - local);
    if (w->description > 0 || (tag == kTagDescription && w->bodies == 0)) {
      if (!closing) open_description_element(w, tag, lt, gt);
      if (closing || self_closing) close_description_element(w, tag, lt);
      continue;
    }
    if (w->bodies == 0 && tag != kTagBody) continue;  // binaries, styles
    if (!w->book) {
      w->done = true;  // the first body: the head is over
      break;
    }
    if (!closing) open_body_element(w, tag, lt, gt);
    if (closing || self_closing) close_body_element(w, tag);
  }
  if (w->book && w->chapter) {
    while (w->depth > 0) pop(w);
    settle_heading(w);
  }
}

// Bring the bytes to UTF-8 in the encoding the file declares.
void decode(ConvertText* text, const uint8_t* bytes, size_t n) {
  size_t sniff = n < kFb2EncodingSniff ? n : kFb2EncodingSniff;
  convert_text_to_utf8(text, bytes, n, fb2_declared_code_page(bytes, sniff));
}

// First, middle and last names in that order, those given.
void join_author(const Fb2Meta& m, char* out, size_t cap) {
  std::string name;
  for (const char* part : {m.first, m.middle, m.last}) {
    if (!part[0]) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  book_copy_text(out, cap, name.data(), name.size());
}

}  // namespace

int fb2_declared_code_page(const uint8_t* bytes, size_t n) {
  const char* s = reinterpret_cast<const char*>(bytes);
  for (size_t i = 0; i + 8 <= n; i++) {
    if (!ascii_iequal(s + i, "encoding", 8)) continue;
    if (i > 0 && !(s[i - 1] == ' ' || s[i - 1] == '\t' || s[i - 1] == '\n' || s[i - 1] == ':')) continue;
    size_t k = i + 8;
    while (k < n && s[k] == ' ') k++;
    if (k >= n || s[k] != '=') continue;
    k++;
    while (k < n && s[k] == ' ') k++;
    size_t start = k, stop = k;
    if (k < n && (s[k] == '"' || s[k] == '\'')) {
      char quote = s[k];
      start = stop = k + 1;
      while (stop < n && s[stop] != quote) stop++;
    } else {
      while (stop < n && s[stop] != ' ' && s[stop] != '/' && s[stop] != '>') stop++;
    }
    std::string_view value(s + start, stop - start);
    if (value.find("1251") != value.npos) return kCodePage1251;
    if (value.find("1252") != value.npos || value.find("8859-1") != value.npos) return kCodePage1252;
    return kCodePageUtf8;
  }
  return kCodePageAuto;
}

namespace {

// The conversion over the decoded text.
bool convert_decoded(ConvertedBook* book, const ConvertText& text) {
  if (text.failed) {
    book->failed = true;
    return true;
  }
  size_t head = text.length < kFb2MarkerSearch ? text.length : kFb2MarkerSearch;
  if (text.length < kFb2MinSize || !find_tag_ci(text.data, text.data + head, "<fictionbook")) {
    convert_set_error("This is not an FB2 book");
    return false;
  }
  Walk w{};
  w.book = book;
  read_binaries(&w, text.data, text.length);
  walk(&w, text.data, text.length);

  const Fb2Meta& m = w.meta;
  book_copy_text(book->title, sizeof book->title, m.title, strlen(m.title));
  join_author(m, book->author, sizeof book->author);
  book_copy_text(book->language, sizeof book->language, m.language, strlen(m.language));
  if (m.cover_id[0]) book->cover = binary_image(&w, m.cover_id);

  if (!convert_book_has_text(book) && !convert_book_out_of_memory(book)) {
    convert_set_error("This FB2 book has no text");
    return false;
  }
  return true;
}

}  // namespace

bool fb2_convert_bytes(ConvertedBook* book, const uint8_t* bytes, size_t n) {
  ConvertText text{};
  decode(&text, bytes, n);
  bool ok = convert_decoded(book, text);
  convert_text_free(&text);
  return ok;
}

bool fb2_is_zipped(const char* name) {
  size_t n = name ? strlen(name) : 0;
  return n > 8 && ascii_iequal(name + n - 8, ".fb2.zip", 8);
}

namespace {

// The bytes of the book: the whole file, or for a zipped FB2 the first
// ".fb2" entry of the archive (in directory order).
bool read_source(const char* path, std::unique_ptr<uint8_t[]>* bytes, size_t* n) {
  if (!fb2_is_zipped(path)) return file_read_whole(path, kFb2MaxFileSize, bytes, n) == kFileReadOk;
  BookZip zip;
  if (book_zip_open(&zip, path) != 1) return false;
  std::string_view first;
  uint32_t first_at = UINT32_MAX;
  for (const auto& [name, at] : zip.index) {
    if (name.size() > 4 && ascii_iequal(name.data() + name.size() - 4, ".fb2", 4) && at < first_at) {
      first = name;
      first_at = at;
    }
  }
  if (first.empty()) return false;
  ZipBytes entry = book_zip_extract(zip, first);
  if (!entry) return false;
  bytes->reset(new (std::nothrow) uint8_t[entry.size]);
  if (!*bytes) return false;
  std::memcpy(bytes->get(), entry.c_str(), entry.size);
  *n = entry.size;
  return true;
}

}  // namespace

bool fb2_convert(const char* path, ConvertedBook* book) {
  if (!read_source(path, &book->source, &book->source_size)) {
    convert_set_error("This FB2 file could not be read");
    return false;
  }
  ConvertText text{};
  decode(&text, book->source.get(), book->source_size);
  book->source.reset();
  bool ok = convert_decoded(book, text);
  convert_text_free(&text);
  return ok;
}

int fb2_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap) {
  std::unique_ptr<uint8_t[]> bytes;
  size_t n = 0;
  if (fb2_is_zipped(path) ? !read_source(path, &bytes, &n)
                          : file_read_head(path, kFb2MetadataRead, &bytes, &n) != kFileReadOk)
    return 0;
  if (n > kFb2MetadataRead) n = kFb2MetadataRead;
  ConvertText text{};
  decode(&text, bytes.get(), n);
  bytes.reset();
  Walk w{};
  if (!text.failed) walk(&w, text.data, text.length);
  convert_text_free(&text);
  const Fb2Meta& m = w.meta;
  // The scan keeps 199 bytes of each.
  if (title_cap) book_copy_text(title, title_cap < kConvertAuthorSize ? title_cap : kConvertAuthorSize, m.title,
                                strlen(m.title));
  if (author_cap) join_author(m, author, author_cap < kConvertAuthorSize ? author_cap : kConvertAuthorSize);
  return m.title[0] || m.first[0] || m.middle[0] || m.last[0];
}
