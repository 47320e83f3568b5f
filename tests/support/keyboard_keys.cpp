#include "support/keyboard_keys.h"

#include <cstring>

#include "platform/platform.h"
#include "ui/keyboard.h"

bool keyboard_key_point(const char* label, int width, int height, int* x, int* y) {
  for (int py = height - kKeyboardHeight; py < height; py += 6)
    for (int px = 0; px < width; px += 6) {
      KeyboardKeyHit hit = keyboard_key_at(px, py, width, height);
      const char* l = hit.row >= 0 ? keyboard_key_label(hit.row, hit.column, false) : nullptr;
      if (l && std::strcmp(l, label) == 0) {
        *x = px + 10;
        *y = py + 10;
        return true;
      }
    }
  return false;
}

double keyboard_script_typing(double t, const char* text) {
  for (const char* p = text; *p;) {
    int n = 1;
    while (n < 4 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) n++;
    t += 100;
    platform_test_script(t, kInputChar, input_char_pack(p, n), 0);
    p += n;
  }
  return t;
}
