// The small per-book and per-user state files read from any bytes: a
// book's ".pos", "vocab.tsv", and the bug queue's folder (entry names made
// from the input). No crash; the position's text size within its range;
// every vocabulary word non-empty, distinct, without a TAB, NUL-terminated
// within its line; every queue entry a "<digits>.json" name, in byte order.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "book/position.h"
#include "fuzz_data_folder.h"
#include "platform/paths.h"
#include "settings/bug_queue.h"
#include "settings/vocabulary.h"

namespace {

constexpr const char* kBook = "/mnt/us/documents/Some Book.epub";

void check_position(const uint8_t* data, size_t size) {
  char pos[kStatePathSize];
  if (!book_state_file(pos, sizeof pos, kBook, ".pos")) std::abort();
  fuzz_write_file(pos, data, size);
  int32_t text_size = 0;
  position_load(kBook, &text_size);
  if (text_size < kPositionMinTextSize || text_size > kPositionMaxTextSize) std::abort();
}

void check_vocabulary(const uint8_t* data, size_t size) {
  fuzz_write_file(kVocabularyPath, data, size);
  static char words[kVocabularyWordsMax][kReadLineSize];
  int count = vocabulary_words(words);
  if (count < 0 || count > kVocabularyWordsMax) std::abort();
  for (int i = 0; i < count; i++) {
    size_t n = strnlen(words[i], kReadLineSize);
    if (n == 0 || n >= kReadLineSize || std::memchr(words[i], '\t', n)) std::abort();
    for (int j = 0; j < i; j++) {
      if (std::strcmp(words[i], words[j]) == 0) std::abort();
    }
  }
}

// Up to 24 entries named by the input's lines ('/' and NUL cannot be in a
// file name: they end a name here).
void check_bug_queue(const uint8_t* data, size_t size) {
  std::string folder = fuzz_data_root() + "/fv/state/bug-queue";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  std::string name;
  int made = 0;
  for (size_t i = 0; i <= size && made < 24; i++) {
    char c = i < size ? static_cast<char>(data[i]) : '\n';
    if (c == '\n' || c == '/' || c == '\0') {
      if (!name.empty() && name != "." && name != ".." && name.size() < 250) {
        int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        made++;
      }
      name.clear();
    } else {
      name += c;
    }
  }
  static char names[kBugQueueReadMax][kReadLineSize];
  int count = bug_queue_list(names, kBugQueueReadMax);
  for (int i = 0; i < count; i++) {
    size_t n = strnlen(names[i], kReadLineSize);
    if (n < 6 || n >= kReadLineSize || std::strcmp(names[i] + n - 5, ".json") != 0) std::abort();
    for (size_t k = 0; k + 5 < n; k++) {
      if (names[i][k] < '0' || names[i][k] > '9') std::abort();
    }
    // Lines are read without trailing blanks, so "1.json " (which only
    // another program could have made) reads as "1.json": equal neighbours
    // are possible, a step back is not.
    if (i > 0 && std::strcmp(names[i - 1], names[i]) > 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_data_folder_make();
  return 0;
}

// The first byte picks the reader (the queue's listing writes and syncs a
// file, so it is given only its share of the runs).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 0:
      check_bug_queue(data + 1, size - 1);
      break;
    case 1:
      check_position(data + 1, size - 1);
      break;
    default:
      check_vocabulary(data + 1, size - 1);
      break;
  }
  return 0;
}
