// The present call of every screen: the dark flag follows the appearance
// choice (System follows the host's theme), then the frame is presented,
// unless the present hook takes it (screenshot mode counts presents instead,
// see app/screenshot.h).
#pragma once
#include <cstdint>

// UiState.appearance.
constexpr uint8_t kAppearanceSystem = 0;
constexpr uint8_t kAppearanceLight = 1;
constexpr uint8_t kAppearanceDark = 2;

// The night flag the appearance choice gives now.
bool appearance_night();
void appearance_apply(bool full);
// hook (null: none) is asked first at every present; when it returns true
// the frame is not presented. Screenshot mode registers one.
void appearance_set_present_hook(bool (*hook)());
