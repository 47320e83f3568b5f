// The keyboard through "--screen keyboard": the program writes the screen as
// a PNG, and a text recogniser reads the prompt, the sample entry and the
// word keys back.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_data_folder.h"
#include "support/run_command.h"

namespace {

std::string run(const std::string& command) {
  int status = 0;
  std::string out = run_output(command, &status);
  if (status != 0) out += "\n[failed]";
  return out;
}

struct Image {
  int w = 0, h = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * w + x]); }
};

Image load_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Image img;
  int n;
  unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &img.w, &img.h, &n, 1);
  if (!p) return {};
  img.pixels.assign(reinterpret_cast<char*>(p), static_cast<size_t>(img.w) * img.h);
  stbi_image_free(p);
  return img;
}

// The recognised text of the rectangle [left, right) x [top, bottom).
std::string ocr(const Image& img, int left, int top, int right, int bottom, const std::string& scratch) {
  std::ofstream file(scratch, std::ios::binary);
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size);
      },
      &file, right - left, bottom - top, 1, img.pixels.data() + static_cast<size_t>(top) * img.w + left,
      img.w);
  file.close();
  return run("OMP_THREAD_LIMIT=1 tesseract '" + scratch + "' - --psm 6 2>/dev/null");
}

TEST(KeyboardScreen, ShowsPromptSampleAndKeys) {
  TempDataFolder data;
  std::string png = data.root() + "/keyboard.png";
  std::string log =
      run("VINK_DATA='" + data.root() + "' '" + FOLIVEX_BINARY + "' --screen keyboard '" + png + "' 2>&1");
  ASSERT_EQ(log.find("[failed]"), std::string::npos) << log;
  Image img = load_png(png);
  ASSERT_EQ(img.w, 1072);
  ASSERT_EQ(img.h, 1448);

  // The field's 2-pixel frame and the keys' grey top lines.
  EXPECT_EQ(img.at(500, 254), 0);
  EXPECT_EQ(img.at(500, 255), 0);
  EXPECT_EQ(img.at(500, 256), 255);
  EXPECT_EQ(img.at(500, 1448 - 620), 190);
  EXPECT_EQ(img.at(500, 1448 - 620 + 4 * 120), 190);

  if (run("command -v tesseract").empty()) GTEST_SKIP() << "no tesseract";
  std::string title = ocr(img, 100, 100, 1072, 224, data.root() + "/title.png");
  EXPECT_NE(title.find("Search library"), std::string::npos) << title;
  std::string field = ocr(img, 52, 258, 1020, 370, data.root() + "/field.png");
  EXPECT_NE(field.find("Pride and"), std::string::npos) << field;
  std::string keys = ocr(img, 0, 1448 - 620 + 3 * 120, 1072, 1448, data.root() + "/keys.png");
  for (const char* word : {"Shift", "Del", "Cancel", "Space", "Done"}) {
    EXPECT_NE(keys.find(word), std::string::npos) << word << " in " << keys;
  }
}

}  // namespace
