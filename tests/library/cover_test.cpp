// Covers: extraction into the cache file, the "no cover" marker, files of the
// wrong length, the memory slots and the deferred tiles.
#include "library/cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "support/temp_data_folder.h"

namespace {

namespace fs = std::filesystem;

class Covers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_init(true));
    cover_memory_reset();
    cover_tile_queue_clear();
    cover_set_deferred(false);
  }
  void TearDown() override {
    cover_memory_reset();
    cover_tile_queue_clear();
    cover_set_deferred(false);
  }
  std::string book(const char* fixture_path, const char* name) {
    std::string device = std::string("/mnt/us/documents/") + name;
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + fixture_path, data.host(device));
    return device;
  }
  std::string cover_file(const std::string& device) {
    char out[4200];
    EXPECT_TRUE(cover_file_path(device.data(), device.size(), out, sizeof out));
    return out;
  }
  int32_t get(const std::string& device, uint32_t kind, uint32_t w, uint32_t h, bool allow,
              std::vector<uint8_t>* pixels = nullptr) {
    std::vector<uint8_t> local;
    std::vector<uint8_t>& out = pixels ? *pixels : local;
    out.assign(static_cast<size_t>(w) * h, 7);
    uint64_t size = 0;
    return cover_get(device.data(), device.size(), kind, w, h, out.data(), &size, allow);
  }
  TempDataFolder data;
};

TEST_F(Covers, ExtractedOnceThenFromTheFileAndFromMemory) {
  std::string alice = book("/fixtures/books/alice-in-wonderland.epub", "alice.epub");
  uint64_t extractions = cover_extractions();
  EXPECT_EQ(get(alice, kKindEpub, 148, 204, false), -1);
  std::vector<uint8_t> small;
  EXPECT_EQ(get(alice, kKindEpub, 148, 204, true, &small), 1);
  EXPECT_EQ(cover_extractions(), extractions + 1);
  EXPECT_EQ(fs::file_size(data.host(cover_file(alice))), kCoverBytes);
  // Some ink on the scaled cover, and the box filled.
  EXPECT_LT(*std::min_element(small.begin(), small.end()), 128);
  EXPECT_EQ(std::count(small.begin(), small.end(), 7), 0);

  // Another size reads the file; the same size again answers from memory.
  EXPECT_EQ(get(alice, kKindEpub, 304, 405, false), 1);
  EXPECT_EQ(cover_extractions(), extractions + 1);
  fs::remove(data.host(cover_file(alice)));
  std::vector<uint8_t> again;
  EXPECT_EQ(get(alice, kKindEpub, 148, 204, false, &again), 1);
  EXPECT_EQ(again, small);
  EXPECT_EQ(get(alice, kKindEpub, 304, 405, false), 1);
}

TEST_F(Covers, BookWithoutCoverIsRememberedButAMissingBookIsNot) {
  std::string plain = book("/fixtures/epub/handmade.epub", "plain.epub");
  uint64_t extractions = cover_extractions();
  EXPECT_EQ(get(plain, kKindEpub, 148, 204, true), 0);
  EXPECT_EQ(cover_extractions(), extractions + 1);
  ASSERT_TRUE(data.exists(cover_file(plain)));
  EXPECT_EQ(fs::file_size(data.host(cover_file(plain))), 0u);
  EXPECT_EQ(get(plain, kKindEpub, 148, 204, true), 0);
  EXPECT_EQ(cover_extractions(), extractions + 1);  // never retried

  std::string missing = "/mnt/us/documents/not-here.epub";
  EXPECT_EQ(get(missing, kKindEpub, 148, 204, true), 0);
  EXPECT_FALSE(data.exists(cover_file(missing)));
  // Audio has nothing to extract.
  EXPECT_EQ(get("/mnt/us/documents/a.mp3", kKindAudio, 148, 204, false), 0);
}

TEST_F(Covers, FilesOfTheWrongLengthAreIgnored) {
  std::string alice = book("/fixtures/books/alice-in-wonderland.epub", "alice.epub");
  for (size_t length : {kCoverBytes + 1, kCoverBytes - 1, size_t{10}}) {
    cover_memory_reset();
    data.write(cover_file(alice), std::string(length, '\0'));
    uint64_t extractions = cover_extractions();
    EXPECT_EQ(get(alice, kKindEpub, 100, 140, false), -1) << length;
    EXPECT_EQ(get(alice, kKindEpub, 100, 140, true), 1) << length;
    EXPECT_EQ(cover_extractions(), extractions + 1) << length;
    EXPECT_EQ(fs::file_size(data.host(cover_file(alice))), kCoverBytes) << length;
  }
}

