// The lists the store and the OPDS browser show, from any bytes: the store
// catalogue drawn page by page as the catalogue screen draws it (with each
// item's cover address), and "opds.list" read into the browser's lines with
// their fields and file names. The first byte picks which. No crash; every
// line within its buffer; fields inside their line; file names of allowed
// bytes only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "display/framebuffer.h"
#include "fuzz_data_folder.h"
#include "platform/paths.h"
#include "store/browse.h"
#include "store/opds_browser.h"
#include "store/store_catalog.h"

namespace {

constexpr uint64_t kPagesDrawn = 4;

void check_catalogue(const uint8_t* data, size_t size) {
  store_catalog_load_bytes(reinterpret_cast<const char*>(data), size);
  store_query()[0] = 0;
  store_search_filter();
  const StoreCatalog& c = store_catalog();
  for (uint64_t i = 0; i < c.count; i++) {
    char address[kCoverAddressSize];
    std::string_view a = store_cover_address(c.items[i].img, address, sizeof address);
    if (a.size() >= sizeof address) std::abort();
  }
  for (uint64_t page = 0; page < kPagesDrawn; page++) store_browse_draw_page(page);
}

void check_opds_list(const uint8_t* data, size_t size) {
  fuzz_write_file("/mnt/us/fv/state/opds.list", data, size);
  static char lines[kOpdsBrowserLines][kOpdsLineMax + 1];
  size_t n = opds_list_read(lines, kOpdsBrowserLines);
  if (n > kOpdsBrowserLines) std::abort();
  for (size_t i = 0; i < n; i++) {
    size_t length = strnlen(lines[i], kOpdsLineMax + 1);
    if (length > kOpdsLineMax) std::abort();
    OpdsLine line = opds_line_fields(lines[i]);
    const char* begin = lines[i];
    const char* end = lines[i] + length;
    for (std::string_view field : {line.title, line.url}) {
      if (!field.empty() && (field.data() < begin || field.data() + field.size() > end)) std::abort();
    }
    char name[kOpdsFileNameMax + 8];
    opds_file_name(line.title, name, sizeof name);
    for (const char* p = name; *p; p++) {
      char ch = *p;
      bool allowed = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                     ch == ' ' || ch == '_' || ch == '.';
      if (!allowed) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_data_folder_make();
  if (!display_init(true)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    check_catalogue(data + 1, size - 1);
  } else {
    check_opds_list(data + 1, size - 1);
  }
  return 0;
}
