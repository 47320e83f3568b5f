#include "display/framebuffer.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/platform.h"
#include "support/temp_data_folder.h"
#include "support/read_file.h"
#include "ui/app_state.h"

namespace {

class FramebufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fb_set_rotation(0);
    ASSERT_TRUE(display_init(true));
    fb_clear();
  }
  void TearDown() override { fb_redirect(nullptr); }
  static int px(int x, int y) { return fb_state().pixels[(size_t)y * fb_state().width + x]; }
  static int cls(int x, int y) { return fb_class_map()[(size_t)y * fb_state().width + x]; }
};

struct PixelCheck {
  int x, y;
  int grey;  // -1: below 128 (dark), -2: above 0 and below 255 (blended)
  int cls;   // -1: any
};

struct DrawCase {
  const char* name;
  std::function<void()> draw;
  std::vector<PixelCheck> checks;
};

TEST_F(FramebufferTest, PrimitivesDrawAndClipAsDescribed) {
  const int W = kDefaultScreenWidth, H = kDefaultScreenHeight;
  static const uint8_t blit_src[6] = {10, 20, 30, 40, 50, 60};  // 3 x 2
  const DrawCase cases[] = {
      {"fill", [] { fb_fill_rect(10, 10, 5, 5, 0); },
       {{10, 10, 0, 0}, {14, 14, 0, 0}, {15, 14, 255, 0}, {9, 10, 255, 0}, {10, 15, 255, 0}}},
      {"fill with negative x is clipped", [] { fb_fill_rect(-5, 0, 10, 2, 7); },
       {{0, 0, 7, 0}, {4, 1, 7, 0}, {5, 0, 255, 0}, {0, 2, 255, 0}}},
      {"fill wholly outside draws nothing", [W] { fb_fill_rect(-20, 0, 10, 10, 0); fb_fill_rect(W, 0, 10, 10, 0); },
       {{0, 0, 255, 0}, {W - 1, 0, 255, 0}}},
      {"fill over a picture resets its class",
       [] { fb_set_class_rect(0, 0, 20, 20, kPixelPicture); fb_fill_rect(5, 5, 5, 5, 100); },
       {{5, 5, 100, kPixelText}, {9, 9, 100, kPixelText}, {0, 0, 255, kPixelPicture}, {10, 10, 255, kPixelPicture}}},
      {"outline", [] { fb_rect_outline(20, 20, 10, 10, 2); },
       {{20, 20, 0, 0}, {21, 21, 0, 0}, {22, 22, 255, 0}, {29, 29, 0, 0}, {28, 25, 0, 0}, {27, 27, 255, 0}}},
      {"blit clips columns and skips rows", [H] { fb_blit(blit_src, 3, 2, -1, H - 1); },
       {{0, H - 1, 20, 0}, {1, H - 1, 30, 0}, {2, H - 1, 255, 0}}},
      {"blit of null draws nothing", [] { fb_blit(nullptr, 3, 2, 0, 0); }, {{0, 0, 255, 0}}},
      {"invert", [] { fb_fill_rect(0, 0, 4, 4, 100); fb_invert_rect(0, 0, 2, 2); },
       {{0, 0, 155, 0}, {1, 1, 155, 0}, {2, 2, 100, 0}}},
      {"darken keeps the darker",
       [] { fb_fill_rect(0, 0, 2, 1, 50); fb_set_class_rect(0, 0, 4, 1, kPixelAccent); fb_darken_rect(0, 0, 4, 1, 128); },
       {{0, 0, 50, kPixelAccent}, {2, 0, 128, kPixelAccent}, {3, 0, 128, kPixelAccent}}},
      {"horizontal line of thickness 2", [] { fb_line_aa(100, 100, 200, 100, 2, 0); },
       {{150, 99, 0, 0}, {150, 100, 0, 0}, {150, 98, 255, 0}, {150, 101, 255, 0}, {98, 100, 255, 0}}},
      {"zero-length line draws a dot", [] { fb_line_aa(10, 10, 10, 10, 2, 0); },
       {{9, 9, -1, 0}, {10, 9, -1, 0}, {9, 10, -1, 0}, {10, 10, -1, 0}, {8, 10, 255, 0}, {11, 11, 255, 0}}},
      {"line leaves the class", [] { fb_set_class_rect(0, 0, 50, 50, kPixelPicture); fb_line_aa(0, 25, 50, 25, 3, 0); },
       {{25, 25, 0, kPixelPicture}}},
      {"line off screen is clipped", [W] { fb_line_aa(-50, 5, W + 50.f, 5, 2, 0); }, {{0, 4, 0, 0}, {W - 1, 5, 0, 0}}},
      {"disc", [] { fb_disc_aa(300, 300, 10, 0, 0); },
       {{300, 300, 0, 0}, {305, 300, 0, 0}, {320, 300, 255, 0}, {309, 299, -2, 0}}},
      {"ring", [] { fb_disc_aa(300, 300, 10, 2, 0); },
       {{300, 300, 255, 0}, {309, 299, -1, 0}, {290, 299, -1, 0}, {305, 300, 255, 0}}},
      {"disc at the corner is clipped", [] { fb_disc_aa(0, 0, 5, 0, 0); }, {{0, 0, 0, 0}, {2, 2, 0, 0}}},
  };
  for (const DrawCase& c : cases) {
    fb_clear();
    c.draw();
    for (const PixelCheck& k : c.checks) {
      int got = px(k.x, k.y);
      if (k.grey == -1) {
        EXPECT_LT(got, 128) << c.name << " at " << k.x << "," << k.y;
      } else if (k.grey == -2) {
        EXPECT_TRUE(got > 0 && got < 255) << c.name << " at " << k.x << "," << k.y << " got " << got;
      } else {
        EXPECT_EQ(got, k.grey) << c.name << " at " << k.x << "," << k.y;
      }
      if (k.cls >= 0) {
        EXPECT_EQ(cls(k.x, k.y), k.cls) << c.name << " class at " << k.x << "," << k.y;
      }
    }
  }
}

