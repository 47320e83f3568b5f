// Bug reports end to end: typed in a scripted session, reviewed, saved in
// the queue and posted to the loopback HTTPS server (support/loopback.h),
// which answers with the status a test picks and keeps every body; queued
// reports resent in rounds; the form's checks and the queue's names outside
// the network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/text.h"
#include "resources/version.h"
#include "settings/bug_body.h"
#include "settings/bug_queue.h"
#include "settings/bug_report.h"
#include "settings/settings_session.h"
#include "support/loopback.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kNoConnection[] = "No connection. Your report is saved; open Report a bug to send it later.";

// A report as the form writes it, with this description.
std::string report_body(const std::string& description) {
  static char body[kBugBodyMax + 1];
  size_t n = bug_body_build({description, "", "", "folivex: a line\n"}, "0.9.5", body);
  return std::string(body, n);
}

class BugReport : public SettingsSession {
 protected:
  std::vector<std::string> queue() {
    std::vector<std::string> names;
    std::string folder = data.host(kBugQueueFolder);
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The form filled in and sent from the review screen.
  void type_report(const std::string& description, const std::string& steps, const std::string& email) {
    row(0);
    type(description);
    key("Done");
    if (!steps.empty()) {
      row(1);
      type(steps);
      key("Done");
    }
    if (!email.empty()) {
      row(2);
      type(email);
      key("Done");
    }
    row(3);
  }
  void send() { tap(fb_state().width - 200, fb_state().height - 120); }
};

// --- outside the network -------------------------------------------------------

TEST_F(BugReport, ChecksKeepTheFormAndBackDropsIt) {
  type_report("crash", "", "");  // 5 bytes
  dismiss();                     // "Please say what happened first."
  row(0);
  type("ed again");
  key("Done");
  row(2);
  type("me@example");
  key("Done");
  row(3);
  dismiss();  // "That email does not look complete."
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "That email does not look complete.");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(BugReport, ReviewBackReturnsToTheForm) {
  struct Hit {
    int x, y, page, pages;
    BugReviewHit want;
  } hits[] = {
      {100, 150, 0, 1, kBugReviewBack},          {300, 150, 0, 1, kBugReviewNone},
      {200, 1448 - 120, 0, 1, kBugReviewBack},   {900, 1448 - 120, 0, 1, kBugReviewSend},
      {536, 1448 - 120, 0, 1, kBugReviewNone},   {900, 1448 - 300, 0, 1, kBugReviewNone},
      // Send is offered on the last page only; before it the button turns the page.
      {900, 1448 - 120, 0, 3, kBugReviewNextPage}, {900, 1448 - 120, 1, 3, kBugReviewNextPage},
      {900, 1448 - 120, 2, 3, kBugReviewSend},     {200, 1448 - 120, 1, 3, kBugReviewBack},
      // The pager line above the note.
      {900, 1448 - 255, 1, 3, kBugReviewNextPage}, {200, 1448 - 255, 1, 3, kBugReviewPrevPage},
      {200, 1448 - 255, 0, 1, kBugReviewNone},
  };
  for (const Hit& h : hits)
    EXPECT_EQ(bug_review_hit(h.x, h.y, 1072, 1448, h.page, h.pages), h.want) << h.x << "," << h.y << " " << h.page;
  type_report("it froze twice", "", "");
  tap(200, 1448 - 120);  // Back
  back();
  bug_report_screen();
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

// A long report: the review pages through every field, offers Send only
// on its last page, and shows byte for byte the body that is queued.
TEST_F(BugReport, ALongReportIsReviewedWholeBeforeSend) {
  std::string description, steps;
  for (int i = 0; i < 120; i++) description += "word" + std::to_string(i) + (i + 1 < 120 ? " " : "");
  for (int i = 0; i < 90; i++) steps += "step" + std::to_string(i) + " then ";
  steps.resize(965);
  data.write("/mnt/us/fv/folivex.log", "folivex: one\nfolivex: two\tand a tab\nfolivex: three\n");
  row(0);
  type_text(description.c_str());
  key("Done");
  row(1);
  type_text(steps.c_str());
  key("Done");
  row(2);
  type("me@example.org");
  key("Done");
  // The review of the body these make: its pages are what the screen turns through.
  char excerpt[kBugExcerptSize];
  bug_log_excerpt_read(excerpt);
  static char body[kBugBodyMax + 1];
  size_t length = bug_body_build({description, steps, "me@example.org", excerpt}, app_version(), body);
  ASSERT_GT(length, 0u);
  BugReview review;
  ASSERT_TRUE(bug_review_build({body, length}, fb_state().width, fb_state().height, &review));
  ASSERT_GE(review.pages, 3);
  row(3);
  for (int page = 0; page + 1 < review.pages; page++) {
    if (page == 0) key_press(kKeyNextPage);
    else send();  // the right button turns the page until the last
  }
  send();
  dismiss();  // no connection outside the loopback network: queued
  bug_report_screen();
  EXPECT_EQ(toast(), kNoConnection);
  ASSERT_EQ(queue().size(), 1u);
  std::string queued = data.read(std::string(kBugQueueFolder) + "/" + queue()[0]);
  EXPECT_EQ(queued, std::string(body, length));
  // Every field is on some page, whole: its lines put together are the value sent.
  BugReview shown;
  ASSERT_TRUE(bug_review_build(queued, fb_state().width, fb_state().height, &shown));
  const std::string sent[] = {description, steps, "me@example.org", app_version(), "linux", "Linux PC",
                              "folivex: one\nfolivex: two and a tab\nfolivex: three\n"};
  for (int f = 0; f < kBugReviewFields; f++) {
    EXPECT_EQ(shown.values[f], sent[f]) << f;
    EXPECT_EQ(bug_review_field_text(shown, f), sent[f]) << f;
  }
  for (const BugReviewLine& line : shown.lines) {
    EXPECT_LT(line.page, shown.pages);
    EXPECT_LE(line.baseline, fb_state().height - 300) << line.text;
  }
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST(BugReview, TheReviewIsTheBodyByteForByte) {
  // A TAB shows as the space sent, a bad byte as the U+FFFD sent, a line
  // break as a break, a word wider than the screen in pieces.
  std::string long_word(400, 'w');
  char body[kBugBodyMax + 1];
  size_t length = bug_body_build({"tab\there, bad \xFF byte,\nnew line, \"quoted\" \\ " + long_word,
                                  "", "a@b.c", "log line\n"},
                                 "0.9.5", body);
  ASSERT_GT(length, 0u);
  BugReview review;
  ASSERT_TRUE(bug_review_build({body, length}, 1072, 1448, &review));
  EXPECT_EQ(review.values[kBugFieldDescription],
            "tab here, bad \xEF\xBF\xBD byte,\nnew line, \"quoted\" \\ " + long_word);
  for (int f = 0; f < kBugReviewFields; f++) EXPECT_EQ(bug_review_field_text(review, f), review.values[f]) << f;
  EXPECT_EQ(review.values[kBugFieldSteps], "");
  // The long word is broken into lines that each fit beside the labels.
  int pieces = 0;
  for (const BugReviewLine& line : review.lines) {
    if (line.field != kBugFieldDescription) continue;
    pieces++;
    EXPECT_LE(text_width(line.text.c_str(), line.face, line.size), 1072 - line.x - 48) << line.text;
  }
  EXPECT_GE(pieces, 10);
  EXPECT_EQ(review.pages, 2);
  EXPECT_FALSE(bug_review_build("not json", 1072, 1448, &review));
}

TEST_F(BugReport, QueueNamesAreSecondsAndOnlyThoseAreSent) {
  char a[kReadLineSize], b[kReadLineSize];
  std::string report = report_body("It froze on page 3");
  ASSERT_TRUE(bug_queue_save(report.data(), report.size(), a, sizeof a));
  ASSERT_TRUE(bug_queue_save(report.data(), report.size(), b, sizeof b));
  EXPECT_STRNE(a, b);  // the same second: the next free one
  EXPECT_EQ(std::stoll(b), std::stoll(a) + 1);
  data.write(std::string(kBugQueueFolder) + "/123.json.tmp", "cut short");
  data.write(std::string(kBugQueueFolder) + "/notes.json", "{}");
  char names[kBugQueueReadMax][kReadLineSize];
  ASSERT_EQ(bug_queue_list(names, kBugQueueReadMax), 2);
  EXPECT_STREQ(names[0], a);
  EXPECT_STREQ(names[1], b);
  // Cancel in the queue prompt goes to the form, sending nothing.
  confirm_no();
  back();
  bug_report_screen();
  EXPECT_EQ(queue().size(), 4u);
}

// Only a file that is a report is ever sent: JSON holding the seven string
// members, whole.
TEST(BugQueue, WhatIsAReport) {
  std::string good = report_body("It froze on page 3");
  std::string numbered = good;
  numbered.replace(numbered.find("\"0.9.5\""), 7, "95");
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"as the form writes it", good, true},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"empty", "", false},
      {"JSON, not a report", "{\"n\":1}", false},
      {"an array", "[" + good + "]", false},
      {"a member that is not a string", numbered, false},
      {"a bad byte", good.substr(0, 20) + "\xff" + good.substr(20), false},
      {"something after it", good + "x", false},
      {"a NUL inside", good.substr(0, 30) + std::string(1, '\0') + good.substr(30), false},
      {"longer than what is sent", good.substr(0, good.size() - 1) + std::string(kBugReadMax, ' ') + "}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bug_report_valid(c.bytes.data(), c.bytes.size()), c.valid) << c.what;
}

// A damaged queued file is never offered or sent: it is moved into the
// queue's "damaged" folder, kept byte for byte, and the user is told once;
// the reports beside it are offered as before.
TEST_F(BugReport, DamagedEntriesAreSetAsideAndToldOnce) {
  std::string q = kBugQueueFolder;
  std::string good = report_body("It froze on page 3");
  std::string cut = good.substr(0, 40);
  fs::create_directories(data.host(q));
  data.write(q + "/1700000000.json", cut);
  data.write(q + "/1700000001.json", "{\"n\":1}");
  data.write(q + "/1700000002.json", good);
  dismiss();      // "2 saved reports were damaged, ..."
  confirm_no();   // "1 saved report was not sent yet. Send now?"
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), std::string("2 saved reports were damaged, so they will not be sent. They are kept aside."));
  EXPECT_EQ(queue(), (std::vector<std::string>{"1700000002.json", "damaged"}));
  EXPECT_EQ(data.read(q + "/damaged/1700000000.json"), cut);
  EXPECT_EQ(data.read(q + "/damaged/1700000001.json"), "{\"n\":1}");
  EXPECT_EQ(data.read(q + "/1700000002.json"), good);
  // The next visit offers the report and says nothing more of them; one
  // damaged later under the same name keeps the first one set aside.
  confirm_no();
  back();
  bug_report_screen();
  data.write(q + "/1700000000.json", "{");
  dismiss();
  confirm_no();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), std::string("A saved report was damaged, so it will not be sent. It is kept aside."));
  EXPECT_EQ(data.read(q + "/damaged/1700000000.json"), cut);
  EXPECT_EQ(data.read(q + "/damaged/1700000000.json.1"), "{");
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(BugReport, ThroughTheLoopbackNetwork) {
  if (loopback_folder()) GTEST_SKIP() << "the outer test";
  TempDir tmp("bug-loopback");
  ASSERT_TRUE(tmp.created());
  std::string output;
  EXPECT_EQ(loopback_run_tests(tmp.root(), "BugReportInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 4) << output;
}

// --- inside the network --------------------------------------------------------

class BugReportInside : public BugReport {
 protected:
  void SetUp() override {
    BugReport::SetUp();
    if (!loopback_folder()) GTEST_SKIP() << "runs inside the loopback network";
    folder = loopback_folder();
    for (int n = 1; fs::exists(body(n)); n++) fs::remove(body(n));
  }
  void statuses(const std::string& lines) { std::ofstream(folder + "/bug-status") << lines; }
  std::string body(int n) { return folder + "/bug-" + std::to_string(n) + ".json"; }
  int bodies() {
    int n = 0;
    while (fs::exists(body(n + 1))) n++;
    return n;
  }
  std::string folder;
};

TEST_F(BugReportInside, ATypedReportArrivesByteExact) {
  statuses("200\n");
  data.write("/mnt/us/fv/folivex.log",
             "folivex: opened /mnt/us/documents/A Book.epub\r\n"
             "folivex: bad \"name\" back\\slash\ttab\r\n");
  type_report("It froze on page 3", "Open a book", "me@example.org");
  send();
  dismiss();
  bug_report_screen();
  EXPECT_EQ(toast(), "Sent. Thank you.");
  ASSERT_EQ(bodies(), 1);
  EXPECT_EQ(read_file(body(1)),
            std::string("{\"app_version\":\"") + app_version() +
                "\",\"platform\":\"linux\",\"device\":\"Linux PC\",\"description\":\"It froze on page 3\","
                "\"steps\":\"Open a book\",\"log\":\"folivex: opened [book]\\nfolivex: bad \\\"name\\\" "
                "back\\\\slash tab\\n\",\"contact\":\"me@example.org\"}");
  EXPECT_EQ(read_file(folder + "/posted.type"), "application/json");
  int status = -1;
  run_output("python3 -m json.tool '" + body(1) + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(BugReportInside, AReportThatIsNotTakenStaysQueued) {
  struct Case {
    const char* answer;
    const char* toast;
    size_t queued;
  } cases[] = {
      {"500\n",
       "The report service could not take it now. Your report is saved; open Report a bug to send it later.", 1},
      {"drop\n", kNoConnection, 2},
      {"422\n", "The report service did not accept this report. It stays saved.", 3},
  };
  for (const Case& c : cases) {
    statuses(c.answer);
    if (!queue().empty()) confirm_no();  // the queue prompt
    type_report("It froze on page 3", "", "");
    send();
    dismiss();
    bug_report_screen();
    EXPECT_EQ(toast(), c.toast) << c.answer;
    EXPECT_EQ(queue().size(), c.queued) << c.answer;
  }
  EXPECT_EQ(bodies(), 3);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

// The send itself never posts what is not a report (one damaged after
// the offer): it is set aside, and the reports after it still go.
TEST_F(BugReportInside, ADamagedEntryIsNeverPosted) {
  statuses("200\n200\n");
  std::string q = kBugQueueFolder;
  fs::create_directories(data.host(q));
  std::string one = report_body("first report"), two = report_body("second report");
  data.write(q + "/1700000000.json", one.substr(0, one.size() - 1));
  data.write(q + "/1700000001.json", two);
  BugResendResult result = bug_queue_resend();
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(result.set_aside, 1);
  EXPECT_FALSE(result.remaining);
  ASSERT_EQ(bodies(), 1);
  EXPECT_EQ(read_file(body(1)), two);
  EXPECT_EQ(queue(), std::vector<std::string>{"damaged"});
  EXPECT_EQ(data.read(q + "/damaged/1700000000.json"), one.substr(0, one.size() - 1));
}

TEST_F(BugReportInside, QueuedReportsAreResentInRounds) {
  std::string q = kBugQueueFolder;
  const std::vector<std::string> kept = {report_body("report one"), report_body("report two"),
                                         report_body("report three")};
  auto fill = [&] {
    fs::create_directories(data.host(q));
    for (int i = 0; i < 3; i++) data.write(q + "/170000000" + std::to_string(i) + ".json", kept[i]);
    data.write(q + "/1700000009.json.tmp", "cut short");
  };
  // The first fails: nothing is removed and the rounds stop.
  fill();
  statuses("500\n");
  confirm_yes();
  dismiss();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "The report service could not take reports now. 0 sent, the rest stays saved.");
  EXPECT_EQ(queue().size(), 4u);
  EXPECT_EQ(bodies(), 1);
  // The first is refused: it stays queued, the message says so, and the
  // rest are sent past it.
  for (int n = 1; fs::exists(body(n)); n++) fs::remove(body(n));
  statuses("422\n200\n");
  confirm_yes();
  dismiss();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "2 sent. The report service refused 1; it stays saved.");
  EXPECT_EQ(queue(), (std::vector<std::string>{"1700000000.json", "1700000009.json.tmp"}));
  ASSERT_EQ(bodies(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(read_file(body(i + 1)), kept[i]);
  // Refused again, then the service fails: both counts are told.
  for (int n = 1; fs::exists(body(n)); n++) fs::remove(body(n));
  data.write(q + "/1700000001.json", kept[1]);
  statuses("422\n500\n");
  confirm_yes();
  dismiss();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "The report service could not take reports now. 0 sent, 1 refused; the rest stays saved.");
  EXPECT_EQ(queue().size(), 3u);
  // No answer at all is the connection's.
  statuses("drop\n");
  confirm_yes();
  dismiss();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "No connection. 0 sent, the rest stays saved.");
  EXPECT_EQ(queue().size(), 3u);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

}  // namespace
