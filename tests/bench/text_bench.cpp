// Measuring words (the layout engine's inner loop) and drawing a full page of
// body text, both with warm caches.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"

namespace {

const char kBody[] =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
    "foolishness, it was the epoch of belief, it was the epoch of incredulity, it was the season of Light, "
    "it was the season of Darkness, it was the spring of hope, it was the winter of despair, we had "
    "everything before us, we had nothing before us, we were all going direct to Heaven, we were all going "
    "direct the other way. Travellers waited at the Avenue while the Wagon turned toward the Yard; a "
    "quiet voice said \xE2\x80\x9Cnever\xE2\x80\x9D and the office lights went out, one after another.";

const int kBodySize = 56;     // the reader's default text size
const int kPageWidth = 1072;  // default screen
const int kPageHeight = 1448;
const int kMargin = 64;

std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> words;
  std::string w;
  for (const char* p = text;; p++) {
    if (*p == ' ' || *p == 0) {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (!*p) break;
    } else {
      w += *p;
    }
  }
  return words;
}

void BM_TextWidthWord(benchmark::State& state) {
  text_init();
  const char* words[] = {"house", "reader", "little", "garden", "Wagon", "toward", "before", "wisdom"};
  for (const char* w : words) text_width(w, kStyleRegular, kBodySize);  // warm the caches
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text_width(words[i & 7], kStyleRegular, kBodySize));
    i++;
  }
}
BENCHMARK(BM_TextWidthWord);

// About 350 words of body text broken into lines of the page's text width.
std::vector<std::string> page_lines() {
  std::vector<std::string> all = words_of(kBody);
  std::vector<std::string> lines;
  std::string line;
  float space = text_width(" ", kStyleRegular, kBodySize);
  float used = 0;
  for (int n = 0; n < 350; n++) {
    const std::string& w = all[n % all.size()];
    float ww = text_width(w.c_str(), kStyleRegular, kBodySize);
    if (!line.empty() && used + space + ww > kPageWidth - 2 * kMargin) {
      lines.push_back(line);
      line.clear();
      used = 0;
    }
    if (!line.empty()) {
      line += ' ';
      used += space;
    }
    line += w;
    used += ww;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void BM_TextDrawPage(benchmark::State& state) {
  text_init();
  std::vector<uint8_t> pixels(kPageWidth * kPageHeight, 255);
  Framebuffer& fb = fb_state();
  Framebuffer saved = fb;
  fb.pixels = pixels.data();
  fb.width = kPageWidth;
  fb.height = kPageHeight;
  std::vector<std::string> lines = page_lines();
  // Lines closer than the reader sets them so that the whole page fits.
  float pitch = (kPageHeight - 2.0f * kMargin) / (float)lines.size();
  for (auto _ : state) {
    for (size_t i = 0; i < lines.size(); i++) {
      text_draw(lines[i].c_str(), kStyleRegular, kBodySize, kMargin, kMargin + kBodySize + pitch * i);
    }
    benchmark::ClobberMemory();
  }
  state.counters["lines"] = (double)lines.size();
  fb.pixels = saved.pixels;
  fb.width = saved.width;
  fb.height = saved.height;
}
BENCHMARK(BM_TextDrawPage)->Unit(benchmark::kMillisecond);

}  // namespace
