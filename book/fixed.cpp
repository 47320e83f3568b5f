// The open fixed-layout document and its drawn screens. Rendering a PDF
// page costs far more than copying a screen, so the last three screens are
// kept whole: a turn back and forth and the reader's look-ahead find them.
// A slot is reused by least recent use (stamped at every store and hit).
#include "book/fixed.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/book.h"
#include "book/convert/convert.h"
#include "book/cover.h"
#include "book/pdf.h"
#include "book/zip.h"
#include "display/framebuffer.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr char kNotOpened[] = "This kind of file does not open in this version of Velloran Vuv";

using Pixels = std::unique_ptr<uint8_t, FreeDeleter>;

struct FixedRenderSlot {
  int32_t page = -1;
  int32_t screen_w = 0, screen_h = 0;
  int32_t box_x = 0, box_y = 0, box_w = 0, box_h = 0;
  uint32_t stamp = 0;
  float scale = 0, offset_x = 0, offset_y = 0;
  Pixels image;  // screen_w x screen_h grey
};

// The one open document and everything derived from it; opening another replaces all of it,
// including the cached screens.
struct FixedModule {
  FixedDoc doc;
  char error[kFixedErrorSize] = "";
  char title[kFixedTitleSize] = "";
  char author[kFixedAuthorSize] = "";
  FixedView view{};
  FixedRenderSlot slots[kFixedSlotCount];
  // Grows by one at every store and cache hit, so a larger slot stamp means more recent use.
  uint32_t stamp = 0;
  // The page now on screen, or -1 when none; lookahead_slot protects the slot holding it.
  int32_t current_page = -1;
  // Counted only when a page is drawn afresh, never on a cache hit.
  uint64_t fresh_renders = 0;
  // Why the last fixed_render_bitmap failed, when it knows more than that it
  // did ("" otherwise): the page's error text says it.
  char render_failure[kFixedErrorSize] = "";
};
FixedModule g_fixed;

// Does nothing when the caller gave no buffer; otherwise the text is copied, cut to cap.
void set_error(char* err, size_t cap, const char* text) {
  if (err && cap) book_copy_text(err, cap, text, std::strlen(text));
}

// Must run whenever the document changes, or find_slot could return a previous document's screen
// for a matching page number and size.
void empty_slots() {
  for (FixedRenderSlot& s : g_fixed.slots) {
    s.image.reset();
    s.page = -1;
    s.screen_w = s.screen_h = 0;
    s.stamp = 0;
  }
}

// A hit needs the same page, the same screen size and a buffer; a slot whose allocation failed
// never matches.
FixedRenderSlot* find_slot(int32_t page, int screen_w, int screen_h) {
  for (FixedRenderSlot& s : g_fixed.slots)
    if (s.page == page && s.page >= 0 && s.screen_w == screen_w && s.screen_h == screen_h && s.image) return &s;
  return nullptr;
}

// An empty slot first (2, then 1, then 0), else the least recently used
// (ties keep the lower slot).
FixedRenderSlot& victim_slot() {
  for (int i = kFixedSlotCount - 1; i >= 0; --i)
    if (g_fixed.slots[i].page < 0) return g_fixed.slots[i];
  // Reached only when every slot is filled; the smallest stamp is the oldest use.
  int best = 0;
  for (int i = 1; i < kFixedSlotCount; ++i)
    if (g_fixed.slots[i].stamp < g_fixed.slots[best].stamp) best = i;
  return g_fixed.slots[best];
}

// A look-ahead page replaces an empty slot, else the page farthest from the
// one on screen (never that one), so the pages on both sides stay.
FixedRenderSlot& lookahead_slot() {
  for (int i = kFixedSlotCount - 1; i >= 0; --i)
    if (g_fixed.slots[i].page < 0) return g_fixed.slots[i];
  int best = -1;
  int64_t best_distance = -1;
  for (int i = 0; i < kFixedSlotCount; ++i) {
    if (g_fixed.slots[i].page == g_fixed.current_page) continue;
    int64_t d = static_cast<int64_t>(g_fixed.slots[i].page) - g_fixed.current_page;
    if (d < 0) d = -d;
    // The strict comparison keeps the first of equal distances: with page 10 current and slots
    // holding 9, 10 and 11, a look-ahead for 12 finds distances 1, skipped, 1 and replaces slot 0
    // (page 9).
    if (d > best_distance) {
      best = i;
      best_distance = d;
    }
  }
  // Falls back to least recent use only when every slot holds the current page, as when one page
  // is cached at several screen sizes.
  return best >= 0 ? g_fixed.slots[best] : victim_slot();
}

// Where a rendered page of w x h goes on the screen.
FixedView place(int w, int h, float scale, int screen_w, int screen_h) {
  FixedView v{};
  // For a 1024 x 1400 screen and a 915 x 1220 page: box_x = (1024 - 915) / 2 = 54 and box_y =
  // (1400 - 180 - 1220) / 2 + 96 = 96. The page centres in the height left after the margin, then
  // moves down by the top offset.
  v.box_x = (screen_w - w) / 2;
  v.box_y = (screen_h - kFixedBoxMarginY - h) / 2 + kFixedBoxTop;
  v.box_w = w;
  v.box_h = h;
  v.scale = scale;
  // The page's corner is the box's corner, since the whole fitted page fills the box.
  v.offset_x = static_cast<float>(v.box_x);
  v.offset_y = static_cast<float>(v.box_y);
  return v;
}

