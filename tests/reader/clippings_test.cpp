// The clippings export: the file name rule, byte-exact files for a small
// book and a PDF (expected files written by hand), CR LF line ends, and a
// failed commit that keeps the old export.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "book/notes.h"
#include "platform/atomic_file.h"
#include "reader/clippings.h"
#include "reader/reader_session.h"
#include "support/read_file.h"

namespace {

TEST(ClippingsFileName, TheNameRule) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/mnt/us/documents/a:b.epub", "a_b.txt"},
      {"/mnt/us/documents/notes.backup", "notes.backup.txt"},  // a 7-byte extension stays
      {"/mnt/us/documents/.hidden", ".hidden.txt"},            // the dot is the first byte
      {"/mnt/us/documents/Book.pdf", "Book.txt"},
      {"/mnt/us/documents/a\\b\tc.mobi", "a_b_c.txt"},
      {"no-folder.fb2", "no-folder.txt"},
      {"/x/archive.tar.gz", "archive.tar.txt"},
  };
  for (const Case& c : cases) {
    char out[200];
    ASSERT_TRUE(clippings_file_name(out, sizeof out, c.path)) << c.path;
    EXPECT_STREQ(out, c.want) << c.path;
  }
  // 150 bytes of the name at most, never half a character: 149 ASCII bytes
  // then a two-byte letter across the cut.
  std::string name = "/d/" + std::string(149, 'a') + "\xC3\xA4" + "bc.epub";
  char out[200];
  ASSERT_TRUE(clippings_file_name(out, sizeof out, name.c_str()));
  EXPECT_EQ(std::string(out), std::string(149, 'a') + ".txt");
  char small[8];
  EXPECT_FALSE(clippings_file_name(small, sizeof small, "/d/longer.epub"));
  EXPECT_STREQ(small, "");
}

class Clippings : public ReaderSession {
 protected:
  // The book copied into the documents folder and opened from there.
  void open_copy(const std::string& fixture, const std::string& name) {
    std::string device = "/mnt/us/documents/" + name;
    std::filesystem::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + fixture, data.host(device),
                               std::filesystem::copy_options::overwrite_existing);
    reader_open_book(device.data(), device.size());
    ASSERT_EQ(reader_state().book_open, 1);
  }
  std::string expected(const char* name) {
    return read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/clippings/" + name);
  }
  std::string exported(const std::string& name) { return data.read("/mnt/us/documents/Clippings/" + name); }
  // Export, then the file byte for byte as written by hand, CR LF only.
  void expect_export_as_written(const char* name) {
    ASSERT_TRUE(clippings_export());
    std::string got = exported(name);
    EXPECT_EQ(got, expected(name));
    for (size_t i = 0; i < got.size(); i++) {
      if (got[i] == '\n') {
        ASSERT_TRUE(i > 0 && got[i - 1] == '\r') << "a bare LF at " << i;
      }
      if (got[i] == '\r') {
        ASSERT_TRUE(i + 1 < got.size() && got[i + 1] == '\n') << "a bare CR at " << i;
      }
    }
  }
};

TEST_F(Clippings, SmallBookByteForByte) {
  open_copy("clippings/small-notes.epub", "small-notes.epub");
  ASSERT_EQ(reader_page_count(), 3u);
  EXPECT_EQ(clippings_export(), kClippingsNothing);
  EXPECT_FALSE(data.exists("/mnt/us/documents/Clippings/small-notes.txt")) << "no notes: no file";

  ASSERT_EQ(highlight_add(7, 12, "mark"), 1);          // "keeper", an image word, ... "\"stair\""
  ASSERT_EQ(highlight_add(0, 2, "first\r\nsecond"), 1);  // a note with a line break in it
  ASSERT_EQ(bookmark_add(19, "Bookmark", kBookmarkWord), 1);
  ASSERT_EQ(bookmark_add(50, "Bookmark", kBookmarkPage), 1);  // past the last page
  expect_export_as_written("small-notes.txt");
}

TEST_F(Clippings, PdfRectangleHighlightAndPageNote) {
  open_copy("pdf/text.pdf", "text.pdf");
  ASSERT_EQ(highlight_add(1, 2, "@r100,200,300,400|keeper"), 1);
  ASSERT_EQ(highlight_add(2, 3, "Check the stair"), 1);
  ASSERT_EQ(highlight_add(0, 1, "@r1,2,3|broken"), 1);  // not a rectangle note: a note
  expect_export_as_written("text.txt");
}

