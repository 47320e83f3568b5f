// A fresh data folder for one test: the device paths "/mnt/us" and "/tmp"
// map into a new temporary folder with the program's usual subfolders, and
// the whole tree is removed afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths.h"

class TempDataFolder {
 public:
  TempDataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folivex-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* sub : {"documents", "fv/state", "fv/trash", "fv/bundled", "tmp"}) {
      std::filesystem::create_directories(std::filesystem::path(root_) / sub);
    }
    fs_set_roots(root_.c_str(), (root_ + "/tmp").c_str());
    setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
  }
  ~TempDataFolder() {
    fs_set_roots(nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDataFolder(const TempDataFolder&) = delete;
  TempDataFolder& operator=(const TempDataFolder&) = delete;

  // Host path of a device path under "/mnt/us" ("/mnt/us/fv/state/ui.txt").
  std::string host(const std::string& device_path) const {
    if (device_path.rfind("/mnt/us", 0) == 0) return root_ + device_path.substr(7);
    if (device_path.rfind("/tmp", 0) == 0) return root_ + "/tmp" + device_path.substr(4);
    return device_path;
  }
  void write(const std::string& device_path, const std::string& bytes) const {
    std::ofstream(host(device_path), std::ios::binary) << bytes;
  }
  std::string read(const std::string& device_path) const {
    std::ifstream in(host(device_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& device_path) const { return std::filesystem::exists(host(device_path)); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};
