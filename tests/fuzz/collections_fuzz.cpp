// "collections.tsv" read from any bytes: no crash, both tables within their
// limits, every name NUL-terminated within its field and every membership
// naming a collection that exists; writing and reading back gives the same
// tables.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/collections.h"
#include "platform/paths.h"

namespace {

std::string g_root;

std::vector<std::string> dump() {
  std::vector<std::string> out;
  for (uint64_t c = 0; c < collections_count(); ++c) out.push_back(collections_name(c));
  for (uint64_t k = 0; k < collections_member_count(); ++k) {
    const CollectionMember& m = collections_members()[k];
    out.push_back(std::to_string(m.collection) + ">" + m.book);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/folivex-fuzz-XXXXXX";
  g_root = mkdtemp(pattern);
  std::system(("mkdir -p '" + g_root + "/fv/state' '" + g_root + "/tmp'").c_str());
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = g_root + "/fv/state/collections.tsv";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  collections_read();
  if (collections_count() > kCollectionsMax || collections_member_count() > kCollectionMembersMax) std::abort();
  for (uint64_t c = 0; c < collections_count(); ++c)
    if (strnlen(collections_name(c), kCollectionNameSize) >= kCollectionNameSize) std::abort();
  for (uint64_t k = 0; k < collections_member_count(); ++k) {
    const CollectionMember& m = collections_members()[k];
    if (m.collection >= collections_count() || strnlen(m.book, kCollectionBookSize) >= kCollectionBookSize)
      std::abort();
  }
  // What was loaded survives a save, except what the format cannot hold.
  bool writable = true;
  for (uint64_t c = 0; c < collections_count(); ++c)
    if (std::strpbrk(collections_name(c), "\t\r\n")) writable = false;
  for (uint64_t k = 0; k < collections_member_count(); ++k)
    if (std::strpbrk(collections_members()[k].book, "\t\r\n")) writable = false;
  if (!writable) return 0;
  std::vector<std::string> before = dump();
  collections_write();
  collections_read();
  if (dump() != before) std::abort();
  return 0;
}
