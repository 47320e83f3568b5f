// The offline queue of bug reports: one JSON file per report in
// "/mnt/us/fv/state/bug-queue", named by the second it was saved
// ("<seconds>.json"), sent by an HTTPS POST to the maker's bug-report
// service and removed once the service took it. A report that could not be
// sent stays for a later try; so does one the service refuses outright
// (the user is told), and the resend goes on past it to the others. An
// entry that is not a report (a damaged file) is never sent: it is moved
// into the queue's "damaged" folder, kept there, and offered no more.
#pragma once
#include <cstddef>

#include "platform/read_lines.h"

constexpr const char kBugQueueFolder[] = "/mnt/us/fv/state/bug-queue";
constexpr const char kBugQueueList[] = "/tmp/fv-bugs.txt";
constexpr const char kBugQueueDamagedFolder[] = "/mnt/us/fv/state/bug-queue/damaged";
constexpr int kBugQueueReadMax = 20;  // entries read, and resend rounds
constexpr size_t kBugQueuePathSize = 400;
constexpr size_t kBugReadMax = 11999;  // bytes of a queued file that are sent

enum BugSendResult {
  kBugSent = 0,
  kBugRefused,      // the service answered 4xx (not 408 or 429): the file stays
  kBugNotSent,      // no answer, or the file could not be read
  kBugServiceBusy,  // the service answered, but not with a yes or a refusal (5xx, 408, 429)
  kBugDamaged,      // not a report: moved into the damaged folder, not sent
};

// Queue entries in queue order (names sorted by bytes), at most max.
int bug_queue_list(char (*names)[kReadLineSize], int max);
// Save body as a new entry (the next free second from now); its name into
// name (capacity bytes). False when it could not be written (nothing left).
bool bug_queue_save(const char* body, size_t length, char* name, size_t capacity);
// A report as the form writes it: one JSON object holding the seven string
// members, read whole (not cut at the bytes that are sent).
bool bug_report_valid(const char* bytes, size_t length);
// POST the file at path; the HTTP status, 0 without an answer, -1 when the
// file cannot be read, -2 when it is not a report (nothing is sent).
int bug_report_post(const char* path);
// Send one entry by name and remove it when the service took it; one that
// is not a report is moved aside instead.
BugSendResult bug_queue_send_one(const char* name, size_t length);
// Move every listed entry that is not a report into the damaged folder;
// how many were moved (or found, when a move failed).
int bug_queue_set_aside_damaged();

struct BugResendResult {
  int sent;
  int refused;     // refused by the service, still queued
  int set_aside;   // not reports: moved into the damaged folder
  bool remaining;     // entries are left in the queue that were not tried, or found no connection
  bool service_busy;  // the rounds stopped at an answer of the service, not at a missing connection
};
// The first 20 entries in queue order, stopping at the first that could not
// be sent; one the service refused is kept and passed over.
BugResendResult bug_queue_resend();
