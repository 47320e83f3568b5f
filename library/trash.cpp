// Delete from device. See trash.h.
#include "library/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "ui/text.h"

namespace {

// Tries "name", then "1 name" .. "999 name" in the trash with take (0 when
// it took the name, else errno says why); only a taken name tries the next,
// any other failure (another filesystem, a name too long, no permission)
// gives up. The name taken stays in target.
template <typename Take>
bool take_trash_name(const char* name, char* target, size_t capacity, Take take) {
  fs_mkdir(kTrashFolder, 0755);
  for (int n = 0; n <= kTrashMaxNumber; ++n) {
    int length = n == 0 ? std::snprintf(target, capacity, "%s/%s", kTrashFolder, name)
                        : std::snprintf(target, capacity, "%s/%d %s", kTrashFolder, n, name);
    if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
    if (take(target) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool trash_move_book(const char* path, char* moved_to, size_t capacity) {
  char target[kMappedPathMax];
  if (!take_trash_name(path_file_name(path), target, sizeof target,
                       [&](const char* t) { return fs_rename_noreplace(path, t); })) {
    return false;
  }
  if (moved_to) text_copy_z(moved_to, capacity, target);
  return true;
}

bool trash_move_parts(const char* folder, size_t folder_length, const char* const* parts, int count) {
  std::string book(folder, folder_length);
  char target[kMappedPathMax];
  if (!take_trash_name(path_file_name(book.c_str()), target, sizeof target,
                       [](const char* t) { return fs_mkdir(t, 0755); })) {
    return false;
  }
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
