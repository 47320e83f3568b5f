// The whole of a file as bytes, for tests that check what was written.
#pragma once
#include <string>
#include <vector>

// The file's bytes; empty when it is missing or unreadable.
std::string read_file(const std::string& path);

// The rows of a tab-separated file with exactly `fields` fields each; empty
// lines, lines starting with '#' and rows of another width are skipped.
std::vector<std::vector<std::string>> read_tsv_rows(const std::string& path, size_t fields);
// The parts of a '|'-separated list inside one field; none for "".
std::vector<std::string> split_list_field(const std::string& field);
