// PDF through MuPDF. Every MuPDF call that can throw sits inside a fz_try in
// a plain function below the "MuPDF boundary" line: those functions hold no
// C++ object with a destructor, so MuPDF's longjmp never skips one. The rest
// of the module works on what they hand back (malloc'ed pixels, a structured
// text page that is walked without calls that throw).
//
// A page is drawn whole, straight from the page on the calling thread. A
// page the reader turns to is new (screens drawn before are cached above
// this module), and on a new page loading and interpreting it costs about
// as much as drawing its pixels. Bands must first record the page and mark
// where it may be cut, and the helper must repeat the loading and recording
// in its own context: on typeset manuals two bands took half as much
// processor time again as the whole page, and more wall time too.
//
// The bands stay for tests and for weighing them again
// (pdf_render_set_split): the calling thread draws the rows above a split
// row and a helper thread the rows below. The helper has a MuPDF context
// and a reading of the document of its own, and loads and records the page
// itself while this thread does the same: two threads sharing one context
// meet on its glyph cache's lock and reference counts for every glyph, and
// then draw slower together than one alone. Glyphs come out of a glyph
// cache the same whatever the band, but MuPDF clips the edges of a slanted
// shape and a scaled picture to the band it draws, which can move a pixel
// on the band's edge; so the split row is one that no such shape, picture,
// shading or large glyph crosses, and a page without one is drawn whole.
#include "book/pdf.h"

#include <mupdf/fitz.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "book/book.h"
#include "book/pdf_split.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace {

constexpr size_t kStreamBufferSize = 16384;
constexpr size_t kMetaBufferSize = kPdfMetaUnitsMax * 3 + 1;  // UTF-8 of 599 units
constexpr uint64_t kTextCacheBudget = 1000000;                // characters kept across pages

// Our stream over the caller's file: MuPDF asks for the next block at its
// own position and seeks freely. The document's two readings (ours and the
// drawing helper's) share the file, so a read holds its lock.
struct FileStreamState {
  FILE* file;
  uint64_t length;
  std::mutex* file_lock;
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
  std::mutex file_lock;
  // The drawing helper's own reading, in its context, opened by the helper
  // on the first page of this document handed to it and closed with it.
  fz_document* helper_doc = nullptr;
  FileStreamState helper_stream{};
  bool helper_cannot_open = false;
  std::vector<PageText> text;  // per page, filled on demand
  uint64_t text_cached = 0;    // characters held in text
};

