// QR codes for the payment screens, through qrcodegen. Its encoder reports a
// text too long for a version-40 symbol by throwing; that is caught here, at
// the only boundary where the program meets an exception.
//
// The last two codes drawn stay encoded: a screen draws its code again on
// every status change and theme switch, the payment screen switches between
// its Lightning and on-chain codes, and choosing the mask of a long invoice's
// symbol takes milliseconds each time.
#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "display/framebuffer.h"

namespace {

constexpr int kQuietModules = 8;  // four white modules on each side
constexpr size_t kQrKept = 2;

struct EncodedQr {
  std::string text;
  qrcodegen::QrCode code;
};

std::vector<EncodedQr> g_kept;  // the most recently drawn first

// The text's symbol, from the kept ones or encoded now; null when the text
// does not fit any version.
const qrcodegen::QrCode* qr_encoded(const char* text) {
  for (size_t i = 0; i < g_kept.size(); i++) {
    if (g_kept[i].text == text) {
      std::rotate(g_kept.begin(), g_kept.begin() + i, g_kept.begin() + i + 1);
      return &g_kept[0].code;
    }
  }
  try {
    EncodedQr fresh{text, qrcodegen::QrCode::encodeText(text, qrcodegen::QrCode::Ecc::MEDIUM)};
    if (g_kept.size() == kQrKept) g_kept.pop_back();
    g_kept.insert(g_kept.begin(), std::move(fresh));
    return &g_kept[0].code;
  } catch (const qrcodegen::data_too_long&) {
    return nullptr;
  }
}

}  // namespace

bool fb_draw_qr(const char* text, int x, int y, int size) {
  if (!text) return false;
  const qrcodegen::QrCode* qr = qr_encoded(text);
  if (!qr) return false;
  int modules = qr->getSize();
  int module = size / (modules + kQuietModules);
  if (module < 1) return false;
  fb_fill_rect(x, y, size, size, 255);
  int offset = (size - module * modules) / 2;
  // One fill per run of dark modules along a row.
  for (int row = 0; row < modules; ++row) {
    for (int col = 0; col < modules;) {
      int start = col;
      while (col < modules && qr->getModule(col, row)) ++col;
      if (col > start) {
        fb_fill_rect(x + offset + start * module, y + offset + row * module, (col - start) * module, module, 0);
      } else {
        ++col;
      }
    }
  }
  return true;
}
