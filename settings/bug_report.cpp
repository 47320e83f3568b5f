/*
 * Runs the "Report a bug" screen: it first offers any reports still in the offline queue, then
 * lets the user fill in what happened, steps and an optional email from a menu. "Review and send"
 * checks the form, reads the log excerpt, builds the JSON body and parses that same body back into
 * wrapped, paged lines, so the review screen shows exactly the bytes that would be sent. Send
 * saves the body into the queue before trying it, so a failed send leaves it for a later visit.
 * The hit test and the drawing share one set of geometry constants, and each must change with the
 * other.
 */
#include "settings/bug_report.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "platform/text.h"
#include "resources/version.h"
#include "settings/bug_body.h"
#include "settings/bug_queue.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/dialog.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int32_t kCheckToastMs = 2400;
constexpr int32_t kQueueToastMs = 2600;
constexpr int32_t kSendToastMs = 3000;
constexpr size_t kPromptSize = 120;
constexpr size_t kRowSize = 1100;
// The keyboard's scratch buffer: the capacity passed to edit must not exceed it.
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
constexpr int kBottomText = 300;   // values and the log stop this far above the bottom
constexpr int kPagerAbove = 252;   // the pager's baseline
constexpr int kPagerBand = 40;     // pager taps: this far above and below its baseline
constexpr int kPagerSize = 42;
constexpr int kNoteAbove = 200;    // "Nothing else leaves this device." baseline
constexpr int kButtonsAbove = 180;
constexpr int kButtonHeight = 120;
constexpr int kButtonGap = 24;
constexpr int kNoteSize = 40;

// kFieldKeys adds "log", which kFieldLabels lacks; the log gets its own heading in
// bug_review_build.
constexpr const char* kFieldLabels[kBugReviewFields] = {"What happened", "Steps", "Email", "App",
                                                        "Platform",      "Device"};
constexpr const char* kFieldKeys[kBugReviewFields] = {"description", "steps",  "contact", "app_version",
                                                      "platform",    "device", "log"};

// Edit one field on the keyboard; Cancel keeps the old text.
void edit(const char* prompt, char* field, size_t keep, size_t capacity) {
  char buffer[kKeyboardCapacity];
  // The keyboard starts from the field's current text and writes into a separate buffer, so a
  // Cancel leaves the field untouched.
  if (!ui_keyboard_input(prompt, std::strlen(prompt), buffer, capacity, field, std::strlen(field), false)) return;
  // field must hold keep + 1 bytes; longer keyboard text is cut to keep bytes here.
  text_copy_z(field, keep + 1, buffer);
}

// Two buttons share the width left after both margins and the gap: a 1072-pixel screen gives (1072
// - 96 - 24) / 2 = 476 each.
int button_width(int width) { return (width - 2 * kMargin - kButtonGap) / 2; }

void draw_button(const char* label, int face, int x, int top, int w, int frame) {
  fb_rect_outline(x, top, w, kButtonHeight, frame);
  float tw = text_width(label, face, 54);
  text_draw(label, face, 54, x + (w - tw) / 2, static_cast<float>(top + 78));
}

size_t char_length(std::string_view text, size_t at) {
  size_t n = 1;
  while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) n++;
  return n;
}

// text_width takes a NUL-terminated string, so the view is copied first.
float width_of(std::string_view text, int face, int size) { return text_width(std::string(text).c_str(), face, size); }

struct Piece {
  std::string_view text;
  bool line_end;
};