TEST_F(FramebufferTest, ZeroLengthLineIsASmallRoundDot) {
  fb_line_aa(10, 10, 10, 10, 2, 0);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (px(x, y) != 255) ++dark;
  EXPECT_EQ(dark, 4);
  // coverage 1 + 0.5 - sqrt(0.5) blended towards black and truncated
  EXPECT_EQ(px(10, 10), 52);
}

TEST_F(FramebufferTest, ClearResetsPixelsAndClasses) {
  fb_fill_rect(0, 0, 100, 100, 0);
  fb_set_class_rect(0, 0, 100, 100, kPixelAccent);
  fb_clear();
  EXPECT_EQ(px(50, 50), 255);
  EXPECT_EQ(cls(50, 50), kPixelText);
}

TEST_F(FramebufferTest, RedirectDrawsIntoTheBufferAndRestoreCopiesItBack) {
  const size_t n = (size_t)fb_state().width * fb_state().height;
  std::vector<uint8_t> slot(2 * n, 255);
  std::memset(slot.data() + n, 0, n);
  uint8_t* real = fb_state().pixels;
  EXPECT_EQ(fb_redirect(slot.data()), real);
  fb_fill_rect(0, 0, 10, 10, 30);
  fb_set_class_rect(0, 0, 5, 5, kPixelPicture);
  EXPECT_EQ(fb_redirect(nullptr), real);
  EXPECT_EQ(fb_state().pixels, real);
  EXPECT_EQ(px(0, 0), 255);
  EXPECT_EQ(cls(0, 0), kPixelText);
  EXPECT_EQ(slot[0], 30);
  EXPECT_EQ(slot[n], kPixelPicture);
  fb_restore(slot.data());
  EXPECT_EQ(px(9, 9), 30);
  EXPECT_EQ(cls(4, 4), kPixelPicture);
  EXPECT_EQ(cls(5, 5), kPixelText);
}