namespace {

constexpr int kBands = 2;  // a page is cut into this many bands where it can be

// The drawing helper. It lives as long as the process (a detached thread),
// so its record is never freed. The caller hands a page over, records it,
// cuts it into bands and then takes bands from the top while the helper,
// once it has recorded the page too, takes them from the bottom; the caller
// never waits for a helper that is late, and for a band the helper is
// drawing only about as long as drawing it would take. Hand-overs are
// awaited by spinning on counters for a while before sleeping: a thread
// that sleeps and is woken tends to be put on its waker's processor, and
// the two then take turns instead of drawing at once.
struct BandHelper {
  std::mutex lock;
  std::condition_variable wake;        // a page or its bands were handed over
  std::condition_variable done;        // a band or a page is done with
  std::atomic<uint32_t> posted{0};     // pages handed over
  std::atomic<uint32_t> cut_for{0};    // the page whose bands are set
  std::atomic<uint32_t> finished{0};   // pages the helper is done with
  std::atomic<int> cpu[2] = {{-1}, {-2}};  // the processors the caller and the helper last ran on
  fz_context* ctx = nullptr;           // the helper's own context
  fz_cookie cookie{};                  // abort: the caller has taken every band of the page
  // Under lock: the page in hand (set with posted)...
  PdfDocument* pdf = nullptr;
  int32_t page = 0;
  fz_matrix ctm{};
  int h = 0;
  // ...and its bands (set with cut_for), [front, back) not taken yet.
  unsigned char* samples = nullptr;
  int w = 0;
  uint64_t print = 0;  // the fingerprint of the caller's recording
  int edges[kPdfBandsMax + 1] = {};
  int front = 0, back = 0;
  // What became of each band the helper took: the helper draws it into a
  // buffer of its own and copies it in only if the caller has not taken
  // it over meanwhile, so a helper held up cannot hold the page up.
  std::atomic<uint8_t> state[kPdfBandsMax] = {};
  std::chrono::steady_clock::time_point taken_at[kPdfBandsMax];  // when the helper took each
};

enum BandState : uint8_t { kBandOpen, kBandHelper, kBandDrawn, kBandFailed, kBandTakenOver };

struct PdfModule {
  fz_context* ctx = nullptr;
  bool context_failed = false;
  BandHelper* helper = nullptr;
  bool helper_failed = false;
  int32_t split = kPdfSplitNone;
  bool wait_for_helper = false;
  int32_t last_bands = 0;
  int32_t last_helper_bands = 0;
  PdfOutlineEntry outline[kPdfOutlineMax];
  uint32_t outline_count = 0;
  PdfDocument* outline_later = nullptr;  // whose outline is read when first asked for
  uint64_t outline_loads = 0;
};
PdfModule g_pdf;

int mupdf_register(fz_context* ctx);

void log_mupdf(void*, const char* message) { std::fprintf(stderr, "folivex: mupdf: %s\n", message); }

void quiet_mupdf(void*, const char*) {}

constexpr size_t kHelperStore = FZ_STORE_DEFAULT / 4;  // the helper decodes only what its bands show

// A context whose warnings and errors are printed, or dropped when quiet
// (the drawing helper's: it reads what the caller's context reads and
// reports, and keeps a smaller store of decoded objects).
fz_context* new_context(bool quiet) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, quiet ? kHelperStore : static_cast<size_t>(FZ_STORE_DEFAULT));
  if (!ctx) {
    std::fprintf(stderr, "folivex: mupdf: cannot make a context\n");
    return nullptr;
  }
  fz_set_warning_callback(ctx, quiet ? quiet_mupdf : log_mupdf, nullptr);
  fz_set_error_callback(ctx, quiet ? quiet_mupdf : log_mupdf, nullptr);
  if (!mupdf_register(ctx)) {
    fz_drop_context(ctx);
    return nullptr;
  }
  return ctx;
}

