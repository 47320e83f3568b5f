// Collections: what "collections.tsv" lines load as, the limits, names kept
// so they survive a reading, writing and reading back, and deleting a
// collection with the renumbering of the later ones' memberships.
#include "library/collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_data_folder.h"

namespace {

constexpr const char* kFile = "/mnt/us/fv/state/collections.tsv";

// The tables as text: "Name" per collection, then "Name>book" per membership.
std::vector<std::string> dump() {
  std::vector<std::string> out;
  for (uint64_t c = 0; c < collections_count(); ++c) out.push_back(collections_name(c));
  for (uint64_t k = 0; k < collections_member_count(); ++k) {
    const CollectionMember& m = collections_members()[k];
    out.push_back(std::string(collections_name(m.collection)) + ">" + m.book);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(Collections, FileLinesLoadByTheirRules) {
  TempDataFolder data;
  std::string l47(47, 'L'), l60(60, 'L');
  std::string b199(199, 'b'), b250(250, 'b');
  // "\xC3\xA9" is two bytes: a 47-byte cut through it keeps 46.
  std::string accent = std::string(46, 'e') + "\xC3\xA9" + "x";
  struct Case {
    const char* what;
    std::string file;
    Lines expected;
  } cases[] = {
      {"empty file", "", {}},
      {"memberships without a collection", "M\tA\tx.epub\nM\tA\ty.epub\n", {}},
      {"membership before its collection", "M\tA\tx.epub\nC\tA\nM\tA\ty.epub\n", {"A", "A>y.epub"}},
      {"duplicate names: the first wins", "C\tA\nC\tA\nM\tA\tx.epub\n", {"A", "A", "A>x.epub"}},
      {"two-field membership", "C\tA\nM\tA\nM\tA\t\n", {"A", "A>"}},
      {"membership of no collection", "C\tA\nM\tB\tx.epub\n", {"A"}},
      {"no tab, unknown type", "C\nCA\nX\tA\nC\tA\n", {"A"}},
      {"CR LF ends, trailing spaces", "C\tA  \r\nM\tA\tx.epub\r\n", {"A", "A>x.epub"}},
      {"a book name keeps its trailing space", "C\tA\nM\tA\tx.epub \n", {"A", "A>x.epub "}},
      {"extra fields are ignored", "C\tA\tmore\nM\tA\tx.epub\tmore\n", {"A", "A>x.epub"}},
      {"a 60-byte name keeps 47", "C\t" + l60 + "\nM\t" + l60 + "\tx.epub\nM\t" + l47 + "\ty.epub\n",
       {l47, l47 + ">y.epub"}},
      {"a cut never ends inside a character", "C\t" + accent + "\n", {std::string(46, 'e')}},
      {"a cut that ends in a space is trimmed", "C\t" + std::string(46, 'a') + " b\n", {std::string(46, 'a')}},
      {"an empty name is no collection", "C\t\nC\t   \nC\tA\n", {"A"}},
      {"book names cut to 199", "C\tA\nM\tA\t" + b250 + "\n", {"A", "A>" + b199}},
      {"a line holding a NUL is damaged: it alone is skipped", std::string("C\tA\0B\nC\tC\n", 10), {"C"}},
      {"memberships of a damaged collection line bring it back",
       std::string("C\tA\nC\tB\0\0\nM\tA\tx.epub\nM\tB\ty.epub\nM\tB\tz.epub\n", 43),
       {"A", "B", "A>x.epub", "B>y.epub", "B>z.epub"}},
  };
  for (const Case& c : cases) {
    data.write(kFile, c.file);
    collections_read();
    EXPECT_EQ(dump(), c.expected) << c.what;
  }
  std::filesystem::remove(data.host(kFile));
  collections_read();
  EXPECT_TRUE(dump().empty()) << "a missing file is no collections";
}

TEST(Collections, LimitsOf32CollectionsAnd3000Memberships) {
  TempDataFolder data;
  std::string file;
  for (int c = 0; c < 33; ++c) file += "C\tc" + std::to_string(c) + "\n";
  for (int m = 0; m < 3001; ++m) file += "M\tc" + std::to_string(m % 32) + "\tbook" + std::to_string(m) + ".epub\n";
  data.write(kFile, file);
  collections_read();
  EXPECT_EQ(collections_count(), 32u);
  EXPECT_EQ(collections_member_count(), 3000u);
  EXPECT_FALSE(collections_has_member(0, "book3000.epub", 13));
  EXPECT_FALSE(collections_create("another"));
  EXPECT_FALSE(collections_add_member(1, "new.epub"));
  EXPECT_TRUE(collections_has_member(31, "book31.epub", 11));
}

TEST(Collections, NamesAreTrimmedAndMustBeNewOnCreateAndRename) {
  TempDataFolder data;
  collections_reset();
  EXPECT_TRUE(collections_create("  Travel  "));
  EXPECT_STREQ(collections_name(0), "Travel");
  EXPECT_FALSE(collections_create("Travel")) << "a duplicate";
  EXPECT_FALSE(collections_create(" Travel")) << "a duplicate once trimmed";
  EXPECT_FALSE(collections_create("")) << "empty";
  EXPECT_FALSE(collections_create("   ")) << "empty once trimmed";
  EXPECT_FALSE(collections_create("Tab\there")) << "a TAB would break the line";
  EXPECT_FALSE(collections_create("Line\nbreak"));
  EXPECT_TRUE(collections_create("Classics"));
  EXPECT_FALSE(collections_rename(0, "Travel")) << "its own name";
  EXPECT_FALSE(collections_rename(0, "Classics")) << "another's name";
  EXPECT_FALSE(collections_rename(0, " ")) << "empty";
  EXPECT_FALSE(collections_rename(5, "Nowhere")) << "no such collection";
  EXPECT_TRUE(collections_rename(0, "Journeys "));
  EXPECT_STREQ(collections_name(0), "Journeys");
  EXPECT_TRUE(collections_create(std::string(50, 'x') + "tail"));
  EXPECT_EQ(std::string(collections_name(2)), std::string(47, 'x'));
  EXPECT_EQ(collections_name(3), nullptr);
}

TEST(Collections, WriteAndReadBackKeepEveryMembership) {
  TempDataFolder data;
  collections_reset();
  ASSERT_TRUE(collections_create("Travel"));
  ASSERT_TRUE(collections_create("Classics"));
  ASSERT_TRUE(collections_create(std::string(60, 'L')));
  ASSERT_TRUE(collections_add_member(0, "a.epub"));
  ASSERT_TRUE(collections_add_member(1, "a.epub"));
  ASSERT_TRUE(collections_add_member(2, "long name with spaces .epub "));
  ASSERT_TRUE(collections_add_member(1, "b.epub"));
  ASSERT_TRUE(collections_add_member(0, std::string(250, 'z')));
  EXPECT_FALSE(collections_add_member(0, "a.epub")) << "already a member";
  EXPECT_FALSE(collections_add_member(3, "a.epub")) << "no such collection";
  Lines before = dump();
  collections_write();
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/collections.tsv.tmp"));
  collections_read();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(data.read(kFile).substr(0, 20), "C\tTravel\nC\tClassics\n");

  // Removing takes every copy of a repeated line away.
  data.write(kFile, "C\tA\nM\tA\tx.epub\nM\tA\tx.epub\nM\tA\ty.epub\n");
  collections_read();
  EXPECT_TRUE(collections_remove_member(0, "x.epub"));
  EXPECT_FALSE(collections_has_member(0, "x.epub", 6));
  EXPECT_FALSE(collections_remove_member(0, "x.epub"));
  EXPECT_EQ(dump(), (Lines{"A", "A>y.epub"}));
}

TEST(Collections, DeletingTheSecondOfThreeRenumbersTheThird) {
  TempDataFolder data;
  data.write(kFile,
             "C\tOne\nC\tTwo\nC\tThree\nM\tThree\tc.epub\nM\tTwo\tb.epub\nM\tOne\ta.epub\nM\tTwo\tx.epub\n"
             "M\tThree\td.epub\n");
  collections_read();
  ASSERT_TRUE(collections_delete(1));
  EXPECT_EQ(dump(), (Lines{"One", "Three", "Three>c.epub", "One>a.epub", "Three>d.epub"}));
  EXPECT_EQ(collections_members()[0].collection, 1);
  EXPECT_TRUE(collections_has_member(1, "d.epub", 6));
  EXPECT_FALSE(collections_has_member(2, "d.epub", 6));
  collections_write();
  collections_read();
  EXPECT_EQ(dump(), (Lines{"One", "Three", "Three>c.epub", "One>a.epub", "Three>d.epub"}));
  EXPECT_FALSE(collections_delete(2));
}

TEST(Collections, AFailedWriteLeavesTheOldFile) {
  TempDataFolder data;
  data.write(kFile, "C\tOld\n");
  collections_read();
  ASSERT_TRUE(collections_create("New"));
  // The temporary name is taken by a folder: it cannot be created.
  std::filesystem::create_directories(data.host("/mnt/us/fv/state/collections.tsv.tmp"));
  collections_write();
  EXPECT_EQ(data.read(kFile), "C\tOld\n");
}

TEST(Collections, TheLibraryFixtureFileLoads) {
  TempDataFolder data;
  std::string out;
  ASSERT_EQ(run_command("sh '" FOLIVEX_TEST_DIR "/fixtures/library/make-library.sh' '" + data.root() + "'", &out), 0)
      << out;
  collections_read();
  std::string l47(47, 'L');
  EXPECT_EQ(dump(), (Lines{"Travel", "Classics", "Travel", l47, "Travel>same.epub", "Classics>pride-and-prejudice.epub",
                           "Classics>the-law.epub", l47 + ">seitseman-veljesta.epub"}));
}

}  // namespace
