// Every screen of the program, and how a person reaches it on the desktop.
//
// kReach lists each screen the "--screen" mode knows: the way a user gets
// there from the home screen (taps, presses and keys in the real window), or
// why the desktop edition does not show it. The tour walks those ways in the
// real program under a virtual X server: each stop is reached from the home
// screen, photographed (the pictures stay in the build folder's
// "tour-shots" for a person to look at), read back with a text recogniser
// for the screen's title or first row, and left with Back until the home
// screen shows again.
//
// Tour.* are the outer tests: each starts its own Xvfb and, for the free
// books, the loopback HTTPS server, and runs one TourDriver.* part inside.
// The drivers skip when run on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/screenshot.h"
#include "support/loopback.h"
#include "support/program_window.h"
#include "support/read_file.h"
#include "support/requirement.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_dir.h"
#include "support/x11_close.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// The tour's parts, one program run each, and each short enough to finish
// well inside its time on a busy machine.
constexpr const char kLibrary[] = "library";
constexpr const char kReader[] = "reader";
constexpr const char kReaderGoTo[] = "reader go to";
constexpr const char kReaderTools[] = "reader tools";
constexpr const char kSettings[] = "settings";
constexpr const char kSettingsMore[] = "settings more";
constexpr const char kAudio[] = "audio";
constexpr const char kFree[] = "free";

// One screen and the way to it. Steps, from the home screen, separated by
// ";": "tap X Y" and "hold X Y" (a long press) at framebuffer points, "key
// NAME" (an X key name), "type TEXT" (typed on the computer's keyboard while
// the on-screen one is up), "see TEXT" (wait until the screen shows it;
// "see[TOP,BOTTOM] TEXT" looks only in that band).
struct Reach {
  const char* screen;  // the name "--screen" draws it by
  const char* how;     // the way on the desktop, in words; empty when hidden
  const char* hidden;  // why the desktop edition does not show it
  const char* part;    // the tour part that visits it
  const char* steps;
  const char* expect;  // text of its title or first row
  int backs;           // Back presses from the screen to the home screen
  int top = 0;         // the band where the text is looked for
  int bottom = 330;
};

// Why the store's screens do not show on the desktop.
constexpr const char kOrders[] =
    "the store's service: the Settings list leaves out Payments & orders on the desktop, as orders and their "
    "downloads go through the maker's store service, which this edition does not have";
constexpr const char kStore[] =
    "the store's service: nothing on the desktop opens the store, whose catalogue, basket and payments go through "
    "the maker's store service, which this edition does not have";
constexpr const char kArrival[] =
    "the store's service: shown when a bought book arrives from Payments & orders, which the desktop's Settings "
    "list leaves out";

// Row centres of the shared list menu, and of the home screen's list.
#define ROW0 "296"
#define ROW1 "436"
#define ROW2 "576"
#define ROW3 "716"
#define ROW4 "856"
#define ROW5 "996"
#define ROW6 "1136"
// Pride and Prejudice, the second book by title.
#define OPEN_BOOK "tap 600 648; see Gutenberg;"
#define TOP_BAR OPEN_BOOK " tap 536 40; see Go To;"
#define HUB "tap 536 40; tap 536 " ROW1 "; see Settings;"

