// Checks on the XHTML markup a converter writes, shared by the conversion
// tests and fuzz targets (header only: the fuzz targets link no test code).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// True when every element opened in markup is closed, in order, and every
// '<' starts a tag that ends.
inline bool markup_balanced(std::string_view markup) {
  std::vector<std::string_view> open;
  for (size_t lt = markup.find('<'); lt != std::string_view::npos; lt = markup.find('<', lt + 1)) {
    size_t gt = markup.find('>', lt);
    if (gt == std::string_view::npos || gt == lt + 1) return false;
    std::string_view tag = markup.substr(lt + 1, gt - lt - 1);
    if (tag.back() == '/') continue;
    bool closing = tag[0] == '/';
    std::string_view name = tag.substr(closing, tag.find_first_of(" /", closing) - closing);
    if (!closing) {
      open.push_back(name);
    } else {
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    }
  }
  return open.empty();
}
