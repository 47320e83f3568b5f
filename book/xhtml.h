// One spine document into words: a small state machine over the tags
// (styles, headings, paragraph breaks, links, anchors, images, list numbers,
// superscripts) that appends to the open book's word stream.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kXhtmlListDepthMax = 8;
constexpr size_t kXhtmlHiddenNameMax = 31;  // longest element name followed while leaving it out
constexpr size_t kXhtmlStyleMax = 256;      // bytes of a style attribute looked at
constexpr size_t kXhtmlImageHrefSize = 2048;

// Read text (length bytes) as spine document spine_index whose folder in the
// archive is folder. 0 when the book cannot take more words (reading stops).
int xhtml_read_document(const char* text, size_t length, uint32_t spine_index, const char* folder);