// White screen with the page's rows copied in, clear of the bars.
void compose(uint8_t* screen, int screen_w, int screen_h, const uint8_t* image, const FixedView& v) {
  // The whole frame is cleared first, so the sides and the rows given to the bars stay white.
  std::memset(screen, 255, static_cast<size_t>(screen_w) * static_cast<size_t>(screen_h));
  // Columns are clipped to the screen; the source offset x0 - box_x skips image columns left of
  // the screen edge.
  int x0 = v.box_x < 0 ? 0 : v.box_x;
  int x1 = v.box_x + v.box_w > screen_w ? screen_w : v.box_x + v.box_w;
  if (x1 <= x0) return;
  for (int row = 0; row < v.box_h; ++row) {
    int y = v.box_y + row;
    // Rows over the top bar are skipped, but the first row at the bottom bar ends the loop, since
    // later rows lie lower still.
    if (y < kFixedClipTop) continue;
    if (y >= screen_h - kFixedClipBottom) break;
    // The source is read with a stride of box_w bytes per row.
    std::memcpy(screen + static_cast<size_t>(y) * screen_w + x0,
                image + static_cast<size_t>(row) * v.box_w + (x0 - v.box_x), static_cast<size_t>(x1 - x0));
  }
}

void store_slot(FixedRenderSlot& s, int32_t page, int screen_w, int screen_h, const FixedView& v) {
  s.page = page;
  s.screen_w = screen_w;
  s.screen_h = screen_h;
  s.box_x = v.box_x;
  s.box_y = v.box_y;
  s.box_w = v.box_w;
  s.box_h = v.box_h;
  s.scale = v.scale;
  s.offset_x = v.offset_x;
  s.offset_y = v.offset_y;
  // Taken from the shared counter, making this slot the most recent; the view fields above let a
  // hit restore g_fixed.view.
  s.stamp = ++g_fixed.stamp;
}

// The slot's buffer for a screen of this size: kept when the size matches.
uint8_t* slot_buffer(FixedRenderSlot& s, int screen_w, int screen_h) {
  // When the size changes, the buffer is replaced and the slot claims no page (-1) until
  // store_slot runs. A null return means the allocation failed.
  if (s.image && s.screen_w == screen_w && s.screen_h == screen_h) return s.image.get();
  s.image.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(screen_w) * static_cast<size_t>(screen_h))));
  s.page = -1;
  s.screen_w = screen_w;
  s.screen_h = screen_h;
  return s.image.get();
}

// False for every page when no document is open, since page_count is then 0.
bool page_in_range(int32_t page) { return g_fixed.doc.page_count > 0 && page >= 0 && page < g_fixed.doc.page_count; }

// UTF-8 to UTF-16 units (at most cap), stopping at an incomplete sequence.
size_t utf8_to_utf16(const char* text, uint16_t* out, size_t cap) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (*p) {
    uint32_t c;
    int len;
    // The lead byte gives the sequence length and its payload bits; any other lead byte ends the
    // conversion.
    if (*p < 0x80) {
      c = *p;
      len = 1;
    } else if ((*p & 0xE0) == 0xC0) {
      c = *p & 0x1F;
      len = 2;
    } else if ((*p & 0xF0) == 0xE0) {
      c = *p & 0x0F;
      len = 3;
    } else if ((*p & 0xF8) == 0xF0) {
      c = *p & 0x07;
      len = 4;
    } else {
      break;
    }
    int k = 1;
    for (; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) break;
      c = c << 6 | (p[k] & 0x3F);
    }
    // A missing continuation byte (the terminating NUL included) stops here, so the output ends
    // before the broken sequence.
    if (k < len) break;
    // U+1F600 becomes 0xF600 after the subtraction, then 0xD800 | 0x3D = 0xD83D and 0xDC00 | 0x200
    // = 0xDE00.
    if (c > 0xFFFF) {
      // Checked before writing, so a surrogate pair is never split at the cap; conversion stops
      // instead.
      if (n + 2 > cap) break;
      c -= 0x10000;
      out[n++] = static_cast<uint16_t>(0xD800 | (c >> 10));
      out[n++] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
    } else {
      if (n + 1 > cap) break;
      out[n++] = static_cast<uint16_t>(c);
    }
    p += len;
  }
  return n;
}

