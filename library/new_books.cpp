// The new-books list. See new_books.h.
#include "library/new_books.h"
#include "platform/file_handle.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_lines.h"

namespace {

constexpr const char* kNewBooksFile = "/mnt/us/fv/state/new-books.txt";
constexpr size_t kNewBooksLineSize = 200;  // bytes of a line looked at

NewBooksList g_new_books;

}  // namespace

void new_books_load() {
  NewBooksList& list = g_new_books;
  if (list.loaded) return;
  list.loaded = true;
  FILE* f = fs_fopen(kNewBooksFile, "r");
  if (!f) return;
  FileHandle holder(f);
  // An overlong line is cut (its rest names no book) and a damaged one (a
  // NUL byte in it) reads as empty: either is skipped, never the lines after.
  std::string line;
  while (list.count < kNewBooksMax && read_lines_next(f, line, kNewBooksLineSize - 1)) {
    std::string_view l = read_lines_trim_end(line);
    if (l.empty() || l.size() >= kNewBookNameSize) continue;
    std::memcpy(list.names[list.count], l.data(), l.size());
    list.names[list.count++][l.size()] = 0;
  }
}

void new_books_put_first(const char* path) {
  new_books_load();
  NewBooksList& list = g_new_books;
  const char* name = path_file_name(path);
  size_t n = std::strlen(name);
  if (n == 0 || n >= kNewBookNameSize) return;
  uint64_t kept = list.count < kNewBooksMax ? list.count : kNewBooksMax - 1;
  std::memmove(list.names[1], list.names[0], kept * kNewBookNameSize);
  std::memcpy(list.names[0], name, n + 1);
  list.count = kept + 1;
}

void new_books_add(const char* path) {
  new_books_put_first(path);
  const NewBooksList& list = g_new_books;
  std::string text;
  for (uint64_t i = 0; i < list.count; i++) {
    text += list.names[i];
    text += '\n';
  }
  file_write_atomic(kNewBooksFile, text.data(), text.size());
}

const NewBooksList& new_books() { return g_new_books; }

void new_books_reset() { g_new_books = NewBooksList{}; }