TEST_F(FramebufferTest, RotationSwapsTheSizeAndStartsWhite) {
  fb_fill_rect(0, 0, 10, 10, 0);
  fb_set_class_rect(0, 0, 10, 10, kPixelPicture);
  fb_set_rotation(1);
  EXPECT_EQ(fb_rotation(), 1u);
  EXPECT_EQ(screen_width(), kDefaultScreenHeight);
  EXPECT_EQ(screen_height(), kDefaultScreenWidth);
  EXPECT_EQ(px(0, 0), 255);
  EXPECT_EQ(cls(0, 0), kPixelText);
  fb_fill_rect(kDefaultScreenHeight - 1, kDefaultScreenWidth - 1, 5, 5, 0);
  EXPECT_EQ(px(kDefaultScreenHeight - 1, kDefaultScreenWidth - 1), 0);
  fb_set_rotation(0);
  EXPECT_EQ(screen_width(), kDefaultScreenWidth);
}

TEST_F(FramebufferTest, QrNeedsOnePixelPerModuleWithItsQuietZone) {
  // 23 bytes need version 2: 25 modules, so 33 pixels are the least.
  const char* text = "https://example.com/pay";
  fb_fill_rect(0, 0, 100, 100, 0);
  EXPECT_FALSE(fb_draw_qr(text, 10, 10, 32));
  EXPECT_EQ(px(10, 10), 0);  // nothing drawn
  EXPECT_TRUE(fb_draw_qr(text, 10, 10, 33));
  // White square, 4-pixel margin, then the finder pattern's dark corner.
  EXPECT_EQ(px(10, 10), 255);
  EXPECT_EQ(px(13, 13), 255);
  EXPECT_EQ(px(14, 14), 0);
  EXPECT_EQ(px(14 + 24, 14), 0);   // top-right finder
  EXPECT_EQ(px(14 + 25, 14), 255);
  EXPECT_EQ(px(42, 42), 255);
  EXPECT_EQ(px(43, 43), 0);  // outside the square: untouched
  EXPECT_EQ(cls(20, 20), kPixelText);
  // Too long for any version.
  EXPECT_FALSE(fb_draw_qr(std::string(8000, 'x').c_str(), 0, 0, 1000));
}

// Codes are kept encoded between draws: each text still draws its own code,
// after others have pushed it out and after it was drawn from what was kept.
TEST_F(FramebufferTest, EachTextDrawsItsOwnCodeWhateverWasDrawnBefore) {
  const char* texts[] = {"https://pay.velloran.example/c/1", "https://pay.velloran.example/c/2",
                         "https://pay.velloran.example/c/3"};
  auto drawn = [](const char* text) {
    fb_clear();
    EXPECT_TRUE(fb_draw_qr(text, 100, 100, 400));
    return std::vector<uint8_t>(fb_state().pixels, fb_state().pixels + (size_t)fb_state().width * fb_state().height);
  };
  std::vector<std::vector<uint8_t>> first;
  for (const char* text : texts) first.push_back(drawn(text));
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
  for (int order : {2, 0, 1, 1, 0, 2, 0}) EXPECT_EQ(drawn(texts[order]), first[order]) << texts[order];
}

TEST_F(FramebufferTest, QrDecodesToTheSameText) {
  TempDataFolder data;
  const char* text = "lightning:lnbc2500u1pvjluezpp5qqqsyqcyq5rqwzqfqqqsyqcyq5rqwzqfqypqdq5xysxxatsyp3k7enxv4js";
  ASSERT_TRUE(fb_draw_qr(text, 200, 300, 500));
  std::string png = data.root() + "/qr.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  std::string cmd = "zbarimg --raw -q '" + png + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(pclose(p), 0) << "zbarimg found no code";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  EXPECT_EQ(out, text);
}

