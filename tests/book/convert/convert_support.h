// Helpers of the conversion tests: converting a file into a fresh data
// folder and reading the entries of the book that came out.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/convert/convert.h"
#include "book/zip.h"
#include "support/read_file.h"
#include "support/temp_data_folder.h"

inline std::string convert_fixture(const std::string& name) {
  return std::string(FOLIVEX_TEST_DIR) + "/fixtures/convert/" + name;
}

// A row of a fixture list ("expected.tsv"): the file, then its words, title
// and author as the fixture script counted them from the source on its own,
// then the list's own fields.
struct FixtureRow {
  std::string file;
  int64_t words;  // -1: not counted
  std::string title, author;
  std::vector<std::string> more;
};

inline std::vector<FixtureRow> fixture_rows(const std::string& list, size_t fields) {
  std::vector<FixtureRow> out;
  for (const auto& f : read_tsv_rows(list, fields))
    out.push_back({f[0], std::stoll(f[1]), f[2], f[3], std::vector<std::string>(f.begin() + 4, f.end())});
  return out;
}

// The open book against its row's counted figures.
inline void expect_counted(const FixtureRow& row) {
  if (row.words < 0) return;
  EXPECT_EQ(int64_t(book_word_count()), row.words);
  EXPECT_EQ(book_title(), row.title);
  EXPECT_EQ(book_author(), row.author);
}

// Convert source; the converted book's device path, or "" on failure.
inline std::string convert_or_empty(const std::string& source) {
  char out[4200];
  return convert_to_epub(source.c_str(), out, sizeof out) == 1 ? std::string(out) : std::string();
}

// Every entry of an archive (a device path) by name, in archive order in `order`.
struct ArchiveEntries {
  std::map<std::string, std::string> files;
  std::vector<std::string> order;
};

inline ArchiveEntries read_archive(const std::string& path) {
  ArchiveEntries out;
  BookZip zip;
  if (!book_zip_open(&zip, path.c_str())) return out;
  // Central directory order: walk it as the writer laid it out.
  const uint8_t* d = zip.data.get();
  uint64_t p = zip.directory_offset;
  for (uint32_t i = 0; i < zip.entry_count && p + 46 <= zip.size; i++) {
    uint32_t name_length = uint32_t(d[p + 28] | d[p + 29] << 8);
    std::string name(reinterpret_cast<const char*>(d + p + 46), name_length);
    ZipBytes bytes = book_zip_extract(zip, name);
    out.order.push_back(name);
    out.files[name] = bytes ? std::string(bytes.c_str(), bytes.size) : std::string("<unreadable>");
    p += 46 + name_length + uint32_t(d[p + 30] | d[p + 31] << 8) + uint32_t(d[p + 32] | d[p + 33] << 8);
  }
  book_zip_close(&zip);
  return out;
}

// The bodies of the chapter files in order, for looking at the markup a converter wrote.
inline std::vector<std::string> chapter_bodies(const ArchiveEntries& a) {
  std::vector<std::string> out;
  for (const std::string& name : a.order)
    if (name.rfind("OEBPS/c", 0) == 0 && name.size() > 6 && name.compare(name.size() - 6, 6, ".xhtml") == 0) {
      const std::string& f = a.files.at(name);
      size_t body = f.find("<body>\n");
      size_t end = f.rfind("</body>");
      out.push_back(body != std::string::npos && end != std::string::npos ? f.substr(body + 7, end - body - 7) : "");
    }
  return out;
}

inline std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}

// Write bytes as /mnt/us/documents/<name> in data and convert it: the
// converted book's entries, empty when the conversion failed.
inline ArchiveEntries convert_bytes(const TempDataFolder& data, const std::string& name, const std::string& bytes) {
  std::string device = "/mnt/us/documents/" + name;
  data.write(device, bytes);
  std::string out = convert_or_empty(device);
  return out.empty() ? ArchiveEntries{} : read_archive(out);
}
