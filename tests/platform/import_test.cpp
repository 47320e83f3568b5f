// Importing dropped or chosen files into the documents folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/linux/host.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary root holding a data folder, which the host prepares, and a
// separate "outside" folder where source files are made; imports are then looked for under
// data_/documents.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below comes from the temporary root, so the test stops here if that root could
    // not be made.
    ASSERT_TRUE(tmp_.created());
    root_ = tmp_.root();
    data_ = root_ + "/data";
    outside_ = root_ + "/outside";
    fs::create_directories(outside_);
    // Imports land in data_/documents, so the host has to prepare the data folder before the first
    // import.
    ASSERT_TRUE(host_prepare_data_folder(data_.c_str()));
  }
  std::string make(const std::string& rel, const std::string& bytes) {
    fs::path p = fs::path(outside_) / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string docs(const std::string& rel) const { return data_ + "/documents/" + rel; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, which fails any comparison with
    // expected contents.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Nothing half-made may stay in the documents folder.
  void expect_no_leftovers() const {
    for (const auto& e : fs::recursive_directory_iterator(data_ + "/documents")) {
      // rfind with position 0 only matches at the start of the name, so npos means the name does
      // not begin with ".import-".
      EXPECT_EQ(e.path().filename().string().rfind(".import-", 0), std::string::npos) << e.path();
    }
  }

  TempDir tmp_{"import"};
  std::string root_, data_, outside_;
};

}  // namespace

// Extensions match whatever their case, as with "Book.EPUB", "old.AZW" and "talk.Opus", while a
// bare "epub" with no dot is refused.
TEST_F(ImportTest, FilesByExtensionAndName) {
  struct Case {
    const char* name;
    bool imported;
  } cases[] = {
      {"Book.EPUB", true}, {"talk.m4b", true}, {"a.cbz", true},   {"x.zip", true},
      {"old.AZW", true},   {"memo.prc", true}, {"new.azw3", true}, {"tale.fb2", true},
      {"talk.mp4", true},  {"talk.Opus", true},
      {"letter.docx", false}, {"noextension", false}, {"epub", false},
  };
  for (const Case& c : cases) {
    // Each file gets its own contents, so the read below shows that the right file was copied.
    std::string path = make(c.name, std::string("bytes of ") + c.name);
    EXPECT_EQ(platform_import_file(path.c_str()), c.imported) << c.name;
    EXPECT_EQ(fs::exists(docs(c.name)), c.imported) << c.name;
  }
  EXPECT_EQ(read(docs("Book.EPUB")), "bytes of Book.EPUB");
  expect_no_leftovers();
}

TEST_F(ImportTest, ExistingNameIsNeverReplaced) {
  std::string path = make("same.epub", "first");
  ASSERT_TRUE(platform_import_file(path.c_str()));
  // The source now says "second", so a replaced target would show it.
  std::ofstream(path, std::ios::trunc) << "second";
  EXPECT_FALSE(platform_import_file(path.c_str()));
  EXPECT_EQ(read(docs("same.epub")), "first");
  expect_no_leftovers();
}