// Wrap text into pieces that put together give the text again: a line
// breaks after a space (kept at its end, where it shows as nothing), at a
// line feed, or inside a word too wide for a whole line.
std::vector<Piece> wrap_exact(std::string_view text, int face, int size, int max_width) {
  std::vector<Piece> out;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    std::string_view para = text.substr(start, (lf == std::string_view::npos ? text.size() : lf) - start);
    // An empty paragraph (a blank line, or text that is empty) still yields one empty piece, so
    // the line feed around it can be restored and an empty value still gets a row.
    if (para.empty()) out.push_back({para, false});
    for (size_t at = 0; at < para.size();) {
      size_t best = 0;
      // Greedy: grows the candidate one word at a time while it fits. With "ab cd", where only
      // "ab" fits, the first pass keeps "ab " (3 bytes) and the next breaks, so "cd" starts the
      // next line.
      for (size_t k = at; k < para.size();) {
        size_t space = para.find(' ', k);
        size_t next = space == std::string_view::npos ? para.size() : space + 1;
        std::string_view candidate = para.substr(at, next - at);
        while (!candidate.empty() && candidate.back() == ' ') candidate.remove_suffix(1);
        if (width_of(candidate, face, size) > max_width) break;
        best = next - at;
        k = next;
      }
      // No whole word fits: the line takes characters one by one while they fit, and always at
      // least one, so the loop moves forward even at a width too narrow for any character.
      if (best == 0) {
        best = char_length(para, at);
        for (size_t j = at + best; j < para.size();) {
          size_t next = j + char_length(para, j);
          if (width_of(para.substr(at, next - at), face, size) > max_width) break;
          best = next - at;
          j = next;
        }
      }
      out.push_back({para.substr(at, best), false});
      at += best;
    }
    if (lf == std::string_view::npos) break;
    // out is never empty here, since the paragraph yielded either an empty piece or its own
    // pieces; marking the last one stands for the line feed that was consumed.
    out.back().line_end = true;
    start = lf + 1;
  }
  return out;
}

// Places lines on pages from the first baseline down to the last.
struct Pager {
  BugReview* review;
  int first, last;
  int page = 0, y;
  // The baseline for a line step pixels below the previous; a new page when it would pass the last.
  int take(int step) {
    // The y != first test keeps a line taller than a whole page from flipping pages forever: a
    // line at the page's top always stays. A new page's first line sits at first, whatever step
    // asked.
    if (y + step > last && y != first) {
      page++;
      y = first;
      return y;
    }
    y += step;
    return y;
  }
  void add(int baseline, int face, int size, int x, int field, std::string_view text, bool line_end) {
    // Each line is stamped with the page that is current after take.
    review->lines.push_back({page, baseline, face, size, x, field, std::string(text), line_end});
  }
};

// The review screen until Back or Send; true for Send.
bool review(const BugReview& content) {
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  int page = 0;
  while (true) {
    bug_review_draw(content, page);
    appearance_apply(false);
    WaitResult r;
    EventCode code = event_code_handle(&r);
    BugReviewHit hit = kBugReviewNone;
    // A page-turn input maps to the same hits as a tap on the pager, and the page stays within
    // 0..pages-1.
    if (int step = input_page_step(r)) hit = step > 0 ? kBugReviewNextPage : kBugReviewPrevPage;
    else if (code == kEventTap)
      hit = bug_review_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height(), page,
                           content.pages);
    if (hit == kBugReviewBack) return false;
    if (hit == kBugReviewSend) return true;
    if (hit == kBugReviewNextPage && page + 1 < content.pages) page++;
    if (hit == kBugReviewPrevPage && page > 0) page--;
  }
}

// Build, save and send the new report; false when the form stays.
bool send_new(const char* body, size_t length) {
  char name[kReadLineSize];
  // Saved before any attempt, so the report survives a failed send or a crash during it.
  if (!bug_queue_save(body, length, name, sizeof name)) {
    ui_message_wait("Could not save the report. Check storage.", kCheckToastMs);
    return false;
  }
  static const char kSending[] = "Sending...";
  ui_message_box(kSending, sizeof kSending - 1);
  switch (bug_queue_send_one(name, std::strlen(name))) {
    case kBugSent:
      ui_message_wait("Sent. Thank you.", kSendToastMs);
      break;
    case kBugRefused:
      ui_message_wait("The report service did not accept this report. It stays saved.", kSendToastMs);
      break;
    case kBugNotSent:
      ui_message_wait("No connection. Your report is saved; open Report a bug to send it later.", kSendToastMs);
      break;
    // The entry the queue returns here is the one just saved.
    case kBugDamaged:
      // Written a moment ago and not a report when read back: the storage failed it.
      ui_message_wait("Could not save the report. Check storage.", kCheckToastMs);
      // false keeps the form and its text so the user can try again; every other case returns true
      // because the report is at least queued.
      return false;
    case kBugServiceBusy:
      ui_message_wait("The report service could not take it now. Your report is saved; open Report a bug to send it "
                 "later.",
                 kSendToastMs);
      break;
  }
  return true;
}