const Reach kReach[] = {
    // The library.
    {"library", "the program opens on it; Escape or Back from any screen returns to it", "", kLibrary, "",
     "Your library", 0},
    {"keyboard", "home: the magnifier (the on-screen keyboard types; so does the computer's keyboard)", "",
     kLibrary, "tap 890 250", "Search library", 1},
    {"menu", "home: the sort and filter line under the title (\"RECENT · ALL · 4\")", "", kLibrary,
     "tap 200 250", "Library", 1},
    {"collections", "Library menu: Collections", "", kLibrary, "tap 200 250; see Sort by; tap 536 " ROW3,
     "Collections", 1},
    {"authors", "Library menu: Authors", "", kLibrary, "tap 200 250; see Sort by; tap 536 " ROW4, "Authors", 1},
    {"details", "home: a long press on a book", "", kLibrary, "hold 600 648", "About this book", 1},
    // Last of its part: the home screen stays a grid.
    {"grid", "home: the grid switch at the header's right", "", kLibrary, "tap 1004 250", "Your library", 0},
    {"paper", "Library menu, second page: Morning Paper (there once the documents folder's \"Morning Paper\" "
     "holds an edition)", "", kLibrary, "tap 200 250; see Sort by; key Next; see Morning Paper; tap 536 " ROW0,
     "Morning Paper", 1},
    {"editions", "Morning Paper: Earlier editions", "", kLibrary,
     "tap 200 250; see Sort by; key Next; see Morning Paper; tap 536 " ROW0 "; see Earlier editions; tap 536 986",
     "Earlier editions", 2},
    {"libnew", "", kArrival, kLibrary, "", "", 0},
    {"thanks", "", kArrival, kLibrary, "", "", 0},
    {"thanks2", "", kArrival, kLibrary, "", "", 0},
    // Reading.
    {"reader", "home: a tap on a book", "", kReader, OPEN_BOOK, "Gutenberg", 1},
    {"toolbar", "reader: a tap in the top tenth of the page", "", kReader, TOP_BAR, "Go To", 2},
    {"goto", "reader's top bar: Go To", "", kReaderGoTo, TOP_BAR " tap 446 160", "Contents", 2},
    {"notes", "reader's top bar: Go To, the Notes tab", "", kReaderGoTo,
     TOP_BAR " tap 446 160; see Contents; tap 346 162", "No highlights", 2},
    {"bookmarks", "reader's top bar: Go To, the Bookmarks tab", "", kReaderGoTo,
     TOP_BAR " tap 446 160; see Contents; tap 515 162", "No bookmarks", 2},
    {"keypad", "reader's top bar: Go To, Page", "", kReaderGoTo, TOP_BAR " tap 446 160; see Contents; tap 988 162",
     "Go to page", 3},
    {"aa", "reader's top bar: Aa", "", kReader, TOP_BAR " tap 625 160", "Text size", 3, 900, 1448},
    {"fonts", "reader's top bar: Aa, Font", "", kReader, TOP_BAR " tap 625 160; see Text size; tap 300 1053",
     "Font", 4},
    {"search", "reader's top bar: Search", "", kReaderTools, TOP_BAR " tap 803 160", "Search this book", 2},
    {"results", "reader's top bar: Search, a word and Enter", "", kReaderTools,
     TOP_BAR " tap 803 160; see Search this book; type Bennet; key Return", "Results for", 3},
    {"bookmenu", "reader's top bar: More", "", kReaderTools, TOP_BAR " tap 982 160", "Book", 2},
    {"bookinfo", "reader's top bar: More, About this book", "", kReaderTools,
     TOP_BAR " tap 982 160; see Notes & highlights; tap 536 " ROW5, "About this book", 3},
    {"select", "reader: a long press on a word", "", kReaderTools, OPEN_BOOK " hold 520 624", "Next page", 2, 1100, 1448},
    {"dictionary", "reader: a long press on a word, Dictionary", "", kReaderTools,
     OPEN_BOOK " hold 520 624; see Next page; tap 536 1308", "WordNet", 2},
    // Settings.
    {"quick", "any screen with the status bar: a tap on it", "", kSettings, "tap 536 40", "Quick settings", 1},
    {"settings", "Quick settings: All settings (also the Library menu's and the Book menu's Settings)", "",
     kSettings, HUB, "Settings", 2},
    {"appearance", "Settings: Appearance", "", kSettings, HUB " tap 536 " ROW2, "Appearance", 3},
    {"reading", "Settings: Reading options", "", kSettings, HUB " tap 536 " ROW3, "Reading options", 3},
    {"vocab", "Settings: Vocabulary", "", kSettings, HUB " tap 536 " ROW4, "Vocabulary", 3},
    {"language", "Settings: Language & dictionaries", "", kSettings, HUB " tap 536 " ROW5, "Language", 3},
    {"audiobooks", "Settings: Audiobooks", "", kSettingsMore, HUB " tap 536 " ROW6, "Audiobooks", 3},
    {"audiospeed", "Settings: Audiobooks, Speed (also the player's Speed)", "", kSettingsMore,
     HUB " tap 536 " ROW6 "; see Sleep timer; tap 536 " ROW0, "Speed", 4},
    {"audiotimer", "Settings: Audiobooks, Sleep timer (also the player's Timer)", "", kSettingsMore,
     HUB " tap 536 " ROW6 "; see Sleep timer; tap 536 " ROW1, "Sleep timer", 4},
    {"bug", "Settings, second page: Report a bug", "", kSettingsMore, HUB " key Next; see About; tap 536 " ROW0,
     "Report a bug", 3},
    {"bugreview", "Settings, second page: Report a bug, Review and send", "", kSettingsMore,
     HUB " key Next; see About; tap 536 " ROW0 "; see Review; tap 536 " ROW0
     "; type The page went blank.; key Return; see Review; tap 536 " ROW3,
     "This will be sent", 4},
    {"about", "Settings, second page: About Velloran Vuv", "", kSettingsMore, HUB " key Next; see About; tap 536 " ROW1,
     "About", 3},
    {"device", "", "device only: the Settings list leaves out Device options on the desktop", kSettings, "", "", 0},
    {"storage", "", "device only: part of Device options", kSettings, "", "", 0},
    {"light", "", "device only: the front light; Quick settings leaves out Frontlight on the desktop", kSettings,
     "", "", 0},
    {"lightfull", "", "device only: the front light; Quick settings leaves out Frontlight on the desktop",
     kSettings, "", "", 0},
    {"wifi", "", "device only: the Settings list leaves out Wi-Fi networks on the desktop", kSettings, "", "", 0},
    {"backup", "", "device only: the Settings list leaves out Backup & restore on the desktop", kSettings, "", "",
     0},
    {"sendbooks", "", "device only: the Settings list leaves out Send books over Wi-Fi on the desktop", kSettings,
     "", "", 0},
    {"bt", "", "device only: the Settings list and Quick settings leave out Bluetooth on the desktop", kSettings,
     "", "", 0},
    {"btlist", "", "device only: part of Bluetooth", kSettings, "", "", 0},
    {"morning", "", "device only: the Settings list leaves out Feed and wake time on the desktop", kSettings, "",
     "", 0},
    {"usb", "", "device only: on the desktop a documents folder that goes away is made again at once", kSettings,
     "", "", 0},
    // Audiobooks.
    {"audio", "home: a tap on an audiobook", "", kAudio, "tap 600 1112", "Spoken Tour", 1},
    {"audiochapters", "audiobook player: Play, then Chapters", "", kAudio,
     "tap 600 1112; see Spoken Tour; tap 536 900; see[835,970] Pause; tap 178 1050", "Opening", 2},
    {"audiobookmarks", "audiobook player: Bookmarks", "", kAudio, "tap 600 1112; see Spoken Tour; tap 536 1050",
     "Add a bookmark", 2},
    // Free books and the store.
    {"freebooks", "Settings: Free books and audiobooks", "", kFree, HUB " tap 536 " ROW0, "Free books", 3},
    {"freelist", "Settings: Free books and audiobooks, Project Gutenberg books", "", kFree,
     HUB " tap 536 " ROW0 "; see Free books; tap 536 " ROW0, "Project Gutenberg books", 4},
    {"freeprogress", "Settings: Free books and audiobooks, a list, a title, Download", "", kFree,
     HUB " tap 536 " ROW0 "; see Free books; tap 536 " ROW0 "; see Fixture Book; tap 536 " ROW0
     "; see aleph.gutenberg.org; tap 800 864",
     "Download", 5},
    {"opds", "", "device only: opened from Feed and wake time, which the desktop's Settings list leaves out", kFree,
     "", "", 0},
    {"orders", "", kOrders, kFree, "", "", 0},
    {"store", "", kStore, kFree, "", "", 0},
    {"browse", "", kStore, kFree, "", "", 0},
    {"item", "", kStore, kFree, "", "", 0},
    {"basket", "", kStore, kFree, "", "", 0},
    {"paywith", "", kStore, kFree, "", "", 0},
    {"consent", "", kStore, kFree, "", "", 0},
    {"paydone", "", kStore, kFree, "", "", 0},
    {"payln", "", kStore, kFree, "", "", 0},
    {"paychain", "", kStore, kFree, "", "", 0},
    {"payseen", "", kStore, kFree, "", "", 0},
    {"paycard", "", kStore, kFree, "", "", 0},
};