TEST_F(ImportTest, FolderArrivesWholeAndRenamedOnCollision) {
  make("Series/one.epub", "1");
  make("Series/notes.docx", "d");  // a folder keeps everything in it
  make("Series/deep/two.mp3", "2");
  std::string target_of_link = make("secret.txt", "not for import");
  // A link to a text file outside the folder, and a link back to outside_, which contains Series
  // itself; following the second would recurse.
  ASSERT_EQ(symlink(target_of_link.c_str(), (outside_ + "/Series/link.epub").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (outside_ + "/Series/loop").c_str()), 0);

  ASSERT_TRUE(platform_import_file((outside_ + "/Series").c_str()));
  EXPECT_EQ(read(docs("Series/one.epub")), "1");
  EXPECT_EQ(read(docs("Series/notes.docx")), "d");
  EXPECT_EQ(read(docs("Series/deep/two.mp3")), "2");
  // symlink_status looks at the entry itself, so a copied link counts as existing even when its
  // target does not.
  EXPECT_FALSE(fs::exists(fs::symlink_status(docs("Series/link.epub"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(docs("Series/loop"))));

  // The trailing slash still gives the name "Series", and because that name is taken the copy
  // becomes "Series (2)".
  ASSERT_TRUE(platform_import_file((outside_ + "/Series/").c_str()));
  EXPECT_EQ(read(docs("Series (2)/one.epub")), "1");
  expect_no_leftovers();
}

TEST_F(ImportTest, RefusesLinksAndTheDataFolderItself) {
  std::string book = make("real.epub", "r");
  std::string link = outside_ + "/alias.epub";
  ASSERT_EQ(symlink(book.c_str(), link.c_str()), 0);
  // The link is refused even though it points at a real epub.
  EXPECT_FALSE(platform_import_file(link.c_str()));
  EXPECT_FALSE(fs::exists(docs("alias.epub")));

  // The data folder, a folder holding it, and missing paths.
  EXPECT_FALSE(platform_import_file(data_.c_str()));
  // root_ contains the data folder, so importing it would copy the documents folder into itself.
  EXPECT_FALSE(platform_import_file(root_.c_str()));
  EXPECT_FALSE(platform_import_file((outside_ + "/missing.epub").c_str()));
  EXPECT_FALSE(platform_import_file(""));
  EXPECT_FALSE(fs::exists(docs("data")));
  EXPECT_FALSE(fs::exists(docs(fs::path(root_).filename().string())));
  expect_no_leftovers();
}

// Environment variables as they were when the holder was made, restored
// (or removed again) when it goes.
class EnvironmentKept {
 public:
  // Each value is copied into a string, since the pointer from getenv may no longer be valid after
  // a later setenv.
  explicit EnvironmentKept(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
  }
  ~EnvironmentKept() {
    for (const Saved& s : saved_) {
      if (s.present) {
        setenv(s.name.c_str(), s.value.c_str(), 1);
      } else {
        unsetenv(s.name.c_str());
      }
    }
  }
  // A copy would restore the same variables a second time.
  EnvironmentKept(const EnvironmentKept&) = delete;
  EnvironmentKept& operator=(const EnvironmentKept&) = delete;

 private:
  struct Saved {
    std::string name;
    // This flag tells an unset variable apart from one set to an empty string.
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// With no desktop portal the dialog falls back to zenity; a stand-in zenity
// here "chooses" two files, which are imported and announced by one event.
TEST_F(ImportTest, DialogWithoutPortalUsesZenity) {
  std::string one = make("chosen one.epub", "1");
  std::string two = make("two.mp3", "2");
  std::string bin = root_ + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/zenity") << "#!/bin/sh\nprintf '%s\\n%s\\n' '" << one << "' '" << two << "'\n";
  // owner_all includes execute permission, which the script needs to run when found on PATH.
  fs::permissions(bin + "/zenity", fs::perms::owner_all);
  // The environment is the process's: every variable changed here is put
  // back when the test ends, so later tests see the session they had.
  EnvironmentKept kept({"PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
  std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
  // Without a session bus address or runtime directory, no portal can be reached, which forces the
  // zenity fallback.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");

  platform_open_file_dialog();
  uint32_t x = 0, y = 0;
  // Both files arrive under one kInputDocumentsChanged event.
  EXPECT_EQ(platform_wait_event(10000, &x, &y), (uint32_t)kInputDocumentsChanged);
  EXPECT_EQ(read(docs("chosen one.epub")), "1");
  EXPECT_EQ(read(docs("two.mp3")), "2");

  // Cancelled (zenity exits 1): nothing is imported and no event comes.
  std::ofstream(bin + "/zenity", std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  platform_open_file_dialog();
  // After 300 ms with no event, the wait returns 0.
  EXPECT_EQ(platform_wait_event(300, &x, &y), 0u);
}
