#include "platform/data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] ? value : nullptr;
}

bool platform_data_folder(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  int n;
  if (const char* data = env_value("VINK_DATA")) {
    n = std::snprintf(buffer, capacity, "%s", data);
  } else if (const char* appdata = env_value("APPDATA")) {
    n = std::snprintf(buffer, capacity, "%s/Velloran Vuv", appdata);
  } else if (const char* xdg = env_value("XDG_DATA_HOME")) {
    n = std::snprintf(buffer, capacity, "%s/Velloran Vuv", xdg);
  } else if (const char* home = env_value("HOME")) {
    n = std::snprintf(buffer, capacity, "%s/.local/share/Velloran Vuv", home);
  } else {
    n = std::snprintf(buffer, capacity, "./Velloran Vuv");
  }
  if (n < 0 || (size_t)n >= capacity || n > kDataFolderMax) {
    buffer[0] = 0;
    return false;
  }
  // "/data/" and "/data" name the same folder; keep the root itself.
  while (n > 1 && buffer[n - 1] == '/') buffer[--n] = 0;
  return true;
}
