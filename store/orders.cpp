// Orders and re-download. See orders.h.
#include "store/orders.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "library/new_books.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/arrival.h"
#include "store/hosts.h"
#include "store/store_script.h"
#include "ui/dialog.h"
#include "ui/info_page.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

bool store_book_arrived = false;

namespace {

constexpr int32_t kOrderToastWaitMs = 4000;
constexpr int32_t kNotYetWaitMs = 3500;
constexpr size_t kOrderLineRead = 4096;  // the duplicate check reads lines in pieces this long

bool field_ok(std::string_view s) {
  return !s.empty() && s.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

// Whether "orders.tsv" holds a line that starts with id and a TAB; every
// line is looked at, however long the file.
bool order_recorded(std::string_view id) {
  FILE* f = fs_fopen(kOrdersPath, "rb");
  if (!f) return false;
  FileHandle holder(f);
  char piece[kOrderLineRead];
  bool line_start = true;
  while (std::fgets(piece, sizeof piece, f)) {
    size_t n = std::strlen(piece);
    if (line_start && n > id.size() && std::memcmp(piece, id.data(), id.size()) == 0 && piece[id.size()] == '\t') {
      return true;
    }
    line_start = n > 0 && piece[n - 1] == '\n';
  }
  return false;
}

// The member name of object v, or null (v not an object, or no such member).
const rapidjson::Value* json_member(const rapidjson::Value& v, const char* name) {
  return v.IsObject() && v.HasMember(name) ? &v[name] : nullptr;
}

// The string member name of object v, or empty.
std::string_view json_string(const rapidjson::Value& v, const char* name) {
  const rapidjson::Value* m = json_member(v, name);
  if (!m || !m->IsString()) return {};
  return std::string_view(m->GetString(), m->GetStringLength());
}

}  // namespace

bool store_orders_append(std::string_view id, std::string_view key, std::string_view title) {
  if (!field_ok(id) || !field_ok(key)) return false;
  if (order_recorded(id)) return true;
  char head[kOrdersLineSize];
  int n = std::snprintf(head, sizeof head, "%.*s\t%.*s\t%" PRId64 "\t", static_cast<int>(id.size()), id.data(),
                        static_cast<int>(key.size()), key.data(), time_now());
  // The id, key and time must fit whole with the LF; the title takes what is left.
  if (n < 0 || static_cast<size_t>(n) + 1 >= kOrdersLineSize) return false;
  std::string line(head, static_cast<size_t>(n));
  size_t room = kOrdersLineSize - 1 - line.size() - 1;
  size_t keep = text_utf8_cut(title.data(), title.size(), room);
  for (size_t i = 0; i < keep; i++) {
    char c = title[i];
    line += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
  }
  line += '\n';
  FILE* f = fs_fopen(kOrdersPath, "a");
  if (!f) return false;
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool store_order_record_from_json(std::string_view id, std::string_view key, const rapidjson::Value& order) {
  std::string_view title;
  const rapidjson::Value* items = json_member(order, "items");
  if (items && items->IsArray() && !items->Empty()) title = json_string((*items)[0], "title");
  return store_orders_append(id, key, title);
}

char* store_download_summary_text(char* out, uint64_t done, uint64_t total) {
  int n = std::snprintf(out, kSummaryTextSize, "%" PRIu64 " of %" PRIu64
                        " books downloaded. Open Orders and payments for the rest.", done, total);
  if (n < 0 || static_cast<size_t>(n) >= kSummaryTextSize) out[0] = 0;
  return out;
}

std::string_view store_absolute_url(char* out, size_t capacity, std::string_view path) {
  int n = std::snprintf(out, capacity, "%s%.*s", kStoreOrigin, static_cast<int>(path.size()), path.data());
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    if (capacity) out[0] = 0;
    return {};
  }
  return std::string_view(out, static_cast<size_t>(n));
}

bool store_order_run(std::string_view id, std::string_view key) {
  if (!store_script_order(id, key)) return false;
  return store_order_complete(id, key);
}

bool store_order_complete(std::string_view id, std::string_view key) {
  FILE* f = fs_fopen(kStoreOrderFile, "rb");
  if (!f) return false;
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[kOrderFileMax]);
  size_t size = bytes ? std::fread(bytes.get(), 1, kOrderFileMax, f) : 0;
  std::fclose(f);
  // The bytes are not NUL-terminated: the parse takes their length.
  rapidjson::Document doc;
  if (bytes) doc.Parse<rapidjson::kParseIterativeFlag>(bytes.get(), size);
  const rapidjson::Value* order = bytes && !doc.HasParseError() ? json_member(doc, "order") : nullptr;
  if (order && !order->IsObject()) order = nullptr;
  // An answer that names another order (by its id, or "orderId") is some
  // other purchase's: its books are not this order's.
  for (const char* name : {"id", "orderId"}) {
    if (order) {
      const rapidjson::Value* named = json_member(*order, name);
      if (named && (!named->IsString() || std::string_view(named->GetString(), named->GetStringLength()) != id))
        order = nullptr;
    }
  }
  const rapidjson::Value* downloads = order ? json_member(*order, "downloads") : nullptr;
  if (downloads && (!downloads->IsArray() || downloads->Empty())) downloads = nullptr;
  if (!downloads) {
    fs_remove(kStoreOrderFile);
    return false;
  }
  ui_message_box("Paid. Downloading your book...");
  uint64_t attempted = 0, arrived = 0;
  char first_path[kArrivedPathMax + 1] = "";
  char first_title[kArrivedTitleMax + 1] = "";
  for (const rapidjson::Value& item : downloads->GetArray()) {
    std::string_view url = json_string(item, "url");
    if (url.empty()) continue;
    std::string_view title = json_string(item, "title");
    attempted++;
    char absolute[kStoreUrlSize];
    if (url.size() < 4 || url.substr(0, 4) != "http") url = store_absolute_url(absolute, sizeof absolute, url);
    char path[kStorePathFileMax + 1];
    if (url.empty() || !store_script_download(url, title) || !store_script_read_path(path, sizeof path)) continue;
    arrived++;
    new_books_add(path);
    if (arrived == 1) {
      text_copy_z(first_path, sizeof first_path, path);
      text_copy_z(first_title, sizeof first_title, title);
    }
  }
  store_order_record_from_json(id, key, *order);
  if (arrived == 0) {
    ui_message_wait("Paid, but the download failed. Open Orders and payments to retry.", kOrderToastWaitMs);
  } else {
    if (arrived < attempted) {
      char summary[kSummaryTextSize];
      ui_message_wait(store_download_summary_text(summary, arrived, attempted), kOrderToastWaitMs);
    }
    store_book_arrived_screen(first_path, first_title);
  }
  fs_remove(kStoreOrderFile);
  return true;
}

