// The README and the program agree where a new user meets them: what
// Ctrl+O needs on a desktop without a file chooser, and what "Update the
// lists" does in this edition.
#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"
#include "support/read_file.h"

namespace {

std::string readme() { return read_file(std::string(FOLIVEX_SOURCE_DIR) + "/README.md"); }

// The README's text from the line holding marker to the next list item or
// blank line, its line breaks made spaces.
std::string item_with(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = text.find("\n\n", at);
  size_t next = text.find("\n- ", at);
  if (next < end) end = next;
  std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (char& c : item) c = c == '\n' ? ' ' : c;
  return item;
}

TEST(Readme, CtrlONamesTheDebianPackageThatGivesAChooser) {
  std::string item = item_with(readme(), "press Ctrl+O");
  ASSERT_FALSE(item.empty());
  // The program asks the portal, then zenity, then kdialog; without them it
  // tells the user no chooser was found.
  for (const char* needed : {"portal", "`zenity`", "`kdialog`", "apt install zenity", "no file chooser was found"})
    EXPECT_NE(item.find(needed), std::string::npos) << needed << " in: " << item;
  EXPECT_EQ(std::string(kImportNoDialogNotice).find("No file chooser was found."), 0u);
}

TEST(Readme, UpdateTheListsIsDescribedAsTheHubOffersIt) {
  std::string text = readme();
  std::string item = item_with(text, "\"Update the lists\" (Settings");
  ASSERT_FALSE(item.empty()) << "the README says where the row is and what it does";
  EXPECT_NE(item.find("fetches the newest list"), std::string::npos) << item;
  EXPECT_NE(item.find("says why"), std::string::npos) << item;
  EXPECT_EQ(text.find("the lists stay as built in"), std::string::npos) << "the hub offers the row";
}

}  // namespace
