// Paths of the book core's committed fixtures (made by tests/fixtures/make-epubs.sh).
#pragma once
#include <string>

inline std::string fixture_epub(const std::string& name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/" + name; }
inline std::string fixture_path(const std::string& relative) {
  return std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + relative;
}
