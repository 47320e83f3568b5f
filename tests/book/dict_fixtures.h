// StarDict dictionaries for the tests and benchmarks: the committed fixtures
// (tests/fixtures/dict, made by make-dicts.sh), the seeds the program
// carries, and installing one into a dictionaries folder.
#pragma once
#include <filesystem>
#include <string>

inline std::string dict_fixture_dir() { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/dict"; }
inline std::string dict_seed_dir() { return std::string(FOLIVEX_SEED_DIR) + "/dictionaries"; }

// Copy the files of dictionary base in folder (".ifo", ".idx", ".dict",
// ".dict.dz", those present) into target (created when missing) as name.
inline void dict_copy(const std::string& folder, const std::string& base, const std::string& target,
                      const std::string& name) {
  namespace fs = std::filesystem;
  fs::create_directories(target);
  for (const char* ext : {".ifo", ".idx", ".dict", ".dict.dz"}) {
    fs::path from = fs::path(folder) / (base + ext);
    if (fs::exists(from)) fs::copy_file(from, fs::path(target) / (name + ext), fs::copy_options::overwrite_existing);
  }
}
