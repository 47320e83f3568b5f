#include "ui/wordmark.h"

#include <cstddef>

#include "display/framebuffer.h"
#include "resources/embedded.h"

namespace {
constexpr const char* kSplashName = "images/wordmark-splash.gray";
}  // namespace

void app_wordmark_draw(int x, int y) {
  size_t length = 0;
  const unsigned char* wordmark = embedded_find(kSplashName, &length);
  if (!wordmark || length != static_cast<size_t>(kWordmarkSplashWidth) * kWordmarkSplashHeight) return;
  fb_blit(wordmark, kWordmarkSplashWidth, kWordmarkSplashHeight, x, y);
}