TEST_F(FramebufferTest, SavedPngIsAFullSizeGreyImage) {
  TempDataFolder data;
  std::string png = data.root() + "/shot.png";
  fb_fill_rect(0, 0, 10, 10, 0);
  ASSERT_TRUE(fb_save_png(png.c_str()));
  std::string bytes = read_file(png);
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
           (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3];
  };
  EXPECT_EQ(be32(16), 1072u);
  EXPECT_EQ(be32(20), 1448u);
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 0);  // colour type: grey
  EXPECT_FALSE(fb_save_png((data.root() + "/no/such/folder/x.png").c_str()));
}

// --- images ------------------------------------------------------------------

void append(std::vector<uint8_t>* out, const void* data, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  out->insert(out->end(), b, b + n);
}

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& pixels, int w, int h, int comp) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func([](void* ctx, void* data, int size) { append(static_cast<std::vector<uint8_t>*>(ctx), data, size); },
                         &out, w, h, comp, pixels.data(), w * comp);
  return out;
}

void put_chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& body) {
  uint8_t len[4] = {(uint8_t)(body.size() >> 24), (uint8_t)(body.size() >> 16), (uint8_t)(body.size() >> 8),
                    (uint8_t)body.size()};
  append(png, len, 4);
  size_t at = png->size();
  append(png, type, 4);
  append(png, body.data(), body.size());
  uLong crc = crc32(0, png->data() + at, (uInt)(png->size() - at));
  uint8_t c[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
  append(png, c, 4);
}

// A real, complete grey PNG of w x h white pixels, made with zlib directly
// (fast even for 64 million pixels).
std::vector<uint8_t> big_white_png(int w, int h) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr = {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w,
                               (uint8_t)(h >> 24), (uint8_t)(h >> 16), (uint8_t)(h >> 8), (uint8_t)h,
                               8, 0, 0, 0, 0};
  put_chunk(&png, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<uint8_t> row(w + 1, 255), idat;
  row[0] = 0;
  std::vector<uint8_t> buf(1 << 16);
  for (int y = 0; y < h; ++y) {
    z.next_in = row.data();
    z.avail_in = (uInt)row.size();
    int flush = y == h - 1 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buf.data();
      z.avail_out = (uInt)buf.size();
      deflate(&z, flush);
      append(&idat, buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in));
  }
  deflateEnd(&z);
  put_chunk(&png, "IDAT", idat);
  put_chunk(&png, "IEND", {});
  return png;
}

TEST(Image, HugeImageIsRefusedBeforeDecoding) {
  std::vector<uint8_t> png = big_white_png(8000, 8000);
  int w = 0, h = 0;
  ASSERT_TRUE(image_info_from_memory(png.data(), png.size(), &w, &h));
  EXPECT_EQ(w, 8000);
  EXPECT_EQ(h, 8000);
  EXPECT_EQ(image_decode_grey(png.data(), png.size(), &w, &h), nullptr);
  std::vector<uint8_t> box(20 * 20, 77);
  EXPECT_FALSE(image_decode_fit(png.data(), png.size(), box.data(), 20, 20));
  EXPECT_EQ(box[0], 77);  // untouched

  std::vector<uint8_t> small = big_white_png(300, 200);
  uint8_t* grey = image_decode_grey(small.data(), small.size(), &w, &h);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(grey[299 * 0 + 5], 255);
  std::free(grey);
}

TEST(Image, BrokenDataIsRefused) {
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  int w = -5, h = -5;
  EXPECT_FALSE(image_info_from_memory(junk, sizeof junk, &w, &h));
  EXPECT_FALSE(image_info_from_memory(nullptr, 10, &w, &h));
  EXPECT_EQ(image_decode_grey(junk, sizeof junk, &w, &h), nullptr);
  std::vector<uint8_t> png = encode_png(std::vector<uint8_t>(64, 0), 8, 8, 1);
  EXPECT_EQ(image_decode_grey(png.data(), png.size() / 2, &w, &h), nullptr);  // cut short
}

// The 4 x 1 grey + alpha picture {0, 128}, {0, 255}, {200, 0}, {100, 255},
// decoded (and freed here): each pixel over white.
void expect_alpha_row_over_white(uint8_t* grey) {
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey[0], (127 * 255 + 0) / 255);
  EXPECT_EQ(grey[1], 0);
  EXPECT_EQ(grey[2], 255);
  EXPECT_EQ(grey[3], 100);
  std::free(grey);
}