void tell_set_aside(int count) {
  // Nothing to tell, or no framebuffer to snapshot.
  if (count <= 0 || !fb_state().pixels) return;
  // Once read, the notice is taken away again: the queue's question comes
  // next, over the screen as it was.
  size_t size = static_cast<size_t>(fb_state().width) * static_cast<size_t>(fb_state().height);
  // One buffer holds the pixels and then the class map; without a class map the second half stays
  // zero.
  std::vector<uint8_t> under(2 * size);
  std::memcpy(under.data(), fb_state().pixels, size);
  if (const uint8_t* classes = fb_class_map()) std::memcpy(under.data() + size, classes, size);
  char text[kPromptSize];
  ui_message_wait(bug_set_aside_message(text, sizeof text, count), kQueueToastMs);
  fb_restore(under.data());
}

// Offer the reports left in the queue, and send them when asked. Entries
// that are not reports are set aside first, and told of once.
void offer_queue() {
  // Damaged entries are moved out first, so the count in the prompt covers only entries that are
  // still queued.
  tell_set_aside(bug_queue_set_aside_damaged());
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
  ui_message_wait(bug_resend_message(text, sizeof text, result), kQueueToastMs);
  // Entries the resend itself found not to be reports are told of after its own message.
  tell_set_aside(result.set_aside);
}

const char* row(char* out, const char* label, const char* value, const char* empty) {
  // snprintf cuts a row longer than kRowSize bytes; the placeholder shows while the value is
  // empty.
  std::snprintf(out, kRowSize, "%s%s", label, value[0] ? value : empty);
  return out;
}

}  // namespace

const char* bug_form_problem(const BugForm& form) {
  // The minimum is in bytes, not characters.
  if (std::strlen(form.description) < kBugDescriptionMin) return "Please say what happened first.";
  // A loose check: an email is optional, but one that is given needs an '@' and a '.' somewhere in
  // it.
  if (form.email[0] && (!std::strchr(form.email, '@') || !std::strchr(form.email, '.')))
    return "That email does not look complete.";
  return nullptr;
}

char* bug_resend_message(char* out, size_t capacity, const BugResendResult& result) {
  // An answer that was neither a yes nor a refusal is the service's trouble,
  // not the reader's connection.
  const char* why = result.service_busy ? "The report service could not take reports now." : "No connection.";
  // remaining chooses between "the rest stays saved" and a final count. With sent 2, refused 1 and
  // nothing remaining, the text is "2 sent. The report service refused 1; it stays saved."
  if (result.remaining && result.refused)
    std::snprintf(out, capacity, "%s %d sent, %d refused; the rest stays saved.", why, result.sent, result.refused);
  else if (result.remaining)
    std::snprintf(out, capacity, "%s %d sent, the rest stays saved.", why, result.sent);
  else if (result.refused)
    std::snprintf(out, capacity, "%d sent. The report service refused %d; %s saved.", result.sent, result.refused,
                  result.refused == 1 ? "it stays" : "they stay");
  else
    text_copy_z(out, capacity, "Sent. Thank you.");
  return out;
}

char* bug_set_aside_message(char* out, size_t capacity, int n) {
  if (n == 1)
    text_copy_z(out, capacity, "A saved report was damaged, so it will not be sent. It is kept aside.");
  else
    std::snprintf(out, capacity, "%d saved reports were damaged, so they will not be sent. They are kept aside.", n);
  return out;
}

char* bug_queue_prompt(char* out, size_t capacity, int n) {
  std::snprintf(out, capacity, n == 1 ? "%d saved report was not sent yet. Send now?"
                                      : "%d saved reports were not sent yet. Send now?",
                n);
  return out;
}

