// The tag scanner, attribute reading, entity decoding and path resolution
// over arbitrary documents.
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "book/book.h"
#include "book/xml.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string doc(reinterpret_cast<const char*>(data), size);
  XmlScanner sc;
  xml_scanner_start(&sc, doc.data(), doc.size());
  char value[64];
  static char path[kEpubPathSize];
  while (xml_next_tag(&sc)) {
    if (sc.text + sc.text_len > doc.data() + doc.size()) __builtin_trap();
    std::string text = xml_decode_entities(sc.text, size_t(sc.text_len));
    for (const char* name : {"id", "href", "src", "xlink:href", "full-path", "epub:type"}) {
      if (xml_attr_get(&sc, name, value, sizeof value) && strlen(value) >= sizeof value) __builtin_trap();
    }
    if (xml_attr_get(&sc, "href", value, sizeof value)) {
      epub_path_resolve("OEBPS/text/", value, path);
      if (strlen(path) >= kEpubPathSize) __builtin_trap();
    }
  }
  std::string href = doc.substr(0, doc.find('\0'));
  epub_path_resolve("a/b/", href.c_str(), path);
  return 0;
}
