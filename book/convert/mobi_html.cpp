// Kindle HTML is close to what the book reader reads; only what names
// records (recindex, kindle:embed) or flows and positions of the Kindle file
// (kindle:flow, kindle:pos) must change, and only inside tags.
#include "book/convert/mobi_html.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool starts_ci(std::string_view s, size_t at, std::string_view prefix) {
  if (at > s.size() || s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (lower(s[at + i]) != prefix[i]) return false;
  return true;
}

// The first place of a lower-case needle in s, ASCII case ignored.
size_t find_ci(std::string_view s, std::string_view needle, size_t from = 0) {
  char first = needle[0], upper = first >= 'a' && first <= 'z' ? char(first - 32) : first;
  for (size_t at = from; at < s.size(); at++) {
    if (first == upper) {
      at = s.find(first, at);
      if (at == std::string_view::npos) break;
    } else if (s[at] != first && s[at] != upper) {
      continue;
    }
    if (starts_ci(s, at, needle)) return at;
  }
  return std::string_view::npos;
}

// A tag name ends where the name characters do.
bool name_ends(std::string_view s, size_t at) {
  if (at >= s.size()) return true;
  char c = lower(s[at]);
  return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '-');
}

// "<name" (any case) with the name complete at at.
bool tag_named(std::string_view s, size_t at, std::string_view lt_name) {
  return starts_ci(s, at, lt_name) && name_ends(s, at + lt_name.size());
}

// Text between tags, without the control characters XML refuses (records
// are often padded with NUL bytes, which would end the reader's document).
void append_text(std::string* out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') continue;
    out->append(text.substr(run, i - run));
    run = i + 1;
  }
  out->append(text.substr(run));
}

// The part's body, without the tags and sections the book reader has no use for.
std::string cleaned_body(std::string_view html) {
  size_t body = find_ci(html, "<body");
  if (body != std::string_view::npos) {
    size_t gt = html.find('>', body);
    size_t start = gt == std::string_view::npos ? html.size() : gt + 1;
    size_t end = find_ci(html, "</body", start);
    html = html.substr(start, (end == std::string_view::npos ? html.size() : end) - start);
  }
  static const std::string_view kDropTags[] = {"<mbp:", "</mbp:", "<?xml", "<!doc"};
  static const std::string_view kDropNamed[] = {"<html", "</html", "<body", "</body"};
  static const std::string_view kSections[][2] = {
      {"<head", "</head"}, {"<guide", "</guide"}, {"<style", "</style"}};
  std::string out;
  out.reserve(html.size());
  size_t p = 0;
  while (p < html.size()) {
    size_t lt = html.find('<', p);
    if (lt == std::string_view::npos) lt = html.size();
    append_text(&out, html.substr(p, lt - p));
    if (lt == html.size()) break;
    p = lt;
    bool dropped = false;
    for (const auto& section : kSections) {
      if (!tag_named(html, lt, section[0])) continue;
      size_t close = find_ci(html, section[1], lt);
      size_t gt = close == std::string_view::npos ? std::string_view::npos : html.find('>', close);
      p = gt == std::string_view::npos ? html.size() : gt + 1;
      dropped = true;
      break;
    }
    if (!dropped) {
      bool drop_tag = false;
      for (std::string_view prefix : kDropTags) drop_tag = drop_tag || starts_ci(html, lt, prefix);
      for (std::string_view name : kDropNamed) drop_tag = drop_tag || tag_named(html, lt, name);
      size_t gt = html.find('>', lt);
      size_t end = gt == std::string_view::npos ? html.size() : gt + 1;
      if (!drop_tag) out.append(html.substr(lt, end - lt));
      p = end;
    }
  }
  return out;
}

