#include "support/read_file.h"

#include <fstream>
#include <sstream>
#include <iterator>

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::vector<std::string>> read_tsv_rows(const std::string& path, size_t fields) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) row.push_back(field);
    if (row.size() == fields) rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> split_list_field(const std::string& field) {
  std::vector<std::string> parts;
  std::stringstream ss(field);
  std::string part;
  while (std::getline(ss, part, '|')) parts.push_back(part);
  return parts;
}
