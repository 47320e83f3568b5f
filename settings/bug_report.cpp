#include "settings/bug_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/event_code.h"
#include "app/version.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "settings/bug_body.h"
#include "settings/bug_queue.h"
#include "ui/dialog.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/text.h"
#include "ui/text_fit.h"
#include "ui/toast.h"

namespace {

constexpr int32_t kCheckToastMs = 2400;
constexpr int32_t kQueueToastMs = 2600;
constexpr int32_t kSendToastMs = 3000;
constexpr size_t kPromptSize = 120;
constexpr size_t kRowSize = 1100;
constexpr size_t kKeyboardCapacity = 1000;

// Review screen geometry: labels in a left column, values wrapped beside them.
constexpr int kMargin = 48;
constexpr int kLabelSize = 32;
constexpr int kValueX = 300;
constexpr int kValueSize = 40;
constexpr int kValueLine = 50;
constexpr int kFirstBaseline = 296;
constexpr int kPairGap = 14;
constexpr int kLogSize = 26;
constexpr int kLogLine = 34;
constexpr int kBottomText = 250;   // values and the log stop this far above the bottom
constexpr int kNoteAbove = 210;    // "Nothing else leaves this device." baseline
constexpr int kButtonsAbove = 180;
constexpr int kButtonHeight = 120;
constexpr int kButtonGap = 24;

void toast_wait(const char* text, int32_t ms) { ui_message_wait(text, std::strlen(text), ms); }

// Edit one field on the keyboard; Cancel keeps the old text.
void edit(const char* prompt, char* field, size_t keep, size_t capacity) {
  char buffer[kKeyboardCapacity];
  if (!ui_keyboard_input(prompt, std::strlen(prompt), buffer, capacity, field, std::strlen(field), false)) return;
  text_copy_z(field, keep + 1, buffer);
}

int button_width(int width) { return (width - 2 * kMargin - kButtonGap) / 2; }

void draw_button(const char* label, int face, int x, int top, int w, int frame) {
  fb_rect_outline(x, top, w, kButtonHeight, frame);
  float tw = text_width(label, face, 54);
  text_draw(label, face, 54, x + (w - tw) / 2, static_cast<float>(top + 78));
}

// One label and its value from baseline y on; the next pair's baseline.
int draw_pair(const char* label, const char* value, int y, int width, int last_baseline) {
  if (y > last_baseline) return y;
  text_draw(label, kStyleUiSemibold, kLabelSize, kMargin, static_cast<float>(y));
  const char* shown = value[0] ? value : "(none)";
  return ui_draw_wrapped_text_within(shown, std::strlen(shown), 0, kValueSize, kValueX, y, width - kValueX - kMargin,
                                     kValueLine, last_baseline) +
         kPairGap;
}

// The review screen until Back or Send; true for Send.
bool review(const BugForm& form, const char* excerpt) {
  app_state().refresh_mode = 4;
  display_frame_begin(0);
  while (true) {
    bug_review_draw(form, excerpt);
    appearance_apply(false);
    WaitResult r;
    if (event_code_handle(&r) != kEventTap) continue;
    BugReviewHit hit = bug_review_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height());
    if (hit != kBugReviewNone) return hit == kBugReviewSend;
  }
}

// Build, save and send the new report; false when the form stays.
bool send_new(const BugForm& form, const char* excerpt) {
  static char body[kBugBodyMax + 1];
  size_t length = bug_body_build({form.description, form.steps, form.email, excerpt}, app_version(), body);
  if (length == 0) {
    toast_wait("That report is too long. Please shorten it.", kCheckToastMs);
    return false;
  }
  char name[kReadLineSize];
  if (!bug_queue_save(body, length, name, sizeof name)) {
    toast_wait("Could not save the report. Check storage.", kCheckToastMs);
    return false;
  }
  static const char kSending[] = "Sending...";
  ui_message_box(kSending, sizeof kSending - 1);
  switch (bug_queue_send_one(name, std::strlen(name))) {
    case kBugSent:
      toast_wait("Sent. Thank you.", kSendToastMs);
      break;
    case kBugRefused:
      toast_wait("The report service did not accept this report.", kSendToastMs);
      break;
    case kBugNotSent:
      toast_wait("No connection. Your report is saved; open Report a bug to send it later.", kSendToastMs);
      break;
  }
  return true;
}

// Offer the reports left in the queue, and send them when asked.
void offer_queue() {
  char names[kBugQueueReadMax][kReadLineSize];
  int n = bug_queue_list(names, kBugQueueReadMax);
  if (n == 0) return;
  char prompt[kPromptSize];
  bug_queue_prompt(prompt, sizeof prompt, n);
  if (!ui_confirm(prompt, std::strlen(prompt), "Send", 4)) return;
  static const char kSending[] = "Sending...";
  ui_message_box(kSending, sizeof kSending - 1);
  BugResendResult result = bug_queue_resend();
  char text[kPromptSize];
  if (result.remaining) std::snprintf(text, sizeof text, "No connection. %d sent, the rest stays saved.", result.sent);
  else text_copy_z(text, sizeof text, "Sent. Thank you.");
  toast_wait(text, kQueueToastMs);
}