const Reach* reach_of(const std::string& screen) {
  for (const Reach& r : kReach)
    if (screen == r.screen) return &r;
  return nullptr;
}

bool reachable(const Reach& r) { return r.how[0] != 0; }

// --- the table itself --------------------------------------------------------

// Every screen has exactly one row, with a way or a reason, and every way has
// a tour stop that checks something.
TEST(Reachability, EveryScreenHasAWayOrAReason) {
  std::set<std::string> names;
  for (int i = 0; const char* name = screenshot_name(i); i++) {
    names.insert(name);
    EXPECT_NE(reach_of(name), nullptr) << "no row for the screen \"" << name << "\"";
  }
  std::set<std::string> seen;
  for (const Reach& r : kReach) {
    EXPECT_TRUE(names.count(r.screen)) << "no such screen: " << r.screen;
    EXPECT_TRUE(seen.insert(r.screen).second) << "two rows for " << r.screen;
    EXPECT_NE(reachable(r), r.hidden[0] != 0) << r.screen << ": a way or a reason, not both or neither";
    if (reachable(r) && std::strcmp(r.screen, "library") != 0) {
      EXPECT_NE(r.steps[0], 0) << r.screen << " has a way but no tour stop";
    }
    if (reachable(r)) {
      EXPECT_GE(r.backs, 0) << r.screen;
    }
  }
}

