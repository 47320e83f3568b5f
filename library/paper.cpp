#include "library/paper.h"

#include <cstring>

#include "app/app_state.h"
#include "book/scan.h"

// Placeholder until the Morning Paper shelf lands: back to the library.
void paper_screen() { app_state().screen = kScreenHome; }

bool paper_is_edition(uint64_t i) {
  if (i >= library_scan_count()) return false;
  return std::strstr(library_scan_entries()[i].path, "/Morning Paper/") != nullptr;
}