// Code points of UTF-16 units; white space runs become one space.
std::vector<uint32_t> query_code_points(const uint16_t* u, size_t n) {
  std::vector<uint32_t> q;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    // A high surrogate followed by a low one is rejoined into one code point; a lone surrogate
    // stays as its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    // A run of separators becomes a single space; 0 and 0xFFFE pass through as they are, even if
    // the separator test accepts them.
    if (pdf_char_is_separator(c) && c != 0 && c != 0xFFFE) {
      if (!q.empty() && q.back() == ' ') continue;
      c = ' ';
    }
    q.push_back(c);
  }
  while (!q.empty() && q.back() == ' ') q.pop_back();
  // Runs were collapsed, so once trailing spaces are gone at most one leading space remains. With
  // blanks as separators, "  to  be " gives "to be".
  if (!q.empty() && q.front() == ' ') q.erase(q.begin());
  return q;
}

void append_units(uint32_t c, std::vector<uint16_t>* units) {
  // Values above 0x10FFFF fit neither form and are dropped.
  if (c > 0xFFFF && c <= 0x10FFFF) {
    c -= 0x10000;
    units->push_back(static_cast<uint16_t>(0xD800 | (c >> 10)));
    units->push_back(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
  } else if (c <= 0xFFFF) {
    units->push_back(static_cast<uint16_t>(c));
  }
}

// Extent in either direction counts; zero-size characters are skipped for hit testing and word
// boxes.
bool has_box(const PdfChar& c) { return c.x1 > c.x0 || c.y1 > c.y0; }

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

int fixed_doc_load(FixedDoc* doc, const char* path, char* err, size_t cap) {
  // Closing first lets a FixedDoc be reused without keeping the previous file open.
  fixed_doc_close(doc);
  if (err && cap) err[0] = 0;
  FILE* file = path ? fs_fopen(path, "rb") : nullptr;
  if (!file) {
    set_error(err, cap, "Cannot open the file");
    return 0;
  }
  // Stored at once, so every failure below closes the file through fixed_doc_close.
  doc->file = file;
  unsigned char head[kFixedSniffBytes];
  size_t got = std::fread(head, 1, sizeof head, file);
  int64_t size = -1;
  // The length comes from seeking to the end; when that fails, size stays -1 and the file is
  // refused below.
  if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  const char* failure = nullptr;
  // At least four bytes must have been read before head[0..3] are compared below.
  if (got < 4 || size < 4) {
    failure = kNotOpened;
  } else if (memmem(head, got, "%PDF", 4)) {
    doc->file_length = static_cast<uint64_t>(size);
    PdfOpenStatus status;
    doc->pdf = pdf_document_open(file, doc->file_length, &status);
    if (!doc->pdf) {
      failure = status == kPdfNeedsPassword ? "Password-protected PDFs are not supported" : "This PDF could not be opened";
    } else {
      doc->page_count = pdf_document_page_count(doc->pdf);
      if (doc->page_count <= 0) failure = "PDF has no pages";
    }
  } else if (head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04) {
    doc->file_length = static_cast<uint64_t>(size);
    bool damaged = false;
    // The page count must fit int32_t, the type of page_count.
    if (cbz_read_pages(file, doc->file_length, &doc->cbz_pages, &damaged) && doc->cbz_pages.size() <= INT32_MAX) {
      doc->cbz_image_count = static_cast<int32_t>(doc->cbz_pages.size());
      doc->page_count = doc->cbz_image_count;
    } else {
      // A damaged archive gets its own message; anything else is treated as an unsupported kind.
      failure = damaged ? kZipDamagedText : kNotOpened;
    }
  } else {
    failure = kNotOpened;
  }
  // Closing resets pdf and page_count, so a failed load leaves the doc empty as well as returning
  // 0.
  if (failure) {
    fixed_doc_close(doc);
    set_error(err, cap, failure);
    return 0;
  }
  return 1;
}

void fixed_doc_close(FixedDoc* doc) {
  pdf_document_close(doc->pdf);
  if (doc->file) std::fclose(doc->file);
  // Nulled so a second close does not close the file again.
  doc->file = nullptr;
  doc->pdf = nullptr;
  doc->file_length = 0;
  // Swapping with an empty vector releases the capacity, which clear would keep.
  std::vector<CbzPage>().swap(doc->cbz_pages);
  doc->cbz_image_count = 0;
  doc->page_count = 0;
}

void fixed_close() {
  // The cache goes before the document, since its screens belong to that document's pages.
  empty_slots();
  fixed_doc_close(&g_fixed.doc);
  pdf_outline_clear();
  // A zeroed view has scale 0, so screen-to-page mapping gives 0 until a page is drawn.
  g_fixed.view = FixedView{};
  g_fixed.current_page = -1;
}

int fixed_document_open(const char* path) {
  fixed_close();
  // Cleared before loading, so a failed open keeps no title or author of the previous document.
  g_fixed.error[0] = g_fixed.title[0] = g_fixed.author[0] = 0;
  if (!fixed_doc_load(&g_fixed.doc, path, g_fixed.error, sizeof g_fixed.error)) return 0;
  if (g_fixed.doc.pdf) {
    pdf_meta_text(g_fixed.doc.pdf, "Title", g_fixed.title, sizeof g_fixed.title);
    pdf_meta_text(g_fixed.doc.pdf, "Author", g_fixed.author, sizeof g_fixed.author);
    // The contents list asks for the outline when the reader first shows it.
    pdf_outline_read_later(g_fixed.doc.pdf);
  }
  return 1;
}

int book_open_fixed(const char* path) {
  if (!fixed_document_open(path)) {
    book_set_error(g_fixed.error);
    return 0;
  }
  book_set_fixed_layout(1);
  BookMeta* meta = book_meta();
  // A CBZ, or a PDF without a Title entry, falls back to the file's name; the author may stay
  // empty.
  const char* title = g_fixed.title[0] ? g_fixed.title : path_file_name(path);
  book_copy_text(meta->title, sizeof meta->title, title, std::strlen(title));
  book_copy_text(meta->author, sizeof meta->author, g_fixed.author, std::strlen(g_fixed.author));
  return 1;
}

// ---------------------------------------------------------------------------
// Rendering

uint8_t* fixed_render_bitmap(FixedDoc* doc, int32_t page, int box_w, int box_h, int* w, int* h, float* scale) {
  // Cleared on every call, so fixed_render_page sees only a reason from this render, never an
  // earlier one.
  g_fixed.render_failure[0] = 0;
  if (!doc || page < 0 || page >= doc->page_count || box_w < 1 || box_h < 1) return nullptr;
  // PDF pages are fitted by the PDF renderer; the rest of this function is the CBZ path.
  if (doc->pdf) return pdf_render_grey(doc->pdf, page, box_w, box_h, w, h, scale);
  if (static_cast<size_t>(page) >= doc->cbz_pages.size()) return nullptr;
  size_t length = 0;
  Pixels bytes(cbz_read_image(doc->file, doc->file_length, doc->cbz_pages[static_cast<size_t>(page)], &length));
  if (!bytes) return nullptr;
  int iw = 0, ih = 0;
  // A picture past the decoder's limit is refused before decoding; the
  // reader is told its size rather than only that it failed.
  if (image_info_from_memory(bytes.get(), length, &iw, &ih) && int64_t{iw} * ih > kImageMaxPixels) {
    std::snprintf(g_fixed.render_failure, sizeof g_fixed.render_failure,
                  "This page could not be drawn: it is too large (%d x %d pixels).", iw, ih);
    return nullptr;
  }
  Pixels grey(image_decode_grey(bytes.get(), length, &iw, &ih));
  // The compressed bytes are freed before scaling, lowering peak memory to the decoded and scaled
  // images.
  bytes.reset();
  if (!grey || iw < 1 || ih < 1) return nullptr;
  // The fit scale is the smaller of the two ratios, so the whole page fits: for a 960 x 1220 box
  // and a 1200 x 1600 image, s = min(0.8, 0.7625) = 0.7625.
  float s = static_cast<float>(box_w) / static_cast<float>(iw);
  float sy = static_cast<float>(box_h) / static_cast<float>(ih);
  if (sy < s) s = sy;
  // Sizes are rounded to the nearest pixel and clamped to the box: 1200 x 0.7625 + 0.5 = 915.5
  // gives 915, and 1220.5 is at least 1220, so 1220.
  double dw = static_cast<double>(iw) * s + 0.5, dh = static_cast<double>(ih) * s + 0.5;
  int ow = dw >= box_w ? box_w : static_cast<int>(dw);
  int oh = dh >= box_h ? box_h : static_cast<int>(dh);
  // A very thin image still yields at least one pixel in each direction.
  if (ow < 1) ow = 1;
  if (oh < 1) oh = 1;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(ow) * static_cast<size_t>(oh)));
  if (!out) return nullptr;
  image_scale_into_box(grey.get(), iw, ih, out, ow, oh);
  *w = ow;
  *h = oh;
  *scale = s;
  // The caller owns out and releases it with free; the outputs are written only on success.
  return out;
}

