// Unpacking audiobooks from ZIP archives made by Debian's zip and by
// python's zipfile (tests/fixtures/zip/make-zips.sh), and the documents
// folder's import of dropped archives.
#include "store/zip_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "book/test_zip.h"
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
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
  }
  return files;
}

// The names in a folder, links and folders included.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string take_message() {
  char text[kZipMessageSize];
  return zip_take_message(text, sizeof text) ? std::string(text) : std::string();
}

class ZipAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.created());
    out = tmp.path("out");
    fs::create_directories(out);
    zip_import_forget_failures();
    zip_audio_test_set_free_bytes(-1);
    download_cancel_flag() = 0;  // a cancelled download elsewhere leaves it set
  }
  void TearDown() override { zip_audio_test_set_free_bytes(-1); }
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
      {"h.mp4", true},       {"h.MP4", true},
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
    size_t skip;
    std::string want;
  } cases[] = {
      {"CD1/01: Intro?.mp3", false, 0, "01_ Intro_.mp3"},
      {"CD1/02.mp3", true, 0, "CD1 02.mp3"},
      {"a/b/CD2/02.mp3", true, 0, "a b CD2 02.mp3"},  // the whole folder path
      {"a/b/CD2/02.mp3", true, 2, "CD2 02.mp3"},      // below the folders all the audio shares
      {"02.mp3", true, 0, "02.mp3"},
      {"/02.mp3", true, 0, "02.mp3"},
      {"../../x.mp3", true, 0, "x.mp3"},              // climbing components are dropped
      {"a/./../b/x.mp3", true, 0, "a b x.mp3"},
      {"CD1/._01.mp3", true, 0, "._01.mp3"},         // a hidden file stays hidden
      {"..\\z.mp3", false, 0, ".._z.mp3"},
      {"t\tab|<>*\".mp3", false, 0, "t_ab_____.mp3"},
      {"dir/", false, 0, ""},
      {"a/..", false, 0, "__"},
      {"K\xc3\xa4rki.mp3", false, 0, "K\xc3\xa4rki.mp3"},
  };
  char got[kZipAudioOutputMax + 1];
  for (const Case& c : cases) {
    zip_audio_output_name(c.name.data(), c.name.size(), c.prefix, got, sizeof got, c.skip);
    EXPECT_EQ(std::string(got), c.want) << c.name;
  }
  // 147 two-byte letters: cut at a character boundary, the extension kept,
  // so that the name and a " (999)" fit a 255-byte file name.
  std::string long_name = "Kirja/";
  for (int i = 0; i < 147; i++) long_name += "\xc3\xa4";
  long_name += ".mp3";
  zip_audio_output_name(long_name.data(), long_name.size(), false, got, sizeof got);
  std::string cut = got;
  EXPECT_EQ(cut.size(), 248u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".mp3");
  EXPECT_EQ(cut.substr(0, 244), long_name.substr(6, 244));
}

// Stored and deflated archives from Debian's zip: every member lands flat,
// byte for byte as unzip gives it (the text file and the hidden file too);
// only the resource fork copy stays behind.
TEST_F(ZipAudio, StoredAndDeflatedArchivesGiveEveryFile) {
  for (const char* fixture : {"album-stored.zip", "album-deflated.zip"}) {
    fs::remove_all(out);
    fs::create_directories(out);
    ZipExtractResult r = zip_extract_members((kFixtures + fixture).c_str(), out.c_str());
    ASSERT_EQ(r.count, 3) << fixture;
    EXPECT_EQ(r.others, 2) << fixture;
    EXPECT_EQ(r.left, 0) << fixture;
    std::map<std::string, std::string> want;
    for (const char* name : {"01 Opening.mp3", "02 Middle.mp3", "03 End.MP3", ".hidden.mp3", "readme.txt"}) {
      want[name] = run_output("unzip -p '" + kFixtures + fixture + "' 'Album/" + name + "'");
    }
    EXPECT_EQ(want["01 Opening.mp3"], tone('a'));
    EXPECT_EQ(want["readme.txt"], "Read by volunteers.\n");
    EXPECT_EQ(files_under(out), want) << fixture;
  }
}

