// Completing an order from any "store-order.json" bytes, with the shell
// hook running nothing (as on the desktop, so every download fails): no
// crash, the answer file removed, and "orders.tsv" holding only whole
// lines of at most 299 bytes.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/framebuffer.h"
#include "platform/paths.h"
#include "store/orders.h"
#include "store/store_script.h"

namespace {
std::string g_root;

std::string read(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/folivex-orderfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_root = pattern;
  for (const char* sub : {"/fv", "/fv/state", "/documents", "/tmp"}) mkdir((g_root + sub).c_str(), 0755);
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  if (!display_init(true)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::remove((g_root + "/fv/state/orders.tsv").c_str());
  std::string answer = g_root + "/fv/state/store-order.json";
  FILE* f = std::fopen(answer.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  store_order_complete("order-1", "key-1");
  struct stat st;
  if (stat(answer.c_str(), &st) == 0) __builtin_trap();
  std::string orders = read(g_root + "/fv/state/orders.tsv");
  if (!orders.empty() && (orders.back() != '\n' || orders.size() > 299 || orders.rfind("order-1\tkey-1\t", 0) != 0)) {
    __builtin_trap();
  }
  return 0;
}
