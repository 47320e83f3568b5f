// Opening an EPUB from a file. An input that begins with "PK" is the file
// itself; any other input is split at lines "@@" into the package document
// and up to three XHTML documents, which are packed into a stored archive
// with a container.xml, so mutations reach the package and XHTML readers
// instead of dying in the ZIP checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/epub.h"
#include "book/zip.h"

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    uint32_t offset = uint32_t(out.size());
    put32(out, 0x04034b50);
    put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
    put32(out, 0); put32(out, uint32_t(data.size())); put32(out, uint32_t(data.size()));
    put16(out, uint16_t(name.size())); put16(out, 0);
    out += name;
    out += data;
    put32(central, 0x02014b50);
    put16(central, 20); put16(central, 20); put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
    put32(central, 0); put32(central, uint32_t(data.size())); put32(central, uint32_t(data.size()));
    put16(central, uint16_t(name.size())); put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
    put32(central, 0); put32(central, offset);
    central += name;
  }
  uint32_t dir = uint32_t(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0); put16(out, 0); put16(out, uint16_t(entries.size())); put16(out, uint16_t(entries.size()));
  put32(out, uint32_t(central.size())); put32(out, dir); put16(out, 0);
  return out;
}

int g_fd = -1;
char g_path[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  g_fd = memfd_create("epub-fuzz", 0);
  snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string file;
  if (input.compare(0, 2, "PK") == 0) {
    file = input;
  } else {
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 3) {
      size_t cut = input.find("\n@@\n", at);
      if (cut == std::string::npos) break;
      parts.push_back(input.substr(at, cut - at));
      at = cut + 4;
    }
    parts.push_back(input.substr(at));
    static const char* const kNames[] = {"OEBPS/content.opf", "OEBPS/a.xhtml", "OEBPS/text/b.xhtml",
                                         "OEBPS/nav.xhtml"};
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>"}};
    for (size_t i = 0; i < parts.size(); i++) entries.emplace_back(kNames[i], parts[i]);
    file = stored_zip(entries);
  }
  if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, file.data(), file.size(), 0) != ssize_t(file.size())) return 0;
  if (book_open(g_path)) {
    const Word* words = book_words();
    uint64_t count = book_word_count();
    if (count == 0 || count > kBookMaxWords) __builtin_trap();
    static uint8_t head[kZipHeadBufferSize];
    for (uint64_t i = 0; i < count; i++) {
      if (words[i].break_before != 0 && words[i].no_space_before != 0) __builtin_trap();
      if (words[i].style == kWordImage) book_zip_inflate_head(words[i].text + 1, head, 32);
    }
    for (uint32_t l = 0; l <= epub_link_count() + 1; l++) {
      int64_t target = book_link_target(l);
      if (target < -1 || target >= int64_t(count)) __builtin_trap();
    }
  }
  book_close();
  return 0;
}