// Every name draws its screen: the program ends well and leaves a picture of
// the framebuffer's size with something on it. Screens of a book get a seed
// book, the player's screens an audiobook of the fixtures; each run has a
// data folder of its own, and eight run at a time.
// What each screen name must show, read back by the text recogniser: its
// title or a line no other screen has. A name that drew another screen, or a
// blank, a half-drawn or an error page, lacks its marks.
const std::map<std::string, std::vector<std::string>> kScreenMarks = {
    {"aa", {"Text size", "Line spacing"}},
    {"about", {"About", "Version"}},
    {"appearance", {"Appearance", "System"}},
    {"audio", {"Audiobook", "Sleep timer off"}},
    {"audiobookmarks", {"Bookmarks", "Add a bookmark"}},
    {"audiobooks", {"Audiobooks", "Sleep timer: Off"}},
    {"audiochapters", {"Chapters", "Middle part"}},
    {"audiospeed", {"Speed", "250%"}},
    {"audiotimer", {"Sleep timer", "90 min"}},
    {"authors", {"Authors", "Jane Austen"}},
    {"backup", {"Backup", "Back up now"}},
    {"basket", {"Basket", "Your basket is empty"}},
    {"bookinfo", {"About this book", "Pages:"}},
    {"bookmarks", {"No bookmarks yet"}},
    {"bookmenu", {"Book", "Export notes"}},
    {"browse", {"Browse", "catalog could not be loaded"}},
    {"bt", {"Bluetooth", "Scan for headphones"}},
    {"btlist", {"Paired audio devices"}},
    {"bug", {"Report a bug", "What happened"}},
    {"bugreview", {"This will be sent"}},
    {"collections", {"Collections", "Create collection"}},
    {"consent", {"Confirm", "digital items"}},
    {"details", {"About this book", "Alice"}},
    {"device", {"Device options", "Sleep screen"}},
    {"dictionary", {"No definition found for"}},
    {"editions", {"Earlier editions"}},
    {"fonts", {"Font", "Source Serif"}},
    {"freebooks", {"Free books", "Project Gutenberg audiobooks"}},
    {"freelist", {"Project Gutenberg books", "Frankenstein"}},
    {"freeprogress", {"Download", "Pride and Prejudice"}},
    {"goto", {"Contents", "Chapter 4"}},
    {"grid", {"Your library"}},
    {"item", {"Add to basket"}},
    {"keyboard", {"Search library"}},
    {"keypad", {"Go to page", "Del"}},
    {"language", {"dictionaries", "Keyboard"}},
    {"libnew", {"Your library", "NEW"}},
    {"library", {"Your library", "Lewis Carroll"}},
    {"light", {"Your library", "Light"}},
    {"lightfull", {"Frontlight", "Dark mode"}},
    {"menu", {"Library", "Sort by"}},
    {"morning", {"Feed and wake time"}},
    {"notes", {"No highlights or notes yet"}},
    {"opds", {"Feed empty or unreachable"}},
    {"orders", {"Payments", "orders"}},
    {"paper", {"Morning Paper", "No editions yet"}},
    {"paycard", {"Pay with card"}},
    {"paychain", {"Pay on-chain", "sats"}},
    {"paydone", {"Payment received", "Bringing your book"}},
    {"payln", {"Pay with Lightning", "sats"}},
    {"payseen", {"Payment received", "We can see your payment"}},
    {"paywith", {"Pay with", "Card (Visa"}},
    {"quick", {"Quick settings", "All settings"}},
    {"reader", {"Chapter 1"}},
    {"reading", {"Reading options", "Default font size"}},
    {"results", {"Results for", "Chapter"}},
    {"search", {"Search this book"}},
    {"select", {"Chapter 1"}},
    {"sendbooks", {"Send books over Wi-Fi"}},
    {"settings", {"Settings", "Free books and audiobooks"}},
    {"storage", {"Storage", "Items in library"}},
    {"store", {"Velloran Books", "Browse the collection"}},
    {"thanks", {"Thank you"}},
    {"thanks2", {"Thank you"}},
    {"toolbar", {"Page 3 of", "Search"}},
    {"usb", {"Connected", "Copy books into Documents"}},
    {"vocab", {"Vocabulary", "Words you look up"}},
    {"wifi", {"Wi-Fi networks"}},
};