int fixed_render_page(int32_t page, uint8_t* fb, int screen_w, int screen_h) {
  if (!fb || screen_w < 1 || screen_h < 1) return 0;
  size_t frame = static_cast<size_t>(screen_w) * static_cast<size_t>(screen_h);
  // A hit copies the stored frame and restores its view and stamp without a range check; find_slot
  // matches only pages stored earlier.
  if (FixedRenderSlot* hit = find_slot(page, screen_w, screen_h)) {
    std::memcpy(fb, hit->image.get(), frame);
    g_fixed.view = FixedView{hit->box_x, hit->box_y, hit->box_w, hit->box_h, hit->scale, hit->offset_x, hit->offset_y};
    hit->stamp = ++g_fixed.stamp;
    g_fixed.current_page = page;
    return 1;
  }
  // Cleared before any failure, so a page that cannot be drawn leaves a white screen.
  std::memset(fb, 255, frame);
  if (!page_in_range(page)) {
    set_error(g_fixed.error, sizeof g_fixed.error, "Page out of range");
    return 0;
  }
  int w = 0, h = 0;
  float scale = 0;
  // The render box is the screen less the margins, the same area place centres the result in.
  Pixels image(fixed_render_bitmap(&g_fixed.doc, page, screen_w - kFixedBoxMarginX, screen_h - kFixedBoxMarginY, &w,
                                   &h, &scale));
  if (!image) {
    set_error(g_fixed.error, sizeof g_fixed.error,
              g_fixed.render_failure[0] ? g_fixed.render_failure : "This page could not be drawn");
    return 0;
  }
  g_fixed.fresh_renders++;
  FixedView v = place(w, h, scale, screen_w, screen_h);
  compose(fb, screen_w, screen_h, image.get(), v);
  g_fixed.view = v;
  g_fixed.current_page = page;
  // A page drawn for the screen takes the least recently used slot, unlike the look-ahead, which
  // spares the current page.
  FixedRenderSlot& slot = victim_slot();
  // Without a buffer the page is still shown, only not cached.
  if (uint8_t* keep = slot_buffer(slot, screen_w, screen_h)) {
    std::memcpy(keep, fb, frame);
    store_slot(slot, page, screen_w, screen_h, v);
  }
  return 1;
}

