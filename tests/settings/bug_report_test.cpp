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

#include "app/version.h"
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
  EXPECT_EQ(bug_review_hit(100, 150, 1072, 1448), kBugReviewBack);
  EXPECT_EQ(bug_review_hit(300, 150, 1072, 1448), kBugReviewNone);
  EXPECT_EQ(bug_review_hit(200, 1448 - 120, 1072, 1448), kBugReviewBack);
  EXPECT_EQ(bug_review_hit(900, 1448 - 120, 1072, 1448), kBugReviewSend);
  EXPECT_EQ(bug_review_hit(536, 1448 - 120, 1072, 1448), kBugReviewNone);  // between the buttons
  EXPECT_EQ(bug_review_hit(900, 1448 - 300, 1072, 1448), kBugReviewNone);
  type_report("it froze twice", "", "");
  tap(200, 1448 - 120);  // Back
  back();
  bug_report_screen();
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(BugReport, QueueNamesAreSecondsAndOnlyThoseAreSent) {
  char a[kReadLineSize], b[kReadLineSize];
  ASSERT_TRUE(bug_queue_save("{}", 2, a, sizeof a));
  ASSERT_TRUE(bug_queue_save("{}", 2, b, sizeof b));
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

TEST_F(BugReport, ThroughTheLoopbackNetwork) {
  if (loopback_folder()) GTEST_SKIP() << "the outer test";
  TempDir tmp("bug-loopback");
  ASSERT_TRUE(tmp.created());
  std::string output;
  EXPECT_EQ(loopback_run_tests(tmp.root(), "BugReportInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 3) << output;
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
      {"500\n", kNoConnection, 1},
      {"drop\n", kNoConnection, 2},
      {"422\n", "The report service did not accept this report.", 2},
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

TEST_F(BugReportInside, QueuedReportsAreResentInRounds) {
  std::string q = kBugQueueFolder;
  const std::vector<std::string> kept = {"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"};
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
  EXPECT_EQ(toast(), "No connection. 0 sent, the rest stays saved.");
  EXPECT_EQ(queue().size(), 4u);
  EXPECT_EQ(bodies(), 1);
  // The first is refused for good and leaves; the rest are sent.
  for (int n = 1; fs::exists(body(n)); n++) fs::remove(body(n));
  statuses("422\n200\n");
  confirm_yes();
  dismiss();
  back();
  bug_report_screen();
  EXPECT_EQ(toast(), "Sent. Thank you.");
  EXPECT_EQ(queue(), std::vector<std::string>{"1700000009.json.tmp"});
  ASSERT_EQ(bodies(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(read_file(body(i + 1)), kept[i]);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

}  // namespace
