/*
 * Tests how settings, UI preferences, the zone rule, the font choice, the seed books and the line
 * reader are stored in and read from files under a temporary data folder. Each StateFilesTest gets
 * its own TempDataFolder and resets the process-wide UI state first, so nothing written by one
 * test reaches the next. Settings go through settings_load and settings_save and their key=value
 * text. UI preferences go through ui_state(), ui_state_write and ui_state_load. The TimeZoneTable
 * tests check the built-in zone table against the system zoneinfo files and against its own rules.
 */
#include "app/start_files.h"
#include "platform/read_lines.h"
#include "state/settings.h"
#include "ui/font_choice.h"
#include "ui/ui_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "resources/time_zones.h"
#include "support/temp_data_folder.h"

namespace {

// These are device paths: data.read, data.write and data.exists take them as they are, and
// data.host gives the real path for std::filesystem calls.
constexpr const char* kSettings = "/mnt/us/fv/state/settings.txt";
constexpr const char* kUi = "/mnt/us/fv/state/ui.txt";
constexpr const char* kTz = "/mnt/us/fv/state/tz.txt";

class StateFilesTest : public ::testing::Test {
 protected:
  // ui_state() is shared by every test in the process; without this reset, a value set by an
  // earlier test (tz, grid) would change what a later test writes or expects.
  void SetUp() override { ui_state_reset(); }
  TempDataFolder data;
};

TEST_F(StateFilesTest, MissingSettingsFileGivesDefaults) {
  Settings s;
  // With no settings.txt every field still gets a value: the numbers and texts below are what a
  // missing file yields.
  settings_load(&s);
  EXPECT_EQ(s.font, 56);
  EXPECT_EQ(s.margin, 64);
  EXPECT_EQ(s.line, 108);
  EXPECT_EQ(s.light, 12);
  EXPECT_EQ(s.wake_h, 11);
  EXPECT_EQ(s.wake_m, 30);
  EXPECT_STREQ(s.opds, "https://www.gutenberg.org/ebooks/search.opds/?query=pride");
  EXPECT_STREQ(s.morning, "");
  EXPECT_STREQ(s.bt, "");
  EXPECT_EQ(s.speed, 100);
  EXPECT_EQ(s.sleeptimer, 0);
}

TEST_F(StateFilesTest, SettingsRoundTripInTheStoredFormat) {
  Settings s;
  settings_defaults(&s);
  s.font = 72;
  s.margin = 40;
  s.line = 150;
  s.light = 3;
  s.wake_h = 6;
  s.wake_m = 5;
  std::strcpy(s.opds, "https://example.org/feed.opds");
  std::strcpy(s.morning, "https://example.org/today.epub");
  std::strcpy(s.bt, "AA:BB:CC:DD:EE:FF");
  s.speed = 125;
  s.sleeptimer = 45;
  // The file holds one key=value line per field in a fixed order, with wake as zero-padded hours
  // and minutes (6 and 5 give "06:05"); the write goes through settings.txt.tmp, which must not be
  // left behind.
  ASSERT_TRUE(settings_save(&s));
  EXPECT_EQ(data.read(kSettings),
            "font=72\nmargin=40\nline=150\nlight=3\nwake=06:05\nopds=https://example.org/feed.opds\n"
            "morning=https://example.org/today.epub\nbt=AA:BB:CC:DD:EE:FF\nspeed=125\nsleeptimer=45\n");
  EXPECT_FALSE(data.exists(std::string(kSettings) + ".tmp"));
  Settings back;
  settings_load(&back);
  // Byte-for-byte comparison of the whole struct: every field, text buffers included, must come
  // back exactly as saved.
  EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
}

TEST_F(StateFilesTest, SettingsNumbersAreReadByLeadingDigitsAndClamped) {
  struct Case {
    const char* line;
    // The member this case checks, read back as s.*field.
    int32_t Settings::*field;
    int32_t expected;
  };
  // Numbers take their leading digits and are then clamped: "font=500" gives the top 110,
  // "font=60px" gives 60, "font=abc" reads as nothing and clamps to 28, and a 20-digit value
  // clamps to 110 instead of wrapping. wake is clamped to 23:59; a missing or unreadable minute
  // part leaves the minutes at 30. A leading space makes the key unknown, so font stays 56.
  const Case cases[] = {
      {"font=500", &Settings::font, 110},           {"font=10", &Settings::font, 28},
      {"font=abc", &Settings::font, 28},            {"font=60px", &Settings::font, 60},
      {"font=99999999999999999999", &Settings::font, 110},
      {"margin=-5", &Settings::margin, 24},         {"margin=200", &Settings::margin, 144},
      {"line=91", &Settings::line, 92},             {"line=181", &Settings::line, 180},
      {"line=120", &Settings::line, 120},           {"light=30", &Settings::light, 24},
      {"light=-1", &Settings::light, 0},            {"speed=10", &Settings::speed, 50},
      {"speed=400", &Settings::speed, 300},         {"sleeptimer=-1", &Settings::sleeptimer, 0},
      {"sleeptimer=90", &Settings::sleeptimer, 90}, {"wake=25:70", &Settings::wake_h, 23},
      {"wake=25:70", &Settings::wake_m, 59},        {"wake=7", &Settings::wake_h, 7},
      {"wake=7", &Settings::wake_m, 30},            {"wake=x:15", &Settings::wake_m, 30},
      {"wake=08:15", &Settings::wake_m, 15},        {" font=80", &Settings::font, 56},
  };
  for (const Case& c : cases) {
    // Each case replaces the whole file, so only its single line is loaded, into a fresh Settings.
    data.write(kSettings, std::string(c.line) + "\n");
    Settings s;
    settings_load(&s);
    EXPECT_EQ(s.*c.field, c.expected) << c.line;
  }
}

TEST_F(StateFilesTest, SettingsTextFieldsAreCutToTheirSize) {
  std::string link(600, 'a');
  // Text fields keep at most their buffer size less the terminator: 600 characters give 511 for
  // opds and 100 give 63 for bt. morning, which comes after both cut lines, must still be read.
  data.write(kSettings, "opds=" + link + "\r\nbt=" + std::string(100, 'b') + "\nmorning=x\n");
  Settings s;
  settings_load(&s);
  EXPECT_EQ(std::string(s.opds), link.substr(0, 511));
  EXPECT_EQ(std::string(s.bt), std::string(63, 'b'));
  EXPECT_STREQ(s.morning, "x");
}

TEST_F(StateFilesTest, SettingsOverlongLineDoesNotLeakIntoTheNextLine) {
  // 2000 characters: the rest of the line must not be read as a line of its own.
  data.write(kSettings, "bt=" + std::string(1000, 'b') + "font=90" + std::string(1000, 'c') + "\nmargin=30\n");
  Settings s;
  settings_load(&s);
  // "font=90" sits inside the overlong bt line; reading it as a setting would give 90, so font
  // must stay at 56 while margin on the real next line is read.
  EXPECT_EQ(s.font, 56);
  EXPECT_EQ(s.margin, 30);
}

TEST_F(StateFilesTest, FailedSettingsWriteKeepsTheOldFile) {
  data.write(kSettings, "font=40\n");
  // A folder at the .tmp path makes the temporary write fail, so settings_save returns false and
  // settings.txt keeps its old text.
  std::filesystem::create_directory(data.host(std::string(kSettings) + ".tmp"));
  Settings s;
  settings_defaults(&s);
  EXPECT_FALSE(settings_save(&s));
  EXPECT_EQ(data.read(kSettings), "font=40\n");
}

TEST_F(StateFilesTest, SettingsSaveCreatesTheStateFolder) {
  // With the whole state folder gone, settings_save must create it before writing.
  std::filesystem::remove_all(data.host("/mnt/us/fv/state"));
  Settings s;
  settings_defaults(&s);
  EXPECT_TRUE(settings_save(&s));
  EXPECT_TRUE(data.exists(kSettings));
}

TEST_F(StateFilesTest, UiStateRoundTrip) {
  UiState& u = ui_state();
  // The values follow UiState's field order, matching the written keys from grid to buy; booleans
  // are written as 0 or 1.
  u = UiState{true, 2, 7, true, 2, 5, 30, false, 0, false, true, true, 3, 2, true};
  ASSERT_TRUE(ui_state_write());
  EXPECT_EQ(data.read(kUi),
            "grid=1\nsort=2\nfilter=7\nnight=1\nappearance=2\ntz=5\nsleep=30\ncover=0\nrefresh=0\nmorning=0\n"
            "align=1\nland=1\nfoot=3\npq=2\nbuy=1\n");
  UiState saved = u;
  ui_state_reset();
  ui_state_load();
  saved.filter = 0;  // Collection and Author come back as All
  // Apart from filter, every field must come back byte for byte.
  EXPECT_EQ(std::memcmp(&saved, &ui_state(), sizeof saved), 0);
}

TEST_F(StateFilesTest, UiStateLoadRules) {
  struct Case {
    const char* text;
    const char* what;
    int expected;
  };
  // sort=7 gives 2; filter values below 0, and 6 or 7, load as 0, while 8 loads as 5. night=1
  // turns appearance into 2 only when it comes after appearance=1. A later unreadable "grid=x"
  // does not undo grid=1, grid=5 reads as 1, and a trailing space and "\r" are ignored.
  const Case cases[] = {
      {"sort=7\n", "sort", 2},
      {"filter=-3\n", "filter", 0},
      {"filter=6\n", "filter", 0},
      {"filter=7\n", "filter", 0},
      {"filter=8\n", "filter", 5},
      {"night=1\nappearance=1\n", "appearance", 1},
      {"appearance=1\nnight=1\n", "appearance", 2},
      {"night=0\n", "appearance", 0},
      {"grid=1\ngrid=x\n", "grid", 1},
      {"grid=5\n", "grid", 1},
      {"grid=1 \r\n", "grid", 1},
      {"tz=9\n", "tz", 6},
      {"tz=-1\n", "tz", 0},
      {"foot=4\n", "foot", 3},
      {"pq=3\n", "pq", 2},
      {"buy=-1\n", "buy", 0},
      {"buy=2\n", "buy", 1},
      {"sleep=-5\n", "sleep", -5},
      {"refresh=0\n", "refresh", 0},
      {"cover=0\n", "cover", 0},
      {"refresh=12abc\n", "refresh", 12},
      {"refresh=99999999999\n", "refresh", 12},
      {"unknown=4\nsort\n=3\n", "sort", 0},
  };
  // tz stops at 6 and 0, foot at 3, pq at 2 and buy at 0 and 1, while sleep keeps -5. refresh
  // takes leading digits, but an overflowing number keeps the start value 12. Lines with no key or
  // no "=" change nothing.
  for (const Case& c : cases) {
    // Reset per case, so each case sees only its own file laid over the start values.
    ui_state_reset();
    data.write(kUi, c.text);
    ui_state_load();
    const UiState& u = ui_state();
    std::string w = c.what;
    int got = w == "sort"         ? u.sort
              : w == "filter"     ? u.filter
              : w == "appearance" ? u.appearance
              : w == "grid"       ? u.grid
              : w == "tz"         ? u.tz
              : w == "foot"       ? u.foot
              : w == "pq"         ? u.pq
              : w == "buy"        ? u.buy
              : w == "sleep"      ? u.sleep
              : w == "cover"      ? u.cover
                                  : u.refresh;
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST_F(StateFilesTest, MissingUiFileKeepsStartValues) {
  // With no ui.txt, loading leaves the start values that ui_state_reset set.
  ui_state_load();
  const UiState& u = ui_state();
  EXPECT_EQ(u.sleep, 10);
  EXPECT_TRUE(u.cover);
  EXPECT_EQ(u.refresh, 12);
  EXPECT_TRUE(u.morning);
  EXPECT_EQ(u.pq, 1);
  EXPECT_FALSE(u.grid);
  EXPECT_EQ(u.appearance, 0);
}

// tz.txt holds the rule of the zone-table entry chosen by ui_state().tz. ui_state_write writes it
// only when the zone differs from the one it last wrote, so a deleted file does not come back
// while the zone stays the same.
TEST_F(StateFilesTest, ZoneRuleIsWrittenOnlyWhenTheZoneChanges) {
  ui_state().tz = 2;
  ASSERT_TRUE(ui_state_write());
  EXPECT_EQ(data.read(kTz), "EET-2EEST,M3.5.0/3,M10.5.0/4");
  ui_state().tz = 3;
  ASSERT_TRUE(ui_state_write());
  EXPECT_EQ(data.read(kTz), "CET-1CEST,M3.5.0,M10.5.0/3");
  std::filesystem::remove(data.host(kTz));
  ASSERT_TRUE(ui_state_write());
  EXPECT_FALSE(data.exists(kTz));  // unchanged zone: not rewritten
}

// The file's identity: an atomic write puts a new file in place.
ino_t inode_of(const std::string& host_path) {
  // Returns 0 when stat fails, for example when the file is missing.
  struct stat st{};
  return stat(host_path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(StateFilesTest, PreferencesTheFileAlreadyHoldsAreNotRewritten) {
  // ui_state_write leaves a file that already holds exactly its text untouched, so the inode stays
  // the same. A change replaces the file, which gives it a new inode. The check compares the whole
  // file, so extra trailing lines also cause a rewrite.
  ui_state().grid = true;
  ASSERT_TRUE(ui_state_write());
  std::string first = data.read(kUi);
  ino_t before = inode_of(data.host(kUi));
  ASSERT_TRUE(ui_state_write());  // as every start does
  EXPECT_EQ(inode_of(data.host(kUi)), before);
  EXPECT_EQ(data.read(kUi), first);
  ui_state().grid = false;
  ASSERT_TRUE(ui_state_write());
  EXPECT_NE(inode_of(data.host(kUi)), before);
  EXPECT_NE(data.read(kUi).find("grid=0\n"), std::string::npos);
  // A file that differs only by what follows is written whole again.
  data.write(kUi, data.read(kUi) + "extra=1\n");
  ASSERT_TRUE(ui_state_write());
  EXPECT_EQ(data.read(kUi).find("extra"), std::string::npos);
}

TEST_F(StateFilesTest, ZoneRuleIsWrittenEvenWhenUiFileFails) {
  // A folder at ui.txt.tmp makes the UI write fail and the call return false, yet tz.txt is still
  // written for zone 4.
  std::filesystem::create_directory(data.host(std::string(kUi) + ".tmp"));
  ui_state().tz = 4;
  EXPECT_FALSE(ui_state_write());
  EXPECT_EQ(data.read(kTz), "GMT0BST,M3.5.0/1,M10.5.0");
}

TEST(TimeZoneTable, RulesMatchTheSystemZoneFiles) {
  int checked = 0;
  // Zones whose zoneinfo file is absent are skipped; if none was found, the test is skipped rather
  // than passing on nothing.
  for (int i = 0; i < kTimeZoneCount; i++) {
    const TimeZoneEntry& z = tz_table()[i];
    std::ifstream in(std::string("/usr/share/zoneinfo/") + z.zoneinfo, std::ios::binary);
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The POSIX footer is the file's last line: "\n<rule>\n".
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(bytes.back(), '\n');
    // Searching back from size-2 steps over the final newline and finds the one before the footer;
    // the substring runs from just after it up to, but not including, the final newline.
    size_t start = bytes.rfind('\n', bytes.size() - 2) + 1;
    EXPECT_EQ(bytes.substr(start, bytes.size() - 1 - start), z.rule) << z.zoneinfo;
    checked++;
  }
  if (checked == 0) GTEST_SKIP() << "no zone files on this machine";
}

TEST(TimeZoneTable, OffsetsAndDstFamiliesAgreeWithTheRules) {
  for (int i = 0; i < kTimeZoneCount; i++) {
    const TimeZoneEntry& z = tz_table()[i];
    // The POSIX offset is west of UTC in hours: "EET-2" is 120 minutes east.
    std::string rule = z.rule;
    // The offset starts at the first sign or digit after the zone name. stoi stops at the next
    // letter, so "EET-2EEST,..." gives -(-2) * 60 = 120.
    size_t p = rule.find_first_of("-+0123456789");
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(-std::stoi(rule.substr(p)) * 60, z.offset_min) << z.name;
    // A comma means the rule has DST switch dates. Exactly the rules whose switch falls on March's
    // last Sunday (",M3.5.0") must belong to the EU family.
    bool has_dst = rule.find(',') != std::string::npos;
    EXPECT_EQ(has_dst, z.dst != kDstNone) << z.name;
    if (has_dst) {
      EXPECT_EQ(rule.find(",M3.5.0") != std::string::npos, z.dst == kDstEu) << z.name;
    }
  }
}

TEST_F(StateFilesTest, FontChoiceIsTrimmedAndCapped) {
  char prefix[400];
  // font_choice_get returns false when font.txt is missing or holds only spaces and line ends.
  // Otherwise it trims trailing whitespace and copies at most size-1 characters: 500 'f's fill 399
  // bytes of the 400-byte buffer.
  EXPECT_FALSE(font_choice_get(prefix, sizeof prefix));
  data.write("/mnt/us/fv/state/font.txt", "/mnt/us/fonts/Literata \r\n");
  EXPECT_TRUE(font_choice_get(prefix, sizeof prefix));
  EXPECT_STREQ(prefix, "/mnt/us/fonts/Literata");
  data.write("/mnt/us/fv/state/font.txt", " \r\n");
  EXPECT_FALSE(font_choice_get(prefix, sizeof prefix));
  data.write("/mnt/us/fv/state/font.txt", std::string(500, 'f'));
  EXPECT_TRUE(font_choice_get(prefix, sizeof prefix));
  EXPECT_EQ(std::strlen(prefix), 399u);
}

TEST_F(StateFilesTest, SeedBooksAreCopiedOnceAndNeverBroughtBack) {
  // bundled_seed copies each file of fv/bundled into documents unless documents already has that
  // name, and records every name in bundled.txt. emma is recorded although the user's own copy is
  // kept. A recorded name is never copied again, so the deleted alice stays gone while the new
  // persuasion arrives.
  data.write("/mnt/us/fv/bundled/alice.epub", "seed alice");
  data.write("/mnt/us/fv/bundled/emma.epub", "seed emma");
  data.write("/mnt/us/documents/emma.epub", "the user's own emma");
  bundled_seed();
  EXPECT_EQ(data.read("/mnt/us/documents/alice.epub"), "seed alice");
  EXPECT_EQ(data.read("/mnt/us/documents/emma.epub"), "the user's own emma");
  EXPECT_EQ(data.read("/mnt/us/fv/state/bundled.txt"), "alice.epub\nemma.epub\n");

  std::filesystem::remove(data.host("/mnt/us/documents/alice.epub"));
  data.write("/mnt/us/fv/bundled/persuasion.epub", "seed persuasion");
  bundled_seed();
  EXPECT_FALSE(data.exists("/mnt/us/documents/alice.epub"));
  EXPECT_EQ(data.read("/mnt/us/documents/persuasion.epub"), "seed persuasion");
  EXPECT_EQ(data.read("/mnt/us/fv/state/bundled.txt"), "alice.epub\nemma.epub\npersuasion.epub\n");
}

TEST_F(StateFilesTest, FailedSeedCopyIsNotRecorded) {
  data.write("/mnt/us/fv/bundled/alice.epub", "seed alice");
  // A copy that fails is not recorded, so a later bundled_seed tries again once documents exists.
  std::filesystem::remove_all(data.host("/mnt/us/documents"));  // the copy cannot land
  bundled_seed();
  EXPECT_EQ(data.read("/mnt/us/fv/state/bundled.txt"), "");
  std::filesystem::create_directory(data.host("/mnt/us/documents"));
  bundled_seed();
  EXPECT_EQ(data.read("/mnt/us/documents/alice.epub"), "seed alice");
}

TEST_F(StateFilesTest, WatchStopCreatesTheMarker) {
  watch_stop();
  EXPECT_TRUE(data.exists("/tmp/fv-watch.stop"));
}

TEST_F(StateFilesTest, ReadLinesTrimsCapsAndReadsTheTail) {
  char rows[8][kReadLineSize];
  // read_lines returns the number of rows filled; a missing file gives 0.
  EXPECT_EQ(read_lines("/tmp/none.txt", rows, 8, 0), 0);

  std::string long_line = std::string(158, 'x') + "\xC3\xA4" + "tail";  // "ä" across the cut
  // Trailing spaces and "\r" are trimmed and empty lines skipped, and at most the given count of
  // rows is kept. A line longer than a row is cut before a UTF-8 character that would cross the
  // limit, so the two-byte "ä" is dropped whole and only the 158 'x's remain.
  data.write("/tmp/l.txt", "first  \r\n\n" + long_line + "\nthird\nfourth\n");
  ASSERT_EQ(read_lines("/tmp/l.txt", rows, 3, 0), 3);
  EXPECT_STREQ(rows[0], "first");
  EXPECT_EQ(std::string(rows[1]), std::string(158, 'x'));
  EXPECT_STREQ(rows[2], "third");

  data.write("/tmp/t.txt", "one\ntwo\nthree\n");
  // With a tail of 9, only the last 9 bytes of the 14-byte file are read ("wo\nthree\n"), and the
  // partial first line is dropped. A tail larger than the file reads all of it.
  ASSERT_EQ(read_lines("/tmp/t.txt", rows, 8, 9), 1);  // "wo\nthree\n": the cut line is dropped
  EXPECT_STREQ(rows[0], "three");
  ASSERT_EQ(read_lines("/tmp/t.txt", rows, 8, 100), 3);  // the whole file: nothing is cut
  EXPECT_STREQ(rows[0], "one");
}

}  // namespace