// Odd names: a colon and a question mark become '_'; the audio lies in
// several folders, so every name carries its folder; names that climb out
// of the folder (with slashes or backslashes) land inside it; the LZMA
// member (method 14) is left in the archive; a 298-byte name is cut.
TEST_F(ZipAudio, NamesLandFlatInsideTheFolder) {
  ZipExtractResult r = zip_extract_members((kFixtures + "names.zip").c_str(), out.c_str());
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.others, 0);
  EXPECT_EQ(r.left, 1);
  std::map<std::string, std::string> got = files_under(out);
  std::string long_name = "Kirja ";
  for (int i = 0; i < 119; i++) long_name += "\xc3\xa4";
  long_name += ".mp3";
  std::map<std::string, std::string> want = {
      {"CD1 01_ Intro_.mp3", tone('a')}, {"CD1 02.mp3", tone('b')}, {"CD2 02.mp3", tone('c')},
      {"x.mp3", tone('a')},              {"y.mp3", tone('b')},      {"z.mp3", tone('c')},
      {long_name, tone('b')},
  };
  EXPECT_EQ(got, want);
  for (const auto& e : fs::directory_iterator(tmp.root())) {
    EXPECT_TRUE(e.path().filename() == "out") << "written outside: " << e.path();
  }
}

// All or nothing: a failure leaves nothing of what it wrote; a member that
// cannot be unpacked (encrypted) is counted as left in the archive.
TEST_F(ZipAudio, WhatGivesFilesAndWhatFails) {
  struct Case {
    const char* fixture;
    int result;
    ZipFailure failure;
    int left;
    std::set<std::string> files;
  } cases[] = {
      {"only-junk.zip", 0, kZipOk, 0, {".hidden.mp3", "notes.txt", "noextension"}},  // no recording
      {"empty.zip", 0, kZipOk, 0, {}},
      {"encrypted.zip", 1, kZipOk, 1, {"02 Middle.mp3"}},
      {"mixed.zip", 2, kZipOk, 0, {"01.mp3", "02.mp3", "booklet.pdf", "notes.txt"}},
      {"multi-folder.zip", 4, kZipOk, 0, {"CD1 01.mp3", "CD1 02.mp3", "CD2 01.mp3", "CD2 10.mp3", "cover.jpg"}},
      {"false-end.zip", 2, kZipOk, 0, {"01.mp3", "02.mp3"}},  // the real end record wins
      // One name twice, and a name that its folder's prefix makes alike:
      // each keeps a name of its own.
      {"twice.zip", 4, kZipOk, 0, {"CD1 02.mp3", "CD1 02 (2).mp3", "CD2 02.mp3", "CD1 02 (3).mp3"}},
      {"corrupt-local.zip", -1, kZipDamaged, 0, {}},
      {"cut-directory.zip", -1, kZipDamaged, 0, {}},
      {"damaged-fourth.zip", -1, kZipDamaged, 0, {}},  // three came out first: gone again
      {"bad-crc.zip", -1, kZipDamaged, 0, {}},
      {"bomb.zip", -1, kZipDamaged, 0, {}},             // inflates past its stated size
      {"overlap.zip", -1, kZipDamaged, 0, {}},          // forty records, one member
      {"zip64.zip", -1, kZipDamaged, 0, {}},
      {"tone-a.mp3", -1, kZipDamaged, 0, {}},           // not an archive
      {"missing.zip", -1, kZipCannotRead, 0, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    ZipExtractResult r = zip_extract_members((kFixtures + c.fixture).c_str(), out.c_str());
    EXPECT_EQ(r.count, c.result) << c.fixture;
    EXPECT_EQ(r.failure, c.failure) << c.fixture;
    EXPECT_EQ(r.left, c.left) << c.fixture;
    EXPECT_EQ(names_in(out), c.files) << c.fixture;
  }
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_EQ(extract("twice.zip"), 4);
  EXPECT_EQ(read_file(out + "/CD1 02.mp3"), tone('a'));
  EXPECT_EQ(read_file(out + "/CD1 02 (2).mp3"), tone('b'));
}

// What the members declare, with the margin, must fit the free space before
// anything is written.
TEST_F(ZipAudio, DeclaredSizesMustFitTheFreeSpace) {
  zip_audio_test_set_free_bytes(100000000);
  ZipExtractResult r = zip_extract_members((kFixtures + "declared-huge.zip").c_str(), out.c_str());
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.failure, kZipNoSpace);
  EXPECT_EQ(r.need, (4ull << 30) + kZipSpaceMargin);
  EXPECT_EQ(r.available, 100000000u);
  EXPECT_TRUE(names_in(out).empty());
  // The album declares 3 x 1978 bytes and two small files.
  uint64_t album = 3 * 1978 + 1978 + 20;
  zip_audio_test_set_free_bytes(static_cast<int64_t>(album + kZipSpaceMargin - 1));
  EXPECT_EQ(extract("album-stored.zip"), -1);
  EXPECT_TRUE(names_in(out).empty());
  zip_audio_test_set_free_bytes(static_cast<int64_t>(album + kZipSpaceMargin));
  EXPECT_EQ(extract("album-stored.zip"), 3);
}

