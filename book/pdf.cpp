// PDF through MuPDF. Every MuPDF call that can throw sits inside a fz_try in
// a plain function below the "MuPDF boundary" line: those functions hold no
// C++ object with a destructor, so MuPDF's longjmp never skips one. The rest
// of the module works on what they hand back (malloc'ed pixels, a structured
// text page that is walked without calls that throw).
#include "book/pdf.h"

#include <mupdf/fitz.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/book.h"
#include "platform/paths.h"

namespace {

constexpr size_t kStreamBufferSize = 16384;
constexpr size_t kMetaBufferSize = kPdfMetaUnitsMax * 3 + 1;  // UTF-8 of 599 units
constexpr uint64_t kTextCacheBudget = 1000000;                // characters kept across pages

// Our stream over the caller's file: MuPDF asks for the next block at its
// own position and seeks freely.
struct FileStreamState {
  FILE* file;
  uint64_t length;
  unsigned char buffer[kStreamBufferSize];
};

struct PageText {
  bool loaded = false;
  std::vector<PdfChar> chars;
};

}  // namespace

struct PdfDocument {
  fz_document* doc = nullptr;
  FileStreamState stream_state{};
  std::vector<PageText> text;  // per page, filled on demand
  uint64_t text_cached = 0;    // characters held in text
};

namespace {

struct PdfModule {
  fz_context* ctx = nullptr;
  bool context_failed = false;
  PdfOutlineEntry outline[kPdfOutlineMax];
  uint32_t outline_count = 0;
  PdfDocument* outline_later = nullptr;  // whose outline is read when first asked for
  uint64_t outline_loads = 0;
};
PdfModule g_pdf;

int mupdf_register(fz_context* ctx);

void log_mupdf(void*, const char* message) { std::fprintf(stderr, "folivex: mupdf: %s\n", message); }

fz_context* context() {
  if (g_pdf.ctx || g_pdf.context_failed) return g_pdf.ctx;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    g_pdf.context_failed = true;
    std::fprintf(stderr, "folivex: mupdf: cannot make a context\n");
    return nullptr;
  }
  fz_set_warning_callback(ctx, log_mupdf, nullptr);
  fz_set_error_callback(ctx, log_mupdf, nullptr);
  if (!mupdf_register(ctx)) {
    fz_drop_context(ctx);
    g_pdf.context_failed = true;
    return nullptr;
  }
  g_pdf.ctx = ctx;
  return ctx;
}

// ---------------------------------------------------------------------------
// MuPDF boundary: plain functions, no C++ objects with destructors.

int mupdf_register(fz_context* ctx) {
  volatile int ok = 0;
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    ok = 1;
  }
  fz_catch(ctx) { ok = 0; }
  return ok;
}

int stream_next(fz_context* ctx, fz_stream* stm, size_t) {
  FileStreamState* st = static_cast<FileStreamState*>(stm->state);
  uint64_t pos = static_cast<uint64_t>(stm->pos);
  if (pos >= st->length) return EOF;
  uint64_t left = st->length - pos;
  size_t n = left < kStreamBufferSize ? static_cast<size_t>(left) : kStreamBufferSize;
  if (!file_read_at(st->file, pos, st->buffer, n)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the file");
  stm->rp = st->buffer;
  stm->wp = st->buffer + n;
  stm->pos += static_cast<int64_t>(n);
  return *stm->rp++;
}

void stream_seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
  FileStreamState* st = static_cast<FileStreamState*>(stm->state);
  int64_t length = static_cast<int64_t>(st->length);
  int64_t target = offset;
  if (whence == SEEK_CUR) target = stm->pos + offset;
  if (whence == SEEK_END) target = length + offset;
  if (target < 0) target = 0;
  if (target > length) target = length;
  stm->pos = target;
  stm->rp = stm->wp = st->buffer;
}

void stream_drop(fz_context*, void*) {}  // the state belongs to the PdfDocument