TEST(Image, AlphaIsCompositedOverWhite) {
  std::vector<uint8_t> ga = {0, 128, 0, 255, 200, 0, 100, 255};  // 4 x 1 grey + alpha
  std::vector<uint8_t> png = encode_png(ga, 4, 1, 2);
  int w = 0, h = 0;
  expect_alpha_row_over_white(image_decode_grey(png.data(), png.size(), &w, &h));
}

// WebP (comic pages, EPUB pictures) decodes like the other kinds, alpha over
// white; a file cut short is refused.
TEST(Image, WebpDecodesWithAlphaOverWhite) {
  std::string bytes = read_file(FOLIVEX_TEST_DIR "/display/fixtures/alpha.webp");
  ASSERT_GT(bytes.size(), 20u);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int w = 0, h = 0;
  ASSERT_TRUE(image_info_from_memory(data, bytes.size(), &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 1);
  expect_alpha_row_over_white(image_decode_grey(data, bytes.size(), &w, &h));
  EXPECT_EQ(image_decode_grey(data, bytes.size() - 8, &w, &h), nullptr);
}

TEST(Image, SmallImageFitsCentredInAWideBox) {
  std::vector<uint8_t> png = encode_png(std::vector<uint8_t>(100, 0), 10, 10, 1);
  std::vector<uint8_t> box(100 * 50, 7);
  ASSERT_TRUE(image_decode_fit(png.data(), png.size(), box.data(), 100, 50));
  for (int y : {0, 25, 49}) {
    EXPECT_EQ(box[y * 100 + 24], 255) << y;
    EXPECT_EQ(box[y * 100 + 25], 0) << y;
    EXPECT_EQ(box[y * 100 + 74], 0) << y;
    EXPECT_EQ(box[y * 100 + 75], 255) << y;
  }
}

TEST(Image, ShrinkingAverages) {
  // 4 x 2 stripes of 0 and 200 become 2 x 1 pixels of 100.
  std::vector<uint8_t> src = {0, 200, 0, 200, 0, 200, 0, 200};
  std::vector<uint8_t> dst(2, 1);
  image_scale_into_box(src.data(), 4, 2, dst.data(), 2, 1);
  EXPECT_EQ(dst[0], 100);
  EXPECT_EQ(dst[1], 100);
  image_scale_into_box(nullptr, 4, 2, dst.data(), 2, 1);  // nothing happens
  image_scale_into_box(src.data(), 0, 2, dst.data(), 2, 1);
  EXPECT_EQ(dst[0], 100);
}

TEST(Image, LoadFileGoesThroughTheMapping) {
  TempDataFolder data;
  std::vector<uint8_t> png = encode_png(std::vector<uint8_t>(16, 40), 4, 4, 1);
  data.write("/mnt/us/fv/state/c.png", std::string(png.begin(), png.end()));
  data.write("/mnt/us/fv/state/empty.png", "");
  std::vector<uint8_t> box(8 * 8, 9);
  EXPECT_FALSE(image_load_file("/mnt/us/fv/state/empty.png", box.data(), 8, 8));
  EXPECT_FALSE(image_load_file("/mnt/us/fv/state/none.png", box.data(), 8, 8));
  EXPECT_EQ(box[0], 9);
  EXPECT_TRUE(image_load_file("/mnt/us/fv/state/c.png", box.data(), 8, 8));
  EXPECT_EQ(box[0], 40);
  EXPECT_EQ(box[63], 40);
}

// --- present and the timing log ------------------------------------------------

TEST_F(FramebufferTest, TimingLogGetsOneLinePerPresentOnlyWhenAskedFor) {
  TempDataFolder data;
  unsetenv("FV_TIMING");
  timing_log_recheck();
  EXPECT_EQ(display_present(false, kRefreshScreen), 1);
  EXPECT_FALSE(data.exists("/tmp/fv-timing.log"));

  setenv("FV_TIMING", "1", 1);
  timing_log_recheck();
  display_present(true, kRefreshScreen);
  display_present(false, kRefreshFastest);
  timing_mark("open:parsed");
  timing_log_recheck();  // closes the log
  unsetenv("FV_TIMING");
  std::string log = data.read("/tmp/fv-timing.log");
  EXPECT_EQ(log.find("present full=1 draw+submit="), 0u) << log;
  EXPECT_NE(log.find("\npresent full=0 draw+submit="), std::string::npos) << log;
  EXPECT_NE(log.find("since_touch=-1ms t="), std::string::npos) << log;
  EXPECT_NE(log.find("\nmark open:parsed t="), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST(Device, DesktopAnswers) {
  EXPECT_EQ(frontlight_max(), 24);
  EXPECT_EQ(frontlight_set(30), 1);
  EXPECT_EQ(run_command("sh /mnt/us/fv/bin/fv-wifi.sh ssids"), -1);
  EXPECT_EQ(run_command_timeout("true", 5), -1);
  EXPECT_EQ(wifi_state(), 0);
}


// JPEGs found by the image fuzzer that make the decoder library write past
// a Huffman table (more than 256 symbols; the second has a fill byte before
// its start marker) or decode with a table never defined: refused before the
// library sees them.
TEST(Image, JpegWithABrokenHuffmanTableIsRefused) {
  for (const char* name : {"huffman-overflow.jpg", "huffman-overflow-fill.jpg", "huffman-undefined.jpg"}) {
    std::string bytes = read_file(std::string(FOLIVEX_TEST_DIR "/display/fixtures/") + name);
    ASSERT_GT(bytes.size(), 100u) << name;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int w = 0, h = 0;
    EXPECT_FALSE(image_info_from_memory(data, bytes.size(), &w, &h)) << name;
    EXPECT_EQ(image_decode_grey(data, bytes.size(), &w, &h), nullptr) << name;
  }
}

TEST(Image, RealJpegsStillDecode) {
  for (const char* name : {"colour.jpg", "progressive.jpg"}) {
    std::string bytes = read_file(std::string(FOLIVEX_TEST_DIR "/fuzz/corpus/image_decode_fuzz/") + name);
    ASSERT_FALSE(bytes.empty()) << name;
    std::vector<uint8_t> box(16 * 16, 1);
    EXPECT_TRUE(image_decode_fit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), box.data(), 16, 16))
        << name;
  }
}


// The line's coverage rule applied to every pixel of the bounding box, as a
// reference for the drawing, which skips columns far from the line.
void reference_line(std::vector<uint8_t>* px, int W, int H, float x0, float y0, float x1, float y1, float t, int grey) {
  float half = t / 2.0f, dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float cx = x + 0.5f, cy = y + 0.5f, u = 0.0f;
      if (len2 > 0.0f) {
        u = ((cx - x0) * dx + (cy - y0) * dy) / len2;
        u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
      }
      float ex = cx - (x0 + u * dx), ey = cy - (y0 + u * dy);
      float coverage = half + 0.5f - std::sqrt(ex * ex + ey * ey);
      if (coverage <= 0.0f) continue;
      uint8_t& p = (*px)[(size_t)y * W + x];
      float v = p + (grey - (float)p) * (coverage < 1.0f ? coverage : 1.0f);
      int iv = (int)v;
      p = (uint8_t)(iv < 0 ? 0 : iv > 255 ? 255 : iv);
    }
}