// A truncated copy of an archive at many lengths: -1 or a count, never a
// crash; nothing but flat files inside the folder, and nothing at all on a
// failure.
TEST_F(ZipAudio, TruncatedArchivesNeverWriteOutside) {
  std::string bytes = read_file(kFixtures + "names.zip");
  std::string cut = tmp.path("cut.zip");
  for (size_t n = 0; n < bytes.size(); n += 97) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, n);
    int r = zip_extract_audio(cut.c_str(), out.c_str());
    EXPECT_GE(r, -1);
    if (r < 0) {
      EXPECT_TRUE(names_in(out).empty()) << n;
    }
    for (const auto& e : fs::directory_iterator(out)) EXPECT_TRUE(e.is_regular_file()) << e.path();
  }
}

// The stop flag ends an unpacking with -1 and leaves nothing.
TEST_F(ZipAudio, CancelEndsTheUnpacking) {
  std::atomic<int>& cancel = download_cancel_flag();
  cancel = 1;
  ZipExtractResult r = zip_extract_members((kFixtures + "album-deflated.zip").c_str(), out.c_str());
  cancel = 0;
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(r.failure, kZipStopped);
  EXPECT_TRUE(names_in(out).empty());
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

namespace {

// A data folder for the documents folder's import.
class ZipImport : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_import_forget_failures();
    zip_audio_test_set_free_bytes(-1);
    take_message();
    docs = data.host("/mnt/us/documents");
  }
  void TearDown() override {
    zip_audio_test_set_free_bytes(-1);
    take_message();
  }
  void drop(const std::string& fixture, const std::string& name) { fs::copy_file(kFixtures + fixture, docs + "/" + name); }
  int import() { return zip_import_folder("/mnt/us/documents"); }
  // The documents folder holds no staging folder (nor anything else hidden).
  bool no_hidden() {
    for (const std::string& name : names_in(docs)) {
      if (name[0] == '.') return false;
    }
    return true;
  }
  TempDataFolder data;
  std::string docs;
};

}  // namespace

