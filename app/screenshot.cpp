// Screenshot mode and the "--screen" name table. Each name maps to a function
// that sets up and draws its screen; the screen's first present (through
// appearance_apply) writes the PNG and ends the program.
#include "app/screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cctype>
#include <string>

#include "app/app_main.h"
#include "app/main_loop.h"
#include "app/modes.h"
#include "audio/decoder.h"
#include "audio/menus.h"
#include "audio/player.h"
#include "book/book.h"
#include "book/fixed.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/book_sheet.h"
#include "library/collections.h"
#include "library/home.h"
#include "library/menu.h"
#include "library/new_books.h"
#include "library/paper.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "reader/book_menu.h"
#include "reader/dictionary.h"
#include "reader/gestures.h"
#include "reader/goto_page.h"
#include "reader/layout.h"
#include "reader/navigation.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/search.h"
#include "reader/selection.h"
#include "reader/text_options.h"
#include "reader/top_bar.h"
#include "resources/version.h"
#include "settings/about.h"
#include "settings/audiobooks.h"
#include "settings/backup.h"
#include "settings/bluetooth.h"
#include "settings/bug_body.h"
#include "settings/bug_report.h"
#include "settings/device_options.h"
#include "settings/feed_wake.h"
#include "settings/frontlight.h"
#include "settings/hub.h"
#include "settings/language.h"
#include "settings/quick_settings.h"
#include "settings/reading_options.h"
#include "settings/transfer.h"
#include "settings/vocabulary.h"
#include "settings/wifi.h"
#include "state/settings.h"
#include "store/arrival.h"
#include "store/basket.h"
#include "store/browse.h"
#include "store/catalog.h"
#include "store/checkout.h"
#include "store/download.h"
#include "store/free_books.h"
#include "store/hosts.h"
#include "store/opds_browser.h"
#include "store/orders.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "ui/appearance.h"
#include "ui/font_choice.h"
#include "ui/keyboard.h"
#include "ui/ui_state.h"

namespace {

ScreenshotMode g_shot;
const char* g_book_argument = nullptr;  // the optional BOOK of the command line
bool g_book_failed = false;             // BOOK was given and did not open: the mode fails

constexpr size_t kKeyboardSampleSize = 128;

void show_keyboard() {
  static const char kPrompt[] = "Search library";
  static const char kSample[] = "Pride and";
  char buffer[kKeyboardSampleSize];
  ui_keyboard_input(kPrompt, sizeof kPrompt - 1, buffer, sizeof buffer, kSample, sizeof kSample - 1, false);
}

// The reader page as the main loop draws it.
void show_reader() { screenshot_through_main_loop(kScreenReader); }

// The reader's top bar over the page.
void show_toolbar() {
  app_state().screen = kScreenReader;
  reader_top_bar();
}

// The dictionary pop-up for "runs" over the data folder's dictionaries.
void show_dictionary() { reader_dictionary_show("runs"); }

// The reading records, collections and a scan of the documents folder, as
// the running program has them.
void load_library() {
  library_read();
  collections_read();
  library_rescan();
}

// The home screen over the documents folder, as a list or as a grid.
void show_home(bool grid) {
  ui_state().grid = grid;
  load_library();
  screenshot_through_main_loop(kScreenHome);
}
void show_home_list() { show_home(false); }
void show_home_grid() { show_home(true); }

// The reader's panels and menus over the open book.
void show_text_options() { reader_text_options_panel(); }
void show_fonts() { text_options_font_menu(); }
void show_contents() { reader_navigation_panel(kTabContents); }
void show_notes() { reader_navigation_panel(kTabNotes); }
void show_bookmarks() { reader_navigation_panel(kTabBookmarks); }
void show_keypad() { goto_page_dialog(); }
void show_book_menu() { book_menu_screen(); }
void show_book_info() { book_info_show(); }

// The selection pop-up over the page: its second line in a text book, the
// first word of a PDF page.
void show_selection() {
  app_state().screen = kScreenReader;
  WaitResult press = {};
  if (book_is_fixed_layout()) {
    reader_draw_page();  // places the page, so points map onto it
    int l, t, r, b;
    char word[kSelectionPdfWordSize];
    const FixedView& v = fixed_view();
    for (int y = v.box_y; y < v.box_y + v.box_h && !press.x; y += 6)
      for (int x = v.box_x; x < v.box_x + v.box_w; x += 6)
        if (pdf_word_at_point(static_cast<int32_t>(reader_state().current_page), x, y, &l, &t, &r, &b, word,
                              sizeof word)) {
          press = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x),
                   static_cast<uint32_t>(y), 600, kEventTap};
          break;
        }
  } else {
    uint64_t first, end;
    if (reader_page_lines(reader_state().current_page, &first, &end) && first + 1 < end) {
      const LayoutLine& line = layout().lines[first + 1];
      WordRect a = reader_word_rect(reader_state().current_page, line.first_word);
      WordRect b = reader_word_rect(reader_state().current_page, line.end_word - 1);
      float up = static_cast<float>(layout().params.font_size) / 3;
      press = {static_cast<uint32_t>(a.x + 2), static_cast<uint32_t>(a.y - up), static_cast<uint32_t>(b.x + b.w - 2),
               static_cast<uint32_t>(b.y - up), 600, kEventTap};
    }
  }
  reader_selection_run(press);
}
void show_search() { reader_search_screen("", 0); }
// The results for the first word of the shown page.
void show_results() {
  const Word* words = book_words();
  uint64_t word = reader_page_first_word(reader_state().current_page);
  std::string query = words && word < book_word_count() ? words[word].text : "";
  // The word without the quotation marks and stops around it.
  while (!query.empty() && std::ispunct(static_cast<unsigned char>(query.back()))) query.pop_back();
  size_t lead = 0;
  while (lead < query.size() && std::ispunct(static_cast<unsigned char>(query[lead]))) lead++;
  g_shot.frames = 2;  // "Searching..." is presented first
  reader_search_results(query.c_str() + lead);
}

