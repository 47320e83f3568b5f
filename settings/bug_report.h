// "Report a bug": the form (what happened, steps, an optional email), the
// review screen that shows exactly what will leave the device, and the send
// through the offline queue. On opening, reports left in the queue are
// offered first. Nothing is sent without a tap on "Send".
#pragma once
#include <cstddef>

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
  kBugReviewSend,
};

// The form's check before review: null when it may be reviewed, else the
// message to show.
const char* bug_form_problem(const BugForm& form);
// The queue prompt for n saved reports (singular for one) into out.
char* bug_queue_prompt(char* out, size_t capacity, int n);
// Draw the review screen for the form and the log excerpt (no present).
void bug_review_draw(const BugForm& form, const char* excerpt);
BugReviewHit bug_review_hit(int x, int y, int width, int height);
void bug_report_screen();