// A good archive becomes its folder, every member in it, and goes; failing
// ones are kept with nothing beside them, said why, and not tried again
// until they change.
TEST_F(ZipImport, UnpacksKeepsAndRemembers) {
  drop("album-deflated.zip", "The Album.zip");
  drop("corrupt-local.zip", "Broken.zip");
  drop("cut-directory.zip", "Half.zip");
  drop("only-junk.zip", "Junk.ZIP");
  fs::create_directories(docs + "/Folder.zip");
  drop("album-stored.zip", "Novel.fb2.zip");  // a book by its name: left alone
  EXPECT_EQ(import(), 1);
  EXPECT_TRUE(fs::exists(docs + "/Novel.fb2.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Novel.fb2"));
  EXPECT_FALSE(fs::exists(docs + "/The Album.zip"));
  EXPECT_EQ(names_in(docs + "/The Album"),
            (std::set<std::string>{"01 Opening.mp3", "02 Middle.mp3", "03 End.MP3", ".hidden.mp3", "readme.txt"}));
  EXPECT_TRUE(fs::exists(docs + "/Broken.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Broken"));
  EXPECT_TRUE(fs::exists(docs + "/Half.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Half"));
  EXPECT_TRUE(fs::exists(docs + "/Junk.ZIP"));
  EXPECT_FALSE(fs::exists(docs + "/Junk"));
  EXPECT_TRUE(no_hidden());
  // Every failure says why, each once, in name order.
  EXPECT_EQ(take_message(), "\"Broken.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
  EXPECT_EQ(take_message(), "\"Half.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
  EXPECT_EQ(take_message(), "\"Junk.ZIP\" was not unpacked: it holds no recordings. It stays in the documents folder.");
  EXPECT_EQ(take_message(), "");

  // Nothing is tried again while the kept archives stay as they are.
  EXPECT_EQ(import(), 0);
  EXPECT_EQ(take_message(), "");
  // A changed archive is tried again.
  fs::copy_file(kFixtures + "album-stored.zip", docs + "/Broken.zip", fs::copy_options::overwrite_existing);
  EXPECT_EQ(import(), 1);
  EXPECT_FALSE(fs::exists(docs + "/Broken.zip"));
  EXPECT_EQ(files_under(docs + "/Broken").size(), 5u);
}

// An audiobook ZIP keeps its other files: the booklet and the notes come
// out beside the recordings, and only then does the archive go. One with a
// member that cannot be unpacked (encrypted) gives what it can and stays.
TEST_F(ZipImport, OtherFilesComeOutWithTheAudio) {
  drop("mixed.zip", "Talk.zip");
  drop("encrypted.zip", "Locked.zip");
  EXPECT_EQ(import(), 2);
  EXPECT_FALSE(fs::exists(docs + "/Talk.zip"));
  EXPECT_EQ(read_file(docs + "/Talk/booklet.pdf"), "%PDF-1.4\n% the booklet\n");
  EXPECT_EQ(read_file(docs + "/Talk/notes.txt"), "Read by volunteers.\n");
  EXPECT_EQ(names_in(docs + "/Talk"), (std::set<std::string>{"01.mp3", "02.mp3", "booklet.pdf", "notes.txt"}));
  EXPECT_TRUE(fs::exists(docs + "/Locked.zip"));
  EXPECT_EQ(names_in(docs + "/Locked"), std::set<std::string>{"02 Middle.mp3"});
  EXPECT_EQ(take_message(),
            "\"Locked.zip\" was unpacked, but 1 of its files could not be (encrypted, or packed in a way this reader "
            "cannot read): the archive stays in the documents folder.");
  // Not unpacked again at the next change.
  EXPECT_EQ(import(), 0);
  EXPECT_FALSE(fs::exists(docs + "/Locked (2)"));
}

// All or nothing, and no disk filled: a damaged fourth member, overlapping
// records and sizes beyond the free space leave the archive alone in the
// documents folder, no staging folder, and a message that says why.
TEST_F(ZipImport, FailuresLeaveOnlyTheArchive) {
  struct Case {
    const char* fixture;
    std::string why;
  } cases[] = {
      {"damaged-fourth.zip", "the archive is damaged"},
      {"overlap.zip", "the archive is damaged"},
      {"declared-huge.zip", "it needs 4329 MB and 100 MB is free"},
  };
  zip_audio_test_set_free_bytes(100000000);
  for (const Case& c : cases) {
    fs::remove_all(docs);
    fs::create_directories(docs);
    zip_import_forget_failures();
    drop(c.fixture, "Book.zip");
    EXPECT_EQ(import(), 0) << c.fixture;
    EXPECT_EQ(names_in(docs), std::set<std::string>{"Book.zip"}) << c.fixture;
    EXPECT_EQ(take_message(), "\"Book.zip\" was not unpacked: " + c.why + ". It stays in the documents folder.")
        << c.fixture;
  }
}

// A link in the folder's place is never followed: the archive stays and
// nothing reaches the link's target.
TEST_F(ZipImport, ALinkInTheWayIsRefused) {
  TempDir outside("zipoutside");
  ASSERT_TRUE(outside.created());
  fs::create_directory_symlink(outside.root(), docs + "/evil");
  drop("album-stored.zip", "evil.zip");
  EXPECT_EQ(import(), 0);
  EXPECT_TRUE(fs::is_empty(outside.root()));
  EXPECT_TRUE(fs::exists(docs + "/evil.zip"));
  EXPECT_EQ(names_in(docs), (std::set<std::string>{"evil", "evil.zip"}));
  EXPECT_EQ(take_message(),
            "\"evil.zip\" was not unpacked: a link of its name is in the documents folder. It stays in the documents "
            "folder.");
}

// A failed archive is remembered across a restart (the state file), and
// tried again once it changes. A staging folder a cut-off unpacking left
// goes at the next import.
TEST_F(ZipImport, FailuresAreRememberedAcrossRestarts) {
  drop("damaged-fourth.zip", "Book.zip");
  EXPECT_EQ(import(), 0);
  EXPECT_NE(take_message(), "");
  EXPECT_NE(data.read(kZipFailedStatePath).find(docs + "/Book.zip"), std::string::npos);
  zip_import_reload_failures();  // as at the next start
  fs::create_directories(docs + "/.unpack-cutoff");
  std::ofstream(docs + "/.unpack-cutoff/01.mp3") << "half";
  EXPECT_EQ(import(), 0);
  EXPECT_EQ(take_message(), "");  // not tried: nothing to say
  EXPECT_FALSE(fs::exists(docs + "/.unpack-cutoff"));
  EXPECT_FALSE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  fs::copy_file(kFixtures + "mixed.zip", docs + "/Book.zip", fs::copy_options::overwrite_existing);
  zip_import_reload_failures();
  EXPECT_TRUE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(names_in(docs), std::set<std::string>{"Book"});
}

// An archive still being copied in when the import reads it is not judged
// by what it read then: the copy that ends during the attempt makes it
// whole, and it is unpacked, with nothing said and nothing remembered. One
// whose copy stalled is judged, but by the size and time it had then, so
// the rest of the copy brings it back, after a restart too.
namespace {
std::string g_rest_of_copy;
void finish_the_copy(const char* host_path) {
  if (g_rest_of_copy.empty()) return;
  std::ofstream(host_path, std::ios::binary | std::ios::app) << g_rest_of_copy;
  g_rest_of_copy.clear();
}
}  // namespace

TEST_F(ZipImport, AnArchiveStillArrivingIsWaitedForNotJudged) {
  std::string whole = read_file(kFixtures + "album-deflated.zip");
  size_t half = whole.size() / 2;
  std::ofstream(docs + "/Arriving.zip", std::ios::binary) << whole.substr(0, half);
  g_rest_of_copy = whole.substr(half);
  zip_audio_test_set_opened_hook(finish_the_copy);
  EXPECT_EQ(import(), 1);
  zip_audio_test_set_opened_hook(nullptr);
  EXPECT_EQ(take_message(), "");
  EXPECT_FALSE(fs::exists(docs + "/Arriving.zip"));
  EXPECT_EQ(files_under(docs + "/Arriving").size(), 5u);

  // A copy that stalls: judged damaged as it stands, remembered with the
  // size it had, and tried again (even after a restart) once it grows.
  std::ofstream(docs + "/Stalled.zip", std::ios::binary) << whole.substr(0, half);
  EXPECT_EQ(import(), 0);
  EXPECT_NE(take_message(), "");
  EXPECT_FALSE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  std::ofstream(docs + "/Stalled.zip", std::ios::binary | std::ios::app) << whole.substr(half);
  zip_import_reload_failures();
  EXPECT_TRUE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(files_under(docs + "/Stalled").size(), 5u);
  EXPECT_TRUE(no_hidden());
}

// A copy that pauses just as the import looks (written to a moment ago,
// reading as damaged) is waited for, not judged: the rest of it arrives
// during the next attempt, and the one after that unpacks the whole.
namespace {
int g_opened = 0;
void finish_the_copy_later(const char* host_path) {
  if (++g_opened == 2) finish_the_copy(host_path);
}
}  // namespace

TEST_F(ZipImport, AFreshCopyThatPausedIsWaitedFor) {
  std::string whole = read_file(kFixtures + "album-deflated.zip");
  std::ofstream(docs + "/Paused.zip", std::ios::binary) << whole.substr(0, whole.size() / 3);
  g_rest_of_copy = whole.substr(whole.size() / 3);
  g_opened = 0;
  zip_audio_test_set_settle_ms(500);
  zip_audio_test_set_opened_hook(finish_the_copy_later);
  EXPECT_EQ(import(), 1);
  zip_audio_test_set_opened_hook(nullptr);
  zip_audio_test_set_settle_ms(0);
  EXPECT_EQ(g_opened, 3);
  EXPECT_EQ(take_message(), "");
  EXPECT_EQ(files_under(docs + "/Paused").size(), 5u);
  EXPECT_FALSE(data.exists(kZipFailedStatePath) && data.read(kZipFailedStatePath).find("Paused") != std::string::npos);
}

// A staging folder left by an unpacking the program's end cut off goes at
// the next start, though its archive is gone and nothing is imported; a
// hidden file or folder of the reader's that only looks alike stays.
TEST_F(ZipImport, LeftoverStagingGoesAtStart) {
  fs::create_directories(docs + "/.unpack-a1B2c3/sub");
  std::ofstream(docs + "/.unpack-a1B2c3/01.mp3") << "half of a recording";
  std::ofstream(docs + "/.unpack-a1B2c3/sub/x") << "x";
  fs::create_directories(docs + "/.unpack-mine");
  std::ofstream(docs + "/.unpack-z9y8x7") << "a file of the reader's";
  EXPECT_EQ(zip_remove_stale_staging("/mnt/us/documents"), 1);
  EXPECT_EQ(names_in(docs), (std::set<std::string>{".unpack-mine", ".unpack-z9y8x7"}));
}

// Nothing the reader has is replaced: a folder of the same name keeps its
// files and the archive takes "Name (2)"; an identical folder already
// there takes the archive's place without a copy.
TEST_F(ZipImport, SameNamesKeepBoth) {
  fs::create_directories(docs + "/Talk");
  std::ofstream(docs + "/Talk/01.mp3") << "the reader's own";
  drop("mixed.zip", "Talk.zip");
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(read_file(docs + "/Talk/01.mp3"), "the reader's own");
  EXPECT_EQ(names_in(docs + "/Talk"), std::set<std::string>{"01.mp3"});
  EXPECT_EQ(read_file(docs + "/Talk (2)/01.mp3"), tone('a'));
  EXPECT_FALSE(fs::exists(docs + "/Talk.zip"));
  drop("mixed.zip", "Talk.zip");
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(names_in(docs), (std::set<std::string>{"Talk", "Talk (2)"}));
}

// Audio in two folders: the names sort as the archive lists them.
TEST_F(ZipImport, MultiFolderArchivesKeepTheirOrder) {
  drop("multi-folder.zip", "Book.zip");
  EXPECT_EQ(import(), 1);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_under(docs + "/Book")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"CD1 01.mp3", "CD1 02.mp3", "CD2 01.mp3", "CD2 10.mp3", "cover.jpg"}));
  EXPECT_EQ(read_file(docs + "/Book/CD2 01.mp3"), tone('c'));
}

