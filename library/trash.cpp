// Delete from device. See trash.h.
#include "library/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
