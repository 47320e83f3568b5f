// The "Vocabulary" area of the Settings hub: the words looked up in the
// dictionary, newest first, each once; a chosen word opens its dictionary
// pop-up again.
#pragma once

void settings_vocabulary();
