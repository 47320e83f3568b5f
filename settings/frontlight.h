// The Frontlight dialog: the light level 0..24 on a bar with "-" and "+",
// and the dark-mode line with "Done". Two layouts: a panel over the screen
// below it (from the reader's top bar), or a screen of its own under a
// "Frontlight" header (from Quick settings). Each level is saved at once.
#pragma once

constexpr int kLightFullTop = 246;
constexpr int kLightOverlayTop = 366;
constexpr int kLightPanelHeight = 330;
constexpr int kLightSideBand = 140;  // "-" left of it, "+" within it of the right edge
constexpr int kLightDoneBand = 220;  // "Done" within it of the right edge

enum LightHitKind {
  kLightIgnore = 0,  // stay, nothing changes
  kLightLeave,       // return without a change
  kLightDone,
  kLightDarkMode,    // flip dark mode and return
  kLightLevel,       // set the level and stay
};

struct LightHit {
  LightHitKind kind;
  int level;  // for kLightLevel: the new level, 0..24
};

// What a tap at (x, y) means for a screen width wide at the current level.
LightHit light_dialog_hit(int x, int y, int width, bool full, int level);
// Draw the dialog (the panel over what is on screen, or the whole screen).
void light_dialog_draw(bool full, int level);
void light_dialog(bool full);