// 0 opened, 1 needs a password, 2 failed.
int mupdf_open(fz_context* ctx, FileStreamState* state, fz_document** out) {
  fz_stream* volatile stm = nullptr;
  fz_document* volatile doc = nullptr;
  volatile int result = 2;
  *out = nullptr;
  fz_try(ctx) {
    stm = fz_new_stream(ctx, state, stream_next, stream_drop);
    stm->seek = stream_seek;
    doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
    if (fz_needs_password(ctx, doc)) {
      result = 1;
    } else {
      *out = doc;
      doc = nullptr;
      result = 0;
    }
  }
  fz_always(ctx) {
    fz_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
  }
  fz_catch(ctx) {
    *out = nullptr;
    result = 2;
  }
  return result;
}

int mupdf_page_count(fz_context* ctx, fz_document* doc) {
  volatile int n = -1;
  fz_try(ctx) { n = fz_count_pages(ctx, doc); }
  fz_catch(ctx) { n = -1; }
  return n;
}

int mupdf_metadata(fz_context* ctx, fz_document* doc, const char* key, char* buf, int size) {
  volatile int n = -1;
  buf[0] = 0;
  fz_try(ctx) { n = fz_lookup_metadata(ctx, doc, key, buf, size); }
  fz_catch(ctx) {
    n = -1;
    buf[0] = 0;
  }
  return n;
}

fz_outline* mupdf_outline(fz_context* ctx, fz_document* doc) {
  fz_outline* volatile outline = nullptr;
  fz_try(ctx) { outline = fz_load_outline(ctx, doc); }
  fz_catch(ctx) { outline = nullptr; }
  return outline;
}

int mupdf_page_of(fz_context* ctx, fz_document* doc, fz_location loc) {
  volatile int n = -1;
  fz_try(ctx) { n = fz_page_number_from_location(ctx, doc, loc); }
  fz_catch(ctx) { n = -1; }
  return n;
}

int mupdf_page_bounds(fz_context* ctx, fz_document* doc, int number, fz_rect* bounds) {
  fz_page* volatile page = nullptr;
  volatile int ok = 0;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, number);
    *bounds = fz_bound_page(ctx, page);
    ok = 1;
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { ok = 0; }
  return ok;
}

fz_page* mupdf_load_page(fz_context* ctx, fz_document* doc, int number, fz_rect* bounds) {
  fz_page* volatile page = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, number);
    *bounds = fz_bound_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_page(ctx, page);
    page = nullptr;
  }
  return page;
}

// Draw a loaded page (bounds as measured) into samples (w x h grey, already
// white) at scale from its top-left corner.
int mupdf_draw(fz_context* ctx, fz_page* page, fz_rect bounds, unsigned char* samples, int w, int h, float scale) {
  fz_pixmap* volatile pix = nullptr;
  fz_device* volatile dev = nullptr;
  volatile int ok = 0;
  fz_try(ctx) {
    fz_irect box = {0, 0, w, h};
    pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), box, nullptr, 0, samples);
    fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(scale, scale));
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_page(ctx, page, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
    ok = 1;
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { ok = 0; }
  return ok;
}

fz_stext_page* mupdf_stext(fz_context* ctx, fz_document* doc, int number) {
  fz_page* volatile page = nullptr;
  fz_stext_page* volatile text = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, number);
    fz_stext_options options = {0, 1.0f};
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { text = nullptr; }
  return text;
}

// ---------------------------------------------------------------------------

PdfChar line_break() { return PdfChar{kPdfLineBreak, 0, 0, 0, 0}; }

// Walking a finished structured text page throws nothing.
void collect_chars(const fz_stext_page* text, std::vector<PdfChar>* out) {
  float ox = text->mediabox.x0, oy = text->mediabox.y0;
  for (const fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        fz_rect r = fz_rect_from_quad(ch->quad);
        out->push_back(PdfChar{static_cast<uint32_t>(ch->c), r.x0 - ox, r.y0 - oy, r.x1 - ox, r.y1 - oy});
      }
      out->push_back(line_break());
    }
  }
}

void outline_walk(fz_context* ctx, fz_document* doc, const fz_outline* item, uint32_t level) {
  if (level >= kPdfOutlineLevels) return;
  for (; item && g_pdf.outline_count < kPdfOutlineMax; item = item->next) {
    PdfOutlineEntry& e = g_pdf.outline[g_pdf.outline_count++];
    e.title[0] = 0;
    if (item->title) book_copy_text(e.title, sizeof e.title, item->title, std::strlen(item->title));
    int page = mupdf_page_of(ctx, doc, item->page);
    e.page = page > 0 ? static_cast<uint32_t>(page) : 0;
    e.level = level;
    outline_walk(ctx, doc, item->down, level + 1);
  }
}

