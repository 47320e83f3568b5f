// What a bug report sends: the escape rule, the log excerpt (newest lines,
// every file path and the user's names taken out, cut at character
// boundaries) and the body with its keys in order; the form's checks and
// the queue prompt.
#include "settings/bug_body.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/bug_report.h"
#include "support/read_file.h"
#include "support/temp_data_folder.h"

namespace {

std::string escape(const std::string& text, size_t cap = 64) {
  std::string out(cap, '\0');
  out.resize(bug_escape(text.data(), text.size(), out.data(), cap));
  return out;
}

TEST(BugEscape, OneRuleForEveryFreeField) {
  struct Case {
    const char* what;
    std::string in, want;
  } cases[] = {
      {"quote, backslash, tab, CR LF", "a\"b\\c\td\r\ne", "a\\\"b\\\\c d\\ne"},
      {"other control bytes", std::string("x\x01y\x1fz\x7f", 6), "xyz\x7f"},
      {"UTF-8 is copied", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\x9A", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\x9A"},
      {"a stray byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a cut sequence", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape(c.in), c.want) << c.what;
}

TEST(BugEscape, StopsEightBytesShortOfItsBuffer) {
  EXPECT_EQ(escape(std::string(3000, 'a'), kBugTextCap).size(), kBugTextCap - 8 + 1);
  EXPECT_EQ(escape(std::string(3000, '"'), kBugTextCap).size(), kBugTextCap - 8 + 2);
  // A character is never split at the stop.
  std::string euros;
  for (int i = 0; i < 200; i++) euros += "\xE2\x82\xAC";
  std::string out = escape(euros, kBugContactCap);
  EXPECT_EQ(out.size() % 3, 0u);
  EXPECT_LE(out.size(), kBugContactCap - 1);
}

TEST(BugBody, KeysInOrderNoSpaces) {
  char body[kBugBodyMax + 1];
  size_t n = bug_body_build({"Tap \"Next\" \\ then\ttab\r\nnew line", "", "me@example.org", "a\n"}, "1.0.0 (abc1234)",
                            body);
  EXPECT_EQ(std::string(body, n),
            "{\"app_version\":\"1.0.0 (abc1234)\",\"platform\":\"linux\",\"device\":\"Linux PC\","
            "\"description\":\"Tap \\\"Next\\\" \\\\ then tab\\nnew line\",\"steps\":\"\",\"log\":\"a\\n\","
            "\"contact\":\"me@example.org\"}");
  // Every field at its longest still fits the body.
  std::string quotes(5000, '"');
  n = bug_body_build({quotes, quotes, quotes, quotes}, std::string(500, 'v'), body);
  EXPECT_GT(n, 8000u);
  EXPECT_LE(n, kBugBodyMax);
}

std::string excerpt(const std::string& log, bool from_start = true, const BugRedaction& r = {}) {
  char out[kBugExcerptSize];
  size_t n = bug_log_excerpt(log.data(), log.size(), from_start, r, out);
  EXPECT_EQ(n, std::string(out).size());
  return std::string(out, n);
}

TEST(BugExcerpt, NewestLinesWithBookNamesRemoved) {
  struct Case {
    const char* what;
    std::string log;
    bool from_start;
    std::string want;
  } cases[] = {
      {"empty", "", true, ""},
      {"blank lines only", "  \r\n\n \n", true, ""},
      {"blank lines skipped, CR LF", "a\r\n\n   \r\nb  \r\n\r\n", true, "a\nb\n"},
      {"a tail read drops its first line", "rtial line\nwhole\n", false, "whole\n"},
      {"a book under the documents folder", "opened /mnt/us/documents/Diary.epub ok\n", true, "opened [book] ok\n"},
      {"the newest eight", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", true, "3\n4\n5\n6\n7\n8\n9\n10\n"},
      {"110 bytes", std::string(200, 'x') + "\n", true, std::string(110, 'x') + "\n"},
      {"no split character", std::string(109, 'x') + "\xC3\xA4\n", true, std::string(109, 'x') + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt(c.log, c.from_start), c.want) << c.what;
  // The text before a path counts towards the 110 bytes, the mark on top.
  EXPECT_EQ(excerpt(std::string(108, 'x') + " /mnt/us/documents/Diary.epub and the rest\n"),
            std::string(108, 'x') + " [book] \n");
  // Only the last 4000 bytes count, from their first whole line on.
  std::string old_line = "old " + std::string(100, 'o') + "\n";
  std::string log = old_line;
  while (log.size() < 5000) log += "n\n";
  EXPECT_EQ(excerpt(log).find("old"), std::string::npos);
}

// Every file path in a line is cut, wherever it stands and however it is
// written, and the rest of the line stays readable; the user's names go too.
TEST(BugExcerpt, EveryPathAndTheUsersNamesGo) {
  const std::string data = "/home/ann/.local/share/Velloran Vuv";
  const std::string documents = data + "/documents/", state = data + "/fv/state/";
  const BugRedaction r{{documents, "", data, "/home/ann/"}, {"/mnt/us/fv/state/", state}, {"ann", "Ann Example", " "}};
  struct Case {
    const char* what;
    std::string line, want;
  } cases[] = {
      {"under ~, with spaces", "opened ~/Books/Private Letters.epub in 120 ms", "opened [book] in 120 ms"},
      {"a stick under /media", "import of /media/ann/USB STICK/War and Peace.epub failed: no space",
       "import of [book] failed: no space"},
      {"a user's folder inside a longer path", "scan of /media/home/ann/x.epub done", "scan of [book] done"},
      {"a folder under /mnt, no extension: all of it", "documents at /mnt/usb/Book Club", "documents at [book]"},
      {"the bare home folder", "home is /home/ann", "home is [book]"},
      {"the bare ~", "home is ~", "home is [book]"},
      {"a user's folder glued to a word", "see x/home/ann/notes", "see x[book]"},
      {"the documents folder of the device", "opened /mnt/us/documents/Diary.epub.", "opened [book]."},
      {"any absolute path", "font from /usr/share/fonts/Serif Bold.ttf ok", "font from [book] ok"},
      {"a system message after ': '", "cannot read /srv/x/Letters: Permission denied",
       "cannot read [book]: Permission denied"},
      {"quoted, with a quote inside the name", "cannot decode '/home/ann/Audio/Don't Panic.mp3' now",
       "cannot decode '[book]' now"},
      {"quoted, then a message", "could not save \"" + data + "/fv/state/library.tsv\": No space left",
       "could not save \"[book]\": No space left"},
      {"the state folder ends at a space", "cover cache at " + data + "/fv/state/covers is full",
       "cover cache at [book] is full"},
      {"two paths", "moved /a/x y.epub to /b/y.epub, done", "moved [book] to [book], done"},
      {"a file link", "open file:///home/ann/x.pdf", "open [book]"},
      {"after an ellipsis or an arrow", "copying.../srv/x/Diary.epub ->/srv/y/Diary.epub", "copying...[book] ->[book]"},
      {"a web address is no file", "download from https://www.gutenberg.org/ebooks/1342 failed",
       "download from https://www.gutenberg.org/ebooks/1342 failed"},
      {"slashes and tildes that are not paths", "3/4 done in ~5 ms, a / b", "3/4 done in ~5 ms, a / b"},
      {"the login name alone", "started user=ann uid=1000 as Ann", "started user=[user] uid=1000 as [user]"},
      {"the real name, whole words only", "hello Ann Example and annex", "hello [user] and annex"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bug_log_redact(c.line, r), c.want) << c.what;
    EXPECT_EQ(excerpt(c.line + "\n", true, r), c.want + "\n") << c.what;
  }
}

TEST(BugExcerpt, TheLogFixtureWithThisHostsFolders) {
  TempDataFolder data;
  std::string home = "/home/reader";
  std::string extra = "/srv/shelf";
  std::string log = read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/settings/bug-log.txt");
  ASSERT_GT(log.size(), 200000u);
  auto put = [&](const std::string& mark, const std::string& text) {
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark)) log.replace(at, mark.size(), text);
  };
  put("@DOCS@", data.root() + "/documents");
  put("@DATA@", data.root());
  put("@HOME@", home);
  put("@EXTRA@", extra);
  put("@USER@", "reader");
  data.write("/mnt/us/fv/folivex.log", log);
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  const char* user = getenv("USER");
  std::string saved_user = user ? user : "";
  setenv("HOME", (home + "/").c_str(), 1);
  setenv("USER", "reader", 1);
  setenv("FOLIVEX_DOCS", extra.c_str(), 1);
  char out[kBugExcerptSize];
  size_t n = bug_log_excerpt_read(out);
  setenv("HOME", saved_home.c_str(), 1);
  if (user) setenv("USER", saved_user.c_str(), 1);
  else unsetenv("USER");
  unsetenv("FOLIVEX_DOCS");
  EXPECT_EQ(std::string(out, n),
            "folivex: cannot read [book]\n"
            "folivex: cover cache at [book] is full\n"
            "folivex: font from [book]\n"
            "folivex: bad bytes \xFF\xFE here and \"quoted\" and back\\slash\n"
            "folivex: import of [book] done\n"
            "folivex: opened [book] from [book], user=[user] home=[book]\n"
            "folivex: " + std::string("long long long long long long long long long long long long long long long "
                                      "long long long long long ") +
                "\n"
                "folivex: last line\n");
  // No log: nothing.
  std::remove(data.host("/mnt/us/fv/folivex.log").c_str());
  EXPECT_EQ(bug_log_excerpt_read(out), 0u);
  EXPECT_STREQ(out, "");
}

TEST(BugForm, ChecksBeforeReview) {
  struct Case {
    const char* description;
    const char* email;
    const char* problem;  // null: passes
  } cases[] = {
      {"1234567", "", "Please say what happened first."},
      {"12345678", "", nullptr},
      {"it froze", "me@example", "That email does not look complete."},
      {"it froze", "me.example", "That email does not look complete."},
      {"it froze", "me@example.org", nullptr},
      {"it froze", "first.last@host", nullptr},
      {"short", "bad", "Please say what happened first."},
  };
  for (const Case& c : cases) {
    BugForm form{};
    std::snprintf(form.description, sizeof form.description, "%s", c.description);
    std::snprintf(form.email, sizeof form.email, "%s", c.email);
    const char* problem = bug_form_problem(form);
    if (c.problem) {
      EXPECT_STREQ(problem, c.problem) << c.description << " / " << c.email;
    } else {
      EXPECT_EQ(problem, nullptr) << c.description << " / " << c.email;
    }
  }
  char prompt[120];
  EXPECT_STREQ(bug_queue_prompt(prompt, sizeof prompt, 1), "1 saved report was not sent yet. Send now?");
  EXPECT_STREQ(bug_queue_prompt(prompt, sizeof prompt, 3), "3 saved reports were not sent yet. Send now?");
}

}  // namespace
