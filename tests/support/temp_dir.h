// A new empty folder under the system's temporary folder for one test,
// removed with everything in it when the holder goes.
#pragma once
#include <string>

class TempDir {
 public:
  // The folder is named "folivex-<prefix>-XXXXXX".
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool created() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};
