// The cover of an EPUB, found through its package document (the meta named
// "cover", an item marked "cover-image", else an image item whose id or
// href mentions "cover") and drawn into a grey thumbnail. SVG is never used.
#pragma once
#include <cstddef>
#include <cstdint>

// Covers smaller than this on either side are taken as no cover.
constexpr int kCoverMinSide = 16;

// Draw the cover of the EPUB at path fitted into grey (w x h bytes, white
// around it); 1 drawn, 0 when the book has no usable cover.
int epub_cover(const char* path, uint8_t* grey, int w, int h);
// The cover's entry name in zip (out: 4096 bytes) from the package text and
// its path in the archive; false when the package names no cover.
bool epub_cover_entry(const char* package_text, const char* package_path, char* out);
