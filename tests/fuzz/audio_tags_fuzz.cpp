// Format detection, Vorbis-style chapter comments and the ID3v2 chapter walk
// over any bytes: chapters stay within the list's limits, titles hold no
// line breaks or tabs.
#include <cstdlib>
#include <cstring>

#include "audio/mp3.h"
#include "audio/ogg.h"
#include "audio_memfd.h"

namespace {

void check_chapters() {
  if (audio_chapter_count() > kAudioMaxChapters) std::abort();
  for (int i = 0; i < audio_chapter_count(); i++) {
    const Chapter& c = audio_chapters()[i];
    if (!(c.start_s >= 0) || std::strpbrk(c.title, "\t\r\n")) std::abort();
    if (i > 0 && audio_chapters()[i - 1].start_s > c.start_s) std::abort();
  }
  audio_chapters_free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f) {
    if (audio_detect_format(f) >= kAudioFormatCount) std::abort();
    fclose(f);
  }
  // The bytes as comments, split at NUL bytes.
  audio_comment_chapters_reset();
  size_t start = 0;
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == 0) {
      audio_chapter_comment_parse(reinterpret_cast<const char*>(data + start), i - start);
      start = i + 1;
    }
  }
  audio_chapters_from_comments();
  check_chapters();
  audio_comment_chapters_reset();
  audio_vorbis_comments_parse(data, size);
  audio_chapters_from_comments();
  check_chapters();
  audio_comment_chapters_reset();
  // The bytes as an ID3v2.3 and an ID3v2.4 tag body (flags from the first byte).
  uint8_t flags = size ? data[0] : 0;
  audio_id3_chapters(data, size, 3, flags);
  check_chapters();
  audio_id3_chapters(data, size, 4, flags);
  check_chapters();
  return 0;
}
