// The OPDS browser on the test platform, with the recording shell hook
// answering as "fv-morning.sh" would (it writes "opds.list", or the fetched
// book): the exact commands, the walk through sub-catalogues, the file name
// rule and what the user is told.
#include "store/opds_browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_session.h"
#include "support/screen_test.h"

namespace {

const std::string kScript = "sh /mnt/us/fv/bin/fv-morning.sh";
const char kList[] = "/mnt/us/fv/state/opds.list";

class OpdsBrowser : public StoreSession {
 protected:
  void browse(const std::string& url) { opds_browser_screen(url.data(), url.size()); }
  std::string toast_text() { return frame_text(kH - 400, kH); }
};

}  // namespace

// The feed's address reaches the script whole through '\'' quoting; the
// script's list is shown; Back leaves.
TEST_F(OpdsBrowser, LoadsTheFeedThroughTheScript) {
  fake_shell_answer({" opds ", 0, {{kList, "C\tNew books\thttps://example.org/new.xml\nE\tA Book\thttps://example.org/a.epub\n"}}});
  back();
  browse("https://example.org/it's/root.xml");
  std::vector<std::string> want = {kScript + " opds 'https://example.org/it'\\''s/root.xml' >/dev/null 2>&1"};
  EXPECT_EQ(fake_shell_commands(), want);
  std::string rows = frame_text(226, 226 + 2 * 140);
  expect_has(rows, "New books");
  expect_has(rows, "A Book");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Each sub-catalogue chosen is loaded, up to six feeds a visit; the sixth
// choice closes the screen instead.
TEST_F(OpdsBrowser, SixFeedsAVisit) {
  data.write(kList, "C\tDeeper\thttps://example.org/deeper.xml\n");
  for (int i = 0; i < 6; i++) row(0);
  browse("https://example.org/root.xml");
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0], kScript + " opds 'https://example.org/root.xml' >/dev/null 2>&1");
  for (int i = 1; i < 6; i++) EXPECT_EQ(commands[i], kScript + " opds 'https://example.org/deeper.xml' >/dev/null 2>&1");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// A book is fetched under its title made a file name; "Downloaded to
// library" only when the file arrived, else the failure.
TEST_F(OpdsBrowser, FetchesUnderTheFileNameRule) {
  data.write(kList, "E\tCaf\xc3\xa9: Notes?\thttps://example.org/b'ook.epub\n");
  const std::string fetch = kScript + " fetch 'https://example.org/b'\\''ook.epub' '/mnt/us/documents/Caf___ Notes_.epub' >/dev/null 2>&1";
  row(0);
  browse("https://example.org/root.xml");
  ASSERT_EQ(fake_shell_commands().size(), 2u);
  EXPECT_EQ(fake_shell_commands()[1], fetch);
  expect_has(toast_text(), "Download failed. Check the link and Wi-Fi.");

  fake_shell_reset();
  fake_shell_answer({" fetch ", 0, {{"/mnt/us/documents/Caf___ Notes_.epub", "EPUB bytes"}}});
  row(0);
  browse("https://example.org/root.xml");
  EXPECT_EQ(fake_shell_commands()[1], fetch);
  expect_has(toast_text(), "Downloaded to library");
  EXPECT_TRUE(library_has("Caf___ Notes_.epub"));
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(OpdsBrowser, EmptyFeedAndLongLists) {
  browse("https://example.org/root.xml");
  expect_has(toast_text(), "Feed empty or unreachable");

  std::string list;
  for (int i = 1; i <= 75; i++) list += "E\tBook " + std::to_string(i) + "\thttps://example.org/" + std::to_string(i) + ".epub\n";
  list += "no tab here\n";
  data.write(kList, list);
  static char lines[kOpdsBrowserLines][kOpdsLineMax + 1];
  ASSERT_EQ(opds_list_read(lines, kOpdsBrowserLines), 60u);
  EXPECT_STREQ(lines[59], "E\tBook 60\thttps://example.org/60.epub");
  // A line as long as the parser writes is read whole.
  std::string longest = "E\t" + std::string(kOpdsTitleMax, 't') + "\thttps://example.org/" +
                        std::string(kOpdsUrlMax - 20, 'u');
  ASSERT_EQ(longest.size(), kOpdsLineMax - 1);
  data.write(kList, longest + "\r\n");
  ASSERT_EQ(opds_list_read(lines, kOpdsBrowserLines), 1u);
  OpdsLine line = opds_line_fields(lines[0]);
  EXPECT_EQ(line.kind, 'E');
  EXPECT_EQ(line.title.size(), kOpdsTitleMax);
  EXPECT_EQ(line.url.size(), kOpdsUrlMax);
  char name[kOpdsFileNameMax + 1];
  EXPECT_STREQ(opds_file_name("A-b c/d.e", name, sizeof name), "A-b c_d_e");
  EXPECT_EQ(std::string(opds_file_name(std::string(200, 'x'), name, sizeof name)).size(), kOpdsFileNameMax);
}