uint32_t fold(uint32_t c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c > 0x10FFFF) return c;
  return static_cast<uint32_t>(fz_tolower(static_cast<int>(c)));
}

bool is_space_like(uint32_t c) { return pdf_char_is_separator(c) && c != 0 && c != 0xFFFE; }

}  // namespace

PdfDocument* pdf_document_open(FILE* file, uint64_t length, PdfOpenStatus* status) {
  *status = kPdfFailed;
  fz_context* ctx = context();
  if (!ctx || !file) return nullptr;
  PdfDocument* pdf = new (std::nothrow) PdfDocument;
  if (!pdf) return nullptr;
  pdf->stream_state.file = file;
  pdf->stream_state.length = length;
  fz_document* doc = nullptr;
  int r = mupdf_open(ctx, &pdf->stream_state, &doc);
  if (r != 0) {
    *status = r == 1 ? kPdfNeedsPassword : kPdfFailed;
    delete pdf;
    return nullptr;
  }
  pdf->doc = doc;
  *status = kPdfOpened;
  return pdf;
}

void pdf_document_close(PdfDocument* pdf) {
  if (!pdf) return;
  if (g_pdf.outline_later == pdf) g_pdf.outline_later = nullptr;
  if (g_pdf.ctx) fz_drop_document(g_pdf.ctx, pdf->doc);  // dropping never throws
  delete pdf;
}

int32_t pdf_document_page_count(PdfDocument* pdf) {
  if (!pdf || !g_pdf.ctx) return 0;
  int n = mupdf_page_count(g_pdf.ctx, pdf->doc);
  if (n > 0 && pdf->text.size() != static_cast<size_t>(n)) pdf->text.assign(static_cast<size_t>(n), PageText{});
  return n;
}

void pdf_meta_text(PdfDocument* pdf, const char* key, char* out, size_t cap) {
  if (!out || cap == 0) return;
  out[0] = 0;
  if (!pdf || !g_pdf.ctx || !key) return;
  char name[64];
  if (std::snprintf(name, sizeof name, "info:%s", key) >= static_cast<int>(sizeof name)) return;
  char value[kMetaBufferSize];
  if (mupdf_metadata(g_pdf.ctx, pdf->doc, name, value, sizeof value) < 0) return;
  value[sizeof value - 1] = 0;
  // At most 599 UTF-16 units of the value: count units over the UTF-8.
  size_t end = 0, units = 0;
  const unsigned char* v = reinterpret_cast<const unsigned char*>(value);
  while (v[end]) {
    size_t len = v[end] >= 0xF0 ? 4 : v[end] >= 0xE0 ? 3 : v[end] >= 0xC0 ? 2 : 1;
    size_t u = len == 4 ? 2 : 1;
    if (units + u > kPdfMetaUnitsMax) break;
    size_t k = 1;
    while (k < len && v[end + k]) k++;
    end += k;
    units += u;
  }
  size_t start = 0;
  auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (start < end && space(v[start])) start++;
  while (end > start && space(v[end - 1])) end--;
  book_copy_text(out, cap, value + start, end - start);
}

