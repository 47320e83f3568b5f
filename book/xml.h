// A forgiving XML tag scanner: walks a document tag by tag in place, hands
// over the text between tags and reads attributes on demand (no tree, no
// copies but the tag's local name). Malformed input never fails: the walk
// ends at the first tag that cannot be closed. Also entity decoding and the
// resolution of relative paths inside an EPUB archive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kXmlNameSize = 80;
constexpr size_t kEpubPathSize = 4096;
constexpr int kEpubPathMaxSegments = 256;

struct XmlScanner {
  const char* pos;      // where the next search for '<' starts
  const char* tag_end;  // the '>' of the last tag
  const char* text;     // the text that stood before the last tag
  uint64_t text_len;
  char name[kXmlNameSize];  // local name of the last tag (after its last ':')
  uint32_t closing;         // 1 for "</..."
  uint32_t self_closing;    // 1 when the last character before '>' is '/'
  const char* tag;          // the '<' of the last tag
  const char* end;          // end of the document (its first NUL)
};

// Start (or rewind) a walk over document; the document ends at length bytes
// or at its first NUL, whichever comes first.
void xml_scanner_start(XmlScanner* scanner, const char* document, size_t length);
void xml_scanner_start(XmlScanner* scanner, const char* document);  // NUL-terminated
// 1 when a tag was read, 0 at the end of the document or at a tag that
// cannot be closed. Comments return as a tag with an empty name and
// self_closing 1; a CDATA section returns its content as text, empty name.
int xml_next_tag(XmlScanner* scanner);
// The attribute of the last tag named exactly name (prefix included),
// entity-decoded, cut to cap - 1 bytes; 1 found, 0 not (out is then empty).
int xml_attr_get(const XmlScanner* scanner, const char* name, char* out, size_t cap);

// Named entities quot, apos, nbsp (a plain space), amp, lt, gt and numeric
// references become UTF-8; anything else stays as text.
std::string xml_decode_entities(const char* bytes, size_t length);
// The same, appended to out (reuses its storage).
void xml_decode_entities_append(std::string* out, const char* bytes, size_t length);

// text with every run of ASCII white space (space, tab, CR, LF, FF, VT) made
// one space and none left at either end.
std::string xml_fold_spaces(std::string_view text);

// Resolve href (its '#' or '?' part dropped, %XX decoded) against the
// folder base into out (4096 bytes): '.' and '..' segments folded, no
// leading '/'; empty when nothing is left.
void epub_path_resolve(const char* base, const char* href, char* out);