TEST_F(Covers, FifteenthCoverEvictsTheLeastRecentlyUsed) {
  std::vector<std::string> paths;
  fs::create_directories(data.host(kCoverFolder));
  for (int i = 0; i < 15; ++i) {
    paths.push_back("/mnt/us/documents/b" + std::to_string(i) + ".epub");
    data.write(cover_file(paths.back()), std::string(kCoverBytes, static_cast<char>(i * 10)));
  }
  for (int i = 0; i < 14; ++i) ASSERT_EQ(get(paths[i], kKindEpub, 30, 42, false), 1);
  ASSERT_EQ(get(paths[0], kKindEpub, 30, 42, false), 1);  // book 1 is now the oldest
  ASSERT_EQ(get(paths[14], kKindEpub, 30, 42, false), 1);
  fs::remove_all(data.host(kCoverFolder));
  EXPECT_EQ(get(paths[1], kKindEpub, 30, 42, false), -1);
  for (int i : {0, 2, 13, 14}) EXPECT_EQ(get(paths[i], kKindEpub, 30, 42, false), 1) << i;
}

// A declared cover of 1 x 1 pixels would be a block of one grey: the tile
// shows the title instead, and the book is remembered as having no cover.
TEST_F(Covers, TinyCoverIsNoCoverAndTheTileShowsTheTitle) {
  std::string tiny = book("/fixtures/wild/tiny-cover.epub", "tiny.epub");
  EXPECT_EQ(get(tiny, kKindEpub, 148, 204, true), 0);
  EXPECT_EQ(fs::file_size(data.host(cover_file(tiny))), 0u);
  fb_clear();
  cover_tile_draw(tiny.data(), tiny.size(), kKindEpub, "Tiny Cover Book", 15, 100, 100, 300, 400);
  const Framebuffer& fb = fb_state();
  int ink = 0, picture = 0;
  for (int y = 101; y < 499; y++) {
    for (int x = 101; x < 399; x++) {
      ink += fb.pixels[y * fb.width + x] < 128;
      picture += fb.class_map[y * fb.width + x] == kPixelPicture;
    }
  }
  EXPECT_GT(ink, 500) << "the title's letters";
  EXPECT_LT(ink, 300 * 400 / 4) << "not a block of grey";
  EXPECT_EQ(picture, 0);
}

// The placeholder's text stays inside its tile, even a title that is one
// long file name.
TEST_F(Covers, PlaceholderTextStaysInsideItsTile) {
  cover_set_deferred(true);
  const char* titles[] = {"pride-and-prejudice-illustrated-edition-with-notes.epub",
                          "A Title Of Many Words That Wrap Across Several Lines Of The Tile And Then Some More"};
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    fb_clear();
    std::string path = "/mnt/us/documents/none.epub";
    cover_tile_draw(path.data(), path.size(), kKindEpub, title, std::strlen(title), 200, 200, 150, 200);
    const Framebuffer& fb = fb_state();
    int outside = 0, inside = 0;
    for (int y = 0; y < fb.height; y++) {
      for (int x = 0; x < fb.width; x++) {
        bool in = x >= 200 && x < 350 && y >= 200 && y < 400;
        (in ? inside : outside) += fb.pixels[y * fb.width + x] < 250;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 150 * 2 + 200 * 2);  // more than the frame
  }
  cover_tile_queue_clear();
}

TEST_F(Covers, TitleLosesOnlyAShortExtension) {
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {
      {"Book.epub", "Book"}, {"Book.mobi", "Book"}, {".epub", ".epub"},   {"Vol. 12", "Vol"},
      {"Mr. Smith", "Mr. Smith"}, {"A.b.c.pdf", "A.b.c"}, {"plain", "plain"}, {"x.", "x"},
  };
  for (const Case& c : cases) {
    size_t n = cover_title_without_extension(c.title, std::strlen(c.title));
    EXPECT_EQ(std::string(c.title, n), c.shown) << c.title;
  }
}

TEST_F(Covers, DeferredTilesQueueTwelveAndDrawPlaceholders) {
  cover_set_deferred(true);
  fb_clear();
  for (int i = 0; i < 13; ++i) {
    std::string path = "/mnt/us/documents/t" + std::to_string(i) + ".epub";
    cover_tile_draw(path.data(), path.size(), kKindEpub, "Some Title.epub", 15, 10 + i * 60, 100, 50, 80);
  }
  int count = 0;
  const TileLoad* queue = cover_tile_queue(&count);
  ASSERT_EQ(count, kTileQueueMax);
  EXPECT_STREQ(queue[11].path, "/mnt/us/documents/t11.epub");
  EXPECT_EQ(queue[11].x, 10u + 11 * 60);
  EXPECT_EQ(queue[11].w, 50u);
  // Frame and placeholder text inside a white tile.
  const Framebuffer& fb = fb_state();
  EXPECT_EQ(fb.pixels[100 * fb.width + 10], 0);
  EXPECT_EQ(fb.class_map[130 * fb.width + 30], kPixelText);
  cover_tile_queue_clear();
  cover_tile_queue(&count);
  EXPECT_EQ(count, 0);
}

}  // namespace
