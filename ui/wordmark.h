// The program's wordmark, an embedded grey image drawn by the splash, the
// About screen and the shut-down screen.
#pragma once

// The large grey wordmark (756 x 79) of the splash, the About screen and the
// shut-down screen, its top left at (x, y) (not presented).
constexpr int kWordmarkSplashWidth = 756;
constexpr int kWordmarkSplashHeight = 79;
void app_wordmark_draw(int x, int y);
