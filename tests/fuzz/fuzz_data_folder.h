// A data folder for the fuzz targets that read files by their device paths:
// made once in memory (/dev/shm: every run writes files), with its "fv/state",
// "documents" and "tmp", mapped as "/mnt/us" and "/tmp", and removed at exit.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

inline std::string& fuzz_data_root() {
  static std::string root;
  return root;
}

inline void fuzz_data_folder_make() {
  char pattern[] = "/dev/shm/folivex-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  fuzz_data_root() = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_data_root(), ignored);
  });
  for (const char* sub : {"/fv/state/covers", "/documents", "/tmp"}) {
    std::filesystem::create_directories(fuzz_data_root() + sub);
  }
  fs_set_roots(fuzz_data_root().c_str(), (fuzz_data_root() + "/tmp").c_str());
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
}

// The bytes as the whole file at a device path.
inline void fuzz_write_file(const char* device_path, const void* data, size_t size) {
  char host[kMappedPathMax];
  const char* mapped = fs_map_path(device_path, host, sizeof host);
  FILE* f = mapped ? std::fopen(mapped, "wb") : nullptr;
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}
