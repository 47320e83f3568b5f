// OPDS feeds to "opds.list": the npm package's three test feeds through the
// "--opds-parse" mode, every line of their lists pinned, the variants made
// from them (tests/fixtures/opds/make-feeds.sh), relative links and the
// 8 MiB limit.
#include "store/opds.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_data_folder.h"

namespace {

const std::string kFeeds = std::string(FOLIVEX_TEST_DIR) + "/fixtures/opds/";

// FV_OPDS_FEED for one test, unset afterwards.
struct FeedAddress {
  explicit FeedAddress(const char* value) {
    if (value) setenv("FV_OPDS_FEED", value, 1);
  }
  ~FeedAddress() { unsetenv("FV_OPDS_FEED"); }
};

std::vector<std::string> list_lines(const std::string& list) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    lines.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> parse_fixture(const char* name) {
  std::string list;
  opds_parse_text(read_file(kFeeds + name), &list);
  return list_lines(list);
}

}  // namespace

// The mode prints the count of each npm feed and leaves its list in the
// state folder.
TEST(OpdsMode, CountsTheThreeFeeds) {
  TempDataFolder data;
  struct Case {
    const char* feed;
    const char* printed;
  } cases[] = {{"acquisition.xml", "opds entries 10\n"}, {"navigation.xml", "opds entries 6\n"},
               {"entry.xml", "opds entries 1\n"}};
  for (const Case& c : cases) {
    int status = 0;
    std::string out = run_output("env -u FV_OPDS_FEED VINK_DATA='" + data.root() + "' '" + FOLIVEX_BINARY +
                                     "' --opds-parse '" + kFeeds + c.feed + "'",
                                 &status);
    EXPECT_EQ(status, 0) << c.feed;
    EXPECT_EQ(out, c.printed) << c.feed;
  }
  EXPECT_EQ(data.read("/mnt/us/fv/state/opds.list").substr(0, 2), "C\t");  // entry.xml's line
}

// Every line of the navigation feed, resolved against the feed's own
// address when FV_OPDS_FEED gives one, else against the publisher's site
// (its <id> is no address).
TEST(OpdsParse, NavigationLinksResolveAgainstTheFeed) {
  const char* names[] = {"First Acquisition feed", "Acquisition with blocks", "Link: Featured",
                         "Link: Recommended",      "Link: New",               "Link: Popular"};
  const char* paths[] = {"acquisition/main.xml",  "acquisition/blocks.xml", "links/featured.xml",
                         "links/recommended.xml", "links/new.xml",          "links/popular.xml"};
  for (const char* base : {"https://example.org/opds/", "https://www.gutenberg.org/"}) {
    FeedAddress feed(std::string(base) == "https://example.org/opds/" ? "https://example.org/opds/root.xml" : nullptr);
    std::vector<std::string> lines = parse_fixture("navigation.xml");
    ASSERT_EQ(lines.size(), 6u) << base;
    for (size_t i = 0; i < 6; i++) {
      EXPECT_EQ(lines[i], std::string("C\t") + names[i] + "\t" + base + paths[i]) << base;
    }
  }
}

TEST(OpdsParse, AcquisitionFeedGivesItsTenBooks) {
  const char* titles[] = {"Pride and Prejudice",         "Partial and Full entry",
                          "Metadata: Summary Only",      "Metadata: Summary vs Description",
                          "Metadata: Contributor",       "Metadata: No Label",
                          "Acquisition: Open Access",    "Acquisition: Sample",
                          "Acquisition: Sample and Borrow", "Acquisition: Multiple links"};
  std::vector<std::string> lines = parse_fixture("acquisition.xml");
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < 10; i++) {
    EXPECT_EQ(lines[i], std::string("E\t") + titles[i] + "\thttp://www.feedbooks.com/book/52.epub");
  }
  std::vector<std::string> entry = parse_fixture("entry.xml");
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0],
            "C\tThe Frances Hodgson Burnett Megapack\thttp://circulation.librarysimplified.org/works/Overdrive/"
            "135d0478-1ab9-4cc1-a1aa-2aa616b1218c");
}