// Recordings of every kind the library lists as audio count as audio: a
// book of ".mp4" parts in two folders unpacks with their folders in front.
TEST_F(ZipImport, EveryListedAudioKindIsARecording) {
  TestZip zip;
  zip.add("CD1/01.mp4", tone('a'), 0);
  zip.add("CD2/01.mp4", tone('b'), 8);
  std::ofstream(docs + "/Video Talk.zip", std::ios::binary) << zip.bytes();
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(take_message(), "");
  EXPECT_FALSE(fs::exists(docs + "/Video Talk.zip"));
  EXPECT_EQ(names_in(docs + "/Video Talk"), (std::set<std::string>{"CD1 01.mp4", "CD2 01.mp4"}));
}

// Names not marked as UTF-8 in the old PC code page (as Windows' archiver
// writes them) come out as UTF-8; names already in UTF-8 stay as they are.
TEST_F(ZipImport, NamesInThePcCodePageComeOutAsUtf8) {
  TestZip zip;
  zip.add("H\x94rbuch/Kapitel 1 \x9a" "ber.mp3", tone('a'), 0);
  zip.add("H\x94rbuch/Kapitel 2 \x9a" "ber.mp3", tone('b'), 8);
  zip.add("Caf\xc3\xa9.txt", "notes", 0);
  std::ofstream(docs + "/Talk.zip", std::ios::binary) << zip.bytes();
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(names_in(docs + "/Talk"),
            (std::set<std::string>{"Kapitel 1 \xc3\x9c" "ber.mp3", "Kapitel 2 \xc3\x9c" "ber.mp3", "Caf\xc3\xa9.txt"}));
  EXPECT_EQ(read_file(docs + "/Talk/Kapitel 2 \xc3\x9c" "ber.mp3"), tone('b'));
}