int fixed_prefetch_page(int32_t page, int screen_w, int screen_h) {
  // Unlike fixed_render_page, this leaves the screen, g_fixed.view and current_page untouched, and
  // sets no error text.
  if (screen_w < 1 || screen_h < 1 || !page_in_range(page)) return 0;
  // Already cached: success without a render or a new stamp, so the look-ahead does not make the
  // slot look recently used.
  if (find_slot(page, screen_w, screen_h)) return 1;
  int w = 0, h = 0;
  float scale = 0;
  Pixels image(fixed_render_bitmap(&g_fixed.doc, page, screen_w - kFixedBoxMarginX, screen_h - kFixedBoxMarginY, &w,
                                   &h, &scale));
  if (!image) return 0;
  g_fixed.fresh_renders++;
  FixedView v = place(w, h, scale, screen_w, screen_h);
  FixedRenderSlot& slot = lookahead_slot();
  uint8_t* keep = slot_buffer(slot, screen_w, screen_h);
  // Without a buffer the page is not cached, and the slot stays empty (page -1).
  if (!keep) return 0;
  // Composed straight into the slot's buffer, since no screen is involved.
  compose(keep, screen_w, screen_h, image.get(), v);
  store_slot(slot, page, screen_w, screen_h, v);
  return 1;
}

int book_render_fixed_page(uint64_t page) {
  Framebuffer& fb = fb_state();
  // White first, so a failed draw leaves a blank screen even where fixed_render_page returns
  // before clearing fb.
  fb_fill_rect(0, 0, fb.width, fb.height, 255);
  // Pages beyond int32_t are refused before the narrowing cast.
  if (page <= static_cast<uint64_t>(INT32_MAX) &&
      fixed_render_page(static_cast<int32_t>(page), fb.pixels, fb.width, fb.height)) {
    int x, y, w, h;
    // fixed_page_rect returns 1 only for a CBZ, so only a comic page's box is marked as picture.
    if (fixed_page_rect(&x, &y, &w, &h)) fb_set_class_rect(x, y, w, h, kPixelPicture);
    g_fixed.current_page = static_cast<int32_t>(page);
    return 1;
  }
  if (page > static_cast<uint64_t>(INT32_MAX))
    set_error(g_fixed.error, sizeof g_fixed.error, "Page out of range");
  // Each failure passes the module's error text on to the book.
  book_set_error(g_fixed.error);
  return 0;
}

// ---------------------------------------------------------------------------
// Coordinates and accessors

void fixed_screen_to_page(int x, int y, int32_t* px, int32_t* py) {
  const FixedView& v = g_fixed.view;
  // Guards the division: a zero, negative, NaN or infinite scale maps every point to 0.
  if (!(v.scale > 0) || !std::isfinite(v.scale)) {
    *px = *py = 0;
    return;
  }
  // In tenths from the page corner: with scale 1.5 and offset_x 32, x = 182 gives (182 - 32) / 1.5
  // x 10 = 1000.
  double fx = (static_cast<double>(x) - v.offset_x) / v.scale * 10.0;
  double fy = (static_cast<double>(y) - v.offset_y) / v.scale * 10.0;
  // Values beyond int32_t are pinned to its limits before conversion.
  auto clamp = [](double d) {
    if (d >= INT32_MAX) return static_cast<int32_t>(INT32_MAX);
    if (d <= INT32_MIN) return static_cast<int32_t>(INT32_MIN);
    return static_cast<int32_t>(d);
  };
  *px = clamp(fx);
  *py = clamp(fy);
}

void fixed_page_to_screen(int32_t px, int32_t py, int* x, int* y) {
  const FixedView& v = g_fixed.view;
  // The inverse of fixed_screen_to_page: px = 1000 with scale 1.5 and offset 32 gives 1000 / 10 x
  // 1.5 + 32 = 182. There is no scale check here, so a scale of 0 maps every coordinate to the
  // offset.
  double fx = static_cast<double>(px) / 10.0 * v.scale + v.offset_x;
  double fy = static_cast<double>(py) / 10.0 * v.scale + v.offset_y;
  auto clamp = [](double d) {
    // The negated test also catches NaN, which d != d singles out and maps to 0.
    if (!(d < INT32_MAX)) return d != d ? 0 : static_cast<int>(INT32_MAX);
    if (d <= INT32_MIN) return static_cast<int>(INT32_MIN);
    return static_cast<int>(d);
  };
  *x = clamp(fx);
  *y = clamp(fy);
}