BugReviewHit bug_review_hit(int x, int y, int width, int height, int page, int pages) {
  // The header's back area wins over everything else.
  if (x < kHeaderBackRight && y < kHeaderBottom) return kBugReviewBack;
  bool last = page + 1 >= pages;
  // The pager band reaches kPagerBand above its baseline but only half of it below: on a
  // 1448-pixel screen, y from 1156 to 1215. The right half is the next page, the left half the
  // previous one. It ends above the buttons, so the two never overlap.
  if (pages > 1 && y >= height - kPagerAbove - kPagerBand && y < height - kPagerAbove + kPagerBand / 2)
    return x >= width / 2 ? kBugReviewNextPage : kBugReviewPrevPage;
  int top = height - kButtonsAbove, bw = button_width(width);
  if (y < top || y >= top + kButtonHeight) return kBugReviewNone;
  if (x >= kMargin && x < kMargin + bw) return kBugReviewBack;
  // The right button is Send only on the last page and Next page before it, matching what
  // bug_review_draw shows.
  if (x >= width - kMargin - bw && x < width - kMargin) return last ? kBugReviewSend : kBugReviewNextPage;
  return kBugReviewNone;
}

bool bug_review_build(std::string_view body, int width, int height, BugReview* review) {
  *review = BugReview{};
  rapidjson::Document doc;
  // Parsed without encoding validation; keys are looked up by name, so their order in the body
  // does not matter.
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  for (int f = 0; f < kBugReviewFields; f++) {
    // A missing or non-string member rejects the whole body, and the caller then tells the user
    // the report is too long.
    if (!doc.HasMember(kFieldKeys[f]) || !doc[kFieldKeys[f]].IsString()) return false;
    const rapidjson::Value& v = doc[kFieldKeys[f]];
    review->values[f].assign(v.GetString(), v.GetStringLength());
  }
  Pager pager{review, kFirstBaseline, height - kBottomText};
  // Set one step above kFirstBaseline so that the first take(kValueLine + kPairGap) lands exactly
  // on 296.
  pager.y = kFirstBaseline - kValueLine - kPairGap;
  for (int f = 0; f < kBugFieldLog; f++) {
    std::vector<Piece> pieces = wrap_exact(review->values[f], kStyleUi, kValueSize, width - kValueX - kMargin);
    for (size_t i = 0; i < pieces.size(); i++) {
      int page = pager.page;
      int baseline = pager.take(i == 0 ? kValueLine + kPairGap : kValueLine);
      // The label again where a value goes on over a page.
      if (i == 0 || pager.page != page)
        pager.add(baseline, kStyleUiSemibold, kLabelSize, kMargin, -1, kFieldLabels[f], false);
      // "(none)" and labels carry field -1, so bug_review_field_text never counts them; an empty
      // value gives one empty piece and so exactly one "(none)".
      if (review->values[f].empty()) pager.add(baseline, kStyleUi, kValueSize, kValueX, -1, "(none)", false);
      else pager.add(baseline, kStyleUi, kValueSize, kValueX, f, pieces[i].text, pieces[i].line_end);
    }
  }
  // The log heading gets a double gap to set it apart from the field pairs.
  int baseline = pager.take(kValueLine + 2 * kPairGap);
  pager.add(baseline, kStyleUiSemibold, kLabelSize, kMargin, -1, "Recent log (book names removed):", false);
  std::string_view log = review->values[kBugFieldLog];
  // The excerpt's lines end with a line feed: the last one ends the log, not a line.
  bool final_lf = !log.empty() && log.back() == '\n';
  // Without this, wrap_exact would add an empty last line for the final line feed.
  if (final_lf) log.remove_suffix(1);
  std::vector<Piece> pieces = wrap_exact(log, kStyleUi, kLogSize, width - 2 * kMargin);
  for (size_t i = 0; i < pieces.size(); i++) {
    baseline = pager.take(i == 0 ? kLogLine + kPairGap : kLogLine);
    if (review->values[kBugFieldLog].empty()) pager.add(baseline, kStyleUi, kLogSize, kMargin, -1, "(none)", false);
    else pager.add(baseline, kStyleUi, kLogSize, kMargin, kBugFieldLog, pieces[i].text,
                   pieces[i].line_end || (final_lf && i + 1 == pieces.size()));
  }
  // pager.page is zero-based, so the count is one more.
  review->pages = pager.page + 1;
  return true;
}

