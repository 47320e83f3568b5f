// The tree's floors: each product folder includes only folders on its own
// floor or below, so none includes one above it and no two include each
// other. A lower layer that must let an upper one act takes a hook, which
// app_hooks_register sets at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lowest first.
const std::vector<std::string> kFloors = {"resources", "platform", "display", "book",  "state",    "ui",
                                          "library",   "reader",   "audio",   "store", "settings", "app"};

int floor_of(const std::string& folder) {
  auto at = std::find(kFloors.begin(), kFloors.end(), folder);
  return at == kFloors.end() ? -1 : static_cast<int>(at - kFloors.begin());
}

TEST(Floors, NoFolderIncludesOneAboveIt) {
  const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
  std::vector<std::string> upward;
  int files = 0;
  for (const std::string& folder : kFloors) {
    fs::path root = fs::path(FOLIVEX_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
      files++;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (std::regex_search(line, m, include) && floor_of(m[1]) > floor_of(folder))
          upward.push_back(fs::relative(entry.path(), FOLIVEX_SOURCE_DIR).string() + ": " + line);
      }
    }
  }
  EXPECT_GT(files, 100);  // the walk found the tree
  std::string list;
  for (const std::string& u : upward) list += "\n  " + u;
  EXPECT_TRUE(upward.empty()) << "includes of a folder above:" << list;
}

}  // namespace