bool pdf_page_size(PdfDocument* pdf, int32_t page, float* width, float* height) {
  if (!pdf || !g_pdf.ctx || page < 0) return false;
  fz_rect b;
  if (!mupdf_page_bounds(g_pdf.ctx, pdf->doc, page, &b)) return false;
  float w = b.x1 - b.x0, h = b.y1 - b.y0;
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

uint8_t* pdf_render_grey(PdfDocument* pdf, int32_t page, int box_w, int box_h, int* w, int* h, float* scale) {
  if (!pdf || !g_pdf.ctx || page < 0 || box_w < 1 || box_h < 1) return nullptr;
  // One load of the page serves both its size and its drawing.
  fz_rect b;
  fz_page* loaded = mupdf_load_page(g_pdf.ctx, pdf->doc, page, &b);
  if (!loaded) return nullptr;
  uint8_t* pixels = nullptr;
  float pw = b.x1 - b.x0, ph = b.y1 - b.y0;
  float s = static_cast<float>(box_w) / pw;
  float sy = static_cast<float>(box_h) / ph;
  if (sy < s) s = sy;
  int iw = 0, ih = 0;
  if (std::isfinite(pw) && std::isfinite(ph) && pw > 0 && ph > 0 && std::isfinite(s) && s > 0) {
    double dw = static_cast<double>(pw) * s + 0.5, dh = static_cast<double>(ph) * s + 0.5;
    iw = dw >= box_w ? box_w : static_cast<int>(dw);
    ih = dh >= box_h ? box_h : static_cast<int>(dh);
  }
  if (iw >= 1 && ih >= 1) {
    size_t bytes = static_cast<size_t>(iw) * static_cast<size_t>(ih);
    pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (pixels) {
      std::memset(pixels, 255, bytes);
      if (!mupdf_draw(g_pdf.ctx, loaded, b, pixels, iw, ih, s)) {
        std::free(pixels);
        pixels = nullptr;
      }
    }
  }
  fz_drop_page(g_pdf.ctx, loaded);  // dropping never throws
  if (!pixels) return nullptr;
  *w = iw;
  *h = ih;
  *scale = s;
  return pixels;
}

const PdfChar* pdf_page_chars(PdfDocument* pdf, int32_t page, uint32_t* count) {
  *count = 0;
  if (!pdf || !g_pdf.ctx || page < 0) return nullptr;
  if (pdf->text.empty()) pdf_document_page_count(pdf);
  if (static_cast<size_t>(page) >= pdf->text.size()) return nullptr;
  PageText& slot = pdf->text[static_cast<size_t>(page)];
  if (!slot.loaded) {
    fz_stext_page* text = mupdf_stext(g_pdf.ctx, pdf->doc, page);
    if (!text) return nullptr;
    if (pdf->text_cached > kTextCacheBudget) {
      for (PageText& t : pdf->text) {
        t.loaded = false;
        std::vector<PdfChar>().swap(t.chars);
      }
      pdf->text_cached = 0;
    }
    collect_chars(text, &slot.chars);
    fz_drop_stext_page(g_pdf.ctx, text);
    slot.loaded = true;
    pdf->text_cached += slot.chars.size();
  }
  *count = static_cast<uint32_t>(slot.chars.size());
  return slot.chars.data();
}

void pdf_outline_clear() {
  g_pdf.outline_count = 0;
  g_pdf.outline_later = nullptr;
}

void pdf_outline_read_later(PdfDocument* pdf) {
  pdf_outline_clear();
  g_pdf.outline_later = pdf;
}

void pdf_outline_read(PdfDocument* pdf) {
  g_pdf.outline_count = 0;
  g_pdf.outline_later = nullptr;
  if (!pdf || !g_pdf.ctx) return;
  g_pdf.outline_loads++;
  fz_outline* outline = mupdf_outline(g_pdf.ctx, pdf->doc);
  if (!outline) return;
  outline_walk(g_pdf.ctx, pdf->doc, outline, 0);
  fz_drop_outline(g_pdf.ctx, outline);
}

namespace {

void outline_settle() {
  if (g_pdf.outline_later) pdf_outline_read(g_pdf.outline_later);
}

}  // namespace

uint64_t pdf_outline_loads() { return g_pdf.outline_loads; }

uint32_t pdf_outline_count() {
  outline_settle();
  return g_pdf.outline_count;
}

const PdfOutlineEntry* pdf_outline_entries() {
  outline_settle();
  return g_pdf.outline;
}

bool pdf_char_is_separator(uint32_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xA0 || c == 0x2002 || c == 0x2003 ||
         c == 0x2009 || c == 0xFFFE;
}

int64_t pdf_chars_find(const PdfChar* chars, uint32_t count, const uint32_t* query, uint32_t n, uint32_t from) {
  if (!chars || !query || n == 0 || count < n) return -1;
  for (uint32_t i = from; i + n <= count; ++i) {
    uint32_t k = 0;
    for (; k < n; ++k) {
      uint32_t q = query[k], c = chars[i + k].code;
      if (q == ' ') {
        if (!is_space_like(c)) break;
      } else if (fold(q) != fold(c)) {
        break;
      }
    }
    if (k == n) return i;
  }
  return -1;
}