TEST_F(FramebufferTest, LinesMatchTheCoverageRuleOnEveryPixel) {
  const int W = fb_state().width, H = fb_state().height;
  uint32_t seed = 12345;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / (float)(1u << 24);
  };
  for (int i = 0; i < 40; ++i) {
    float x0 = rnd(-50, W + 50.f), y0 = rnd(-50, H + 50.f);
    float x1 = i % 4 == 0 ? x0 + rnd(-3, 3) : rnd(-50, W + 50.f);  // some short, near-horizontal or steep
    float y1 = i % 5 == 0 ? y0 + rnd(-0.5f, 0.5f) : rnd(-50, H + 50.f);
    float t = rnd(0.5f, 9.0f);
    int grey = (int)rnd(0, 200);
    fb_clear();
    std::vector<uint8_t> expected(fb_state().pixels, fb_state().pixels + (size_t)W * H);
    fb_line_aa(x0, y0, x1, y1, t, grey);
    reference_line(&expected, W, H, x0, y0, x1, y1, t, grey);
    ASSERT_EQ(0, std::memcmp(expected.data(), fb_state().pixels, expected.size()))
        << "line " << i << ": " << x0 << "," << y0 << " -> " << x1 << "," << y1 << " t " << t;
  }
}


// A 7 x 15 PNG (found by the image fuzzer) whose second image data chunk
// claims 1 GiB: the decoder library would allocate that much before finding
// the data missing.
TEST(Image, PngChunkLongerThanTheFileIsRefused) {
  std::string bytes = read_file(FOLIVEX_TEST_DIR "/display/fixtures/png-chunk-too-long.png");
  ASSERT_GT(bytes.size(), 100u);
  int w = 0, h = 0;
  EXPECT_FALSE(image_info_from_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h));
  // Cut short inside a chunk: refused too; a whole file still decodes.
  std::vector<uint8_t> png = encode_png(std::vector<uint8_t>(64, 9), 8, 8, 1);
  EXPECT_FALSE(image_info_from_memory(png.data(), png.size() - 20, &w, &h));
  EXPECT_TRUE(image_info_from_memory(png.data(), png.size(), &w, &h));
  // The file ends within the first bytes of a chunk whose header claims
  // 1 GiB (fewer bytes left than a whole chunk's frame): refused as well.
  std::vector<uint8_t> cut(png.begin(), png.end() - 12);  // without IEND
  cut.insert(cut.end(), {0x40, 0, 0, 0, 'I', 'D', 'A', 'T', 1, 2, 3});
  EXPECT_FALSE(image_info_from_memory(cut.data(), cut.size(), &w, &h));
}