// Folders parted with backslashes, as some Windows archivers write them,
// are folders: the folder record is no file, and the order holds.
TEST_F(ZipImport, BackslashesPartFolders) {
  TestZip zip;
  zip.add("Talk\\CD1\\", "", 0);
  zip.add("Talk\\CD1\\01.mp3", tone('a'), 0);
  zip.add("Talk\\CD2\\01.mp3", tone('b'), 8);
  zip.add("Talk\\booklet.pdf", "%PDF-1.4\n", 0);
  std::ofstream(docs + "/Talk.zip", std::ios::binary) << zip.bytes();
  EXPECT_EQ(import(), 1);
  EXPECT_EQ(names_in(docs + "/Talk"), (std::set<std::string>{"CD1 01.mp3", "CD2 01.mp3", "booklet.pdf"}));
  EXPECT_EQ(read_file(docs + "/Talk/CD2 01.mp3"), tone('b'));
}

// At most 16 archives an import, the first by name; the rest the next time.
TEST_F(ZipImport, SixteenAtATimeInNameOrder) {
  for (int i = 0; i < 18; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "Book %02d.zip", i);
    drop("album-stored.zip", name);
  }
  EXPECT_EQ(import(), 16);
  EXPECT_TRUE(fs::exists(docs + "/Book 16.zip"));
  EXPECT_FALSE(fs::exists(docs + "/Book 15.zip"));
  EXPECT_EQ(import(), 2);
  EXPECT_FALSE(fs::exists(docs + "/Book 17.zip"));
}

