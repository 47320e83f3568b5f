#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>

TempDir::TempDir(const char* prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("folivex-" + std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data())) root_ = pattern;
}

TempDir::~TempDir() {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}
