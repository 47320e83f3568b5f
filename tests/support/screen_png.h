// Screens written as PNGs by the program's "--screen" mode, read back: the
// grey pixels, and the text a recogniser (tesseract) finds in a rectangle.
#pragma once
#include <cstdint>
#include <string>

struct GreyImage {
  int w = 0, h = 0;
  std::string pixels;  // one byte a pixel, row-major
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * w + x]); }
  bool empty() const { return pixels.empty(); }
};

// Rows of a grey picture (width x height, row-major) from top to bottom that
// hold ink: a pixel darker than 128 at x from left on.
int ink_rows(const uint8_t* pixels, int width, int height, int left, int top, int bottom);
// The same over the program's framebuffer.
int framebuffer_ink_rows(int left, int top, int bottom);
// The PNG at path as grey; empty when it cannot be read.
GreyImage load_grey_png(const std::string& path);
// The recognised text of [left, right) x [top, bottom) (clamped to the
// image), one block of lines; scratch is a PNG path the test may overwrite.
std::string ocr_rect(const GreyImage& img, int left, int top, int right, int bottom, const std::string& scratch);
// Runs the program: "--screen name png" and the extra arguments, with the
// data folder and any further environment ("A=1 B=2 "); its output, with
// "[exit N]" appended when it failed.
std::string folivex_screen(const std::string& data_root, const std::string& name, const std::string& png,
                           const std::string& extra = "", const std::string& environment = "");
// The recognised text of a rectangle of the program's own framebuffer (an
// in-process screen test), read through a PNG at scratch.
std::string ocr_framebuffer(int left, int top, int right, int bottom, const std::string& scratch);
