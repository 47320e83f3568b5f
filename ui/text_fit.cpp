#include "ui/text_fit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "display/text.h"
#include "platform/text.h"

int ui_text_face(int style) { return style == 2 ? kStyleUiSemibold : kStyleUi; }

namespace {

// Calls draw(line, baseline) for every wrapped line; returns the line count.
template <typename Draw>
int wrap_lines(const char* text, size_t length, int face, int size, int max_width, Draw draw) {
  std::string_view rest(text ? text : "", text ? length : 0);
  std::string line;
  int lines = 0;
  while (true) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = std::min(rest.find(' '), rest.size());
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (line.size() + 1 + word.size() > kWrapLineMax) break;
    if (line.empty()) {
      line.assign(word);
      continue;
    }
    std::string candidate = line + " " + std::string(word);
    if (text_width(candidate.c_str(), face, size) > max_width) {
      draw(line, lines++);
      line.assign(word);
    } else {
      line.swap(candidate);
    }
  }
  if (!line.empty()) draw(line, lines++);
  return lines;
}

}  // namespace

int ui_draw_wrapped_text(const char* text, size_t length, int style, int size, int x, int first_baseline,
                         int max_width, int line_height) {
  int face = ui_text_face(style);
  bool measure = first_baseline == kWrapMeasureOnly;
  int lines = wrap_lines(text, length, face, size, max_width, [&](const std::string& line, int i) {
    if (!measure)
      text_draw(line.c_str(), face, size, static_cast<float>(x),
                static_cast<float>(first_baseline + i * line_height));
  });
  return first_baseline + lines * line_height;
}

int ui_draw_wrapped_text_within(const char* text, size_t length, int style, int size, int x, int first_baseline,
                                int max_width, int line_height, int last_baseline) {
  int face = ui_text_face(style);
  int drawn = 0;
  wrap_lines(text, length, face, size, max_width, [&](const std::string& line, int i) {
    int baseline = first_baseline + i * line_height;
    if (drawn < i || baseline > last_baseline) return;
    text_draw(line.c_str(), face, size, static_cast<float>(x), static_cast<float>(baseline));
    drawn++;
  });
  return first_baseline + drawn * line_height;
}

int ui_wrapped_line_count(const char* text, size_t length, int style, int size, int max_width) {
  return wrap_lines(text, length, ui_text_face(style), size, max_width, [](const std::string&, int) {});
}

char* ui_text_cut_to_width(char* out, size_t capacity, const char* text, size_t length, int face, int size,
                           int max_width) {
  if (capacity == 0) return out;
  std::string_view whole(text ? text : "", text ? length : 0);
  whole = whole.substr(0, text_utf8_cut(whole.data(), whole.size(), capacity - 1));
  std::string s(whole);
  if (text_width(s.c_str(), face, size) <= max_width) return text_copy_z(out, capacity, s);
  // Character boundaries of the text; find the longest start that fits with
  // "..." after it (widths grow with the length, so a binary search holds).
  std::vector<size_t> cuts;
  for (size_t i = 1; i < whole.size(); i++) {
    if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  auto fits = [&](size_t cut, bool dots) {
    std::string candidate(whole.substr(0, cut));
    if (dots) candidate += "...";
    return text_width(candidate.c_str(), face, size) <= max_width;
  };
  for (bool dots : {true, false}) {
    size_t lo = 0, hi = cuts.size();  // answer index in [0, hi)
    if (hi == 0 || !fits(cuts[0], dots)) continue;
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      if (fits(cuts[mid], dots))
        lo = mid;
      else
        hi = mid;
    }
    std::string result(whole.substr(0, cuts[lo]));
    if (dots && result.size() + 3 < capacity) result += "...";
    return text_copy_z(out, capacity, result);
  }
  out[0] = 0;
  return out;
}

void ui_draw_text_fitted(const char* text, int style, int size, int x, int baseline, int max_width) {
  if (!text) return;
  int face = ui_text_face(style);
  std::string s(text, text_utf8_cut(text, std::strlen(text), kFittedTextMax));
  int floor_size = std::max(size, 40) - 10;
  while (size > floor_size && text_width(s.c_str(), face, size) > max_width) size--;
  char line[kFittedTextMax + 4];
  ui_text_cut_to_width(line, sizeof line, s.data(), s.size(), face, size, max_width);
  text_draw(line, face, size, static_cast<float>(x), static_cast<float>(baseline));
}
