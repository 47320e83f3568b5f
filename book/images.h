// Image words of the open EPUB: their sizes, read from the image header in
// the archive the book core keeps after opening, and their pixels, decoded,
// fitted to the box layout gave them and drawn into the framebuffer. Sizes
// are cached per word (a failed size as 0 x 0); the last six drawn images
// stay in slots reused in rotation. Both caches are emptied by book_open.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kImageDrawSlots = 6;
constexpr size_t kImageSizeCacheFirst = 64;
constexpr size_t kImageHeadSmall = 2048;
constexpr size_t kImageHeadLarge = 65536;

// Size of image word `word`; 1 when a positive size is known.
int image_word_size(uint64_t word, int32_t* width, int32_t* height);
// Draw image word `word` fitted into the w x h box at (x, y), clipped to the
// framebuffer (its pixel classes are left to the caller). 0 when it cannot
// be read or decoded; 1 otherwise, also when nothing was visible.
int image_word_draw(uint64_t word, int x, int y, int w, int h);
// Re-open the archive kept for image words from path; null closes it.
void book_images_open(const char* path);
// Free the drawn images and empty the size cache.
void book_image_cache_free();
// Width and height from the first n bytes of a PNG, GIF, JPEG or BMP file
// without decoding it; 1 when both are positive.
int image_size_sniff(const uint8_t* bytes, size_t n, int32_t* width, int32_t* height);
