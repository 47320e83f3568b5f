// The store's device script. See store_script.h.
#include "store/store_script.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/device.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// One argument quoted within its cap (the cap counts the quoted form).
bool quote(char* out, size_t cap_quoted, std::string_view text) {
  return text_shell_quote(out, cap_quoted + 6, text.data(), text.size());
}

// Run the command formatted into command (n bytes, as snprintf said) when it
// fit, after removing the verb's answer file (may be null); false when it
// did not fit and nothing ran.
bool run_fitted(const char* command, size_t size, int n, const char* answer) {
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  if (answer) fs_remove(answer);
  run_command(command);
  return true;
}

// A verb without arguments whose output goes nowhere.
void run_bare_verb(const char* verb, const char* answer) {
  char command[sizeof kStoreScriptCommand + 32];
  int n = std::snprintf(command, sizeof command, "%s %s >/dev/null 2>&1", kStoreScriptCommand, verb);
  run_fitted(command, sizeof command, n, answer);
}

}  // namespace

void store_script_catalog() { run_bare_verb("catalog", nullptr); }

bool store_script_get(std::string_view link) {
  char quoted[kStoreQuotedLinkMax + 6];
  if (!quote(quoted, kStoreQuotedLinkMax, link)) return false;
  char command[kStoreGetCommandSize];
  int n = std::snprintf(command, sizeof command, "%s get %s >%s 2>/dev/null", kStoreScriptCommand, quoted,
                        kStorePathFile);
  return run_fitted(command, sizeof command, n, kStorePathFile);
}

const char* store_covers_command(char* out, const StoreCoverRequest* covers, size_t count) {
  out[0] = 0;
  std::string command = std::string(kStoreScriptCommand) + " covers";
  size_t pairs = 0;
  for (size_t i = 0; i < count; i++) {
    char quoted[kStoreQuotedCoverMax + 6];
    if (covers[i].address.empty() || !quote(quoted, kStoreQuotedCoverMax, covers[i].address)) continue;
    std::string pair = " " + std::string(covers[i].hash) + " " + quoted;
    if (command.size() + pair.size() > kStoreCoversPairsMax) break;
    command += pair;
    pairs++;
  }
  if (pairs == 0 || command.size() > kStoreCoversRunMax) return out;
  command += " >/dev/null 2>&1 &";
  std::memcpy(out, command.c_str(), command.size() + 1);
  return out;
}

bool store_script_covers(const StoreCoverRequest* covers, size_t count) {
  char command[kStoreCoversCommandSize];
  if (!store_covers_command(command, covers, count)[0]) return false;
  run_command(command);
  return true;
}

void store_script_checkout() { run_bare_verb("checkout", kStoreResponseFile); }

bool store_script_invoice(std::string_view invoice_id) {
  char quoted[kStoreQuotedInvoiceMax + 6];
  if (!quote(quoted, kStoreQuotedInvoiceMax, invoice_id)) return false;
  char command[kStoreInvoiceCommandSize];
  int n = std::snprintf(command, sizeof command, "%s invoice %s >/dev/null 2>&1", kStoreScriptCommand, quoted);
  return run_fitted(command, sizeof command, n, kStoreInvoiceFile);
}

bool store_script_watch(std::string_view order_id, std::string_view key, std::string_view invoice_id) {
  char qid[kStoreQuotedInvoiceMax + 6];
  char qkey[kStoreQuotedWatchKeyMax + 6];
  char qinvoice[kStoreQuotedInvoiceMax + 6];
  if (!quote(qid, kStoreQuotedInvoiceMax, order_id) || !quote(qkey, kStoreQuotedWatchKeyMax, key)) return false;
  if (invoice_id.empty()) {
    std::strcpy(qinvoice, "-");
  } else if (!quote(qinvoice, kStoreQuotedInvoiceMax, invoice_id)) {
    return false;
  }
  char command[kStoreWatchCommandSize];
  int n = std::snprintf(command, sizeof command, "%s watch %s %s %s >/dev/null 2>&1 &", kStoreScriptCommand, qid,
                        qkey, qinvoice);
  return run_fitted(command, sizeof command, n, kStoreWatchStopFile);
}

void store_watch_stop() {
  if (FILE* f = fs_fopen(kStoreWatchStopFile, "wb")) std::fclose(f);
}

bool store_script_order(std::string_view id, std::string_view key) {
  char qid[kStoreQuotedIdMax + 6];
  char qkey[kStoreQuotedKeyMax + 6];
  if (!quote(qid, kStoreQuotedIdMax, id) || !quote(qkey, kStoreQuotedKeyMax, key)) return false;
  char command[kStoreOrderCommandSize];
  int n = std::snprintf(command, sizeof command, "%s order %s %s >/dev/null 2>&1", kStoreScriptCommand, qid, qkey);
  return run_fitted(command, sizeof command, n, kStoreOrderFile);
}

bool store_script_download(std::string_view url, std::string_view title) {
  char qurl[kStoreQuotedUrlMax + 6];
  char qtitle[kStoreQuotedTitleMax + 6];
  if (!quote(qurl, kStoreQuotedUrlMax, url)) return false;
  text_shell_quote_prefix(qtitle, sizeof qtitle, title.data(), title.size());
  char command[kStoreDownloadCommandSize];
  int n = std::snprintf(command, sizeof command, "%s download %s %s >%s 2>/dev/null", kStoreScriptCommand, qurl,
                        qtitle, kStorePathFile);
  return run_fitted(command, sizeof command, n, kStorePathFile);
}

bool store_script_read_path(char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  FILE* f = fs_fopen(kStorePathFile, "rb");
  if (!f) return false;
  FileHandle holder(f);
  // One byte past the limit is read so that a longer answer is refused
  // rather than cut into the path of some other file.
  char text[kStorePathFileMax + 1];
  size_t n = std::fread(text, 1, sizeof text, f);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) n--;
  if (n == 0 || n > kStorePathFileMax || n >= capacity || std::memchr(text, '\n', n) || std::memchr(text, '\r', n) ||
      std::memchr(text, 0, n)) {
    return false;
  }
  std::memcpy(out, text, n);
  out[n] = 0;
  return true;
}
