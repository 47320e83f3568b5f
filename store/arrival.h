// A bought book's arrival: the "Thank you" box over the library, then the
// book opened at its cover or left in the library, as the user and the
// "After buying a book" setting (UiState buy: 0 open it, 1 keep it) decide.
#pragma once
#include <cstdint>
#include <string_view>

constexpr int kArrivalBoxHeight = 520;
constexpr int kArrivalButtonHeight = 112;
constexpr int kArrivalBand = 12;       // taps this far above and below the buttons count
constexpr int kArrivalWaitMs = 500;
constexpr int64_t kArrivalDelayS = 4;  // whole seconds before the book opens by itself

struct ArrivalButtons {
  int32_t top;
  int32_t height;
};

// Draw the box over the home screen (covers drawn at once) without
// presenting; the row of its buttons.
ArrivalButtons store_purchase_done_dialog(std::string_view title);
// Show the box, then open the book at path or leave it; the home screen is
// current afterwards unless the book opened.
void store_book_arrived_screen(std::string_view path, std::string_view title);

// The title as the box shows it: cut at its last dot when that dot is among
// its last five bytes and not its first ("Book.epub" is "Book", "Mr. Smith"
// stays whole).
std::string_view store_arrival_title(std::string_view title);

enum ArrivalHit {
  kArrivalNone = 0,
  kArrivalLibrary,  // leave the book in the library
  kArrivalOpen,     // open it now
};
// What a tap at (x, y) does with the buttons at row on a screen this wide;
// keep is the "Keep it in my library" setting (any tap leaves).
ArrivalHit store_arrival_hit(int x, int y, ArrivalButtons row, int width, bool keep);
