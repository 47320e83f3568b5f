// Drawing primitives, image fitting and the PNG dump on the full 1072 x 1448
// headless framebuffer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/framebuffer.h"

namespace {

void init() {
  static bool done = false;
  if (!done) done = display_init(true);
}

void BM_ClearScreen(benchmark::State& state) {
  init();
  for (auto _ : state) fb_clear();
}
BENCHMARK(BM_ClearScreen);

void BM_FillRect(benchmark::State& state) {
  init();
  for (auto _ : state) fb_fill_rect(40, 100, 992, 1200, 200);
}
BENCHMARK(BM_FillRect);

void BM_LineAa(benchmark::State& state) {
  init();
  for (auto _ : state) fb_line_aa(50.5f, 60.25f, 1000.0f, 1300.75f, 3.0f, 0);
}
BENCHMARK(BM_LineAa);

void BM_DiscAa(benchmark::State& state) {
  init();
  for (auto _ : state) fb_disc_aa(500.0f, 700.0f, 40.0f, 0.0f, 0);
}
BENCHMARK(BM_DiscAa);

void BM_QrCode(benchmark::State& state) {
  init();
  std::string link = "lightning:lnbc2500u1pvjluezpp5qqqsyqcyq5rqwzqfqqqsyqcyq5rqwzqfqypqdq5xysxxatsyp3k7enxv4js";
  for (auto _ : state) benchmark::DoNotOptimize(fb_draw_qr(link.c_str(), 200, 300, 600));
}
BENCHMARK(BM_QrCode);

// A stored 300 x 420 cover scaled into a grid tile.
void BM_ScaleCoverIntoTile(benchmark::State& state) {
  std::vector<uint8_t> cover(300 * 420);
  for (size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> tile(220 * 310);
  for (auto _ : state) image_scale_into_box(cover.data(), 300, 420, tile.data(), 220, 310);
}
BENCHMARK(BM_ScaleCoverIntoTile);

void BM_SavePng(benchmark::State& state) {
  init();
  fb_clear();
  for (int y = 100; y < 1400; y += 40) fb_fill_rect(60, y, 900, 20, 40);
  std::string path = "/tmp/folivex-bench-" + std::to_string(getpid()) + ".png";
  for (auto _ : state) benchmark::DoNotOptimize(fb_save_png(path.c_str()));
  std::remove(path.c_str());
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

}  // namespace
