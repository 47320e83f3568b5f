// Start-up of the desktop host without a window: the data folder tree, the
// seed bundle's rules, the environment, the log's size rule, the
// single-instance lock; and the window's pure geometry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/start_files.h"
#include "book/dict.h"
#include "platform/app_entry.h"
#include "platform/linux/host.h"
#include "platform/linux/window.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "resources/embedded.h"
#include "support/temp_dir.h"
#include "support/read_file.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

struct EmptyFolder : TempDir {
  EmptyFolder() : TempDir("host") {}
};

void put_u32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((char)((v >> (8 * i)) & 0xFF));
}

struct Entry {
  std::string name;
  std::string data;
};

std::string make_bundle(const std::vector<Entry>& entries, uint32_t count) {
  std::string out;
  put_u32(&out, count);
  for (const Entry& e : entries) {
    put_u32(&out, (uint32_t)e.name.size());
    out += e.name;
    put_u32(&out, (uint32_t)e.data.size());
    out += e.data;
  }
  return out;
}

int write_bundle(const std::string& bundle) {
  return host_write_seed_files(reinterpret_cast<const unsigned char*>(bundle.data()), bundle.size());
}

}  // namespace

TEST(HostDataFolder, CreatesTheTreeRootsAndEnvironment) {
  EmptyFolder dir;
  std::string data = dir.path("nested/Velloran Vuv");
  unsetenv("FOLIVEX_STATE");
  ASSERT_TRUE(host_prepare_data_folder(data.c_str()));
  for (const char* sub : {"documents", "fv", "fv/state", "fv/trash", "fv/bundled", "tmp"}) {
    EXPECT_TRUE(fs::is_directory(data + "/" + sub)) << sub;
  }
  EXPECT_STREQ(host_data_folder(), data.c_str());
  char buffer[kMappedPathMax];
  EXPECT_EQ(std::string(fs_map_path("/mnt/us/fv/state/ui.txt", buffer, sizeof buffer)), data + "/fv/state/ui.txt");
  EXPECT_EQ(std::string(fs_map_path("/tmp/x", buffer, sizeof buffer)), data + "/tmp/x");
  ASSERT_NE(getenv("FOLIVEX_STATE"), nullptr);
  EXPECT_STREQ(getenv("FOLIVEX_STATE"), "/mnt/us/fv/state");

  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  ASSERT_NE(getenv("FV_TZ_MIN"), nullptr);
  EXPECT_EQ(std::string(getenv("FV_TZ_MIN")), std::to_string(local.tm_gmtoff / 60));
}

TEST(HostDataFolder, TimeZoneMinutesAreSignedEastOfUtc) {
  EmptyFolder dir;
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    const char* minutes;
  } cases[] = {{"UTC0", "0"}, {"XST5", "-300"}, {"IST-5:30", "330"}};
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
    EXPECT_STREQ(getenv("FV_TZ_MIN"), c.minutes) << c.tz;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(HostDataFolder, RefusesAFileInPlaceOfTheFolder) {
  EmptyFolder dir;
  std::ofstream(dir.path("file")) << "x";
  std::string before = host_data_folder();
  EXPECT_FALSE(host_prepare_data_folder(dir.path("file").c_str()));
  EXPECT_FALSE(host_prepare_data_folder(""));
  // Nothing later (seed files, the lock, imports) may act on a refused folder.
  EXPECT_EQ(host_data_folder(), before);
}

