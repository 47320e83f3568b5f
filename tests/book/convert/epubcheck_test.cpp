// Every converted fixture is a valid EPUB 2 book by epubcheck (Debian's
// epubcheck 4.2.6, run through java as its /usr/bin link needs binfmt).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert_support.h"
#include "support/read_file.h"
#include "support/run_command.h"

namespace {

constexpr char kEpubcheck[] = "/usr/share/java/epubcheck.jar";

TEST(ConvertEpubcheck, EveryConvertedFixtureIsValid) {
  ASSERT_TRUE(std::filesystem::exists(kEpubcheck)) << "epubcheck is not installed (Debian package epubcheck)";
  TempDataFolder data;
  std::vector<std::pair<std::string, std::string>> books;  // fixture, converted host path
  for (const auto& entry : std::filesystem::directory_iterator(convert_fixture(""))) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".txt" && entry.path().extension() != ".fb2") continue;
    std::string out = convert_or_empty(entry.path().string());
    ASSERT_FALSE(out.empty()) << name << ": " << convert_error_text();
    books.emplace_back(name, data.host(out));
  }
  ASSERT_EQ(books.size(), 18u);
  // One java per book, side by side, each writing its own report; the quick
  // compiler and one collector thread keep eighteen of them from crowding the machine.
  std::string command;
  for (const auto& [name, path] : books)
    command += "java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar " + std::string(kEpubcheck) + " '" + path + "' > '" + path + ".log' 2>&1 & ";
  command += "wait";
  std::string output;
  ASSERT_EQ(run_bounded(command, 240, &output), 0) << output;
  for (const auto& [name, path] : books) {
    std::string report = read_file(path + ".log");
    EXPECT_NE(report.find("No errors or warnings detected."), std::string::npos) << name << "\n" << report;
  }
}

// Every Kindle fixture that opens converts to an EPUB that epubcheck reads
// without a fatal error or an error: its chapters are well-formed XHTML
// whatever the Kindle markup was.
TEST(ConvertEpubcheck, ConvertedKindleBooksAreWellFormed) {
  ASSERT_TRUE(std::filesystem::exists(kEpubcheck)) << "epubcheck is not installed (Debian package epubcheck)";
  TempDataFolder data;
  std::string folder = std::string(FOLIVEX_TEST_DIR) + "/fixtures/mobi/";
  std::vector<std::pair<std::string, std::string>> books;
  for (const auto& row : read_tsv_rows(folder + "expected.tsv", 5)) {
    if (row[4] != "ok" || row[0] == "cdic-bomb.mobi") continue;
    std::string out = convert_or_empty(folder + row[0]);
    ASSERT_FALSE(out.empty()) << row[0] << ": " << convert_error_text();
    books.emplace_back(row[0], data.host(out));
  }
  ASSERT_GE(books.size(), 20u);
  std::string command;
  for (const auto& [name, path] : books)
    command += "java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -jar " + std::string(kEpubcheck) + " '" + path + "' > '" + path + ".log' 2>&1 & ";
  command += "wait";
  std::string output;
  ASSERT_EQ(run_bounded(command, 300, &output), 0) << output;
  for (const auto& [name, path] : books) {
    std::string report = read_file(path + ".log");
    EXPECT_NE(report.find("Messages: 0 fatals / 0 errors"), std::string::npos) << name << "\n" << report;
  }
}

}  // namespace