std::string bug_review_field_text(const BugReview& review, int field) {
  // Rejoins a field from its wrapped lines, adding a line feed after each marked piece; since the
  // pieces rejoin exactly, this gives back the value that was parsed from the body.
  std::string text;
  for (const BugReviewLine& line : review.lines) {
    if (line.field != field) continue;
    text += line.text;
    if (line.line_end) text += '\n';
  }
  return text;
}

void bug_review_draw(const BugReview& review, int page) {
  ui_draw_screen_header("This will be sent");
  int width = screen_width(), height = screen_height();
  for (const BugReviewLine& line : review.lines)
    if (line.page == page) text_draw(line.text.c_str(), line.face, line.size, line.x, static_cast<float>(line.baseline));
  bool last = page + 1 >= review.pages;
  if (review.pages > 1) {
    char pager[kPagerTextSize];
    text_pager(pager, sizeof pager, static_cast<uint64_t>(page) + 1, static_cast<uint64_t>(review.pages));
    text_draw(pager, kStyleUi, kPagerSize, (width - text_width(pager, kStyleUi, kPagerSize)) / 2,
              static_cast<float>(height - kPagerAbove));
  }
  const char* note = last ? "Nothing else leaves this device." : "More follows on the next page.";
  text_draw(note, kStyleUiSemibold, kNoteSize, kMargin, static_cast<float>(height - kNoteAbove));
  int top = height - kButtonsAbove, bw = button_width(width);
  draw_button("Back", kStyleUi, kMargin, top, bw, 2);
  // The same geometry as bug_review_hit: the right button is Send on the last page and Next page
  // before it.
  if (last) draw_button("Send", kStyleUiSemibold, width - kMargin - bw, top, bw, 4);
  else draw_button("Next page", kStyleUi, width - kMargin - bw, top, bw, 2);
}

void bug_report_screen() {
  offer_queue();
  // The form is reset at every entry to the screen but kept in static storage, and page keeps the
  // menu's place across edits.
  static BugForm form;
  form = BugForm{};
  char rows[4][kRowSize];
  size_t page = 0;
  while (true) {
    const char* texts[4] = {row(rows[0], "What happened: ", form.description, "tap to write"),
                            row(rows[1], "Steps to repeat it: ", form.steps, "tap to write"),
                            row(rows[2], "Your email: ", form.email, "optional"), "Review and send"};
    OptionalIndex chosen = ui_list_menu_texts("Report a bug", texts, 4, &page, kListRowsLabelValue);
    if (!chosen.present) return;
    switch (chosen.index) {
      case 0: edit("What happened", form.description, kBugDescriptionMax, kKeyboardCapacity); break;
      case 1: edit("Steps to repeat it", form.steps, kBugStepsMax, kKeyboardCapacity); break;
      case 2: edit("Your email (optional)", form.email, kBugEmailMax, kBugEmailMax); break;
      default: {
        if (const char* problem = bug_form_problem(form)) {
          ui_message_wait(problem, kCheckToastMs);
          break;
        }
        // The excerpt, body and review live in static storage rather than on the stack.
        static char excerpt[kBugExcerptSize];
        bug_log_excerpt_read(excerpt);
        // The review shows the body itself: what it shows is what is sent.
        static char body[kBugBodyMax + 1];
        size_t length = bug_body_build({form.description, form.steps, form.email, excerpt}, app_version(), body);
        static BugReview content;
        // 0 means the body would exceed kBugBodyMax.
        if (length == 0 || !bug_review_build({body, length}, screen_width(), screen_height(), &content)) {
          ui_message_wait("That report is too long. Please shorten it.", kCheckToastMs);
          break;
        }
        // Back on the review, or a failed save, returns to the form with the text kept.
        if (review(content) && send_new(body, length)) return;
        break;
      }
    }
  }
}
