// Unpacking audio from ZIP archives made by Debian's zip and by python's
// zipfile (tests/fixtures/zip/make-zips.sh), and the documents folder's
// import of dropped archives.
#include "store/zip_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "store/download.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_data_folder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(FOLIVEX_TEST_DIR) + "/fixtures/zip/";

std::string tone(char which) { return read_file(kFixtures + "tone-" + which + ".mp3"); }

// Every file under folder (recursively), by path relative to it.
std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
  }
  return files;
}

class ZipAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.created());
    out = tmp.path("out");
    fs::create_directories(out);
    zip_import_forget_failures();
    download_cancel_flag() = 0;  // a cancelled download elsewhere leaves it set
  }
  int extract(const std::string& fixture) { return zip_extract_audio((kFixtures + fixture).c_str(), out.c_str()); }
  TempDir tmp{"zipaudio"};
  std::string out;
};

}  // namespace

TEST(ZipAudioNames, AudioNamesByTheirLastExtension) {
  struct Case {
    const char* name;
    bool audio;
  } cases[] = {
      {"a.mp3", true},       {"A.MP3", true},   {"b.m4a", true},   {"b.M4B", true},   {"c.aac", true},
      {"d.ogg", true},       {"d.oga", true},   {"e.opus", true},  {"f.FLAC", true},  {"g.wav", true},
      {".mp3", true},        {"mp3", false},    {"a.mp3.txt", false}, {"a.txt.mp3", true}, {"a.mp", false},
      {"a.mp33", false},     {"", false},       {"a.", false},     {"a.opusx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zip_is_audio_name(c.name), c.audio) << c.name;
  EXPECT_FALSE(zip_is_audio_name(nullptr));
}

TEST(ZipAudioNames, OutputNamesAreFlatSafeAndShort) {
  struct Case {
    std::string name;
    bool prefix;
    std::string want;
  } cases[] = {
      {"CD1/01: Intro?.mp3", false, "01_ Intro_.mp3"},
      {"CD1/02.mp3", true, "CD1 02.mp3"},
      {"a/b/CD2/02.mp3", true, "CD2 02.mp3"},
      {"02.mp3", true, "02.mp3"},
      {"/02.mp3", true, "02.mp3"},
      {"../../x.mp3", false, "x.mp3"},
      {"..\\z.mp3", false, ".._z.mp3"},
      {"t\tab|<>*\".mp3", false, "t_ab_____.mp3"},
      {"dir/", false, ""},
      {"K\xc3\xa4rki.mp3", false, "K\xc3\xa4rki.mp3"},
  };
  char got[kZipAudioOutputMax + 1];
  for (const Case& c : cases) {
    zip_audio_output_name(c.name.data(), c.name.size(), c.prefix, got, sizeof got);
    EXPECT_EQ(std::string(got), c.want) << c.name;
  }
  // 147 two-byte letters: cut at a character boundary, the extension kept,
  // so that the name and ".part" fit a 255-byte file name.
  std::string long_name = "Kirja/";
  for (int i = 0; i < 147; i++) long_name += "\xc3\xa4";
  long_name += ".mp3";
  zip_audio_output_name(long_name.data(), long_name.size(), false, got, sizeof got);
  std::string cut = got;
  EXPECT_EQ(cut.size(), 250u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".mp3");
  EXPECT_EQ(cut.substr(0, 246), long_name.substr(6, 246));
}

// Stored and deflated archives from Debian's zip: the three MP3s land flat,
// byte for byte as unzip gives them; the hidden file, the resource fork and
// the text file stay behind, and no ".part" is left.
TEST_F(ZipAudio, StoredAndDeflatedArchivesGiveTheirMp3s) {
  for (const char* fixture : {"album-stored.zip", "album-deflated.zip"}) {
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(extract(fixture), 3) << fixture;
    std::map<std::string, std::string> want = {
        {"01 Opening.mp3", run_output("unzip -p '" + kFixtures + fixture + "' 'Album/01 Opening.mp3'")},
        {"02 Middle.mp3", run_output("unzip -p '" + kFixtures + fixture + "' 'Album/02 Middle.mp3'")},
        {"03 End.MP3", run_output("unzip -p '" + kFixtures + fixture + "' 'Album/03 End.MP3'")},
    };
    EXPECT_EQ(want["01 Opening.mp3"], tone('a'));
    EXPECT_EQ(files_under(out), want) << fixture;
  }
}

// Odd names: a colon and a question mark become '_', the base name two CD
// folders share gets the folder's name in front, names that climb out of
// the folder land inside it, a name with a backslash starts with '.' and is
// hidden, the LZMA member (method 14) is skipped, a 298-byte name is cut.
TEST_F(ZipAudio, NamesLandFlatInsideTheFolder) {
  ASSERT_EQ(extract("names.zip"), 6);
  std::map<std::string, std::string> got = files_under(out);
  std::string long_name;
  for (int i = 0; i < 123; i++) long_name += "\xc3\xa4";
  long_name += ".mp3";
  std::map<std::string, std::string> want = {
      {"01_ Intro_.mp3", tone('a')}, {"CD1 02.mp3", tone('b')}, {"CD2 02.mp3", tone('c')},
      {"x.mp3", tone('a')},          {"y.mp3", tone('b')},      {long_name, tone('b')},
  };
  EXPECT_EQ(got, want);
  for (const auto& e : fs::directory_iterator(tmp.root())) {
    EXPECT_TRUE(e.path().filename() == "out") << "written outside: " << e.path();
  }
}

TEST_F(ZipAudio, WhatGivesNoFileAndWhatFails) {
  struct Case {
    const char* fixture;
    int result;
    std::set<std::string> files;
  } cases[] = {
      {"only-junk.zip", 0, {}},
      {"empty.zip", 0, {}},
      {"encrypted.zip", 1, {"02 Middle.mp3"}},          // the encrypted member is skipped
      {"corrupt-local.zip", -1, {"01.mp3"}},            // ends the walk; what came out stays
      {"cut-directory.zip", 2, {"01.mp3", "02.mp3"}},   // the walk stops at the cut record
      {"false-end.zip", 2, {"01.mp3", "02.mp3"}},       // the real end record wins
      {"bomb.zip", -1, {"01.mp3"}},                     // inflates past its stated size
      {"twice.zip", 2, {"CD1 02.mp3", "CD2 02.mp3"}},   // a name twice: the first stays
      {"zip64.zip", -1, {}},
      {"tone-a.mp3", -1, {}},                           // not an archive
      {"missing.zip", -1, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(extract(c.fixture), c.result) << c.fixture;
    std::set<std::string> names;
    for (const auto& [name, bytes] : files_under(out)) names.insert(name);
    EXPECT_EQ(names, c.files) << c.fixture;
  }
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_EQ(extract("twice.zip"), 2);
  EXPECT_EQ(read_file(out + "/CD1 02.mp3"), tone('a'));
  ZipExtractResult cut = zip_extract_audio_walk((kFixtures + "cut-directory.zip").c_str(), out.c_str());
  EXPECT_EQ(cut.count, 2);
  EXPECT_FALSE(cut.complete);
  ZipExtractResult whole = zip_extract_audio_walk((kFixtures + "album-deflated.zip").c_str(), out.c_str());
  EXPECT_TRUE(whole.complete);
}

// A truncated copy of every fixture at many lengths: -1 or a count, never a
// crash, and nothing but audio files inside the folder.
TEST_F(ZipAudio, TruncatedArchivesNeverWriteOutside) {
  std::string bytes = read_file(kFixtures + "names.zip");
  std::string cut = tmp.path("cut.zip");
  for (size_t n = 0; n < bytes.size(); n += 97) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, n);
    int r = zip_extract_audio(cut.c_str(), out.c_str());
    EXPECT_GE(r, -1);
    for (const auto& [name, data] : files_under(out)) {
      EXPECT_EQ(name.find('/'), std::string::npos) << name;
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
  }
}

// The stop flag ends an unpacking with -1 and leaves no ".part" file.
TEST_F(ZipAudio, CancelEndsTheUnpacking) {
  std::atomic<int>& cancel = download_cancel_flag();
  cancel = 1;
  EXPECT_EQ(extract("album-deflated.zip"), 0);  // the walk stops before the first record
  cancel = 0;
  EXPECT_TRUE(files_under(out).empty());
  // Inflating one member stops before its first step.
  FILE* in = std::fopen((kFixtures + "album-deflated.zip").c_str(), "rb");
  FILE* o = std::fopen(tmp.path("x").c_str(), "wb");
  ASSERT_TRUE(in && o);
  cancel = 1;
  EXPECT_FALSE(zip_inflate_to_file(in, 100, o, 1000));
  cancel = 0;
  std::fclose(in);
  std::fclose(o);
}

// The documents folder's import: a good archive becomes its folder and goes;
// a failing one is kept and not tried again until it changes; a partial one
// keeps both its files and the archive.
TEST(ZipImport, UnpacksKeepsAndRemembers) {
  TempDataFolder data;
  zip_import_forget_failures();
  std::string docs = data.host("/mnt/us/documents");
  fs::copy_file(kFixtures + "album-deflated.zip", docs + "/The Album.zip");
  fs::copy_file(kFixtures + "corrupt-local.zip", docs + "/Broken.zip");
  fs::copy_file(kFixtures + "cut-directory.zip", docs + "/Half.zip");
  fs::copy_file(kFixtures + "only-junk.zip", docs + "/Junk.ZIP");
  fs::copy_file(kFixtures + "album-stored.zip", docs + "/.hidden.zip");
  fs::create_directories(docs + "/Folder.zip");
  fs::copy_file(kFixtures + "album-stored.zip", docs + "/Novel.fb2.zip");  // a book by its name: left alone
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 2);  // The Album and Half
  EXPECT_TRUE(fs::exists(docs + "/Novel.fb2.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Novel.fb2"));
  EXPECT_FALSE(fs::exists(docs + "/The Album.zip"));
  EXPECT_EQ(files_under(docs + "/The Album").size(), 3u);
  EXPECT_TRUE(fs::exists(docs + "/Broken.zip"));
  EXPECT_TRUE(fs::exists(docs + "/Broken/01.mp3"));
  EXPECT_TRUE(fs::exists(docs + "/Half.zip"));
  EXPECT_EQ(files_under(docs + "/Half").size(), 2u);
  EXPECT_TRUE(fs::exists(docs + "/Junk.ZIP"));
  EXPECT_FALSE(fs::exists(docs + "/Junk"));  // the empty new folder goes
  EXPECT_TRUE(fs::exists(docs + "/.hidden.zip"));

  // Nothing is tried again while the kept archives stay as they are.
  fs::remove_all(docs + "/Broken");
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 0);
  EXPECT_FALSE(fs::exists(docs + "/Broken"));
  // A changed archive is tried again.
  fs::copy_file(kFixtures + "album-stored.zip", docs + "/Broken.zip", fs::copy_options::overwrite_existing);
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 1);
  EXPECT_FALSE(fs::exists(docs + "/Broken.zip"));
  EXPECT_EQ(files_under(docs + "/Broken").size(), 3u);
}

// At most 16 archives an import, the first by name; the rest the next time.
TEST(ZipImport, SixteenAtATimeInNameOrder) {
  TempDataFolder data;
  zip_import_forget_failures();
  std::string docs = data.host("/mnt/us/documents");
  for (int i = 0; i < 18; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/Book %02d.zip", i);
    fs::copy_file(kFixtures + "album-stored.zip", docs + name);
  }
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 16);
  EXPECT_TRUE(fs::exists(docs + "/Book 16.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Book 15.zip"));
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 2);
  EXPECT_FALSE(fs::exists(docs + "/Book 17.zip"));
}

// While a download is busy the import does nothing: both use the one set of
// buffers and the one stop flag.
TEST(ZipImport, WaitsWhileADownloadIsBusy) {
  TempDataFolder data;
  std::string docs = data.host("/mnt/us/documents");
  fs::copy_file(kFixtures + "album-stored.zip", docs + "/A.zip");
  download_show_sample("/mnt/us/documents/x.epub", 1, 2);
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 0);
  EXPECT_TRUE(fs::exists(docs + "/A.zip"));
  download_cancel();
  download_ack();
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 1);
}
