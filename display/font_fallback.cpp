// Installed faces for letters the carried ones lack. See font_fallback.h.
//
// fontconfig's sorted list is taken once and kept (its patterns hold each
// face's character set, so testing a code point against a face is a bitmap
// look-up, not a query). The per-character answers live in a fixed open-
// addressing table emptied whole when three quarters full, like the text
// caches. A face is taken only when stb_truetype can read it (TrueType or
// CFF outlines, not colour bitmaps) and really maps the code point, so the
// answer for a character depends only on the installed fonts, never on the
// order in which characters were met (until kFontFallbackMax faces are in
// use, after which faces not yet loaded are passed over).
#include "display/font_fallback.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "display/font_cache.h"

namespace {

constexpr int kAnswerSlots = 4096;
constexpr int kAnswerLimit = 3072;
constexpr int kNotLoaded = -1;
constexpr int kUnusable = -2;
// A font file larger than this is not mapped (none of the installed CJK
// collections comes near it).
constexpr off_t kFontFileMax = 256L * 1024 * 1024;

struct Candidate {
  FcPattern* pattern;  // owned by the kept font set
  FcCharSet* charset;
  int slot;  // kNotLoaded, kUnusable, or the slot it was loaded into
};

struct Answer {
  uint32_t codepoint;
  int8_t slot;  // -1: no installed face has it
  uint8_t used;
};

struct FallbackState {
  bool enabled = true;
  bool listed = false;
  FcFontSet* fonts = nullptr;
  std::vector<Candidate> candidates;
  int loaded = 0;
  Answer answers[kAnswerSlots] = {};
  int answer_count = 0;
};

FallbackState& state() {
  static FallbackState* s = new FallbackState();
  return *s;
}

void answers_clear(FallbackState& s) {
  std::memset(s.answers, 0, sizeof s.answers);
  s.answer_count = 0;
}

bool readable_format(FcPattern* p) {
  FcBool color = FcFalse;
  if (FcPatternGetBool(p, FC_COLOR, 0, &color) == FcResultMatch && color) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) return false;
  const char* f = reinterpret_cast<const char*>(format);
  return std::strcmp(f, "TrueType") == 0 || std::strcmp(f, "CFF") == 0;
}

// fontconfig's installed faces, closest to a serif text face first.
void list_fonts(FallbackState& s) {
  s.listed = true;
  if (!FcInit()) return;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("serif"));
  if (!pattern) return;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  s.fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!s.fonts) return;
  for (int i = 0; i < s.fonts->nfont; i++) {
    FcPattern* p = s.fonts->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) continue;
    if (!readable_format(p)) continue;
    s.candidates.push_back({p, charset, kNotLoaded});
  }
}

// Map the candidate's file and parse its face into the next free slot.
int load_face(FallbackState& s, Candidate& c) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(c.pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return kUnusable;
  FcPatternGetInteger(c.pattern, FC_INDEX, 0, &index);
  int fd = open(reinterpret_cast<const char*>(file), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUnusable;
  struct stat st;
  void* data = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= 12 && st.st_size <= kFontFileMax)
    data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return kUnusable;
  // Variable faces keep their named instance in the upper half of the index.
  FontFace face;
  if (!font_face_parse(&face, static_cast<const uint8_t*>(data), static_cast<size_t>(st.st_size), index & 0xFFFF)) {
    munmap(data, static_cast<size_t>(st.st_size));
    return kUnusable;
  }
  // Mapped for the process's life: the face reads from it on every glyph.
  int slot = kFontSlotCount + s.loaded++;
  font_face_set(slot, face);
  return slot;
}

int find_slot(FallbackState& s, uint32_t cp) {
  if (!s.listed) list_fonts(s);
  for (Candidate& c : s.candidates) {
    if (c.slot == kUnusable || !FcCharSetHasChar(c.charset, cp)) continue;
    if (c.slot == kNotLoaded) {
      if (s.loaded >= kFontFallbackMax) continue;
      c.slot = load_face(s, c);
      if (c.slot == kUnusable) continue;
    }
    // The character set is fontconfig's reading of the cmap; the face's own
    // answer decides.
    if (text_glyph_lookup(c.slot, cp).glyph != 0) return c.slot;
  }
  return -1;
}

}  // namespace

bool font_fallback_invisible(uint32_t cp) {
  // Unicode's default-ignorable code points.
  return cp == 0xAD || cp == 0x34F || cp == 0x61C || (cp >= 0x115F && cp <= 0x1160) ||
         (cp >= 0x17B4 && cp <= 0x17B5) || (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF0 && cp <= 0xFFF8) ||
         (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

int font_fallback_slot(uint32_t cp) {
  FallbackState& s = state();
  if (!s.enabled || cp > 0x10FFFF) return -1;
  uint32_t h = cp * 0x9E3779B1u >> 20;
  for (;;) {
    Answer& a = s.answers[h];
    if (!a.used) break;
    if (a.codepoint == cp) return a.slot;
    h = (h + 1) & (kAnswerSlots - 1);
  }
  int slot = find_slot(s, cp);
  if (s.answer_count >= kAnswerLimit) {
    answers_clear(s);
    h = cp * 0x9E3779B1u >> 20;
  }
  s.answers[h] = {cp, static_cast<int8_t>(slot), 1};
  s.answer_count++;
  return slot;
}

void font_fallback_enable(bool on) {
  FallbackState& s = state();
  s.enabled = on;
  answers_clear(s);
}