// A 16 x 16 PNG whose image data inflates to 64 MiB: refused without the
// decoder library growing its buffer that far.
TEST(Image, PngThatInflatesFarBeyondItsSizeIsRefused) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_chunk(&png, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 0, 0, 0, 0});
  std::vector<uint8_t> zeros(64u << 20, 0);
  uLongf packed_len = compressBound(zeros.size());
  std::vector<uint8_t> packed(packed_len);
  ASSERT_EQ(compress2(packed.data(), &packed_len, zeros.data(), zeros.size(), 9), Z_OK);
  packed.resize(packed_len);
  put_chunk(&png, "IDAT", packed);
  put_chunk(&png, "IEND", {});
  int w = 0, h = 0;
  EXPECT_TRUE(image_info_from_memory(png.data(), png.size(), &w, &h));  // the header alone is fine
  EXPECT_EQ(image_decode_grey(png.data(), png.size(), &w, &h), nullptr);
  // The same picture with the data it should have decodes.
  std::vector<uint8_t> fair = big_white_png(16, 16);
  uint8_t* grey = image_decode_grey(fair.data(), fair.size(), &w, &h);
  ASSERT_NE(grey, nullptr);
  std::free(grey);
}


// A damaged JPEG holding the bytes "IHDR" where a PNG has them (found by the
// image fuzzer): it must be judged as a JPEG, not walked as PNG chunks.
TEST(Image, JpegWithPngLikeBytesIsNotReadAsAPng) {
  std::string bytes = read_file(FOLIVEX_TEST_DIR "/display/fixtures/jpeg-with-ihdr.jpg");
  ASSERT_EQ(bytes.size(), 91u);
  int w = 0, h = 0;
  uint8_t* grey = image_decode_grey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
  std::free(grey);
}

}  // namespace
