// The "Audiobooks" area of the Settings hub: playback speed and sleep timer.
#pragma once

void settings_audiobooks_menu();
