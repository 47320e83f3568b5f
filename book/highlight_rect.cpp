// Parsing the rectangle note: exactly four signed 32-bit decimal fields
// between "@r" and the first "|".
#include "book/highlight_rect.h"

#include <cstring>
#include <string_view>

namespace {

// Accepts an optional sign followed by at least one digit, with no spaces. The magnitude may reach
// INT32_MAX + 1 so that "-2147483648" parses, while "+2147483648" is rejected after negation.
bool parse_i32(std::string_view field, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == field.size()) return false;
  int64_t value = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Stopping early keeps value from overflowing int64_t on long digit runs.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

void highlight_rect_parse(HighlightRect* out, const char* note, size_t length) {
  *out = HighlightRect{};
  // Since note[0] and note[1] are not '|', any bar found is at index 2 or later, so bar - 2 cannot
  // underflow.
  if (!note || length < 2 || note[0] != '@' || note[1] != 'r') return;
  std::string_view text(note, length);
  size_t bar = text.find('|');
  if (bar == std::string_view::npos) return;
  std::string_view fields = text.substr(2, bar - 2);
  int32_t values[4];
  for (int k = 0; k < 4; ++k) {
    // The fourth field takes the whole remainder, so a fifth field makes parsing fail. For
    // example, "@r1,2,3,4|x" gives 1, 2, 3, 4.
    size_t comma = k < 3 ? fields.find(',') : fields.size();
    if (comma == std::string_view::npos) return;
    if (!parse_i32(fields.substr(0, comma), &values[k])) return;
    fields = k < 3 ? fields.substr(comma + 1) : std::string_view();
  }
  *out = HighlightRect{values[0], values[1], values[2], values[3], 1};
}