TEST_F(Clippings, AFailedCommitKeepsTheOldExport) {
  open_copy("clippings/small-notes.epub", "small-notes.epub");
  ASSERT_EQ(highlight_add(0, 2, ""), 1);
  ASSERT_TRUE(clippings_export());
  std::string before = exported("small-notes.txt");
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(highlight_add(3, 5, ""), 1);
  for (AtomicFailStep step : {kAtomicFailOpen, kAtomicFailWrite, kAtomicFailFlush, kAtomicFailSync, kAtomicFailClose}) {
    atomic_file_fail_next(step);
    EXPECT_FALSE(clippings_export()) << step;
    EXPECT_EQ(exported("small-notes.txt"), before) << step;
    EXPECT_FALSE(data.exists("/mnt/us/documents/Clippings/small-notes.txt.tmp")) << step;
  }
  atomic_file_fail_next(kAtomicFailRename);
  EXPECT_FALSE(clippings_export());
  EXPECT_EQ(exported("small-notes.txt"), before) << "a failed rename leaves the old file";
}

// Two books of one name ("Manual.epub", "Manual.pdf") keep separate
// exports, each book keeps its own name on the next export, and an older
// export of another book (from before owners were kept) is not replaced.
TEST_F(Clippings, BooksOfOneNameNeverShareAnExport) {
  std::filesystem::create_directories(data.host(kClippingsFolder));
  data.write("/mnt/us/documents/Clippings/Manual.txt", "Someone Else (A)\r\n- Your Highlight\r\n");
  open_copy("clippings/small-notes.epub", "Manual.epub");
  ASSERT_EQ(highlight_add(0, 2, "from the epub"), 1);
  EXPECT_EQ(clippings_export(), kClippingsWritten);
  std::string epub_export = exported("Manual.epub.txt");
  EXPECT_NE(epub_export.find("from the epub"), std::string::npos);
  EXPECT_EQ(exported("Manual.txt"), "Someone Else (A)\r\n- Your Highlight\r\n");

  open_copy("pdf/text.pdf", "Manual.pdf");
  ASSERT_EQ(highlight_add(2, 3, "from the pdf"), 1);
  EXPECT_EQ(clippings_export(), kClippingsWritten);
  std::string pdf_export = exported("Manual.pdf.txt");
  EXPECT_NE(pdf_export.find("from the pdf"), std::string::npos);
  EXPECT_EQ(exported("Manual.epub.txt"), epub_export);

  // A third book of that name and extension elsewhere takes a keyed name.
  std::filesystem::create_directories(data.host("/mnt/us/documents/sub"));
  open_copy("pdf/text.pdf", "sub/Manual.pdf");
  ASSERT_EQ(highlight_add(1, 2, "from the other pdf"), 1);
  EXPECT_EQ(clippings_export(), kClippingsWritten);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.host(kClippingsFolder))) {
    files++;
    std::string name = e.path().filename().string();
    if (name.rfind("Manual (", 0) == 0) EXPECT_NE(read_file(e.path().string()).find("from the other pdf"), std::string::npos);
  }
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(exported("Manual.pdf.txt"), pdf_export);

  // The epub again: its own file, nothing else touched.
  open_copy("clippings/small-notes.epub", "Manual.epub");
  ASSERT_EQ(highlight_add(3, 5, "more"), 1);
  EXPECT_EQ(clippings_export(), kClippingsWritten);
  EXPECT_NE(exported("Manual.epub.txt").find("more"), std::string::npos);
  EXPECT_EQ(exported("Manual.pdf.txt"), pdf_export);
}

// An export with nothing in it leaves an existing export as it is.
TEST_F(Clippings, NothingToExportKeepsTheFileThere) {
  open_copy("clippings/small-notes.epub", "small-notes.epub");
  ASSERT_EQ(highlight_add(0, 2, ""), 1);
  ASSERT_EQ(clippings_export(), kClippingsWritten);
  std::string before = exported("small-notes.txt");
  ASSERT_FALSE(before.empty());
  highlight_delete(0);
  EXPECT_EQ(clippings_export(), kClippingsNothing);
  EXPECT_EQ(exported("small-notes.txt"), before);
}

}  // namespace
