// "Report a bug": the form (what happened, steps, an optional email), the
// review screen that shows exactly what will leave the device, and the send
// through the offline queue. On opening, reports left in the queue are
// offered first. Nothing is sent without a tap on "Send".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kBugDescriptionMax = 999;
constexpr size_t kBugStepsMax = 999;
constexpr size_t kBugEmailMax = 119;
constexpr size_t kBugDescriptionMin = 8;

struct BugForm {
  char description[kBugDescriptionMax + 1];
  char steps[kBugStepsMax + 1];
  char email[kBugEmailMax + 1];
};

enum BugReviewHit {
  kBugReviewNone = 0,
  kBugReviewBack,
  kBugReviewSend,      // the right button on the last page
  kBugReviewNextPage,  // the right button before the last page, or the pager's right half
  kBugReviewPrevPage,  // the pager's left half
};

// The review: every field of the body that will be sent, in the order the
// form asks for them, each value exactly as the body carries it (escaping
// undone: a TAB shows as the space that is sent, a bad byte as U+FFFD),
// wrapped and split into pages.
enum BugReviewField {
  kBugFieldDescription = 0,
  kBugFieldSteps,
  kBugFieldContact,
  kBugFieldApp,
  kBugFieldPlatform,
  kBugFieldDevice,
  kBugFieldLog,
  kBugReviewFields,
};
struct BugReviewLine {
  int page;
  int baseline;
  int face;
  int size;
  int x;
  int field;  // the field a piece of value belongs to; -1 for labels and marks
  std::string text;
  bool line_end;  // the value has a line break here
};
struct BugReview {
  std::string values[kBugReviewFields];  // as the body carries them
  std::vector<BugReviewLine> lines;
  int pages;
};
// The review of body (as bug_body_build made it) for a screen of this size;
// false when the body is not such a report.
bool bug_review_build(std::string_view body, int width, int height, BugReview* review);
// A field's value put together again from its review lines.
std::string bug_review_field_text(const BugReview& review, int field);
// Draw one page of the review (no present).
void bug_review_draw(const BugReview& review, int page);
BugReviewHit bug_review_hit(int x, int y, int width, int height, int page, int pages);

// The form's check before review: null when it may be reviewed, else the
// message to show.
const char* bug_form_problem(const BugForm& form);
struct BugResendResult;
// What the resend of the queue tells: all sent, how many the service
// refused (they stay queued), or how far it got without a connection.
char* bug_resend_message(char* out, size_t capacity, const BugResendResult& result);
// What the user is told once of n queued entries that were not reports
// and were set aside, into out.
char* bug_set_aside_message(char* out, size_t capacity, int n);
// The queue prompt for n saved reports (singular for one) into out.
char* bug_queue_prompt(char* out, size_t capacity, int n);
void bug_report_screen();
