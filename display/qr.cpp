// QR codes for the payment screens, through qrcodegen. Its encoder reports a
// text too long for a version-40 symbol by throwing; that is caught here, at
// the only boundary where the program meets an exception.
#include <qrcodegen/qrcodegen.hpp>

#include "display/framebuffer.h"

namespace {

constexpr int kQuietModules = 8;  // four white modules on each side

}  // namespace

bool fb_draw_qr(const char* text, int x, int y, int size) {
  if (!text) return false;
  try {
    qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(text, qrcodegen::QrCode::Ecc::MEDIUM);
    int modules = qr.getSize();
    int module = size / (modules + kQuietModules);
    if (module < 1) return false;
    fb_fill_rect(x, y, size, size, 255);
    int offset = (size - module * modules) / 2;
    for (int row = 0; row < modules; ++row)
      for (int col = 0; col < modules; ++col)
        if (qr.getModule(col, row)) fb_fill_rect(x + offset + col * module, y + offset + row * module, module, module, 0);
    return true;
  } catch (const qrcodegen::data_too_long&) {
    return false;
  }
}