int fixed_page_rect(int* x, int* y, int* w, int* h) {
  *x = g_fixed.view.box_x;
  *y = g_fixed.view.box_y;
  *w = g_fixed.view.box_w;
  *h = g_fixed.view.box_h;
  // 1 only for a CBZ; the box is written for either kind.
  return g_fixed.doc.cbz_image_count > 0 && !g_fixed.doc.pdf ? 1 : 0;
}

const FixedView& fixed_view() { return g_fixed.view; }
const char* fixed_error_text() { return g_fixed.error; }
const char* fixed_title() { return g_fixed.title; }
const char* fixed_author() { return g_fixed.author; }
int32_t fixed_page_count() { return g_fixed.doc.page_count; }
uint64_t fixed_fresh_renders() { return g_fixed.fresh_renders; }

// ---------------------------------------------------------------------------
// PDF text

namespace {

// The query's code points as the page search compares them (at most
// kPdfQueryUnitsMax UTF-16 units of it).
std::vector<uint32_t> search_points(const char* query) {
  uint16_t units[kPdfQueryUnitsMax];
  // The query is cut to kPdfQueryUnitsMax units before code points are formed.
  size_t n = utf8_to_utf16(query, units, kPdfQueryUnitsMax);
  return query_code_points(units, n);
}

}  // namespace

int32_t pdf_search(const char* query, int32_t first, int32_t end, int32_t* pages, int32_t* indexes, int32_t max) {
  // An empty query, a missing output array or no open PDF gives no hits.
  if (!query || !g_fixed.doc.pdf || max < 1 || !query[0] || !pages || !indexes) return 0;
  std::vector<uint32_t> q = search_points(query);
  // A query of only white space collapses to nothing and finds nothing.
  if (q.empty()) return 0;
  int32_t hits = 0;
  // The range is clamped to [0, page_count).
  int32_t last = end < g_fixed.doc.page_count ? end : g_fixed.doc.page_count;
  for (int32_t page = first > 0 ? first : 0; page < last && hits < max; ++page) {
    uint32_t count = 0;
    const PdfChar* chars = pdf_page_chars(g_fixed.doc.pdf, page, &count);
    // Pages whose text cannot be read are skipped rather than ending the search.
    if (!chars) continue;
    int64_t previous = -1;
    uint32_t from = 0;
    while (hits < max) {
      int64_t at = pdf_chars_find(chars, count, q.data(), static_cast<uint32_t>(q.size()), from);
      if (at < 0) break;
      // Matches near the last recorded one count once: with matches at 10, 50 and 95, 50 lies
      // within 80 of 10 and is dropped, while 95 is recorded.
      if (previous < 0 || at >= previous + kPdfSearchHitGap) {
        pages[hits] = page;
        indexes[hits] = static_cast<int32_t>(at);
        hits++;
        previous = at;
      }
      // Advancing by one, not by the query length, finds overlapping matches; the gap then thins
      // them.
      from = static_cast<uint32_t>(at) + 1;
    }
  }
  return hits;
}

int32_t pdf_search_pages(const char* query, int32_t first, int32_t end, PdfPageHits* out, int32_t max) {
  if (!query || !g_fixed.doc.pdf || max < 1 || !query[0] || !out) return 0;
  std::vector<uint32_t> q = search_points(query);
  if (q.empty()) return 0;
  int32_t found = 0;
  int32_t last = end < g_fixed.doc.page_count ? end : g_fixed.doc.page_count;
  for (int32_t page = first > 0 ? first : 0; page < last && found < max; ++page) {
    uint32_t count = 0;
    const PdfChar* chars = pdf_page_chars(g_fixed.doc.pdf, page, &count);
    if (!chars) continue;
    PdfPageHits hits{page, 0, -1};
    for (uint32_t from = 0; from < count;) {
      int64_t at = pdf_chars_find(chars, count, q.data(), static_cast<uint32_t>(q.size()), from);
      if (at < 0) break;
      // The first match's index is kept; hits counts them all.
      if (hits.hits++ == 0) hits.first = static_cast<int32_t>(at);
      // The next search starts after the whole match, so matches do not overlap: "aa" in "aaaa"
      // counts 2, at 0 and 2.
      from = static_cast<uint32_t>(at) + static_cast<uint32_t>(q.size());
    }
    // Pages without a match take no entry; max limits entries, not matches.
    if (hits.hits > 0) out[found++] = hits;
  }
  return found;
}