TEST(HostSeedFiles, SeedOnlyWhenMissingBundledAlways) {
  EmptyFolder dir;
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  std::string first = make_bundle({{"/seed/documents/dictionaries/x.idx", "index-1"},
                                   {"/bundled/Book One.epub", "book-1"},
                                   {"/other/skipped.txt", "no"}},
                                  3);
  EXPECT_EQ(write_bundle(first), 2);
  EXPECT_EQ(read_file(dir.path("documents/dictionaries/x.idx")), "index-1");
  EXPECT_EQ(read_file(dir.path("fv/bundled/Book One.epub")), "book-1");
  EXPECT_FALSE(fs::exists(dir.path("other")));
  EXPECT_FALSE(fs::exists(dir.path("skipped.txt")));

  // The next start: the dictionary the user may have changed stays, the book
  // is written again.
  std::ofstream(dir.path("documents/dictionaries/x.idx"), std::ios::trunc) << "user";
  std::string second = make_bundle(
      {{"/seed/documents/dictionaries/x.idx", "index-2"}, {"/bundled/Book One.epub", "book-2"}}, 2);
  EXPECT_EQ(write_bundle(second), 1);
  EXPECT_EQ(read_file(dir.path("documents/dictionaries/x.idx")), "user");
  EXPECT_EQ(read_file(dir.path("fv/bundled/Book One.epub")), "book-2");
  // No temporary files are left behind.
  for (const auto& e : fs::recursive_directory_iterator(dir.root())) {
    EXPECT_EQ(e.path().string().find(".seed-tmp"), std::string::npos) << e.path();
  }
}