const char* row(char* out, const char* label, const char* value, const char* empty) {
  std::snprintf(out, kRowSize, "%s%s", label, value[0] ? value : empty);
  return out;
}

}  // namespace

const char* bug_form_problem(const BugForm& form) {
  if (std::strlen(form.description) < kBugDescriptionMin) return "Please say what happened first.";
  if (form.email[0] && (!std::strchr(form.email, '@') || !std::strchr(form.email, '.')))
    return "That email does not look complete.";
  return nullptr;
}

char* bug_queue_prompt(char* out, size_t capacity, int n) {
  std::snprintf(out, capacity, n == 1 ? "%d saved report was not sent yet. Send now?"
                                      : "%d saved reports were not sent yet. Send now?",
                n);
  return out;
}

BugReviewHit bug_review_hit(int x, int y, int width, int height) {
  if (x < kHeaderBackRight && y < kHeaderBottom) return kBugReviewBack;
  int top = height - kButtonsAbove, bw = button_width(width);
  if (y < top || y >= top + kButtonHeight) return kBugReviewNone;
  if (x >= kMargin && x < kMargin + bw) return kBugReviewBack;
  if (x >= width - kMargin - bw && x < width - kMargin) return kBugReviewSend;
  return kBugReviewNone;
}

void bug_review_draw(const BugForm& form, const char* excerpt) {
  ui_draw_screen_header("This will be sent");
  int width = screen_width(), height = screen_height();
  int last = height - kBottomText;
  std::string app = std::string("Velloran Vuv ") + app_version();
  int y = kFirstBaseline;
  y = draw_pair("What happened", form.description, y, width, last);
  y = draw_pair("Steps", form.steps, y, width, last);
  y = draw_pair("Email", form.email, y, width, last);
  y = draw_pair("App", app.c_str(), y, width, last);
  y = draw_pair("Platform", kBugPlatform, y, width, last);
  y = draw_pair("Device", kBugDevice, y, width, last);
  y += kPairGap;
  if (y <= last) {
    text_draw("Recent log (book names removed):", kStyleUiSemibold, kLabelSize, kMargin, static_cast<float>(y));
    int baseline = y + kLogLine + kPairGap;
    if (!excerpt[0]) ui_draw_wrapped_text_within("(none)", 6, 0, kLogSize, kMargin, baseline, width, kLogLine, last);
    for (const char* line = excerpt; *line && baseline <= last;) {
      const char* end = std::strchr(line, '\n');
      size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
      baseline = ui_draw_wrapped_text_within(line, length, 0, kLogSize, kMargin, baseline, width - 2 * kMargin,
                                             kLogLine, last);
      line = end ? end + 1 : line + length;
    }
  }
  text_draw("Nothing else leaves this device.", kStyleUiSemibold, kValueSize, kMargin,
            static_cast<float>(height - kNoteAbove));
  int top = height - kButtonsAbove, bw = button_width(width);
  draw_button("Back", kStyleUi, kMargin, top, bw, 2);
  draw_button("Send", kStyleUiSemibold, width - kMargin - bw, top, bw, 4);
}

void bug_report_screen() {
  offer_queue();
  static BugForm form;
  form = BugForm{};
  char rows[4][kRowSize];
  size_t page = 0;
  while (true) {
    const char* texts[4] = {row(rows[0], "What happened: ", form.description, "tap to write"),
                            row(rows[1], "Steps to repeat it: ", form.steps, "tap to write"),
                            row(rows[2], "Your email: ", form.email, "optional"), "Review and send"};
    OptionalIndex chosen = ui_list_menu_texts("Report a bug", texts, 4, &page);
    if (!chosen.present) return;
    switch (chosen.index) {
      case 0: edit("What happened", form.description, kBugDescriptionMax, kKeyboardCapacity); break;
      case 1: edit("Steps to repeat it", form.steps, kBugStepsMax, kKeyboardCapacity); break;
      case 2: edit("Your email (optional)", form.email, kBugEmailMax, kBugEmailMax); break;
      default: {
        if (const char* problem = bug_form_problem(form)) {
          toast_wait(problem, kCheckToastMs);
          break;
        }
        static char excerpt[kBugExcerptSize];
        bug_log_excerpt_read(excerpt);
        if (review(form, excerpt) && send_new(form, excerpt)) return;
        break;
      }
    }
  }
}