TEST(Reachability, EveryScreenNameDrawsItsPicture) {
  if (run_output("command -v tesseract").empty()) SKIP_OR_FAIL_IN_CI("tesseract is missing");
  TempDir tmp("every-screen");
  ASSERT_TRUE(tmp.created());
  const std::set<std::string> of_a_book = {"reader", "toolbar", "goto",  "aa",     "bookmenu", "notes",   "bookmarks",
                                           "keypad", "bookinfo", "fonts", "select", "search",   "results", "dictionary"};
  std::vector<std::string> names;
  for (int i = 0; const char* name = screenshot_name(i); i++) names.push_back(name);
  for (size_t from = 0; from < names.size(); from += 8) {
    std::string batch;
    for (size_t k = from; k < std::min(names.size(), from + 8); k++) {
      const std::string& name = names[k];
      std::string data = tmp.path(name);
      fs::create_directories(data + "/documents");
      fs::create_directories(data + "/fv/state");
      for (const auto& book : fs::directory_iterator(FOLIVEX_SEED_DIR "/books"))
        fs::copy_file(book.path(), data + "/documents/" + book.path().filename().string());
      std::string extra;
      if (of_a_book.count(name)) extra = "'" + data + "/documents/pride-and-prejudice.epub' 3";
      if (name.rfind("audio", 0) == 0 && name != "audiobooks")
        extra = "'" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/audio/chapters.m4b'";
      // Drawn, then read back; one recogniser thread each, as eight run at once.
      batch += "(VINK_DATA='" + data + "' '" FOLIVEX_BINARY "' --screen '" + name + "' '" + data + "/shot.png' " +
               extra + " >'" + data + "/out.txt' 2>&1; echo $? >'" + data + "/status'; OMP_THREAD_LIMIT=1 tesseract '" +
               data + "/shot.png' '" + data + "/ocr' >/dev/null 2>&1) & ";
    }
    std::string out;
    ASSERT_EQ(run_bounded(batch + "wait", 180, &out), 0) << out;
  }
  std::map<std::string, std::string> seen;  // the picture below the status bar, to the first name that drew it
  for (const std::string& name : names) {
    std::string data = tmp.path(name);
    EXPECT_EQ(read_file(data + "/status"), "0\n") << name << ": " << read_file(data + "/out.txt");
    GreyImage img = load_grey_png(data + "/shot.png");
    EXPECT_EQ(img.w, 1072) << name;
    EXPECT_EQ(img.h, 1448) << name;
    auto marks = kScreenMarks.find(name);
    if (marks == kScreenMarks.end()) {
      ADD_FAILURE() << name << " has no marks in kScreenMarks";
      continue;
    }
    std::string text = read_file(data + "/ocr.txt");
    for (const std::string& mark : marks->second) EXPECT_NE(text.find(mark), std::string::npos) << name << " lacks \"" << mark << "\" in:\n" << text;
    // Below the status bar (its clock) no two names draw the same picture.
    if (img.pixels.size() < static_cast<size_t>(1072 * 100)) continue;
    auto [at, fresh] = seen.emplace(img.pixels.substr(1072 * 100), name);
    EXPECT_TRUE(fresh) << name << " draws the same picture as " << at->second;
  }
}

// --- driving the window --------------------------------------------------------

struct Tour {
  ProgramWindow& p;
  std::string scratch;  // folder for captures
  std::string shots;    // where the stops' pictures are kept
  int captures = 0;

  std::string capture() {
    std::string png = scratch + "/cap" + std::to_string(captures++ % 4) + ".png";
    if (!p.capture(png)) return "";
    return png;
  }