TEST(HostSeedFiles, MalformedBundlesStopWithoutHarm) {
  EmptyFolder dir;
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  std::string good = make_bundle({{"/bundled/a.epub", "A"}}, 1);
  struct Case {
    const char* what;
    std::string bundle;
    int written;
  };
  std::string long_name = make_bundle({{"/bundled/" + std::string(600, 'n'), "x"}}, 1);
  std::string huge_data;  // data length 0xFFFFFFF0: must not wrap the bounds test
  put_u32(&huge_data, 1);
  put_u32(&huge_data, 10);
  huge_data += "/bundled/h";
  put_u32(&huge_data, 0xFFFFFFF0u);
  huge_data += "xyz";
  std::string huge_name;
  put_u32(&huge_name, 1);
  put_u32(&huge_name, 0xFFFFFFFFu);
  huge_name += "abcd";
  Case cases[] = {
      {"empty", "", 0},
      {"count only", std::string("\1\0\0\0", 4), 0},
      {"count zero", make_bundle({{"/bundled/z.epub", "Z"}}, 0), 0},
      {"count beyond entries", make_bundle({{"/bundled/a.epub", "A"}}, 5), 1},
      {"truncated data", good.substr(0, good.size() - 1), 0},
      {"truncated name", good.substr(0, 12), 0},
      {"name over 600 bytes", long_name, 0},
      {"data length near 4 GiB", huge_data, 0},
      {"name length near 4 GiB", huge_name, 0},
      {"escaping names", make_bundle({{"/seed/../evil", "E"}, {"/bundled/a/../../evil", "E"}, {"/seed/", "E"}}, 3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_bundle(c.bundle), c.written) << c.what;
  }
  EXPECT_FALSE(fs::exists(fs::path(dir.root()).parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(dir.path("evil")));
}

TEST(HostSeedFiles, ShippedBundleHoldsTheTenEntries) {
  EmptyFolder dir;
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  size_t size = 0;
  const unsigned char* bundle = embedded_find("seed.bundle", &size);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(host_write_seed_files(bundle, size), 10);
  std::string seed = FOLIVEX_SEED_DIR;
  struct Expect {
    const char* written;
    const char* source;
  } expect[] = {
      {"fv/bundled/Alice's Adventures in Wonderland.epub", "books/alice-in-wonderland.epub"},
      {"fv/bundled/Pride and Prejudice.epub", "books/pride-and-prejudice.epub"},
      {"fv/bundled/Seitsemän veljestä.epub", "books/seitseman-veljesta.epub"},
      {"fv/bundled/The Law.epub", "books/the-law.epub"},
      {"documents/dictionaries/finnish.dict.dz", "dictionaries/finnish.dict.dz"},
      {"documents/dictionaries/finnish.idx", "dictionaries/finnish.idx"},
      {"documents/dictionaries/finnish.ifo", "dictionaries/finnish.ifo"},
      {"documents/dictionaries/wordnet31.dict.dz", "dictionaries/wordnet.dict.dz"},
      {"documents/dictionaries/wordnet31.idx", "dictionaries/wordnet.idx"},
      {"documents/dictionaries/wordnet31.ifo", "dictionaries/wordnet.ifo"},
  };
  for (const Expect& e : expect) {
    EXPECT_EQ(fs::file_size(dir.path(e.written)), fs::file_size(seed + "/" + e.source)) << e.written;
  }
  EXPECT_EQ(read_file(dir.path("documents/dictionaries/finnish.ifo")), read_file(seed + "/dictionaries/finnish.ifo"));

  // Second start: "/seed/" files untouched, "/bundled/" ones rewritten.
  std::ofstream(dir.path("documents/dictionaries/wordnet31.ifo"), std::ios::trunc) << "kept";
  std::ofstream(dir.path("fv/bundled/The Law.epub"), std::ios::trunc) << "damaged";
  EXPECT_EQ(host_write_seed_files(bundle, size), 4);
  EXPECT_EQ(read_file(dir.path("documents/dictionaries/wordnet31.ifo")), "kept");
  EXPECT_EQ(read_file(dir.path("fv/bundled/The Law.epub")), read_file(seed + "/books/the-law.epub"));
}

// FOLIVEX_DOCS names the documents folder: the dictionaries and books the
// program brings go there, where the library and the lookups look, and
// nothing into the data folder's own "documents".
TEST(HostSeedFiles, AChosenDocumentsFolderTakesTheBooksAndDictionaries) {
  EmptyFolder dir;
  TempDir docs("chosen-docs");
  setenv("FOLIVEX_DOCS", docs.root().c_str(), 1);
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  size_t size = 0;
  const unsigned char* bundle = embedded_find("seed.bundle", &size);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(host_write_seed_files(bundle, size), 10);
  bundled_seed();
  for (const char* name : {"dictionaries/wordnet31.ifo", "dictionaries/wordnet31.idx", "dictionaries/wordnet31.dict.dz",
                           "dictionaries/finnish.ifo", "The Law.epub", "Pride and Prejudice.epub"})
    EXPECT_TRUE(fs::exists(docs.path(name))) << name;
  EXPECT_TRUE(fs::is_empty(dir.path("documents")));
  EXPECT_GT(dict_lookup("house", "/tmp/fv-dict.txt"), 0);
  char mapped[kMappedPathMax];
  EXPECT_STREQ(fs_map_path("/mnt/us/documents/Clippings/x.txt", mapped, sizeof mapped),
               (docs.root() + "/Clippings/x.txt").c_str());
  EXPECT_STREQ(fs_map_path("/mnt/us/documentsx", mapped, sizeof mapped), (dir.root() + "/documentsx").c_str());
  unsetenv("FOLIVEX_DOCS");
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  EXPECT_STREQ(fs_map_path("/mnt/us/documents", mapped, sizeof mapped), (dir.root() + "/documents").c_str());
}

// A disk that fills during the first start (a 160 KiB tmpfs in a private
// mount namespace): a dictionary is installed with all its files or none,
// the reader is told, and the next start with room installs the rest.
TEST(HostSeedFiles, ADictionaryIsInstalledWholeOrNotAtAll) {
  std::string out;
  int status = run_self_on_small_disk("160k", "HostSeedFilesInside.*", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_NE(out.find("big.dict.dz\": No space left on device"), std::string::npos) << out;
}

TEST(HostSeedFilesInside, DISABLED_WholeOrNotAtAll) {
  ASSERT_EQ(std::system("mountpoint -q /srv"), 0) << "runs in its own mount namespace only";
  unsetenv("FOLIVEX_DOCS");
  ASSERT_TRUE(host_prepare_data_folder("/srv/data"));
  const std::string dicts = "/srv/data/documents/dictionaries/";
  std::string bundle = make_bundle({{"/seed/documents/dictionaries/small.dict.dz", std::string(20000, 's')},
                                    {"/seed/documents/dictionaries/small.idx", std::string(20000, 'i')},
                                    {"/seed/documents/dictionaries/small.ifo", "bookname=Small\n"},
                                    {"/seed/documents/dictionaries/big.ifo", "bookname=Big\n"},
                                    {"/seed/documents/dictionaries/big.idx", std::string(20000, 'i')},
                                    {"/seed/documents/dictionaries/big.dict.dz", std::string(150000, 'd')}},
                                   6);
  char notice[kNoticeMax + 1] = "";
  while (platform_take_notice(notice, sizeof notice)) {
  }
  EXPECT_EQ(write_bundle(bundle), 3);
  for (const char* name : {"small.dict.dz", "small.idx", "small.ifo"}) EXPECT_TRUE(fs::exists(dicts + name)) << name;
  for (const char* name : {"big.ifo", "big.idx", "big.dict.dz"}) EXPECT_FALSE(fs::exists(dicts + name)) << name;
  for (const auto& e : fs::recursive_directory_iterator("/srv/data"))
    EXPECT_EQ(e.path().string().find(".seed-tmp"), std::string::npos) << e.path();
  ASSERT_TRUE(platform_take_notice(notice, sizeof notice));
  EXPECT_STREQ(notice,
               "Could not install the books and dictionaries that come with Velloran Vuv: the disk is full. They "
               "are installed at the next start.");

  // The next start, with room: what is missing is installed, whole.
  ASSERT_EQ(std::system("mount -o remount,size=1m /srv"), 0);
  EXPECT_EQ(write_bundle(bundle), 3);
  EXPECT_EQ(read_file(dicts + "big.dict.dz"), std::string(150000, 'd'));
  EXPECT_EQ(read_file(dicts + "big.ifo"), "bookname=Big\n");
  EXPECT_FALSE(platform_take_notice(notice, sizeof notice));
}

TEST(HostLog, DeletedOnlyPastTheLimit) {
  EmptyFolder dir;
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  std::string log = dir.path("fv/folivex.log");
  std::ofstream(log, std::ios::binary) << std::string(200000, 'a');
  ASSERT_TRUE(host_prepare_log(false));
  EXPECT_EQ(fs::file_size(log), 200000u);

  std::ofstream(log, std::ios::binary | std::ios::app) << "b";
  ASSERT_EQ(fs::file_size(log), 200001u);
  ASSERT_TRUE(host_prepare_log(false));
  EXPECT_FALSE(fs::exists(log));
}

TEST(HostLog, StandardErrorIsAppended) {
  // In a child, so this test's own standard error stays.
  EmptyFolder dir;
  ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
  std::string log = dir.path("fv/folivex.log");
  std::ofstream(log, std::ios::binary) << std::string(200000, 'a');
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = host_prepare_log(true);
    fputs("folivex: hello\n", stderr);
    fflush(stderr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(log), std::string(200000, 'a') + "folivex: hello\n");
}

// Twice, on two folders: the lock taken on the first is not the second's.
TEST(HostLock, SecondInstanceSaysSoAndExits) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    EmptyFolder dir;
    ASSERT_TRUE(host_prepare_data_folder(dir.root().c_str()));
    ASSERT_TRUE(host_lock_data_folder());
    ASSERT_TRUE(host_lock_data_folder());  // the holder itself may ask again
    std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY VINK_DATA='" + dir.root() + "' '" FOLIVEX_BINARY "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("already running"), std::string::npos) << output;
    // It stopped before writing anything: no seed files, no log.
    EXPECT_FALSE(fs::exists(dir.path("fv/folivex.log")));
    EXPECT_FALSE(fs::exists(dir.path("documents/dictionaries")));
  }
}

TEST(HostModes, HeadlessModesOpenNoWindow) {
  struct Case {
    std::vector<const char*> args;
    bool headless;
  } cases[] = {
      {{"folivex"}, false},
      {{"folivex", "--render", "b.epub", "o.png"}, true},
      {{"folivex", "--hyph", "en", "word"}, true},
      {{"folivex", "--bench-open", "b.epub"}, true},
      {{"folivex", "--opds-parse", "f.xml"}, true},
      {{"folivex", "--screen", "library", "o.png"}, true},
      {{"folivex", "--open", "b.epub"}, false},
      {{"folivex", "--screenx"}, false},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    EXPECT_EQ(host_is_headless_mode((int)c.args.size(), argv.data()), c.headless) << c.args.back();
  }
}

// The host before the application handed over its entry knows no modes.
TEST(HostModes, WithoutTheApplicationsEntryNothingIsAMode) {
  char name[] = "folivex", render[] = "--render";
  char* argv[] = {name, render, nullptr};
  platform_set_app_entry({});
  EXPECT_FALSE(host_is_headless_mode(2, argv));
  app_register_entry();
  EXPECT_TRUE(host_is_headless_mode(2, argv));
}

TEST(WindowGeometry, InitialSizeFromDpiAndWorkArea) {
  struct Case {
    float dpi;
    int work_h;
    int w, h;
  } cases[] = {
      {96, 1040, 536, 724},   // 1072 x 724 / 1448
      {144, 2000, 804, 1086},
      {144, 1000, 681, 920},  // capped at the work area less 80
      {0, 0, 536, 724},       // no DPI reported: 96
  };
  for (const Case& c : cases) {
    int w, h;
    window_initial_size(c.dpi, c.work_h, 1072, 1448, &w, &h);
    EXPECT_EQ(w, c.w) << c.dpi << " " << c.work_h;
    EXPECT_EQ(h, c.h) << c.dpi << " " << c.work_h;
  }
}

TEST(WindowGeometry, ResizeKeepsTheAspectRatio) {
  struct Case {
    int old_w, old_h, w, h;
    int want_w, want_h;
  } cases[] = {
      {536, 724, 600, 724, 600, 810},   // right edge: the height follows
      {536, 724, 536, 900, 666, 900},   // bottom edge: the width follows
      {536, 724, 700, 800, 592, 800},   // corner: the width follows the height
      {536, 724, 200, 724, 300, 405},   // never narrower than 300
      {536, 724, 536, 100, 300, 405},
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    window_keep_aspect(c.old_w, c.old_h, 1072, 1448, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(WindowGeometry, MouseMapsAndClampsToTheFrame) {
  struct Case {
    int x, y, cw, ch;
    int fx, fy;
  } cases[] = {
      {0, 0, 536, 724, 0, 0},
      {268, 362, 536, 724, 536, 724},
      {535, 723, 536, 724, 1070, 1446},
      {536, 724, 536, 724, 1071, 1447},   // the edge clamps to the last pixel
      {-40, -3, 536, 724, 0, 0},          // captured drags leave the window
      {5000, 9000, 536, 724, 1071, 1447},
      {1, 1, 0, 0, 1071, 1447},           // a collapsed client counts as 1 x 1
  };
  for (const Case& c : cases) {
    int fx, fy;
    window_map_point(c.x, c.y, c.cw, c.ch, 1072, 1448, &fx, &fy);
    EXPECT_EQ(fx, c.fx) << c.x << "," << c.y;
    EXPECT_EQ(fy, c.fy) << c.x << "," << c.y;
  }
}

TEST(HostModes, HeadlessRunPreparesTheFolderButOpensNoWindowNorLog) {
  EmptyFolder dir;
  std::string data = dir.path("data");
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY VINK_DATA='" + data + "' '" FOLIVEX_BINARY
                        "' --hyph en-us reading 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  EXPECT_EQ(output.find("cannot open the window"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_directory(data + "/fv/state"));
  EXPECT_TRUE(fs::is_directory(data + "/tmp"));
  EXPECT_FALSE(fs::exists(data + "/fv/folivex.log"));  // the terminal keeps standard error
  EXPECT_FALSE(fs::exists(data + "/documents/dictionaries"));
}

// Without a display the program says so where it was started, and in its log.
TEST(HostModes, NoDisplayIsReportedOnTheTerminalAndInTheLog) {
  EmptyFolder dir;
  std::string data = dir.path("data");
  int status = 0;
  std::string output =
      run_output("env -u DISPLAY -u WAYLAND_DISPLAY VINK_DATA='" + data + "' '" FOLIVEX_BINARY "' 2>&1", &status);
  EXPECT_NE(status, 0);
  size_t at = output.find("folivex: cannot open the window: ");
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("folivex: cannot open the window: ", at + 1), std::string::npos) << "once";
  std::string logged = read_file(data + "/fv/folivex.log");
  EXPECT_NE(logged.find("folivex: cannot open the window: "), std::string::npos) << logged;
}