size_t store_orders_lines(char (*lines)[kOrdersShownLineMax + 2], size_t max_lines) {
  FILE* f = fs_fopen(kOrdersPath, "rb");
  if (!f) return 0;
  FileHandle holder(f);
  // The newest orders are at the end: read the last 256 KiB.
  int64_t size = 0;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  int64_t start = size > static_cast<int64_t>(kOrdersReadMax) ? size - static_cast<int64_t>(kOrdersReadMax) : 0;
  std::unique_ptr<char[]> text(new (std::nothrow) char[kOrdersReadMax]);
  if (!text || fseeko(f, start, SEEK_SET) != 0) return 0;
  size_t n = std::fread(text.get(), 1, kOrdersReadMax, f);
  size_t count = 0;
  size_t end = n;
  while (end > 0 && count < max_lines) {
    size_t line_start = end;
    while (line_start > 0 && text[line_start - 1] != '\n') line_start--;
    // A line cut by the start of the read is only part of a line.
    bool whole = line_start > 0 || start == 0;
    size_t length = end - line_start;
    while (length > 0 && (text[line_start + length - 1] == '\r' || text[line_start + length - 1] == ' ' ||
                          text[line_start + length - 1] == '\n')) {
      length--;
    }
    // A NUL byte is no part of an order line (the label would end there).
    bool plain = !std::memchr(text.get() + line_start, 0, length);
    if (whole && plain && length > 0 && length <= kOrdersShownLineMax) {
      std::memcpy(lines[count], text.get() + line_start, length);
      lines[count][length] = 0;
      count++;
    }
    end = line_start > 0 ? line_start - 1 : 0;
  }
  return count;
}

char* store_orders_label(const char* line, char* out, size_t capacity) {
  std::string_view text(line);
  std::string_view fields[4];
  size_t count = 0;
  for (size_t at = 0; count < 4;) {
    size_t tab = text.find('\t', at);
    fields[count++] = text.substr(at, tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return text_join_dot(out, capacity, count == 4 ? fields[3] : std::string_view(), fields[0]);
}

bool store_orders_screen() {
  store_book_arrived = false;
  static const char* const kFixedRows[] = {"Bitcoin / Lightning: pay by QR from any wallet",
                                           "Card (Stripe): pay by QR on your phone"};
  constexpr size_t kFixed = 2;
  size_t page = 0;
  for (;;) {
    static char lines[kOrdersShownMax][kOrdersShownLineMax + 2];
    static char labels[kOrdersShownMax][kOrdersLabelSize];
    size_t count = store_orders_lines(lines, kOrdersShownMax);
    ListMenuItem items[kFixed + kOrdersShownMax];
    for (size_t i = 0; i < kFixed; i++) items[i] = {kFixedRows[i], std::strlen(kFixedRows[i])};
    for (size_t i = 0; i < count; i++) {
      store_orders_label(lines[i], labels[i], sizeof labels[i]);
      items[kFixed + i] = {labels[i], std::strlen(labels[i])};
    }
    OptionalIndex chosen = ui_list_menu("Payments & orders", items, kFixed + count, &page);
    if (!chosen.present) return false;
    if (chosen.index < kFixed) {
      static const std::string_view kHow[] = {
          "Velloran Vuv never asks for or stores card numbers.",
          "Checkout shows a QR code. Your phone pays on the secure page.",
          "Your book downloads and opens here the moment payment settles.",
          "Bitcoin works from any wallet, on-chain or Lightning.",
      };
      static const char kTitle[] = "How payment works";
      info_page_show(kTitle, sizeof kTitle - 1, kHow, 4);
      continue;
    }
    static const char kAgain[] = "Download this order again?";
    static const char kDownload[] = "Download";
    if (!ui_confirm(kAgain, sizeof kAgain - 1, kDownload, sizeof kDownload - 1)) continue;
    std::string_view line = lines[chosen.index - kFixed];
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view id = line.substr(0, tab);
    std::string_view key = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    ui_message_box("Checking your order...");
    if (store_order_run(id, key)) return true;
    ui_message_wait("Not available yet. If you just paid, try again in a minute.", kNotYetWaitMs);
  }
}