// Failures beyond one import's sixteen are all remembered: none pushes
// another out to be tried (and fail) again.
TEST_F(ZipImport, EveryFailureIsRemembered) {
  for (int i = 0; i < 40; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "Broken %02d.zip", i);
    drop("corrupt-local.zip", name);
  }
  for (int pass = 0; pass < 3; pass++) EXPECT_EQ(import(), 0);
  EXPECT_FALSE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  zip_import_reload_failures();
  EXPECT_FALSE(zip_import_waiting("/mnt/us/documents", nullptr, 0));
  // An archive removed drops out of the state file at the next failure.
  fs::remove(docs + "/Broken 00.zip");
  drop("corrupt-local.zip", "Broken 99.zip");
  EXPECT_EQ(import(), 0);
  std::string state = data.read(kZipFailedStatePath);
  EXPECT_EQ(state.find("Broken 00.zip"), std::string::npos);
  EXPECT_NE(state.find("Broken 99.zip"), std::string::npos);
  EXPECT_NE(state.find("Broken 39.zip"), std::string::npos);
}

// While a download is busy the import does nothing: both use the one set of
// buffers and the one stop flag.
TEST_F(ZipImport, WaitsWhileADownloadIsBusy) {
  drop("album-stored.zip", "A.zip");
  download_show_sample("/mnt/us/documents/x.epub", 1, 2);
  EXPECT_EQ(import(), 0);
  EXPECT_FALSE(download_start_import("/mnt/us/documents"));
  EXPECT_TRUE(fs::exists(docs + "/A.zip"));
  download_cancel();
  download_ack();
  EXPECT_EQ(import(), 1);
}

// The import runs on the download worker: the caller gets its thread back
// at once, the state says unpacking until it ends done, and a stop ends it
// failed with the archive kept.
TEST_F(ZipImport, RunsOnTheDownloadWorker) {
  auto wait_for_end = [] {
    for (int i = 0; i < 6000 && download_import_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return download_status(nullptr, nullptr);
  };
  EXPECT_FALSE(download_start_import("/mnt/us/documents"));  // nothing waits
  drop("mixed.zip", "Talk.zip");
  ASSERT_TRUE(download_start_import("/mnt/us/documents"));
  EXPECT_STREQ(download_dest_path(), "/mnt/us/documents/Talk.zip");
  EXPECT_EQ(wait_for_end(), kDownloadDone);
  download_ack();
  EXPECT_EQ(names_in(docs), std::set<std::string>{"Talk"});

  drop("multi-folder.zip", "Stopped.zip");
  ASSERT_TRUE(download_start_import("/mnt/us/documents"));
  download_cancel();
  DownloadState end = wait_for_end();
  download_ack();
  if (end == kDownloadFailed) {
    EXPECT_EQ(names_in(docs), (std::set<std::string>{"Talk", "Stopped.zip"}));
    EXPECT_TRUE(zip_import_waiting("/mnt/us/documents", nullptr, 0));  // tried again at the next change
  } else {
    EXPECT_EQ(end, kDownloadDone);  // it ended before the stop
  }
  EXPECT_TRUE(no_hidden());
}
