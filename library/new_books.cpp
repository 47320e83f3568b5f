// The new-books list. See new_books.h.
#include "library/new_books.h"
#include "platform/file_handle.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

constexpr const char* kNewBooksFile = "/mnt/us/fv/state/new-books.txt";
constexpr size_t kNewBooksLineSize = 200;  // longer lines are read in pieces

NewBooksList g_new_books;

}  // namespace

void new_books_load() {
  NewBooksList& list = g_new_books;
  if (list.loaded) return;
  list.loaded = true;
  FILE* f = fs_fopen(kNewBooksFile, "r");
  if (!f) return;
  FileHandle holder(f);
  char line[kNewBooksLineSize];
  while (list.count < kNewBooksMax && std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
    if (n < 1 || n >= kNewBookNameSize) continue;
    std::memcpy(list.names[list.count++], line, n + 1);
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
