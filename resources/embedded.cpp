#include "resources/embedded.h"

#include <cstring>

const unsigned char* embedded_find(const char* name, size_t* length) {
  for (const EmbeddedResource* r = embedded_table(); r->name; r++) {
    if (std::strcmp(r->name, name) == 0) {
      if (length) *length = (size_t)(r->end - r->start);
      return r->start;
    }
  }
  if (length) *length = 0;
  return nullptr;
}
