// The names entries are shown under. See display_name.h.
#include "library/display_name.h"

#include <cstring>
#include <string>

#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "library/cover.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

std::string_view last_name(std::string_view folder) {
  size_t slash = folder.rfind('/');
  std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  return name.substr(0, std::min(name.size(), kDisplayFolderMax));
}

bool word_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether text holds name as whole words, ASCII case folded: "Hobbit" in
// "The Hobbit booklet", not "Book" in "booklet".
bool names(const char* text, const std::string& name) {
  if (name.empty()) return false;
  for (const char* at = text; (at = str_casestr(at, name.c_str())) != nullptr; ++at) {
    char after = at[name.size()];
    if ((at == text || !word_byte(at[-1])) && !word_byte(after)) return true;
  }
  return false;
}

// A title read from the file rather than its file name, which the scan puts
// in its place.
bool own_title(const LibraryEntry& e) { return std::strcmp(e.title, path_file_name(e.path)) != 0; }

}  // namespace

void library_display_name_in(const LibraryEntry& e, std::string_view folder, uint32_t audio, char* out,
                             size_t cap) {
  if (audio == 0 || !audiobook_folder_may_group(folder.data(), folder.size())) {
    text_copy_z(out, cap, e.title);
    return;
  }
  std::string album(last_name(folder));
  if (e.kind == kKindAudio) {
    // One recording with a title of its own goes by it, as a loose file does.
    text_copy_z(out, cap, audio > 1 || !own_title(e) ? std::string_view(album) : std::string_view(e.title));
    return;
  }
  // A book with its own title and author names itself; so does one whose
  // title already holds the album's name ("The Hobbit booklet.pdf").
  if ((own_title(e) && e.author[0]) || names(e.title, album)) {
    text_copy_z(out, cap, e.title);
    return;
  }
  std::string_view base = e.title;
  if (!own_title(e)) base = base.substr(0, cover_title_without_extension(e.title, base.size()));
  std::string shown(base);
  shown += " (";
  shown += album;
  shown += ")";
  text_copy_z(out, cap, shown);
}

void library_display_name(uint64_t i, char* out, size_t cap) {
  if (i >= library_scan_count()) {
    text_copy_z(out, cap, "");
    return;
  }
  const LibraryEntry& e = library_scan_entries()[i];
  size_t length = 0;
  uint32_t audio = 0;
  const char* folder = audiobook_folder_around(i, &length, &audio);
  if (!folder) {
    text_copy_z(out, cap, e.title);
    return;
  }
  library_display_name_in(e, std::string_view(folder, length), audio, out, cap);
}