// The title of a chapter: its first h1, h2 or h3, else a short first line.
std::string chapter_title(std::string_view part) {
  for (size_t at = part.find('<'); at != std::string_view::npos; at = part.find('<', at + 1)) {
    if (!(tag_named(part, at, "<h1") || tag_named(part, at, "<h2") || tag_named(part, at, "<h3"))) continue;
    size_t gt = part.find('>', at);
    if (gt == std::string_view::npos) break;
    char close[4] = {'<', '/', 'h', part[at + 2]};
    size_t end = find_ci(part, std::string_view(close, 4), gt);
    if (end == std::string_view::npos) end = part.size();
    std::string text = convert_clean_text(part.data() + gt + 1, end - gt - 1);
    text.resize(book_utf8_cut(text.data(), text.size(), kConvertChapterTitleMax));
    return text;
  }
  std::string_view head = part.substr(0, kMobiTitleSearch);
  size_t stop = std::string_view::npos;
  for (std::string_view mark : {"</p", "</div", "<br", "</h", "</center", "</blockquote", "</font"}) {
    size_t at = find_ci(head, mark);
    if (at < stop) stop = at;
  }
  if (stop == std::string_view::npos) return "";
  std::string text = convert_clean_text(head.data(), stop);
  return text.size() <= kMobiFirstLineTitle ? text : "";
}

bool blank(const std::string& s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Whether an '&' at at begins a character reference ("&amp;", "&#8217;").
bool entity_at(std::string_view s, size_t at) {
  size_t k = at + 1;
  if (k < s.size() && s[k] == '#') k++;
  size_t first = k;
  while (k < s.size() && k - at < 12 && ((s[k] >= 'a' && s[k] <= 'z') || (s[k] >= 'A' && s[k] <= 'Z') ||
                                         (s[k] >= '0' && s[k] <= '9')))
    k++;
  return k > first && k < s.size() && s[k] == ';';
}

// Text with a bare '&' and any '<' escaped, as XML needs it, and '"' too,
// so that text never reads as an attribute of ours.
void append_escaped_text(std::string* out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '<' && c != '"' && (c != '&' || entity_at(text, i))) continue;
    out->append(text.substr(run, i - run));
    out->append(c == '<' ? "&lt;" : c == '"' ? "&quot;" : "&amp;");
    run = i + 1;
  }
  out->append(text.substr(run));
}

void write_image_name(std::string* out, const ConvertedBook* book, uint64_t number) {
  int32_t image = number <= 99999 ? convert_book_find_image(book, uint32_t(number)) : -1;
  if (image >= 0) out->append(book->images[image].name);
}

// An attribute value as XML wants it inside double quotes.
void append_attribute_value(std::string* out, std::string_view v) {
  for (size_t i = 0; i < v.size(); i++) {
    char c = v[i];
    if (c == '"') out->append("&quot;");
    else if (c == '<') out->append("&lt;");
    else if (c == '&' && !entity_at(v, i)) out->append("&amp;");
    else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out->push_back(c);
  }
}

// Elements XHTML 1.1 lacks, written as the nearest one it has.
std::string_view xhtml_name(std::string_view name) {
  if (name == "font" || name == "u" || name == "s" || name == "strike") return "span";
  if (name == "center") return "div";
  return name;
}

bool void_element(std::string_view name) {
  static const std::string_view kVoid[] = {"br", "hr", "img", "col", "area", "base", "link", "meta", "input", "wbr"};
  for (std::string_view v : kVoid)
    if (name == v) return true;
  return false;
}

// The attributes kept; presentational ones of the Kindle markup (aid, height,
// width on blocks, align, size, value...) mean nothing to an EPUB reader and
// are not XHTML.
bool kept_attribute(std::string_view element, std::string_view attribute) {
  static const std::string_view kKept[] = {"id", "class", "href", "src", "alt", "title", "style", "lang",
                                           "xml:lang", "dir", "colspan", "rowspan"};
  for (std::string_view k : kKept)
    if (attribute == k) return true;
  return element == "img" && (attribute == "width" || attribute == "height");
}

// A reference value with the Kindle names rewritten; false when the
// attribute is to be dropped.
std::string kindle_reference(const ConvertedBook* book, std::string_view v) {
  std::string out;
  if (starts_ci(v, 0, "kindle:embed:")) {
    uint64_t number = 0;
    for (size_t q = 13; q < v.size() && q < 13 + 8; q++) {
      char d = v[q];
      int k = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'V' ? d - 'A' + 10 : -1;
      if (k < 0) break;
      number = number * 32 + uint64_t(k);
    }
    write_image_name(&out, book, number);
  } else if (starts_ci(v, 0, "kindle:pos")) {
    out = "#";
  }  // "kindle:flow:" and others name nothing the converted book has
  return out;
}

std::string end_tag(const std::string& name) {
  return name == "blockquote" ? "</div></blockquote>" : "</" + name + ">";
}

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

