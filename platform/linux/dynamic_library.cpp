// dlopen and dlsym behind the two calls the lazily loaded libraries need.
#include "platform/linux/dynamic_library.h"

#include <dlfcn.h>

#include <cstdio>

void* dynamic_library_open(const char* soname) {
  // Local: the library's names do not join the program's global scope.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    std::fprintf(stderr, "folivex: %s\n", why ? why : soname);
  }
  return library;
}

void* dynamic_library_symbol(void* library, const char* name) {
  if (!library) return nullptr;
  void* symbol = dlsym(library, name);
  if (!symbol) std::fprintf(stderr, "folivex: no %s in a loaded library\n", name);
  return symbol;
}

bool dynamic_library_ready(DynamicLibraryOnce* library, bool (*load)()) {
  std::call_once(library->once, [library, load] { library->ready = load(); });
  return library->ready;
}
