// The orders screen's lines from any "orders.tsv" bytes: at most 40, each
// of 1 to 398 bytes without a line break, and each row label within its
// buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "store/orders.h"

namespace {
std::string g_root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/folivex-ordersfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_root = pattern;
  std::string state = g_root + "/fv";
  mkdir(state.c_str(), 0755);
  state += "/state";
  mkdir(state.c_str(), 0755);
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = g_root + "/fv/state/orders.tsv";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static char lines[kOrdersShownMax][kOrdersShownLineMax + 2];
  size_t count = store_orders_lines(lines, kOrdersShownMax);
  if (count > kOrdersShownMax) __builtin_trap();
  for (size_t i = 0; i < count; i++) {
    size_t n = std::strlen(lines[i]);
    if (n == 0 || n > kOrdersShownLineMax || std::strchr(lines[i], '\n')) __builtin_trap();
    char label[kOrdersLabelSize];
    store_orders_label(lines[i], label, sizeof label);
    if (std::strlen(label) >= sizeof label) __builtin_trap();
  }
  return 0;
}