fz_context* context() {
  if (g_pdf.ctx || g_pdf.context_failed) return g_pdf.ctx;
  g_pdf.ctx = new_context(false);
  g_pdf.context_failed = !g_pdf.ctx;
  return g_pdf.ctx;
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
  bool read;
  {
    std::lock_guard<std::mutex> hold(*st->file_lock);  // released before MuPDF's longjmp
    read = file_read_at(st->file, pos, st->buffer, n);
  }
  if (!read) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the file");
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
  // MuPDF seeks for every object it looks up, often to one in the block
  // just read: that block is kept rather than read again.
  int64_t block_start = stm->pos - (stm->wp - st->buffer);
  if (stm->wp > st->buffer && target >= block_start && target < stm->pos) {
    stm->rp = st->buffer + (target - block_start);
    return;
  }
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

constexpr float kCullMargin = 16;  // rows around a band whose contents are drawn

// Record a loaded page at its final transform, so that drawing the list
// with no further transform meets the same matrices as drawing the page.
fz_display_list* mupdf_record(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_rect bounds, fz_cookie* cookie) {
  fz_display_list* volatile list = nullptr;
  fz_device* volatile dev = nullptr;
  fz_try(ctx) {
    list = fz_new_display_list(ctx, fz_transform_rect(bounds, ctm));
    dev = fz_new_list_device(ctx, list);
    fz_run_page(ctx, page, dev, ctm, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    list = nullptr;
  }
  return list;
}

// Draw rows y0..y1-1 into samples (row y0 of w grey pixels a row, already
// white): straight from a loaded page at ctm, with no recording in between
// as a page drawn once needs none; or, without a page, from a page
// recorded at its final transform, where what the list holds within
// kCullMargin rows of the band is drawn and the rest skipped by its bounds
// (the draw device clips what it draws exactly as it does the whole page).
int mupdf_draw_rows(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_display_list* list, unsigned char* samples,
                    int w, int y0, int y1) {
  fz_pixmap* volatile pix = nullptr;
  fz_device* volatile dev = nullptr;
  volatile int ok = 0;
  fz_try(ctx) {
    fz_irect box = {0, y0, w, y1};
    pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), box, nullptr, 0, samples);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    if (page) {
      fz_run_page(ctx, page, dev, ctm, nullptr);
    } else {
      fz_rect area = fz_infinite_rect;
      area.y0 = static_cast<float>(y0) - kCullMargin;
      area.y1 = static_cast<float>(y1) + kCullMargin;
      fz_run_display_list(ctx, list, dev, fz_identity, area, nullptr);
    }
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

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

constexpr auto kBandSpin = std::chrono::milliseconds(3);  // spinning before sleeping

enum BandThread { kCaller = 0, kHelper = 1 };

// Note the processor the thread runs on, for the other thread's waits.
void note_cpu(BandHelper* b, BandThread me) {
#ifdef __linux__
  b->cpu[me].store(sched_getcpu(), std::memory_order_relaxed);
#endif
}

// Wait until ready() holds: spinning for up to kBandSpin, then asleep on cv
// (whose waker takes the lock before it notifies). A thread that finds the
// other on its own processor sleeps at once: spinning there would only keep
// the other from running.
template <typename Ready>
void wait_for(BandHelper* b, BandThread me, std::condition_variable& cv, Ready ready) {
  auto start = std::chrono::steady_clock::now();
  for (uint32_t n = 0; !ready(); ++n) {
    if (n % 64 == 0) {
      note_cpu(b, me);
      bool shared = b->cpu[me].load(std::memory_order_relaxed) == b->cpu[1 - me].load(std::memory_order_relaxed);
      if (shared || std::chrono::steady_clock::now() - start > kBandSpin) {
        std::unique_lock<std::mutex> hold(b->lock);
        cv.wait(hold, ready);
        return;
      }
    }
    cpu_relax();
  }
}

// wait_for, giving up at deadline: whether ready() holds.
template <typename Ready>
bool wait_until(BandHelper* b, BandThread me, std::condition_variable& cv, Ready ready,
                std::chrono::steady_clock::time_point deadline) {
  for (uint32_t n = 0; !ready(); ++n) {
    if (n % 64 == 0) {
      note_cpu(b, me);
      bool shared = b->cpu[me].load(std::memory_order_relaxed) == b->cpu[1 - me].load(std::memory_order_relaxed);
      if (shared) {
        std::unique_lock<std::mutex> hold(b->lock);
        return cv.wait_until(hold, deadline, ready);
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    cpu_relax();
  }
  return true;
}

// The helper's own reading of pdf, opened on first use; null when it cannot
// be opened.
fz_document* helper_document(BandHelper* b, PdfDocument* pdf) {
  if (!pdf->helper_doc && !pdf->helper_cannot_open) {
    pdf->helper_stream.file = pdf->stream_state.file;
    pdf->helper_stream.length = pdf->stream_state.length;
    pdf->helper_stream.file_lock = &pdf->file_lock;
    fz_document* doc = nullptr;
    if (mupdf_open(b->ctx, &pdf->helper_stream, &doc) == 0)
      pdf->helper_doc = doc;
    else
      pdf->helper_cannot_open = true;
  }
  return pdf->helper_doc;
}

// The helper: for each page handed over, load and record it in its own
// context while the caller does the same, and, when its recording is the
// caller's, draw bands from the bottom until none is left.
void band_helper_main(void* arg) {
  BandHelper* b = static_cast<BandHelper*>(arg);
  uint32_t seen = 0;
  std::vector<unsigned char> blocked;
  std::vector<unsigned char> mine;  // the band being drawn
  for (;;) {
    {
      // Pages come at the reader's pace: between them the helper sleeps
      // rather than spin on a battery.
      std::unique_lock<std::mutex> hold(b->lock);
      b->wake.wait(hold, [b, seen] { return b->posted.load(std::memory_order_acquire) != seen; });
    }
    PdfDocument* pdf;
    int32_t number;
    fz_matrix ctm;
    int h;
    bool late;
    {
      std::lock_guard<std::mutex> hold(b->lock);
      seen = b->posted.load(std::memory_order_relaxed);
      pdf = b->pdf;
      number = b->page;
      ctm = b->ctm;
      h = b->h;
      // The caller may have drawn the whole page already.
      late = b->cut_for.load(std::memory_order_relaxed) == seen && b->front >= b->back;
      b->cookie.abort = late;
    }
    if (late) {
      std::lock_guard<std::mutex> hold(b->lock);
      b->finished.store(seen, std::memory_order_release);
      b->done.notify_one();
      continue;
    }
    fz_display_list* list = nullptr;
    if (fz_document* doc = helper_document(b, pdf)) {
      fz_rect bounds;
      if (fz_page* page = mupdf_load_page(b->ctx, doc, number, &bounds)) {
        list = mupdf_record(b->ctx, page, ctm, bounds, &b->cookie);
        fz_drop_page(b->ctx, page);  // dropping never throws
      }
    }
    uint64_t print = 0;
    blocked.assign(static_cast<size_t>(h), 0);
    bool printed = list && pdf_split_marks(b->ctx, list, h, blocked.data(), &print);
    if (printed) {
      wait_for(b, kHelper, b->wake, [b, seen] {
        return b->cut_for.load(std::memory_order_acquire) == seen || b->posted.load(std::memory_order_acquire) != seen;
      });
    }
    for (;;) {
      int band = -1;
      unsigned char* samples = nullptr;
      int w = 0, y0 = 0, y1 = 0;
      {
        std::lock_guard<std::mutex> hold(b->lock);
        // Only a recording that is the caller's draws bands of the caller's page.
        if (printed && b->cut_for.load(std::memory_order_relaxed) == seen &&
            b->posted.load(std::memory_order_relaxed) == seen && print == b->print && b->front < b->back) {
          band = --b->back;
          b->state[band].store(kBandHelper, std::memory_order_relaxed);
          b->taken_at[band] = std::chrono::steady_clock::now();
          samples = b->samples;
          w = b->w;
          y0 = b->edges[band];
          y1 = b->edges[band + 1];
        }
      }
      if (band < 0) break;
      note_cpu(b, kHelper);
      size_t row0 = static_cast<size_t>(y0) * static_cast<size_t>(w);
      size_t bytes = static_cast<size_t>(y1 - y0) * static_cast<size_t>(w);
      mine.assign(bytes, 255);
      int ok = mupdf_draw_rows(b->ctx, nullptr, fz_identity, list, mine.data(), w, y0, y1);
      std::lock_guard<std::mutex> hold(b->lock);
      if (b->state[band].load(std::memory_order_relaxed) == kBandHelper) {
        if (ok) std::memcpy(samples + row0, mine.data(), bytes);
        b->state[band].store(ok ? kBandDrawn : kBandFailed, std::memory_order_release);
      }
      b->done.notify_one();
    }
    fz_drop_display_list(b->ctx, list);  // dropping never throws
    std::lock_guard<std::mutex> hold(b->lock);
    b->finished.store(seen, std::memory_order_release);
    b->done.notify_one();
  }
}

// The helper, started on first use; null when it cannot be.
BandHelper* band_helper() {
  if (g_pdf.helper || g_pdf.helper_failed) return g_pdf.helper;
  g_pdf.helper_failed = true;
  fz_context* ctx = new_context(true);
  if (!ctx) return nullptr;
  BandHelper* b = new (std::nothrow) BandHelper;
  if (!b) {
    fz_drop_context(ctx);
    return nullptr;
  }
  b->ctx = ctx;
  if (!thread_start(band_helper_main, b)) {
    fz_drop_context(ctx);
    delete b;
    return nullptr;
  }
  g_pdf.helper = b;
  g_pdf.helper_failed = false;
  return b;
}

// Cut a recorded page of h rows into bands (edges as pdf_split_bands
// gives them) and fingerprint the recording; 1 band when it cannot be cut.
int cut_bands(fz_context* ctx, fz_display_list* list, int h, int* edges, uint64_t* print) {
  edges[0] = 0;
  edges[1] = h;
  std::vector<unsigned char> blocked(static_cast<size_t>(h), 0);
  if (!pdf_split_marks(ctx, list, h, blocked.data(), print)) return 1;
  if (g_pdf.split == kPdfSplitChosen) return pdf_split_bands(blocked.data(), h, kBands, edges);
  if (g_pdf.split <= 0 || g_pdf.split >= h) return 1;
  edges[1] = g_pdf.split;
  edges[2] = h;
  return 2;
}

// Wait until the helper is done with the page it has in hand.
void helper_idle(BandHelper* b) {
  wait_for(b, kCaller, b->done, [b] {
    return b->finished.load(std::memory_order_acquire) == b->posted.load(std::memory_order_acquire);
  });
}

// Draw page (loaded, with bounds) of pdf at ctm into pixels (w x h), in
// bands shared with the helper when there is one. Returns once every band
// is drawn; the helper may still be finishing its recording or a band that
// was taken over, but it no longer touches pixels.
int draw_page(PdfDocument* pdf, fz_page* page, int32_t number, fz_rect bounds, fz_matrix ctm, unsigned char* pixels,
              int w, int h) {
  if (g_pdf.split == kPdfSplitNone) {
    std::memset(pixels, 255, static_cast<size_t>(w) * static_cast<size_t>(h));
    g_pdf.last_bands = 1;
    g_pdf.last_helper_bands = 0;
    return mupdf_draw_rows(g_pdf.ctx, page, ctm, nullptr, pixels, w, 0, h);
  }
  BandHelper* b = h >= 64 ? band_helper() : nullptr;
  uint32_t mine = 0;
  if (b) {
    std::lock_guard<std::mutex> hold(b->lock);
    b->pdf = pdf;
    b->page = number;
    b->ctm = ctm;
    b->h = h;
    note_cpu(b, kCaller);
    mine = b->posted.load(std::memory_order_relaxed) + 1;
    b->posted.store(mine, std::memory_order_release);
    b->wake.notify_one();
  }
  auto started = std::chrono::steady_clock::now();
  fz_display_list* list = mupdf_record(g_pdf.ctx, page, ctm, bounds, nullptr);
  auto recorded = std::chrono::steady_clock::now();
  int edges[kPdfBandsMax + 1] = {0, h};
  uint64_t print = 0;
  int bands = b && list ? cut_bands(g_pdf.ctx, list, h, edges, &print) : 1;
  if (b) {
    std::lock_guard<std::mutex> hold(b->lock);
    b->samples = pixels;
    b->w = w;
    b->print = print;
    std::memcpy(b->edges, edges, sizeof edges);
    b->front = 0;
    b->back = bands > 1 ? bands : 0;  // a page drawn whole is all ours
    for (auto& state : b->state) state.store(kBandOpen, std::memory_order_relaxed);
    if (b->back == 0) b->cookie.abort = 1;  // nothing for the helper
    b->cut_for.store(mine, std::memory_order_release);
    b->wake.notify_one();
  }
  if (!list) return 0;
  int ok = 1;
  std::chrono::steady_clock::duration ours_time{};
  int ours_drawn = 0;  // rows
  auto draw = [&](int band) {
    auto start = std::chrono::steady_clock::now();
    unsigned char* row0 = pixels + static_cast<size_t>(edges[band]) * static_cast<size_t>(w);
    std::memset(row0, 255, static_cast<size_t>(edges[band + 1] - edges[band]) * static_cast<size_t>(w));
    ok = ok && mupdf_draw_rows(g_pdf.ctx, nullptr, fz_identity, list, row0, w, edges[band], edges[band + 1]);
    ours_time += std::chrono::steady_clock::now() - start;
    ours_drawn += edges[band + 1] - edges[band];
  };
  int helper_bands = 0;
  if (bands == 1) {
    draw(0);
  } else {
    // Bands from the top, below limit; -1 when none is left.
    auto take = [b](int limit) {
      std::lock_guard<std::mutex> hold(b->lock);
      int band = b->front < b->back && b->front < limit ? b->front++ : -1;
      if (b->front >= b->back) b->cookie.abort = 1;  // nothing left for the helper
      return band;
    };
    for (int band; (band = take(g_pdf.wait_for_helper ? bands / 2 : bands)) >= 0;) draw(band);
    if (g_pdf.wait_for_helper) {
      wait_for(b, kCaller, b->done, [b, mine] { return b->finished.load(std::memory_order_acquire) == mine; });
      for (int band; (band = take(bands)) >= 0;) draw(band);
    }
    // The helper's bands. One the helper has not drawn by half as long again
    // as it takes us to draw as many rows is taken over and drawn here: the
    // helper may have been put aside for other work.
    auto per_row = (ours_drawn > 0 ? ours_time / ours_drawn : (recorded - started) / h) * 3 / 2;
    int first;
    {
      std::lock_guard<std::mutex> hold(b->lock);
      first = b->back;
    }
    for (int band = first; band < bands; ++band) {
      auto deadline = b->taken_at[band] + per_row * (edges[band + 1] - edges[band]);
      auto settled = [b, band] { return b->state[band].load(std::memory_order_acquire) != kBandHelper; };
      if (g_pdf.wait_for_helper)
        wait_for(b, kCaller, b->done, settled);
      else
        wait_until(b, kCaller, b->done, settled, deadline);
      uint8_t state;
      {
        std::lock_guard<std::mutex> hold(b->lock);
        state = b->state[band].load(std::memory_order_relaxed);
        if (state == kBandHelper) b->state[band].store(kBandTakenOver, std::memory_order_relaxed);
      }
      if (state == kBandDrawn)
        helper_bands++;
      else
        draw(band);
    }
  }
  fz_drop_display_list(g_pdf.ctx, list);  // dropping never throws
  g_pdf.last_bands = bands;
  g_pdf.last_helper_bands = helper_bands;
  return ok;
}

}  // namespace

void pdf_render_set_split(int32_t row) { g_pdf.split = row < 0 ? kPdfSplitChosen : row; }
void pdf_render_wait_for_helper(bool on) { g_pdf.wait_for_helper = on; }
int32_t pdf_render_last_bands() { return g_pdf.last_bands; }
int32_t pdf_render_last_helper_bands() { return g_pdf.last_helper_bands; }

PdfDocument* pdf_document_open(FILE* file, uint64_t length, PdfOpenStatus* status) {
  *status = kPdfFailed;
  fz_context* ctx = context();
  if (!ctx || !file) return nullptr;
  PdfDocument* pdf = new (std::nothrow) PdfDocument;
  if (!pdf) return nullptr;
  pdf->stream_state.file = file;
  pdf->stream_state.length = length;
  pdf->stream_state.file_lock = &pdf->file_lock;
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
  // The helper may still be reading its last page of this document: once it
  // is done its context is free to use here.
  if (g_pdf.helper) helper_idle(g_pdf.helper);
  if (pdf->helper_doc) fz_drop_document(g_pdf.helper->ctx, pdf->helper_doc);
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
    fz_matrix ctm = fz_concat(fz_translate(-b.x0, -b.y0), fz_scale(s, s));
    pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(iw) * static_cast<size_t>(ih)));
    if (pixels && !draw_page(pdf, loaded, page, b, ctm, pixels, iw, ih)) {
      std::free(pixels);
      pixels = nullptr;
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
