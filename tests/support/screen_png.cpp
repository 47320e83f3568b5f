#include "support/screen_png.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <fstream>

#include "display/framebuffer.h"
#include "support/read_file.h"
#include "support/run_command.h"

GreyImage load_grey_png(const std::string& path) {
  std::string bytes = read_file(path);
  GreyImage img;
  int n;
  unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &img.w, &img.h, &n, 1);
  if (!p) return {};
  img.pixels.assign(reinterpret_cast<char*>(p), static_cast<size_t>(img.w) * img.h);
  stbi_image_free(p);
  return img;
}

std::string ocr_rect(const GreyImage& img, int left, int top, int right, int bottom, const std::string& scratch) {
  left = std::clamp(left, 0, img.w);
  right = std::clamp(right, left, img.w);
  top = std::clamp(top, 0, img.h);
  bottom = std::clamp(bottom, top, img.h);
  if (right <= left || bottom <= top) return "";
  std::ofstream file(scratch, std::ios::binary);
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size);
      },
      &file, right - left, bottom - top, 1, img.pixels.data() + static_cast<size_t>(top) * img.w + left, img.w);
  file.close();
  return run_output("OMP_THREAD_LIMIT=1 tesseract '" + scratch + "' - --psm 6 2>/dev/null");
}

std::string folivex_screen(const std::string& data_root, const std::string& name, const std::string& png,
                           const std::string& extra, const std::string& environment) {
  int status = 0;
  std::string out = run_output(environment + "VINK_DATA='" + data_root + "' '" + FOLIVEX_BINARY + "' --screen '" +
                                   name + "' '" + png + "' " + extra + " 2>&1",
                               &status);
  if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
  return out;
}

std::string ocr_framebuffer(int left, int top, int right, int bottom, const std::string& scratch) {
  if (!fb_save_png(scratch.c_str())) return "[no framebuffer]";
  return ocr_rect(load_grey_png(scratch), left, top, right, bottom, scratch);
}

int ink_rows(const uint8_t* pixels, int width, int height, int left, int top, int bottom) {
  int rows = 0;
  for (int y = std::max(top, 0); y < bottom && y < height; y++) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    if (std::any_of(row + std::max(left, 0), row + width, [](uint8_t p) { return p < 128; })) rows++;
  }
  return rows;
}

int framebuffer_ink_rows(int left, int top, int bottom) {
  const Framebuffer& fb = fb_state();
  return ink_rows(fb.pixels, fb.width, fb.height, left, top, bottom);
}