// The settings screens over the home screen's state.
void show_settings() { settings_hub(); }
void show_appearance() { settings_appearance_menu(); }
void show_reading() { settings_reading_options(); }
void show_quick() { quick_settings_panel(); }
void show_device() { device_options_screen(); }
void show_storage() {
  load_library();
  device_options_run(kDeviceStorage);
}
void show_light_full() { light_dialog(true); }
void show_wifi() { settings_wifi_screen(); }
void show_backup() { settings_backup_screen(); }
void show_bluetooth() { bt_menu(); }
void show_morning() { settings_feed_wake_screen(); }
void show_about() { about_screen(); }
void show_usb() { usb_drive_screen(); }
void show_bug() { bug_report_screen(); }
void show_vocabulary() { settings_vocabulary(); }
void show_language() { settings_language_page(); }
void show_audiobooks() { settings_audiobooks_menu(); }

// Sample data for the screens that show what a device script printed.
void show_send_books() {
  transfer_screen_draw("http://192.168.1.23:8080", "4711");
  appearance_apply(false);
}

void show_bt_list() {
  static const char kLines[] = "00:1A:7D:DA:71:13\tMy Phones\nAA:BB:CC:DD:EE:0F\tKitchen Speaker\n";
  file_write_atomic(kBtList, kLines, sizeof kLines - 1);
  static const char kTitle[] = "Paired audio devices";
  bt_device_list(kTitle, sizeof kTitle - 1, false);
}

void show_bug_review() {
  static BugForm form;
  std::snprintf(form.description, sizeof form.description, "%s",
                "The page went blank after I changed the font size twice.");
  std::snprintf(form.steps, sizeof form.steps, "%s", "Open a book, Aa, larger, larger.");
  std::snprintf(form.email, sizeof form.email, "%s", "reader@example.org");
  static const char kLog[] =
      "folivex: opened /mnt/us/documents/Pride and Prejudice.epub in 212 ms\n"
      "folivex: layout 236 pages in 41 ms\n"
      "folivex: font size 64, relayout\n";
  char excerpt[kBugExcerptSize];
  bug_log_excerpt(kLog, sizeof kLog - 1, true, {}, excerpt);
  static char body[kBugBodyMax + 1];
  size_t length = bug_body_build({form.description, form.steps, form.email, excerpt}, app_version(), body);
  static BugReview review;
  bug_review_build({body, length}, screen_width(), screen_height(), &review);
  bug_review_draw(review, 0);
  appearance_apply(false);
}

