// Kindle HTML is close to what the book reader reads; only what names
// records (recindex, kindle:embed) or flows and positions of the Kindle file
// (kindle:flow, kindle:pos) must change, and only inside tags.
#include "book/convert/mobi_html.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
  for (std::string_view mark : {"</p", "</div", "<br", "</h", "</center"}) {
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

// The end of a reference: a space, a quote, ')' or '>'.
size_t reference_end(std::string_view tag, size_t at) {
  while (at < tag.size() && !strchr(" \"')>", tag[at])) at++;
  return at;
}

void write_image_name(ConvertText* out, const ConvertedBook* book, uint64_t number) {
  int32_t image = number <= 99999 ? convert_book_find_image(book, uint32_t(number)) : -1;
  if (image >= 0) convert_text_append(out, book->images[image].name);
}

// Copy one tag with its references rewritten.
void copy_tag(ConvertText* out, const ConvertedBook* book, std::string_view tag, bool kf8) {
  size_t p = 0, run = 0;
  auto flush = [&](size_t upto) {
    convert_text_append(out, tag.data() + run, upto - run);
  };
  while (p < tag.size()) {
    char c = lower(tag[p]);
    if (!kf8 && c == 'r' && starts_ci(tag, p, "recindex=")) {
      flush(p);
      size_t q = p + 9;
      char quote = q < tag.size() && (tag[q] == '"' || tag[q] == '\'') ? tag[q] : 0;
      if (quote) q++;
      uint64_t number = 0;
      size_t digits = q;
      while (q < tag.size() && tag[q] >= '0' && tag[q] <= '9') number = number * 10 + uint64_t(tag[q++] - '0');
      if (q == digits || q - digits > 9) {  // not a record number: leave it as it is
        run = p;
        p++;
        continue;
      }
      if (quote && q < tag.size() && tag[q] == quote) q++;
      convert_text_append(out, "src=\"");
      write_image_name(out, book, number);
      convert_text_append(out, "\"");
      p = run = q;
    } else if (c == 'k' && starts_ci(tag, p, "kindle:")) {
      flush(p);
      size_t end = reference_end(tag, p);
      if (starts_ci(tag, p, "kindle:embed:")) {
        uint64_t number = 0;
        for (size_t q = p + 13; q < end && q < p + 13 + 8; q++) {
          char d = tag[q];
          int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'V' ? d - 'A' + 10 : -1;
          if (v < 0) break;
          number = number * 32 + uint64_t(v);
        }
        write_image_name(out, book, number);
      } else if (starts_ci(tag, p, "kindle:pos")) {
        convert_text_append(out, "#");
      }  // "kindle:flow:" and others name nothing the converted book has
      p = run = end;
    } else {
      p++;
    }
  }
  flush(tag.size());
}

void add_chapter(ConvertedBook* book, std::string_view part, bool kf8) {
  std::string_view head = part.substr(0, kMobiEmptyCheck);
  if (blank(convert_clean_text(head.data(), head.size())) && find_ci(part, "<img") == std::string_view::npos) return;
  std::string title = chapter_title(part);
  ConvertChapter* chapter = convert_book_add_chapter(book, title.empty() ? nullptr : title.data(), title.size());
  if (!chapter) return;
  ConvertText* out = &chapter->text;
  convert_text_reserve(out, part.size() + part.size() / 8);
  size_t p = 0;
  while (p < part.size()) {
    size_t lt = part.find('<', p);
    if (lt == std::string_view::npos) lt = part.size();
    convert_text_append(out, part.data() + p, lt - p);
    if (lt == part.size()) break;
    size_t gt = part.find('>', lt);
    size_t end = gt == std::string_view::npos ? part.size() : gt + 1;
    copy_tag(out, book, part.substr(lt, end - lt), kf8);
    p = end;
  }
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

void mobi_html_to_xhtml(ConvertedBook* book, const char* html, size_t n, bool kf8) {
  std::string body = cleaned_body(std::string_view(html, n));
  std::string_view rest(body);
  while (rest.size() > kMobiPartMax) {
    size_t cut = mobi_cut_point(rest, kMobiPartMax);
    add_chapter(book, rest.substr(0, cut), kf8);
    rest.remove_prefix(cut);
  }
  add_chapter(book, rest, kf8);
}
