// EPUB covers. The package document says which item is the cover in one of
// two ways (EPUB 2: a meta named "cover" holding the item's id; EPUB 3: the
// item's "cover-image" property); books that say neither often still have an
// image called cover, which serves as the fallback.
#include "book/cover.h"

#include <cstring>

#include "book/epub.h"
#include "book/xml.h"
#include "book/zip.h"
#include "display/framebuffer.h"
#include "platform/paths.h"

namespace {

constexpr size_t kCoverIdSize = 256;

bool is_opening(const XmlScanner& s, const char* name) {
  return !s.closing && std::strcmp(s.name, name) == 0;
}

}  // namespace

bool epub_cover_entry(const char* package_text, const char* package_path, char* out) {
  out[0] = 0;
  if (!package_text) return false;
  XmlScanner s;
  char cover_id[kCoverIdSize] = "";
  char value[kManifestHrefSize];
  xml_scanner_start(&s, package_text);
  while (xml_next_tag(&s)) {
    if (is_opening(s, "meta") && xml_attr_get(&s, "name", value, sizeof value) &&
        std::strcmp(value, "cover") == 0) {
      xml_attr_get(&s, "content", cover_id, sizeof cover_id);
      break;
    }
  }

  char href[kManifestHrefSize], media_type[kManifestMediaTypeSize], id[kManifestIdSize];
  char properties[kManifestHrefSize];
  char chosen[kManifestHrefSize] = "", fallback[kManifestHrefSize] = "";
  xml_scanner_start(&s, package_text);
  while (xml_next_tag(&s)) {
    if (!is_opening(s, "item") || !xml_attr_get(&s, "href", href, sizeof href) ||
        !xml_attr_get(&s, "media-type", media_type, sizeof media_type))
      continue;
    if (std::strncmp(media_type, "image/", 6) != 0 || std::strcmp(media_type, "image/svg+xml") == 0) continue;
    xml_attr_get(&s, "id", id, sizeof id);
    xml_attr_get(&s, "properties", properties, sizeof properties);
    if (std::strstr(properties, "cover-image") || (cover_id[0] && std::strcmp(id, cover_id) == 0)) {
      std::memcpy(chosen, href, sizeof chosen);
      break;
    }
    if (!fallback[0] && (str_casestr(id, "cover") || str_casestr(href, "cover")))
      std::memcpy(fallback, href, sizeof fallback);
  }
  const char* pick = chosen[0] ? chosen : fallback;
  if (!pick[0]) return false;

  char folder[kEpubPathSize] = "";
  const char* slash = package_path ? std::strrchr(package_path, '/') : nullptr;
  if (slash) {
    size_t n = static_cast<size_t>(slash - package_path) + 1;
    std::memcpy(folder, package_path, n);
    folder[n] = 0;
  }
  epub_path_resolve(folder, pick, out);
  return out[0] != 0;
}

int epub_cover(const char* path, uint8_t* grey, int w, int h) {
  if (!path || !grey || w < 1 || h < 1) return 0;
  BookZip zip;
  if (!book_zip_open(&zip, path)) return 0;
  char package_path[kEpubPathSize];
  ZipBytes package = epub_find_opf(zip, package_path);
  char entry[kEpubPathSize];
  int drawn = 0;
  if (package && epub_cover_entry(package.c_str(), package_path, entry)) {
    // Extraction checks the entry's stated size itself.
    ZipBytes image = book_zip_extract(zip, entry);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.c_str());
    // A cover of a pixel or a few (a placeholder some tools write) would show
    // as a block of one grey: the title tile says more.
    int iw = 0, ih = 0;
    if (image && image_info_from_memory(bytes, image.size, &iw, &ih) && iw >= kCoverMinSide && ih >= kCoverMinSide)
      drawn = image_decode_fit(bytes, image.size, grey, w, h);
  }
  book_zip_close(&zip);
  return drawn;
}