// The Frontlight panel over the book's page when one was given, else over
// the home screen.
void show_light() {
  if (reader_state().book_open) {
    app_state().screen = kScreenReader;
  } else {
    app_state().screen = kScreenHome;
    load_library();
  }
  app_loop_draw();
  light_dialog(false);
}

void show_menu() {
  load_library();
  library_menu();
}
void show_collections() {
  load_library();
  library_collections_menu();
}
void show_authors() {
  load_library();
  library_authors_menu();
}
void show_paper() {
  load_library();
  screenshot_through_main_loop(kScreenPaper);
}
void show_editions() {
  load_library();
  paper_earlier_editions();
}

// The entry of the book named on the command line (a host path), or -1.
int64_t entry_of_host_path(const char* book) {
  if (!book) return -1;
  std::unique_ptr<char, void (*)(void*)> wanted(realpath(book, nullptr), std::free);
  if (!wanted) return -1;
  char mapped[kMappedPathMax];
  for (uint64_t i = 0; i < library_scan_count(); ++i) {
    const char* host = fs_map_path(library_scan_entries()[i].path, mapped, sizeof mapped);
    std::unique_ptr<char, void (*)(void*)> real(host ? realpath(host, nullptr) : nullptr, std::free);
    if (real && std::strcmp(real.get(), wanted.get()) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// The sheet of the book named on the command line when the library holds
// it, else of the view's first book.
void show_details() {
  load_library();
  int64_t i = entry_of_host_path(g_book_argument);
  if (i < 0 && library_view().count > 0) i = library_view().indexes[0];
  if (i >= 0) library_book_sheet(static_cast<uint64_t>(i));
}

// The free books hub, the publisher's books, and a download at 40 %.
void show_free_books() { free_books_screen(); }
void show_free_list() {
  catalog_load();
  char title[64];
  std::snprintf(title, sizeof title, "%s books", kPublisherDisplayName);
  catalog_list_screen(kPublisherSourceKey, "book", title);
}
void show_free_progress() {
  constexpr uint64_t kTotal = 330000000;
  download_show_sample("/mnt/us/documents/Pride and Prejudice.zip", kTotal * 4 / 10, kTotal);
  download_progress_screen("Pride and Prejudice");
}

// The list of the current "opds.list" (its "Loading feed..." toast is the
// first present and not the shot).
void show_opds() {
  screenshot_mode().frames = 2;
  opds_browser_screen(settings().opds, std::strlen(settings().opds));
}
void show_orders() { store_orders_screen(); }
// The store's home through the main loop; the catalogue in the state folder
// (loaded, never fetched) as its first page and as the first item's page.
void show_store() { screenshot_through_main_loop(kScreenStore); }
void load_store_catalog() {
  store_catalog_load();
  store_catalog().loaded_this_run = true;
  app_state().screen = kScreenStore;
}
void show_browse() {
  load_store_catalog();
  store_catalog_screen();
}
void show_item() {
  load_store_catalog();
  store_item_page(0);
}

// The checkout's screens for the first three items of the catalogue in the
// state folder that share the first one's currency (a basket of two
// currencies cannot check out).
uint64_t sample_items(uint16_t* items) {
  uint64_t count = 0;
  char first[kBasketCurrencySize];
  for (uint16_t i = 0; i < store_catalog().count && count < 3; i++) {
    char currency[kBasketCurrencySize];
    store_basket_currency(&i, 1, currency);
    if (count == 0) std::memcpy(first, currency, sizeof first);
    if (std::strcmp(first, currency) == 0) items[count++] = i;
  }
  return count;
}
void show_basket() {
  load_store_catalog();
  store_basket_clear();
  uint16_t items[3];
  uint64_t count = sample_items(items);
  for (uint64_t i = 0; i < count; i++) store_basket_add(items[i]);
  store_basket_screen();
}
void show_pay_with() {
  load_store_catalog();
  uint16_t items[3];
  store_checkout(items, sample_items(items));
}
void show_consent() {
  load_store_catalog();
  uint16_t items[3];
  uint64_t count = sample_items(items);
  int64_t total = 0;
  store_basket_total(items, count, &total);
  char currency[kBasketCurrencySize];
  store_basket_currency(items, count, currency);
  char price[kStorePriceTextSize];
  store_consent_draw(store_price_text(total, currency, price));
  appearance_apply(false);
}

// The payment screen: a sample invoice (the Lightning invoice of the bolt11
// package's documentation in a BIP21 address of the bip21 package's), a
// sample card link, and the invoice a test leaves in /tmp. Both codes ask
// for the due shown beside them: lnbc20u and 0.00002 BTC are 2000 sats.
constexpr char kSampleInvoice[] =
    "{\"invoiceBitcoinUrl\":\"bitcoin:1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH?amount=0.00002&lightning="
    "lnbc20u1pvjluezhp58yjmdan79s6qqdhdzgynm4zwqd5d7xmw5fk98klysy043l2ahrqspp5qqqsyqcyq5rqwzqfqqqsyqcyq5rqwzqfqqqsyqcyq"
    "5rqwzqfqypqfppqw508d6qejxtdg4y5r3zarvary0c5xw7kxqrrsssp5m6kmam774klwlh4dhmhaatd7al02m0h0m6kmam774klwlh4dhmhs9qy"
    "pqqqcqpf3cwux5979a8j28d4ydwahx00saa68wq3az7v9jdgzkghtxnkf3z5t7q5suyq2dl9tqwsap8j0wptc82cpyvey9gf6zyylzrm60qtcqsq"
    "7egtsq&pj=https://pay.velloran.example/pj/sample\",\"due\":\"2000\"}";
constexpr char kSampleCardLink[] = "https://pay.velloran.example/c/sample";
constexpr char kSamplePrice[] = "\xe2\x82\xac" "5.00";

void show_payment(bool with_invoice, bool onchain, StorePayStatus status, const char* invoice_text, size_t length) {
  static StoreInvoice invoice;
  bool parsed = with_invoice && store_invoice_parse(invoice_text, length, &invoice);
  store_payment_screen(kSampleCardLink, kSamplePrice, with_invoice, parsed ? &invoice : nullptr, onchain, status);
  appearance_apply(true);
}
void show_pay_lightning() { show_payment(true, false, kPayWaiting, kSampleInvoice, sizeof kSampleInvoice - 1); }
void show_pay_chain() { show_payment(true, true, kPayWaiting, kSampleInvoice, sizeof kSampleInvoice - 1); }
void show_pay_card() { show_payment(false, false, kPayWaiting, nullptr, 0); }
void show_pay_done() { show_payment(true, false, kPayReceived, kSampleInvoice, sizeof kSampleInvoice - 1); }
void show_pay_seen() {
  size_t length = 0;
  std::unique_ptr<char[]> text = store_read_file("/tmp/fv-mock-invoice.json", kInvoiceFileMax, &length);
  show_payment(text != nullptr, false, kPaySeen, text ? text.get() : "", length);
}
// The "Thank you" box over the library, with each "After buying a book".
void show_thanks(bool keep) {
  ui_state().buy = keep;
  load_library();
  store_purchase_done_dialog("Pride and Prejudice.epub");
  appearance_apply(true);
}
void show_thanks_open() { show_thanks(false); }
void show_thanks_keep() { show_thanks(true); }
// The library with one seed book on the new-books list (in memory only).
void show_library_new() {
  load_library();
  new_books_put_first("/mnt/us/documents/pride-and-prejudice.epub");
  library_view_rebuild();
  screenshot_through_main_loop(kScreenHome);
}

// The audio file named on the command line as the library knows it: one
// inside the documents folder becomes its "/mnt/us/documents/..." path, any
// other stays a host path (escaped so the mapping leaves it alone). Without
// a file, a sample name that plays nothing.
std::string audio_argument() {
  if (!g_book_argument) return "/mnt/us/documents/Sample Audiobook.mp3";
  std::unique_ptr<char, void (*)(void*)> wanted(realpath(g_book_argument, nullptr), std::free);
  char mapped[kMappedPathMax];
  const char* docs = fs_map_path("/mnt/us/documents", mapped, sizeof mapped);
  std::unique_ptr<char, void (*)(void*)> root(docs ? realpath(docs, nullptr) : nullptr, std::free);
  if (wanted && root) {
    size_t n = std::strlen(root.get());
    if (std::strncmp(wanted.get(), root.get(), n) == 0 && wanted.get()[n] == '/') {
      return std::string("/mnt/us/documents") + (wanted.get() + n);
    }
  }
  char escaped[kMappedPathMax];
  const char* host = fs_host_path(wanted ? wanted.get() : g_book_argument, escaped, sizeof escaped);
  return host ? host : "";
}

void show_audio_view(PlayerView view) {
  load_library();
  std::string path = audio_argument();
  audiobook_screen_view(path.c_str(), path.size(), view);
}
void show_audio() { show_audio_view(kPlayerViewMain); }
void show_audio_bookmarks() { show_audio_view(kPlayerViewBookmarks); }
// The chapters as a first Play would publish them: the file is opened once
// on the null sink (no engine runs), which writes "audio.chapters".
void show_audio_chapters() {
  load_library();
  std::string path = audio_argument();
  setenv("AUDIO_NULL", "1", 1);
  fs_mkdir("/mnt/us/fv/state", 0755);
  if (audio_open_file(path.c_str())) {
    audio_close_file();
    audio_player_chapters_published(path.c_str());
  }
  audiobook_screen_view(path.c_str(), path.size(), kPlayerViewList);
}
void show_audio_speed() { audio_speed_menu(); }
void show_audio_timer() { audio_timer_menu(); }

struct ScreenshotEntry {
  const char* name;
  void (*show)();
};

// "library" is the home screen as a list; any other name starting with "g"
// is the home screen as a grid.
const ScreenshotEntry kScreens[] = {
    {"library", show_home_list},  {"reader", show_reader}, {"toolbar", show_toolbar},  {"goto", show_contents},
    {"aa", show_text_options},       {"light", show_light},     {"keyboard", show_keyboard},
    {"settings", show_settings}, {"quick", show_quick},     {"device", show_device},   {"menu", show_menu},
    {"details", show_details},  {"morning", show_morning},   {"payln", show_pay_lightning},    {"paychain", show_pay_chain},
    {"payseen", show_pay_seen},  {"paycard", show_pay_card},   {"thanks", show_thanks_open},   {"thanks2", show_thanks_keep},
    {"libnew", show_library_new},   {"usb", show_usb},       {"lightfull", show_light_full}, {"about", show_about},
    {"paper", show_paper},    {"store", show_store},     {"bookmenu", show_book_menu}, {"audio", show_audio},
    {"audiochapters", show_audio_chapters}, {"audiobookmarks", show_audio_bookmarks}, {"audiospeed", show_audio_speed},
    {"audiotimer", show_audio_timer},
    {"appearance", show_appearance}, {"reading", show_reading}, {"storage", show_storage},
    {"wifi", show_wifi}, {"backup", show_backup}, {"bt", show_bluetooth}, {"btlist", show_bt_list},
    {"sendbooks", show_send_books}, {"vocab", show_vocabulary},
    {"language", show_language}, {"audiobooks", show_audiobooks}, {"bug", show_bug}, {"bugreview", show_bug_review},
    {"notes", show_notes}, {"bookmarks", show_bookmarks}, {"keypad", show_keypad}, {"bookinfo", show_book_info},
    {"fonts", show_fonts}, {"select", show_selection}, {"search", show_search}, {"results", show_results},
    {"collections", show_collections}, {"authors", show_authors}, {"editions", show_editions},
    {"freebooks", show_free_books}, {"freelist", show_free_list}, {"freeprogress", show_free_progress},
    {"opds", show_opds}, {"orders", show_orders}, {"browse", show_browse}, {"item", show_item},
    {"basket", show_basket}, {"paywith", show_pay_with}, {"consent", show_consent}, {"paydone", show_pay_done},
    {"dictionary", show_dictionary},
};
const ScreenshotEntry kGridEntry = {"grid", show_home_grid};

const ScreenshotEntry* screen_by_name(const char* name) {
  for (const ScreenshotEntry& e : kScreens)
    if (arg_equals(name, e.name, std::strlen(e.name))) return &e;
  if (name[0] == 'g') return &kGridEntry;
  return nullptr;
}

// Page n of the command line as a page index: 0 for a missing, zero or
// non-numeric argument, else n - 1 held to the last page.
uint64_t page_from_argument(const char* arg, uint64_t count) {
  if (!arg || arg[0] < '0' || arg[0] > '9') return 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(arg, &end, 10);
  if (*end != 0 || n == 0 || count == 0) return 0;
  return n - 1 < count ? n - 1 : count - 1;
}

}  // namespace

ScreenshotMode& screenshot_mode() { return g_shot; }

const char* screenshot_name(int i) {
  constexpr int kCount = static_cast<int>(sizeof kScreens / sizeof kScreens[0]);
  if (i < 0 || i > kCount) return nullptr;
  return i < kCount ? kScreens[i].name : kGridEntry.name;
}

bool screenshot_take_present() {
  if (!g_shot.active) return false;
  if (--g_shot.frames > 0) return true;
  if (!fb_save_png(g_shot.png_path)) {
    std::fprintf(stderr, "folivex: cannot write the screenshot \"%s\"\n", g_shot.png_path);
    app_exit(1);
  }
  // The picture of a screen without the book it was asked over is still
  // written (it shows why), but the mode has failed.
  app_exit(g_book_failed ? 1 : 0);
}

void screenshot_through_main_loop(AppScreen screen) {
  AppState& app = app_state();
  app.screen = screen;
  app.screen_presented = false;
  app_loop_run();
}

int app_mode_screen(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "folivex: usage: --screen name png [book [page]]\n");
    return 2;
  }
  const char* name = argv[2];
  const ScreenshotEntry* entry = screen_by_name(name);
  if (!entry) {
    std::fprintf(stderr, "folivex: unknown screen \"%s\"\n", name);
    return 2;
  }
  int n = std::snprintf(g_shot.png_path, sizeof g_shot.png_path, "%s", argv[3]);
  if (n < 0 || static_cast<size_t>(n) >= sizeof g_shot.png_path) {
    std::fprintf(stderr, "folivex: the screenshot path is too long\n");
    return 2;
  }
  if (!display_init(true)) return 1;
  settings_load(&settings());
  app_layout_params_from_settings();
  ui_state_load();
  font_choice_read();  // the book behind a screen is set in the user's family, as in the window
  layout().params.left_align = ui_state().align ? 1 : 0;
  appearance_set_present_hook(screenshot_take_present);
  library_home_covers_never_deferred(true);
  g_shot.active = true;
  g_shot.frames = kScreenshotFramesWhileOpening;
  if (argc >= 5 && argv[4][0]) g_book_argument = argv[4];
  // The audio screens take an audio file, never opened as a book.
  bool audio_screen = std::strncmp(name, "audio", 5) == 0;
  if (argc >= 5 && argv[4][0] && !audio_screen) {
    // Opening writes "library.tsv": with the records loaded first, so the
    // shot of one book does not replace every other book's record.
    library_read();
    reader_open_book(argv[4], std::strlen(argv[4]));
    ReaderState& reader = reader_state();
    if (reader.book_open) reader.current_page = page_from_argument(argc >= 6 ? argv[5] : nullptr, reader_page_count());
    else g_book_failed = true;
  }
  g_shot.frames = 1;
  entry->show();
  // A screen that returned without presenting: its drawing is the shot.
  g_shot.frames = 1;
  screenshot_take_present();
  return 0;
}
