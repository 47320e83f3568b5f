// The tag scanner never builds a tree and never recurses, so neither deep
// nesting nor a huge document costs more than one pass; every search is
// bounded by the document's end.
#include "book/xml.h"

#include <cstring>
#include <string_view>

#include "book/book.h"

namespace {

// The six ASCII white space bytes; no byte of a multi-byte UTF-8 sequence is one of them, so names
// and values in other scripts are never cut apart.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Null when seq does not occur before end; the search never reads past end, even when the document
// holds no NUL.
const char* find_seq(const char* from, const char* end, std::string_view seq) {
  std::string_view hay(from, size_t(end - from));
  size_t at = hay.find(seq);
  return at == std::string_view::npos ? nullptr : from + at;
}

// The remaining length is checked first, so a prefix cut off by the document's end is no match and
// memcmp never reads past end.
bool starts_with(const char* p, const char* end, std::string_view s) {
  return size_t(end - p) >= s.size() && memcmp(p, s.data(), s.size()) == 0;
}

// Cleared at the start of every tag, so a comment or CDATA section never inherits the previous
// tag's name or flags.
void clear_tag(XmlScanner* sc) {
  sc->name[0] = 0;
  sc->closing = 0;
  sc->self_closing = 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 in one to four bytes by the code point's range; e.g. U+00E9 gives 0xC0 | (0xE9 >> 6) =
// 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_utf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Decode the entity between '&' and ';' (both excluded) onto out. False when
// the '&' must stay as text. A code point beyond U+10FFFF, or a lone
// surrogate (not valid UTF-8), is swallowed.
bool decode_entity(std::string_view e, std::string* out) {
  // Only these six names are known; any other name returns false and its text stays as written,
  // '&' included.
  if (e == "quot") return out->push_back('"'), true;
  if (e == "apos") return out->push_back('\''), true;
  if (e == "nbsp") return out->push_back(' '), true;
  if (e == "amp") return out->push_back('&'), true;
  if (e == "lt") return out->push_back('<'), true;
  if (e == "gt") return out->push_back('>'), true;
  if (e.size() < 2 || e[0] != '#') return false;
  // Only a lowercase x marks hex: in &#X41; the 'X' is not a decimal digit, so the entity fails
  // and stays as text.
  bool hex = e[1] == 'x';
  std::string_view digits = e.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  uint64_t cp = 0;
  for (char c : digits) {
    int v = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (v < 0) return false;
    cp = cp * (hex ? 16 : 10) + uint64_t(v);
    // Clamping keeps cp from overflowing on a long digit run: once past U+10FFFF every further
    // digit lands past it again, e.g. &#99999999; ends at 0x110000.
    if (cp > 0x10FFFF) cp = 0x110000;  // saturate: dropped below
  }
  // &#0; is no character: the '&' and the rest stay as text.
  if (cp == 0) return false;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return true;
  append_utf8(out, uint32_t(cp));
  return true;
}

}  // namespace

void xml_scanner_start(XmlScanner* scanner, const char* document, size_t length) {
  // Zeroed, so tag and tag_end are null until the first tag and xml_attr_get answers 0 before it;
  // a NUL inside length ends the document there.
  memset(scanner, 0, sizeof *scanner);
  scanner->pos = document;
  const void* nul = memchr(document, 0, length);
  scanner->end = nul ? static_cast<const char*>(nul) : document + length;
}

void xml_scanner_start(XmlScanner* scanner, const char* document) {
  xml_scanner_start(scanner, document, strlen(document));
}

int xml_next_tag(XmlScanner* sc) {
  const char* end = sc->end;
  if (!sc->pos || sc->pos >= end) return 0;
  // With no '<' left the scan ends, and text after the last tag is not returned.
  const char* lt = static_cast<const char*>(memchr(sc->pos, '<', size_t(end - sc->pos)));
  if (!lt) return 0;
  sc->text = sc->pos;
  sc->text_len = uint64_t(lt - sc->pos);
  sc->tag = lt;
  clear_tag(sc);

  // Text before a comment comes back with it as a nameless self-closing tag; the body is skipped
  // up to "-->", or to the end when unclosed.
  if (starts_with(lt, end, "<!--")) {
    const char* close = find_seq(lt + 4, end, "-->");
    sc->tag_end = close ? close + 2 : end;
    sc->pos = close ? close + 3 : end;
    sc->self_closing = 1;
    return 1;
  }
  if (starts_with(lt, end, "<![CDATA[")) {
    // Text standing before the section comes back first, as a nameless tag,
    // so that neither it nor the section's content is lost.
    if (sc->text_len > 0) {
      sc->tag_end = lt;
      sc->pos = lt;
      sc->self_closing = 1;
      return 1;
    }
    // 9 skips "<![CDATA["; an unclosed section runs to the document's end, and its content is
    // returned as the text of a nameless tag.
    const char* body = lt + 9;
    const char* close = find_seq(body, end, "]]>");
    sc->text = body;
    sc->text_len = uint64_t((close ? close : end) - body);
    sc->tag_end = close ? close + 2 : end;
    sc->pos = close ? close + 3 : end;
    sc->self_closing = 1;
    return 1;
  }

  const char* p = lt + 1;
  char quote = 0;
  // Quote-aware: a '>' inside a quoted value, as in title="a>b", does not end the tag.
  while (p < end) {
    char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
    p++;
  }
  // An unclosed tag ends the scan: its preceding text is not returned and pos moves to end, so
  // later calls return 0 at once.
  if (p >= end) {
    sc->pos = end;
    return 0;
  }
  sc->tag_end = p;
  sc->pos = p + 1;
  const char* n = lt + 1;
  if (n < p && *n == '/') {
    sc->closing = 1;
    n++;
  }
  // A '/' just before '>' marks the tag self-closing; "</x/>" carries both flags.
  if (p[-1] == '/' && p - 1 > lt) sc->self_closing = 1;
  const char* ne = n;
  while (ne < p && !is_space(*ne) && *ne != '/') ne++;
  // Only the part after the last colon is kept, so svg:image names the same tag as image; a:b:img
  // gives img.
  const char* colon = static_cast<const char*>(memchr(n, ':', size_t(ne - n)));
  while (colon) {
    n = colon + 1;
    colon = static_cast<const char*>(memchr(n, ':', size_t(ne - n)));
  }
  size_t len = size_t(ne - n);
  if (len > kXmlNameSize - 1) len = kXmlNameSize - 1;
  memcpy(sc->name, n, len);
  sc->name[len] = 0;
  return 1;
}

// out is emptied first whenever cap > 0, so a failed lookup leaves an empty string; with cap 0
// (out may be null) the answer only tells whether a quoted value exists.
int xml_attr_get(const XmlScanner* sc, const char* name, char* out, size_t cap) {
  if (cap > 0) out[0] = 0;
  if (!sc->tag || !sc->tag_end || sc->tag_end <= sc->tag || sc->name[0] == 0) return 0;
  const char* p = sc->tag + 1;
  const char* end = sc->tag_end;
  if (p < end && *p == '/') p++;
  while (p < end && !is_space(*p) && *p != '/') p++;
  size_t want = strlen(name);
  for (;;) {
    while (p < end && (is_space(*p) || *p == '/')) p++;
    if (p >= end) return 0;
    const char* an = p;
    while (p < end && *p != '=' && !is_space(*p)) p++;
    size_t alen = size_t(p - an);
    while (p < end && is_space(*p)) p++;
    // A bare attribute such as hidden alone is never found; hidden="" is.
    if (p >= end || *p != '=') continue;  // an attribute without a value
    p++;
    while (p < end && is_space(*p)) p++;
    if (p >= end) return 0;
    if (*p != '"' && *p != '\'') {
      while (p < end && !is_space(*p)) p++;  // unquoted values are never matched
      continue;
    }
    char q = *p++;
    const char* v = p;
    const char* ve = static_cast<const char*>(memchr(v, q, size_t(end - v)));
    if (!ve) return 0;
    p = ve + 1;
    // Names match exactly, case and prefix included: "href" does not find xlink:href.
    if (alen == want && memcmp(an, name, want) == 0) {
      if (cap == 0) return 1;
      thread_local std::string decoded;
      decoded.clear();
      // An entity is at most 16 bytes and gives at least one byte (unless
      // dropped), so a bounded slice fills out even for giant attributes.
      size_t raw = size_t(ve - v);
      // E.g. cap 256 looks at no more than 4112 raw bytes of the value.
      if (raw > cap * 16 + 16) raw = cap * 16 + 16;
      xml_decode_entities_append(&decoded, v, raw);
      book_copy_text(out, cap, decoded.data(), decoded.size());
      return 1;
    }
  }
}

void xml_decode_entities_append(std::string* out, const char* bytes, size_t n) {
  const char* p = bytes;
  const char* end = bytes + n;
  while (p < end) {
    const char* amp = static_cast<const char*>(memchr(p, '&', size_t(end - p)));
    if (!amp) {
      out->append(p, size_t(end - p));
      break;
    }
    out->append(p, size_t(amp - p));
    // A ';' is looked for only in the 15 bytes after '&', so an entity name longer than 14 bytes
    // stays as text.
    size_t look = size_t(end - amp - 1);
    if (look > 15) look = 15;
    const char* semi = static_cast<const char*>(memchr(amp + 1, ';', look));
    if (semi && decode_entity(std::string_view(amp + 1, size_t(semi - amp - 1)), out)) {
      p = semi + 1;
    } else {
      // A failed entity emits just '&' and resumes right after it, so the rest of it is copied as
      // plain text.
      out->push_back('&');
      p = amp + 1;
    }
  }
}

std::string xml_decode_entities(const char* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  xml_decode_entities_append(&out, bytes, length);
  return out;
}

// Leading and trailing white space is dropped and each inner run becomes one space: "  a \n b "
// gives "a b".
std::string xml_fold_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Joins base and href, percent-decodes href, drops its fragment and query and resolves . and ..;
// e.g. base "OEBPS/text" and href "../img/a%20b.png#x" give "OEBPS/img/a b.png". A .. above the
// top is dropped.
void epub_path_resolve(const char* base, const char* href, char* out) {
  char joined[2 * kEpubPathSize + 2];
  // base and decoded href are each capped at kEpubPathSize - 1 bytes, so joined holds both and the
  // added '/'.
  size_t n = strnlen(base, kEpubPathSize - 1);
  memcpy(joined, base, n);
  if (n > 0 && joined[n - 1] != '/') joined[n++] = '/';
  size_t decoded = 0;
  for (const char* h = href; *h && *h != '#' && *h != '?' && decoded < kEpubPathSize - 1; h++) {
    char c = *h;
    // && stops at a NUL h[1], so h[2] is never read past href's end; a '%' without two hex digits
    // stays a literal '%'.
    if (c == '%' && hex_value(h[1]) >= 0 && hex_value(h[2]) >= 0) {
      c = char(hex_value(h[1]) * 16 + hex_value(h[2]));
      h += 2;
    }
    joined[n + decoded++] = c;
  }
  n += decoded;

  std::string_view segments[kEpubPathMaxSegments];
  int count = 0;
  size_t i = 0;
  // Segments past kEpubPathMaxSegments are left out.
  while (i < n && count < kEpubPathMaxSegments) {
    size_t j = i;
    while (j < n && joined[j] != '/') j++;
    std::string_view seg(joined + i, j - i);
    i = j + 1;
    if (seg.empty()) continue;
    // A decoded NUL would end the path early: take it as the end.
    if (seg.find('\0') != std::string_view::npos) seg = seg.substr(0, seg.find('\0'));
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (count > 0) count--;
      continue;
    }
    segments[count++] = seg;
  }
  size_t o = 0;
  for (int s = 0; s < count; s++) {
    size_t need = segments[s].size() + (s > 0 ? 1 : 0);
    // A segment that would not fit with the NUL ends the path there, so out gets at most
    // kEpubPathSize bytes.
    if (o + need > kEpubPathSize - 1) break;
    if (s > 0) out[o++] = '/';
    memcpy(out + o, segments[s].data(), segments[s].size());
    o += segments[s].size();
  }
  out[o] = 0;
}