size_t pdf_hit_context(int32_t page, int32_t at, int before, int after, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  // Emptied at once, so every early return leaves an empty string.
  out[0] = 0;
  if (!g_fixed.doc.pdf || page < 0 || page >= g_fixed.doc.page_count || at < 0) return 0;
  uint32_t count = 0;
  const PdfChar* chars = pdf_page_chars(g_fixed.doc.pdf, page, &count);
  if (!chars || static_cast<uint32_t>(at) >= count) return 0;
  auto separator = [&](uint32_t i) { return pdf_char_is_separator(chars[i].code); };
  // Back to the start of the hit's word, then over before more words.
  uint32_t start = static_cast<uint32_t>(at);
  // With before = 0 this stops at the start of the hit's own word. Each further round skips the
  // separators in front and walks back over the previous word.
  for (int words = 0;; ++words) {
    while (start > 0 && !separator(start - 1)) start--;
    if (words == before) break;
    uint32_t gap = start;
    while (gap > 0 && separator(gap - 1)) gap--;
    // Only separators lie before: there is no earlier word to take.
    if (gap == 0) break;
    start = gap;
  }
  // On to the end of the hit's word, then over after more words.
  uint32_t stop = static_cast<uint32_t>(at);
  // With after = 0 this stops at the end of the hit's word; each further round crosses the
  // separators and the next word.
  for (int words = 0;; ++words) {
    while (stop < count && !separator(stop)) stop++;
    if (words == after) break;
    uint32_t next = stop;
    while (next < count && separator(next)) next++;
    if (next >= count) break;
    stop = next;
  }
  std::string text;
  bool space = false;
  // Separators before the first word are dropped, and a later run adds one space only when another
  // character follows, so trailing separators add nothing.
  for (uint32_t i = start; i < stop; ++i) {
    uint32_t c = chars[i].code;
    if (separator(i)) {
      space = !text.empty();
      continue;
    }
    if (c == 0xAD) continue;  // a soft hyphen
    if (space) text += ' ';
    space = false;
    char bytes[4];
    size_t len = 0;
    // UTF-8 encoding of the code point; values from 0x110000 up write no bytes.
    if (c < 0x80) {
      bytes[len++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[len++] = static_cast<char>(0xC0 | c >> 6);
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[len++] = static_cast<char>(0xE0 | c >> 12);
      bytes[len++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      bytes[len++] = static_cast<char>(0xF0 | c >> 18);
      bytes[len++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[len++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    text.append(bytes, len);
    // Building stops once the text reaches cap, which is enough for the cut below.
    if (text.size() >= cap) break;
  }
  // Cut to cap - 1 bytes on a character boundary, leaving room for the NUL.
  size_t n = text_utf8_cut(text.data(), text.size(), cap - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return n;
}

int pdf_word_at_point(int32_t page, int x, int y, int* left, int* top, int* right, int* bottom, char* text,
                      size_t cap) {
  if (text && cap > 0) text[0] = 0;
  if (!text || cap < 4) return 0;
  const FixedView& v = g_fixed.view;
  // Needs the view of a drawn page; a zero scale means none has been drawn.
  if (page < 0 || page >= g_fixed.doc.page_count || !g_fixed.doc.pdf || !(v.scale > 0)) return 0;
  float pw = 0, ph = 0;
  if (!pdf_page_size(g_fixed.doc.pdf, page, &pw, &ph)) return 0;
  // The page at the current scale must have a sensible pixel size before the view is used for it.
  double w = static_cast<double>(pw) * v.scale + 0.5, h = static_cast<double>(ph) * v.scale + 0.5;
  uint32_t count = 0;
  const PdfChar* chars = pdf_page_chars(g_fixed.doc.pdf, page, &count);
  if (!(w >= 1 && w < INT32_MAX) || !(h >= 1 && h < INT32_MAX) || !chars) return 0;
  // Mapped to page units, without the tenths of fixed_screen_to_page, to compare with character
  // boxes.
  float px = (static_cast<float>(x) - v.offset_x) / v.scale;
  float py = (static_cast<float>(y) - v.offset_y) / v.scale;
  // The vertical tolerance is 14 screen pixels in page units plus 6: at scale 2 it is 7 + 6 = 13.
  // The horizontal tolerance is a fixed 20 page units.
  const float x_tolerance = 20.0f, y_tolerance = 14.0f / v.scale + 6.0f;
  int64_t found = -1;
  float best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PdfChar& c = chars[i];
    if (!has_box(c)) continue;
    float dx = px < c.x0 ? c.x0 - px : px > c.x1 ? px - c.x1 : 0;
    float dy = py < c.y0 ? c.y0 - py : py > c.y1 ? py - c.y1 : 0;
    // A box containing the point wins outright and ends the scan.
    if (dx == 0 && dy == 0) {
      found = i;
      break;
    }
    if (dx > x_tolerance || dy > y_tolerance) continue;
    float d = dx * dx + dy * dy;
    // Otherwise the nearest box within tolerance wins by squared distance; on equal distance the
    // earlier character stays.
    if (found < 0 || d < best) {
      found = i;
      best = d;
    }
  }
  // A point nearest white space gives no word.
  if (found < 0 || pdf_char_is_separator(chars[found].code)) return 0;
  uint32_t first = static_cast<uint32_t>(found), last = first;
  while (first > 0 && !pdf_char_is_separator(chars[first - 1].code)) first--;
  while (last + 1 < count && !pdf_char_is_separator(chars[last + 1].code)) last++;
  std::vector<uint16_t> units;
  float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  bool any_box = false;
  int taken = 0;
  // Soft hyphens are not counted, and the text and the box cover the same characters.
  for (uint32_t i = first; i <= last && taken < kPdfWordMaxChars; ++i) {
    const PdfChar& c = chars[i];
    if (c.code == 0xAD) continue;
    append_units(c.code, &units);
    taken++;
    if (!has_box(c)) continue;
    // The word's box is the union of its characters' boxes, starting from the first character that
    // has one.
    if (!any_box) {
      bx0 = c.x0, by0 = c.y0, bx1 = c.x1, by1 = c.y1;
      any_box = true;
    } else {
      bx0 = std::fmin(bx0, c.x0), by0 = std::fmin(by0, c.y0);
      bx1 = std::fmax(bx1, c.x1), by1 = std::fmax(by1, c.y1);
    }
  }
  fixed_utf16_to_utf8(units.data(), units.size(), text, cap);
  // The word must yield text and a box of positive width.
  if (!text[0] || !any_box || !(bx1 > bx0)) return 0;
  // A box stretched far past the page by its text matrix is clamped well
  // within int, so that a caller's arithmetic on it cannot overflow either.
  auto pixel = [](double p) {
    constexpr double kLimit = 1 << 28;
    return static_cast<int>(!(p >= -kLimit) ? -kLimit : p > kLimit ? kLimit : p);  // NaN too
  };
  *left = pixel(static_cast<double>(bx0) * v.scale + v.offset_x);
  *top = pixel(static_cast<double>(by0) * v.scale + v.offset_y);
  *right = pixel(static_cast<double>(bx1) * v.scale + v.offset_x);
  *bottom = pixel(static_cast<double>(by1) * v.scale + v.offset_y);
  return 1;
}

// ---------------------------------------------------------------------------
// Library helpers

int fixed_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap) {
  // Emptied first, so a CBZ or a failed load leaves empty strings.
  if (title && title_cap) title[0] = 0;
  if (author && author_cap) author[0] = 0;
  // A separate FixedDoc, so reading a library entry leaves the open book and its cache alone.
  FixedDoc doc;
  char err[kFixedErrorSize];
  if (!fixed_doc_load(&doc, path, err, sizeof err)) return 0;
  if (doc.pdf) {
    if (title && title_cap) pdf_meta_text(doc.pdf, "Title", title, title_cap);
    if (author && author_cap) pdf_meta_text(doc.pdf, "Author", author, author_cap);
  }
  fixed_doc_close(&doc);
  return 1;
}

int document_cover(const char* path, uint8_t* grey, int w, int h) {
  if (!path || !grey || w < 1 || h < 1) return 0;
  char converted[4096];
  // A file that converts to EPUB takes its cover from the converted book; otherwise it is opened
  // as a PDF or CBZ.
  if (convert_to_epub(path, converted, sizeof converted) > 0) return epub_cover(converted, grey, w, h);
  // White first, so the area around a centred page, and a failed draw, stay white.
  std::memset(grey, 255, static_cast<size_t>(w) * static_cast<size_t>(h));
  FixedDoc doc;
  char err[kFixedErrorSize];
  if (!fixed_doc_load(&doc, path, err, sizeof err)) return 0;
  int iw = 0, ih = 0;
  float scale = 0;
  // Page 0 is fitted into the whole w x h. The document can close right after, since the returned
  // pixels are owned by image.
  Pixels image(fixed_render_bitmap(&doc, 0, w, h, &iw, &ih, &scale));
  fixed_doc_close(&doc);
  if (!image) return 0;
  // fixed_render_bitmap keeps the image within the box, so x and y are not negative.
  int x = (w - iw) / 2, y = (h - ih) / 2;
  for (int row = 0; row < ih && y + row < h; ++row)
    std::memcpy(grey + static_cast<size_t>(y + row) * w + x, image.get() + static_cast<size_t>(row) * iw,
                static_cast<size_t>(iw));
  return 1;
}

void fixed_utf16_to_utf8(const uint16_t* units, size_t n, char* out, size_t cap) {
  if (!out || cap == 0) return;
  size_t pos = 0;
  // Each round needs room for four bytes plus the NUL, hence the check for 5.
  for (size_t i = 0; units && i < n && units[i] && cap - pos >= 5; ++i) {
    uint32_t c = units[i];
    // A valid pair is rejoined; a lone surrogate is encoded as its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out[pos++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[pos++] = static_cast<char>(0xC0 | (c >> 6));
      out[pos++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[pos++] = static_cast<char>(0xE0 | (c >> 12));
      out[pos++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[pos++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[pos++] = static_cast<char>(0xF0 | (c >> 18));
      out[pos++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[pos++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[pos++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[pos] = 0;
}