  // The text the recogniser reads in a band of a fresh capture.
  std::string read_band(int top, int bottom, std::string* png_out = nullptr) {
    std::string png = capture();
    if (png.empty()) return "";
    if (png_out) *png_out = png;
    GreyImage img = load_grey_png(png);
    return ocr_rect(img, 0, top, img.w, bottom, scratch + "/ocr.png");
  }

  // Until text shows on the screen (anywhere), within timeout_ms; the last
  // text read.
  bool see(const std::string& text, int timeout_ms, std::string* last, std::string* png = nullptr, int top = 0,
           int bottom = 1448) {
    double end = now_ms() + timeout_ms;
    do {
      *last = read_band(top, bottom, png);
      if (last->find(text) != std::string::npos) return true;
      pause_ms(150);
    } while (now_ms() < end);
    return false;
  }

  // After an input: until the picture changed and then held still (or a
  // moment passed with no change, for inputs that change nothing).
  void settle(const std::string& before) {
    std::string was = read_file(before);
    double end = now_ms() + 2500;
    std::string now;
    while (now_ms() < end) {
      std::string png = capture();
      now = read_file(png);
      if (!now.empty() && now != was) break;
      pause_ms(60);
    }
    end = now_ms() + 4000;
    while (now_ms() < end) {
      pause_ms(120);
      std::string again = read_file(capture());
      if (again == now) break;
      now = again;
    }
  }

  void key(const std::string& name) {
    std::string out;
    run_x("xdotool windowfocus --sync " + p.id() + " key " + name, &out);
  }

  // One step of a way; false with a message when it could not be done.
  bool step(const std::string& text, std::string* why) {
    std::istringstream in(text);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (verb == "see" || verb.rfind("see[", 0) == 0) {
      // "see[top,bottom] TEXT" reads only that band (small or framed text
      // is read better on its own).
      int top = 0, bottom = 1448;
      std::sscanf(verb.c_str(), "see[%d,%d]", &top, &bottom);
      std::string last, png;
      if (see(rest, 15000, &last, &png, top, bottom)) return true;
      if (!png.empty()) fs::copy_file(png, shots + "/failed-step.png", fs::copy_options::overwrite_existing);
      *why = "\"" + rest + "\" did not show; the screen read:\n" + last;
      return false;
    }
    std::string before = capture();
    std::string out;
    if (verb == "tap" || verb == "hold") {
      int x = 0, y = 0;
      std::istringstream(rest) >> x >> y;
      if (verb == "tap") {
        p.tap(x, y);
      } else {
        // The client keeps the frame's aspect ratio; the tour's window is
        // frame-sized, so points are pixels.
        run_x("xdotool mousemove --window " + p.id() + " " + std::to_string(x) + " " + std::to_string(y) +
                  " mousedown 1 sleep 1.2 mouseup 1",
              &out);
      }
    } else if (verb == "key") {
      key(rest);
    } else if (verb == "type") {
      run_x("xdotool windowfocus --sync " + p.id() + " type --delay 40 '" + rest + "'", &out);
    } else {
      *why = "unknown step \"" + text + "\"";
      return false;
    }
    settle(before);
    return true;
  }

  bool walk(const std::string& steps, std::string* why) {
    std::string s;
    std::istringstream in(steps);
    while (std::getline(in, s, ';')) {
      s.erase(0, s.find_first_not_of(' '));
      if (s.empty()) continue;
      if (!step(s, why)) return false;
    }
    return true;
  }

  bool at_home(std::string* last) {
    double end = now_ms() + 15000;
    do {
      *last = read_band(100, 240);
      if (last->find("Your library") != std::string::npos) return true;
      pause_ms(150);
    } while (now_ms() < end);
    return false;
  }

  // One stop: from home along its way, the picture, the check, Back home.
  void visit(const Reach& r) {
    SCOPED_TRACE(r.screen);
    std::string why;
    ASSERT_TRUE(walk(r.steps, &why)) << why;
    std::string last, png;
    bool seen = see(r.expect, 15000, &last, &png, r.top, r.bottom);
    fs::copy_file(png, shots + "/" + r.screen + ".png", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(seen) << "\"" << r.expect << "\" is not on the screen; it read:\n" << last;
    for (int i = 0; i < r.backs; i++) {
      std::string before = capture();
      key("Escape");
      settle(before);
    }
    ASSERT_TRUE(at_home(&last)) << r.backs << " Back presses did not return home; the screen read:\n" << last;
  }
};

#define DRIVER_OR_SKIP() \
  if (!getenv("FOLIVEX_TOUR_DRIVER")) GTEST_SKIP() << "runs under the tour's own Xvfb only"

// A fresh data folder with the library sorted by title, the program
// started in it and its window made frame-sized at the screen's corner.
struct TourRun {
  TempDir tmp{"tour"};
  ProgramWindow p;
  std::string shots;

