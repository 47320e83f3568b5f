// Delete from device. See trash.h.
#include "library/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "ui/text.h"

bool trash_move_book(const char* path, char* moved_to, size_t capacity) {
  fs_mkdir(kTrashFolder, 0755);
  const char* name = path_file_name(path);
  char target[kMappedPathMax];
  for (int n = 0; n <= kTrashMaxNumber; ++n) {
    int length = n == 0 ? std::snprintf(target, sizeof target, "%s/%s", kTrashFolder, name)
                        : std::snprintf(target, sizeof target, "%s/%d %s", kTrashFolder, n, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) return false;
    if (fs_rename_noreplace(path, target) == 0) {
      if (moved_to) text_copy_z(moved_to, capacity, target);
      return true;
    }
    // Only a taken name tries the next one; any other failure (another
    // filesystem, a name too long, no permission) leaves the book in place.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool trash_move_parts(const char* folder, size_t folder_length, const char* const* parts, int count) {
  fs_mkdir(kTrashFolder, 0755);
  std::string book(folder, folder_length);
  const char* name = path_file_name(book.c_str());
  char target[kMappedPathMax];
  bool made = false;
  for (int n = 0; n <= kTrashMaxNumber && !made; ++n) {
    int length = n == 0 ? std::snprintf(target, sizeof target, "%s/%s", kTrashFolder, name)
                        : std::snprintf(target, sizeof target, "%s/%d %s", kTrashFolder, n, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) return false;
    if (fs_mkdir(target, 0755) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (!made) return false;
  auto trashed = [&](int k) { return std::string(target) + "/" + path_file_name(parts[k]); };
  int moved = 0;
  while (moved < count && fs_rename_noreplace(parts[moved], trashed(moved).c_str()) == 0) moved++;
  if (moved < count) {
    while (moved-- > 0) fs_rename_noreplace(trashed(moved).c_str(), parts[moved]);
    fs_remove(target);
    return false;
  }
  fs_remove(book.c_str());  // fails, as it should, while other files are left
  return true;
}