// The variants: an entity in an href is decoded; a TAB and a line feed in a
// title become spaces and entities there are decoded; an href in single
// quotes is not found; an entry without its end is lost; "Authors" and
// "Subjects" give no line but a title that begins so does; an href of 1300
// bytes drops its entry rather than being cut.
TEST(OpdsParse, VariantsOfTheFeeds) {
  std::vector<std::string> amp = parse_fixture("amp-href.xml");
  ASSERT_EQ(amp.size(), 10u);
  EXPECT_EQ(amp[0], "E\tPride and Prejudice\thttp://www.feedbooks.com/get?id=52&fmt=epub");

  std::vector<std::string> tab = parse_fixture("tab-title.xml");
  ASSERT_EQ(tab.size(), 10u);
  EXPECT_EQ(tab[0], "E\tPride and Prejudice\thttp://www.feedbooks.com/book/52.epub");
  EXPECT_EQ(tab[1], "E\tPartial & Full \xc3\xa9ntry\thttp://www.feedbooks.com/book/52.epub");

  std::vector<std::string> quoted = parse_fixture("single-quote.xml");
  ASSERT_EQ(quoted.size(), 9u);
  EXPECT_EQ(quoted[0].substr(0, 24), "E\tPartial and Full entry");

  std::vector<std::string> cut = parse_fixture("cut-entry.xml");
  ASSERT_EQ(cut.size(), 9u);
  EXPECT_EQ(cut.back().substr(0, 32), "E\tAcquisition: Sample and Borrow");

  std::vector<std::string> authors = parse_fixture("authors.xml");
  ASSERT_EQ(authors.size(), 4u);
  EXPECT_EQ(authors[2], "C\tAuthors of the month\thttps://www.gutenberg.org/links/new.xml");

  std::vector<std::string> long_href = parse_fixture("long-href.xml");
  ASSERT_EQ(long_href.size(), 5u);
  EXPECT_EQ(long_href[0].substr(0, 25), "C\tAcquisition with blocks");
}

TEST(OpdsParse, LinksAndOrigins) {
  struct Case {
    const char* base;
    const char* href;
    const char* url;
  } cases[] = {
      {"https://example.org/opds/root.xml", "page2.xml", "https://example.org/opds/page2.xml"},
      {"https://example.org/opds/root.xml", "../x.xml", "https://example.org/x.xml"},
      {"https://example.org/opds/root.xml", "./a/./b/../c.xml?q=1#f", "https://example.org/opds/a/c.xml?q=1#f"},
      {"https://example.org/opds/root.xml", "/abs.xml", "https://example.org/abs.xml"},
      {"https://example.org/opds/root.xml", "//cdn.example.org/x.epub", "https://cdn.example.org/x.epub"},
      {"http://example.org:8080/a/b?x=1", "c.xml", "http://example.org:8080/a/c.xml"},
      {"https://example.org/opds/", "../../../x.xml", "https://example.org/x.xml"},
      {"https://www.gutenberg.org", "page2.xml", "https://www.gutenberg.org/page2.xml"},
      {"https://www.gutenberg.org", "http://other.org/x", "http://other.org/x"},
      {"no-scheme", "x.xml", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(opds_resolve(c.base, c.href), c.url) << c.base << " + " << c.href;

  FeedAddress none(nullptr);
  EXPECT_EQ(opds_base_address("<feed><id>root.xml</id>"), "https://www.gutenberg.org");
  EXPECT_EQ(opds_base_address("<feed><id>http://cat.example.org/opds/x</id>"), "https://cat.example.org");
  EXPECT_EQ(opds_base_address("<feed><id>urn:uuid:1</id>"), "https://www.gutenberg.org");
  FeedAddress env("https://example.org:8443/opds/root.xml");
  EXPECT_EQ(opds_base_address("<feed><id>http://cat.example.org/x</id>"), "https://example.org:8443/opds/root.xml");
}

// A feed of exactly 8 MiB is read; one a byte longer, or an empty one, is
// not, and the list stays as it was.
TEST(OpdsParse, EightMebibytesAndNoMore) {
  TempDataFolder data;
  std::string entry =
      "<entry><title>A Book</title><link type=\"application/epub+zip\" href=\"/b.epub\"/></entry>\n";
  std::string feed = "<feed><id>x</id>\n";
  while (feed.size() + entry.size() <= kOpdsFeedMax) feed += entry;
  feed.append(kOpdsFeedMax - feed.size(), ' ');
  ASSERT_EQ(feed.size(), kOpdsFeedMax);
  data.write("/mnt/us/feed.xml", feed);
  uint64_t entries = (kOpdsFeedMax - 18) / entry.size();
  EXPECT_EQ(opds_parse("/mnt/us/feed.xml"), entries);
  std::string list = data.read("/mnt/us/fv/state/opds.list");
  EXPECT_EQ(list.substr(0, 44), "E\tA Book\thttps://www.gutenberg.org/b.epub\nE\t");
  data.write("/mnt/us/feed.xml", feed + " ");
  EXPECT_EQ(opds_parse("/mnt/us/feed.xml"), 0u);
  data.write("/mnt/us/feed.xml", "");
  EXPECT_EQ(opds_parse("/mnt/us/feed.xml"), 0u);
  EXPECT_EQ(opds_parse("/mnt/us/missing.xml"), 0u);
  EXPECT_TRUE(data.read("/mnt/us/fv/state/opds.list") == list);
}