  std::string data(const std::string& rel) const { return tmp.path("data/" + rel); }

  bool start(const std::function<void(const TourRun&)>& prepare) {
    if (!tmp.created()) return false;
    fs::create_directories(data("fv/state"));
    fs::create_directories(data("documents"));
    std::ofstream(data("fv/state/ui.txt")) << "sort=1\n";
    if (prepare) prepare(*this);
    std::vector<std::string> env_extra;
    const char* dir = getenv("FOLIVEX_TOUR_SHOTS");
    shots = dir && dir[0] ? dir : tmp.path("shots");
    fs::create_directories(shots);
    if (!p.start(tmp.path("data"), {}, env_extra) || !p.find_window(10000)) return false;
    std::string out;
    run_x("xdotool windowsize --sync " + p.id() + " 1072 1448", &out);
    run_x("xdotool windowmove --sync " + p.id() + " 0 0", &out);
    return frame_sized();
  }

  // The window shows the frame pixel for pixel at the screen's corner.
  bool frame_sized() {
    std::string out;
    for (double end = now_ms() + 5000; now_ms() < end; pause_ms(100)) {
      out.clear();
      run_x("xdotool getwindowgeometry " + p.id(), &out);
      if (out.find("Position: 0,0") != std::string::npos && out.find("Geometry: 1072x1448") != std::string::npos)
        return true;
    }
    ADD_FAILURE() << "the window is not frame-sized at the corner: " << out;
    return false;
  }
};

// Visits every stop of one part, then runs finish (at the home screen) and
// closes the window as a person would.
void tour_part(const char* part, const std::function<void(const TourRun&)>& prepare = {},
               const std::function<void(Tour&, const TourRun&)>& finish = {}) {
  TourRun run;
  ASSERT_TRUE(run.start(prepare)) << read_file(run.data("fv/folivex.log"));
  Tour tour{run.p, run.tmp.root(), run.shots};
  std::string last;
  ASSERT_TRUE(tour.at_home(&last)) << last;
  for (const Reach& r : kReach) {
    if (std::strcmp(r.part, part) != 0 || !reachable(r)) continue;
    tour.visit(r);
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (finish) finish(tour, run);
  ASSERT_TRUE(x11_send_close_request(run.p.window));
  EXPECT_EQ(run.p.wait_exit(3000), 0);
}

// Two editions of the Morning Paper beside the seed books.
TEST(TourDriver, Library) {
  DRIVER_OR_SKIP();
  auto prepare = [](const TourRun& run) {
    std::string paper = run.data("documents/Morning Paper");
    fs::create_directories(paper);
    for (const char* day : {"2024-05-01", "2024-04-30"})
      fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/pandoc-epub2.epub", paper + "/" + day + ".epub");
  };
  tour_part(kLibrary, prepare);
}

TEST(TourDriver, Reader) {
  DRIVER_OR_SKIP();
  tour_part(kReader);
}

TEST(TourDriver, ReaderGoTo) {
  DRIVER_OR_SKIP();
  tour_part(kReaderGoTo);
}

TEST(TourDriver, ReaderTools) {
  DRIVER_OR_SKIP();
  tour_part(kReaderTools);
}

TEST(TourDriver, Settings) {
  DRIVER_OR_SKIP();
  tour_part(kSettings);
}

TEST(TourDriver, SettingsMore) {
  DRIVER_OR_SKIP();
  tour_part(kSettingsMore);
}

// A spoken audiobook of two one-minute chapters (long enough to be still
// playing however slow the machine), made with the speech synthesiser and
// FFmpeg, fourth by title in the library.
TEST(TourDriver, Audio) {
  DRIVER_OR_SKIP();
  auto prepare = [](const TourRun& run) {
    std::string dir = run.tmp.path("make");
    fs::create_directories(dir);
    std::ofstream(dir + "/chapters.txt") << ";FFMETADATA1\ntitle=Spoken Tour\nartist=Folivex Tests\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=60000\ntitle=Opening\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=60000\nEND=120000\ntitle=Closing\n";
    std::string out;
    int status = run_command("cd '" + dir +
                                 "' && espeak-ng -w speech.wav 'The tour begins here. This is the first chapter. "
                                 "And this is the second chapter, where the tour ends.' && "
                                 "ffmpeg -loglevel error -y -i speech.wav -i chapters.txt -map 0:a -map_metadata 1 "
                                 "-map_chapters 1 -af apad=whole_dur=120 -c:a aac -b:a 32k '" +
                                 run.data("documents/Spoken Tour.m4b") + "'",
                             &out);
    EXPECT_EQ(status, 0) << "espeak-ng and ffmpeg make the audiobook: " << out;
  };
  tour_part(kAudio, prepare);
}

// The free books come from the loopback server, slowly enough for the
// progress screen to show; the book is in the library afterwards.
constexpr std::string_view kFreeBookPath = "slow/books/fixture-book.epub";

TEST(TourDriver, FreeBooks) {
  DRIVER_OR_SKIP();
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string size = std::to_string(fs::file_size(folder + "/www/" + std::string(kFreeBookPath.substr(5))));
  auto prepare = [&](const TourRun& run) {
    std::ofstream(run.data("fv/state/catalog.tsv"))
        << "gutenberg\tbook\tFixture Book\tFolivex Tests\tepub\t" << size << "\thttps://aleph.gutenberg.org/"
        << kFreeBookPath << "\n";
  };
  auto finish = [](Tour& tour, const TourRun& run) {
    std::string last;
    EXPECT_TRUE(tour.see("Fixture Book", 20000, &last)) << "the downloaded book is in the library:\n" << last;
    EXPECT_TRUE(fs::exists(run.data("documents/Fixture Book.epub")));
  };
  tour_part(kFree, prepare, finish);
}

// --- the outer tests -----------------------------------------------------------

// Runs one driver under a fresh Xvfb, inside the loopback network (whose
// server folder is server, or a fresh empty one).
void run_driver(const std::string& name, const std::string& server = "") {
  std::string out;
  ASSERT_EQ(run_command("command -v Xvfb && command -v xdotool && command -v import && command -v tesseract", &out),
            0)
      << "Xvfb, xdotool, ImageMagick or tesseract is missing: " << out;
  // Room for the frame-sized window, so every point of it can be clicked
  // and captured.
  VirtualDisplay display;
  ASSERT_TRUE(display.start("1200x1600x24")) << "Xvfb did not start";
  TempDir tmp("tour-server");
  ASSERT_TRUE(tmp.created());
  std::string folder = server.empty() ? tmp.root() : server;
  std::string shots = FOLIVEX_TOUR_SHOTS;
  fs::create_directories(shots);
  out.clear();
  int status = loopback_run_tests(folder, "TourDriver." + name, &out, 280,
                                  "FOLIVEX_TOUR_DRIVER=1 FOLIVEX_TOUR_SHOTS='" + shots +
                                      "' DISPLAY=:" + std::to_string(display.number));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(loopback_passed_count(out), 1) << out;
}

TEST(Tour, LibraryUnderXvfb) { run_driver("Library"); }
TEST(Tour, ReaderUnderXvfb) { run_driver("Reader"); }
TEST(Tour, ReaderGoToUnderXvfb) { run_driver("ReaderGoTo"); }
TEST(Tour, ReaderToolsUnderXvfb) { run_driver("ReaderTools"); }
TEST(Tour, SettingsUnderXvfb) { run_driver("Settings"); }
TEST(Tour, SettingsMoreUnderXvfb) { run_driver("SettingsMore"); }
TEST(Tour, AudioUnderXvfb) { run_driver("Audio"); }

TEST(Tour, FreeBooksUnderXvfb) {
  TempDir server("tour-free");
  ASSERT_TRUE(server.created());
  // A book of about 2 MB: the served file is the fixture with a stored
  // filler entry, so the slow path takes some seconds.
  std::string book = server.path("www/books/fixture-book.epub");
  fs::create_directories(fs::path(book).parent_path());
  fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/pandoc-epub2.epub", book);
  std::string filler(2000000, 0);
  uint32_t x = 11;
  for (char& c : filler) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(server.path("filler.bin"), std::ios::binary) << filler;
  std::string out;
  ASSERT_EQ(run_command("cd '" + server.root() + "' && zip -q -0 '" + book + "' filler.bin", &out), 0) << out;
  run_driver("FreeBooks", server.root());
}

}  // namespace
