// The library's own text files ("library.tsv", "scan-cache.tsv",
// "new-books.txt", "collections.tsv") read from any bytes: no crash, every
// table within its limits, every kept text NUL-terminated within its field,
// every membership naming a collection that exists, and collections written
// and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/scan.h"
#include "library/collections.h"
#include "library/new_books.h"
#include "library/records.h"
#include "platform/paths.h"

namespace {

std::string g_root;

void write_state(const char* name, const uint8_t* data, size_t size) {
  std::string path = g_root + "/fv/state/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::vector<std::string> collections_dump() {
  std::vector<std::string> out;
  for (uint64_t c = 0; c < collections_count(); ++c) out.push_back(collections_name(c));
  for (uint64_t k = 0; k < collections_member_count(); ++k) {
    const CollectionMember& m = collections_members()[k];
    out.push_back(std::to_string(m.collection) + ">" + m.book);
  }
  return out;
}

void check_collections() {
  collections_read();
  if (collections_count() > kCollectionsMax || collections_member_count() > kCollectionMembersMax) std::abort();
  bool writable = true;  // what the format cannot hold is left out when written
  for (uint64_t c = 0; c < collections_count(); ++c) {
    const char* name = collections_name(c);
    if (strnlen(name, kCollectionNameSize) >= kCollectionNameSize) std::abort();
    if (std::strpbrk(name, "\t\r\n")) writable = false;
  }
  for (uint64_t k = 0; k < collections_member_count(); ++k) {
    const CollectionMember& m = collections_members()[k];
    if (m.collection >= collections_count() || strnlen(m.book, kCollectionBookSize) >= kCollectionBookSize)
      std::abort();
    if (std::strpbrk(m.book, "\t\r\n")) writable = false;
  }
  if (!writable) return;
  std::vector<std::string> before = collections_dump();
  collections_write();
  collections_read();
  if (collections_dump() != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/folivex-fuzz-XXXXXX";
  g_root = mkdtemp(pattern);
  std::system(("mkdir -p '" + g_root + "/fv/state' '" + g_root + "/tmp'").c_str());
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_state("library.tsv", data, size);
  write_state("scan-cache.tsv", data, size);
  write_state("new-books.txt", data, size);
  write_state("collections.tsv", data, size);
  library_read();
  if (library_record_count() > kLibraryIndexMax) std::abort();
  for (uint64_t i = 0; i < library_record_count(); ++i)
    if (strnlen(library_records()[i].name, kRecordNameSize) >= kRecordNameSize) std::abort();
  scan_cache_reset();
  scan_cache_load();
  if (scan_cache_count() > size) std::abort();
  new_books_reset();
  new_books_load();
  const NewBooksList& list = new_books();
  if (list.count > kNewBooksMax) std::abort();
  for (uint64_t i = 0; i < list.count; ++i)
    if (strnlen(list.names[i], kNewBookNameSize) >= kNewBookNameSize || !list.names[i][0]) std::abort();
  check_collections();
  return 0;
}
