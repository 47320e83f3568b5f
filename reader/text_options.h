// The reader's "Aa" panel: text size, margins, line spacing, alignment, font.
#pragma once

// Returns when the user taps above the panel.
void reader_text_options_panel();