// One tag written as well-formed XHTML: the name in lower case and mapped,
// attribute values quoted, Kindle references rewritten (recindex to src,
// filepos to a link placeholder, kindle: names), attributes XHTML does not
// know dropped, void elements closed. Empty for a closing tag of an element
// that is not open (the stack tracks the open ones).
std::string write_tag(const ConvertedBook* book, std::string_view tag, bool kf8, std::vector<std::string>* open) {
  size_t p = 1;
  bool closing = p < tag.size() && tag[p] == '/';
  if (closing) p++;
  size_t name_start = p;
  while (p < tag.size() && !name_ends(tag, p)) p++;
  std::string name(tag.substr(name_start, p - name_start));
  for (char& c : name) c = lower(c);
  if (name.empty()) {
    // Comments and declarations go; a '<' that starts no tag is text.
    if (tag.size() > 1 && (tag[1] == '!' || tag[1] == '?')) return "";
    std::string text = "&lt;";
    append_escaped_text(&text, tag.substr(1));
    return text;
  }
  // Prefixed names (Word's "o:p") name no XHTML element, nor do names that
  // are not XML names: the tag goes, its content stays.
  if (name.find(':') != std::string::npos || !(name[0] >= 'a' && name[0] <= 'z')) return "";
  std::string mapped(xhtml_name(name));
  if (closing) {
    if (void_element(mapped)) return "";
    for (size_t i = open->size(); i-- > 0;) {
      if ((*open)[i] != mapped) continue;
      std::string out;
      while (open->size() > i) {
        out += end_tag(open->back());
        open->pop_back();
      }
      return out;
    }
    return "";
  }
  std::vector<Attribute> attributes;
  size_t end = tag.size() - (tag.size() >= 2 && tag[tag.size() - 1] == '>' ? 1 : 0);
  bool self_closing = end > 0 && tag[end - 1] == '/';
  while (p < end) {
    while (p < end && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r' || tag[p] == '/')) p++;
    size_t a = p;
    while (p < end && tag[p] != '=' && tag[p] != ' ' && tag[p] != '\t' && tag[p] != '\n' && tag[p] != '\r' &&
           tag[p] != '/')
      p++;
    if (p == a) {
      p++;
      continue;
    }
    Attribute attr{std::string(tag.substr(a, p - a)), ""};
    for (char& c : attr.name) c = lower(c);
    size_t q = p;
    while (q < end && (tag[q] == ' ' || tag[q] == '\t' || tag[q] == '\n' || tag[q] == '\r')) q++;
    bool has_value = q < end && tag[q] == '=';
    if (has_value) {
      q++;
      while (q < end && (tag[q] == ' ' || tag[q] == '\t' || tag[q] == '\n' || tag[q] == '\r')) q++;
      if (q < end && (tag[q] == '"' || tag[q] == '\'')) {
        char quote = tag[q++];
        size_t v = q;
        while (q < end && tag[q] != quote) q++;
        attr.value.assign(tag.substr(v, q - v));
        if (q < end) q++;
      } else {
        size_t v = q;
        while (q < end && tag[q] != ' ' && tag[q] != '\t' && tag[q] != '\n' && tag[q] != '\r' && tag[q] != '>' &&
               !(tag[q] == '/' && q + 1 == end))
          q++;
        attr.value.assign(tag.substr(v, q - v));
      }
      p = q;
    }
    if (!has_value) continue;
    bool seen = false;
    for (const Attribute& b : attributes) seen = seen || b.name == attr.name;
    if (seen) continue;  // XML allows one of each
    attributes.push_back(std::move(attr));
  }
  std::string out = "<" + mapped;
  std::vector<Attribute> written;
  auto add = [&](const std::string& n, const std::string& v) {
    for (const Attribute& b : written)
      if (b.name == n) return;
    written.push_back({n, v});
  };
  for (const Attribute& attr : attributes) {
    if (!kf8 && attr.name == "recindex") {
      size_t digits = 0;
      uint64_t number = 0;
      while (digits < attr.value.size() && attr.value[digits] >= '0' && attr.value[digits] <= '9')
        number = number * 10 + uint64_t(attr.value[digits++] - '0');
      std::string src;
      if (digits > 0 && digits <= 9) write_image_name(&src, book, number);
      add("src", src);
    } else if (!kf8 && attr.name == "filepos" && mapped == "a") {
      // Resolved to a chapter once every chapter is placed.
      add("href", kMobiFileposLink + attr.value);
    } else if (starts_ci(attr.value, 0, "kindle:")) {
      if (kept_attribute(mapped, attr.name)) add(attr.name, kindle_reference(book, attr.value));
    } else if (kept_attribute(mapped, attr.name)) {
      add(attr.name, attr.value);
    }
  }
  if (mapped == "img") {
    // A picture the book does not have (a record that is no image) is left out.
    bool has_alt = false, has_src = false;
    for (const Attribute& b : written) {
      has_alt = has_alt || b.name == "alt";
      has_src = has_src || (b.name == "src" && !b.value.empty());
    }
    if (!has_src) return "";
    if (!has_alt) written.push_back({"alt", ""});
  }
  for (const Attribute& b : written) {
    out += " " + b.name + "=\"";
    append_attribute_value(&out, b.value);
    out += "\"";
  }
  if (void_element(mapped) || self_closing) {
    out += "/>";
  } else {
    out += ">";
    // A quotation holds blocks in XHTML; Kindle books put lines straight in it.
    if (mapped == "blockquote") out += "<div>";
    open->push_back(mapped);
  }
  return out;
}

void add_chapter(ConvertedBook* book, std::string_view part, bool kf8, const char* toc_title) {
  std::string_view head = part.substr(0, kMobiEmptyCheck);
  if (blank(convert_clean_text(head.data(), head.size())) && find_ci(part, "<img") == std::string_view::npos) return;
  std::string title = toc_title && toc_title[0] ? std::string(toc_title) : chapter_title(part);
  title.resize(book_utf8_cut(title.data(), title.size(), kConvertChapterTitleMax));
  ConvertChapter* chapter = convert_book_add_chapter(book, title.empty() ? nullptr : title.data(), title.size());
  if (!chapter) return;
  ConvertText* out = &chapter->text;
  convert_text_reserve(out, part.size() + part.size() / 8);
  // The chapter is one division: Kindle parts often begin with text or a
  // link where XHTML wants a block.
  convert_text_append(out, "<div>");
  std::vector<std::string> open;
  std::string piece;
  size_t p = 0;
  while (p < part.size()) {
    size_t lt = part.find('<', p);
    if (lt == std::string_view::npos) lt = part.size();
    piece.clear();
    append_escaped_text(&piece, part.substr(p, lt - p));
    convert_text_append(out, piece.data(), piece.size());
    if (lt == part.size()) break;
    size_t gt = part.find('>', lt);
    size_t end = gt == std::string_view::npos ? part.size() : gt + 1;
    std::string tag = write_tag(book, part.substr(lt, end - lt), kf8, &open);
    convert_text_append(out, tag.data(), tag.size());
    p = end;
  }
  // What the part left open closes here: every chapter is a whole document.
  while (!open.empty()) {
    std::string close = end_tag(open.back());
    convert_text_append(out, close.data(), close.size());
    open.pop_back();
  }
  convert_text_append(out, "</div>");
}

}  // namespace

size_t mobi_cut_point(std::string_view s, size_t max) {
  std::string_view window = s.substr(0, max);
  for (size_t at = window.rfind('<'); at != std::string_view::npos && at > 0; at = window.rfind('<', at - 1)) {
    if (!starts_ci(window, at, "</p")) continue;
    size_t gt = window.find('>', at);
    if (gt != std::string_view::npos) return gt + 1;
  }
  size_t tag = window.rfind('<');
  if (tag != std::string_view::npos && tag > 0) return tag;
  size_t cut = book_utf8_cut(s.data(), s.size(), max);
  return cut ? cut : max;  // bytes that are no text at all: cut anywhere
}

void mobi_html_to_xhtml(ConvertedBook* book, const char* html, size_t n, bool kf8, const char* title) {
  std::string body = cleaned_body(std::string_view(html, n));
  std::string_view rest(body);
  while (rest.size() > kMobiPartMax) {
    size_t cut = mobi_cut_point(rest, kMobiPartMax);
    add_chapter(book, rest.substr(0, cut), kf8, title);
    title = nullptr;
    rest.remove_prefix(cut);
  }
  add_chapter(book, rest, kf8, title);
}
