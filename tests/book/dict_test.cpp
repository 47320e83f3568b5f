// StarDict lookup: the suffix rules and the hyphen split on a small
// dictionary, each way an article is stored (plain, 64-bit index, gzip,
// dictzip), damaged and hostile files, the dictionary list, and the same
// article text as sdcv on real dictionaries.
#include "book/dict.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "book/dict_fixtures.h"
#include "support/requirement.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_data_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kArticleFile = "/tmp/fv-dict.txt";
constexpr const char* kDictDevice = "/mnt/us/documents/dictionaries";

class Dict : public ::testing::Test {
 protected:
  std::string folder() const { return data.host(kDictDevice); }
  void install(const std::string& base) { dict_copy(dict_fixture_dir(), base, folder(), base); }
  void install_from(const std::string& dir, const std::string& base, const std::string& as) {
    dict_copy(dir, base, folder(), as);
  }
  // dict_lookup into the article file: (count, text).
  std::pair<int, std::string> lookup(const std::string& word) {
    int n = dict_lookup(word.c_str(), kArticleFile);
    return {n, data.read(kArticleFile)};
  }
  // The text dict_lookup_one writes for one dictionary; "" for a miss.
  std::string lookup_one(const std::string& base, const std::string& word) {
    std::string path = data.host("/tmp/one.txt");
    FILE* out = std::fopen(path.c_str(), "w");
    int n = dict_lookup_one((std::string(kDictDevice) + "/" + base).c_str(), word.c_str(), out);
    std::fclose(out);
    std::string text = read_file(path);
    EXPECT_EQ(n == 1, !text.empty()) << word;
    return text;
  }

  TempDataFolder data;
};

TEST_F(Dict, SuffixRulesHyphenSplitAndCaseOnTheSmallDictionary) {
  install("edge");
  const std::string n = "Edge Cases\n";
  struct Case {
    std::string word;
    int count;
    std::string text;
  } cases[] = {
      {"run", 1, n + "move fast on foot\nalso: jog, sprint\n\n"},
      {"running", 1, n + "(run)\nmove fast on foot\nalso: jog, sprint\n\n"},
      {"parties", 1, n + "(party)\na social gathering\n\n"},
      // The first of two equal headwords wins.
      {"boxes", 1, n + "(box)\na container with a lid\n\n"},
      {"cat's", 1, n + "(cat)\na small domesticated feline\n\n"},
      {"cat\u2019s", 1, n + "(cat)\na small domesticated feline\n\n"},
      {"RUN", 1, n + "move fast on foot\nalso: jog, sprint\n\n"},
      // Each found part on its own line before its article; "in" is too short.
      {"mother-in-law", 2, "mother\n" + n + "a woman who has a child\n\nlaw\n" + n + "a rule made by a government\n\n"},
      {"mother-xyzzy", 1, "mother\n" + n + "a woman who has a child\n\n"},
      // Latin-1 capitals fold on both sides.
      {"école", 1, n + "an institution for teaching\n\n"},
      {"ÉCOLE", 1, n + "an institution for teaching\n\n"},
      {"Äiti", 1, n + "mother (Finnish)\n\n"},
      // Stems only for words of 125 bytes or less.
      {std::string(124, 'x') + "s", 1, n + "(" + std::string(124, 'x') + ")\na headword of 124 bytes\n\n"},
      {std::string(125, 'y') + "s", 0, "No definition found for '" + std::string(125, 'y') + "s'.\n"},
      {"zebra", 0, "No definition found for 'zebra'.\n"},
      {"in-on", 0, "No definition found for 'in-on'.\n"},
      {"", 0, "No definition found for ''.\n"},
  };
  for (const Case& c : cases) {
    auto [count, text] = lookup(c.word);
    EXPECT_EQ(count, c.count) << c.word;
    EXPECT_EQ(text, c.text) << c.word;
  }
}

TEST_F(Dict, CapitalsFoldOnRealDictionaries) {
  // A sentence-initial Finnish word; ASCII folding alone would miss it.
  install_from(dict_seed_dir(), "finnish", "finnish");
  auto [count, text] = lookup("Äiti");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(text.find("Suomi-English (FreeDict/WikDict)\näiti "), 0u) << text;
}

TEST_F(Dict, XmlittreCapitalHeadwordsAreFound) {
  const std::string dir = "/usr/share/stardict/dic";
  if (!fs::exists(dir + "/XMLittre.ifo")) SKIP_OR_FAIL_IN_CI("stardict-xmlittre is not installed");
  install_from(dir, "XMLittre", "XMLittre");
  // Headwords are upper case ("CHANTER", "ÉCOLE", "ÉLÈVE").
  for (const char* word : {"chanter", "école", "École", "élève", "chanters"}) {
    auto [count, text] = lookup(word);
    EXPECT_EQ(count, 1) << word << ": " << text.substr(0, 200);
    EXPECT_EQ(text.find("XMLittre\n"), 0u) << word;
  }
}

TEST_F(Dict, EveryStorageGivesTheSameArticles) {
  // Plain, 8-byte index numbers, gzip without a table, every optional header
  // field, dictzip with chunks smaller than an article, and two unusable
  // tables that fall back to reading from the start.
  for (const char* base : {"edge", "edge64", "edgegz", "edgehdr", "edgera", "edgerav2", "edgeralong"}) {
    install(base);
    for (const std::string& word : {std::string("running"), std::string("mother"), std::string("äiti"), std::string(125, 'y')}) {
      std::string text = lookup_one(base, word);
      std::string expected = lookup_one("edge", word);
      ASSERT_NE(text.find('\n'), std::string::npos) << base << " " << word;
      EXPECT_EQ(text.substr(text.find('\n')), expected.substr(expected.find('\n'))) << base << " " << word;
    }
  }
}

TEST_F(Dict, DictionariesAreTakenInNameOrder) {
  install("edgegz");
  install("edge");
  install("devil");
  auto [count, text] = lookup("running");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text.find("Edge Cases\n(run)"), 0u) << text;
  EXPECT_NE(text.find("\n\nEdge gzip\n(run)\n"), std::string::npos) << text;

  ASSERT_EQ(dict_list(kArticleFile), 3);
  EXPECT_EQ(data.read(kArticleFile), "devil.index\nEdge Cases\nEdge gzip\n");
}

TEST_F(Dict, DamagedAndHostileFilesMiss) {
  install("truncidx");
  install("pastdata");
  install("pastdatadz");
  install("huge");
  install("bomb");
  // The entry cut short ends the walk; those before it are found.
  EXPECT_NE(lookup_one("truncidx", "cat"), "");
  EXPECT_EQ(lookup_one("truncidx", "run"), "");
  // A short read and an offset far past the data.
  for (const char* base : {"pastdata", "pastdatadz"}) {
    EXPECT_EQ(lookup_one(base, "cat"), "") << base;
    EXPECT_EQ(lookup_one(base, "run"), "") << base;
  }
  // 4 MiB + 1 bytes is over the limit; a later piece of the same stream is read.
  EXPECT_EQ(lookup_one("huge", "huge"), "");
  EXPECT_EQ(lookup_one("huge", "tail"), "Huge article\naaaa\n\n");
  // The bomb's article lies past the inflation cap: a miss without inflating.
  EXPECT_EQ(lookup_one("bomb", "bomb"), "");
  EXPECT_EQ(lookup_one("bomb", "start"), std::string("Bomb\n") + std::string(5, '\0') + "\n\n");
  auto [count, text] = lookup("bomb");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(text, "No definition found for 'bomb'.\n");
}

TEST_F(Dict, PlainArticleLimitIsFourMebibytes) {
  // Made here rather than committed: 8 MiB of text.
  const uint32_t limit = 4 * 1024 * 1024;
  std::string body(limit - 1, 'b');
  body += std::string(limit + 1, 'c');
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string idx = std::string("below") + '\0' + be32(0) + be32(limit - 1) + "over" + '\0' + be32(limit - 1) +
                    be32(limit + 1);
  fs::create_directories(folder());
  std::ofstream(folder() + "/big.ifo") << "StarDict's dict ifo file\nbookname=Big\nsametypesequence=m\n";
  std::ofstream(folder() + "/big.idx", std::ios::binary) << idx;
  std::ofstream(folder() + "/big.dict", std::ios::binary) << body;
  EXPECT_EQ(lookup_one("big", "below").size(), 4 + limit - 1 + 2);
  EXPECT_EQ(lookup_one("big", "over"), "");
}

TEST_F(Dict, FieldsWithTheirOwnTypesAndMarkup) {
  install("fields");
  EXPECT_EQ(lookup_one("fields", "fields"), "Fields\nplain words\nbold & \nnext!\n\n");

  struct Case {
    std::string article;
    const char* types;
    std::string text;
  } cases[] = {
      {"a<br>b<BR/>c<br />d<bring>e"s, "h", "a\nb\nc\nde"},
      // Entities as the book's XML reader decodes them.
      {"&lt;&gt;&quot;&apos;&amp;amp;&#233;&#x4E2D;&nbsp;"s, "g", "<>\"'&amp;\u00e9\u4e2d "},
      {"&unknown; &#; & alone"s, "h", "&unknown; &#; & alone"},
      {"cut <b"s, "h", "cut "},
      {"<b>kept</b> as it is"s, "m", "<b>kept</b> as it is"},
      // A text field then the last (text) field; a binary field before a text
      // one; a binary field whose size runs past the article ends it.
      {"first\0second"s, "mm", "first\nsecond"},
      {"\0\0\0\x03wavtext"s, "Wm", "text"},
      {"\0\0\0\x09wav"s, "Wm", ""},
  };
  for (const Case& c : cases) {
    std::string text;
    dict_article_text(c.article, c.types, &text);
    EXPECT_EQ(text, c.text) << c.article;
  }
}

TEST_F(Dict, ListNamesEachDictionary) {
  EXPECT_EQ(dict_list(kArticleFile), 0);
  EXPECT_EQ(data.read(kArticleFile), "No dictionaries in documents/dictionaries.\n");
  EXPECT_EQ(lookup("run").second, "No definition found for 'run'.\n");

  fs::create_directories(folder());
  // A name of 300 bytes of two-byte letters is cut at 199 bytes, on a letter.
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "\u00e4";
  std::ofstream(folder() + "/long.ifo") << "StarDict's dict ifo file\nbookname=" << long_name << "\r\nwordcount=1\n";
  std::ofstream(folder() + "/nameless.ifo") << "StarDict's dict ifo file\nwordcount=1\n";
  std::ofstream(folder() + "/x.if") << "not a dictionary";
  std::ofstream(folder() + "/.ifo") << "too short a name";
  ASSERT_EQ(dict_list(kArticleFile), 2);
  EXPECT_EQ(data.read(kArticleFile), long_name.substr(0, 198) + "\nnameless\n");
}

TEST_F(Dict, CapitalsOfLatinGreekAndCyrillicFold) {
  // The fold itself: every script's capitals, lengths kept; capitals whose
  // lower-case letter has another byte length stay as they are.
  struct Fold {
    std::string text;
    std::string folded;
  } folds[] = {
      {"Žúžú", "žúžú"},          {"ŘEKA Ďábel", "řeka ďábel"}, {"ŁÓDŹ ŒUVRE Ǆ", "łódź œuvre ǆ"},
      {"ΛΌΓΟΣ", "λόγοσ"},         {"λόγος", "λόγοσ"},           {"КНИГА Ёж Ђ Ґ", "книга ёж ђ ґ"},
      {"Ἀλήθεια Ẁ", "ἀλήθεια ẁ"}, {"İ ẞ K", "İ ẞ k"},          {"\xC5\xBD\xFF\xC5", "\xC5\xBE\xFF\xC5"},
  };
  for (const Fold& f : folds) {
    EXPECT_EQ(dict_fold(f.text), f.folded) << f.text;
    EXPECT_EQ(dict_fold(f.text).size(), f.text.size()) << f.text;
  }
  // The lower case alone leaves a final sigma as it is written.
  EXPECT_EQ(dict_lower("Λόγος ΛΌΓΟΣ Žúžú ϐ"), "λόγος λόγοσ žúžú ϐ");
  install("cesky");
  const std::string n = "Česká zkouška\n";
  for (const char* word : {"Žúžú", "ŽÚŽÚ", "žúžú"}) EXPECT_EQ(lookup(word).second, n + "zvuk větru\n\n") << word;
  EXPECT_EQ(lookup("ŘEKA").second, n + "vodní tok\n\n");
  EXPECT_EQ(lookup("Ďábel").second, n + "zlý duch\n\n");
  EXPECT_EQ(lookup("ΛΌΓΟΣ").second, n + "slovo, rozum\n\n");
  EXPECT_EQ(lookup("Ἀλήθεια").second, n + "pravda\n\n");
  EXPECT_EQ(lookup("Книга").second, n + "kniha\n\n");
}

TEST_F(Dict, ExactCaseHeadwordFirstThenTheOtherCase) {
  install("cesky");
  const std::string n = "Česká zkouška\n";
  const std::string perl = n + "perla; ozdobný okraj\n\n", perl_capital = n + "programovací jazyk\n\n";
  struct Case {
    const char* word;
    int count;
    std::string text;
  } cases[] = {
      {"perl", 2, perl + perl_capital},
      {"Perl", 2, perl_capital + perl},
      {"PERL", 2, perl_capital + perl},  // neither as written: index order
      {"eminence", 2, n + "vynikající osobnost; vyvýšenina\n\n" + n + "titul kardinálů\n\n"},
      {"perls", 2, n + "(perl)\nperla; ozdobný okraj\n\n" + n + "(perl)\nprogramovací jazyk\n\n"},
  };
  for (const Case& c : cases) {
    auto [count, text] = lookup(c.word);
    EXPECT_EQ(count, c.count) << c.word;
    EXPECT_EQ(text, c.text) << c.word;
  }
  // One dictionary answers once however many articles it gives.
  EXPECT_EQ(lookup_one("cesky", "perl"), perl + perl_capital);
}

TEST_F(Dict, ExactHeadwordInAnyDictionaryBeforeAStem) {
  // "edge" sorts first but knows "running" only through "run".
  install("edge");
  install_from(dict_fixture_dir(), "cesky", "later");
  auto [count, text] = lookup("running");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text, "Česká zkouška\nthe act of running (an exact headword)\n\n"
                  "Edge Cases\n(run)\nmove fast on foot\nalso: jog, sprint\n\n");
}

TEST_F(Dict, DictionariesInSubFoldersAreRead) {
  // The usual layout of an unpacked dictionary; one level down only.
  dict_copy(dict_fixture_dir(), "cesky", folder() + "/cesky", "cesky");
  dict_copy(dict_fixture_dir(), "edge", folder() + "/a/deeper", "edge");
  install_from(dict_fixture_dir(), "edgegz", "zeta");
  std::ofstream(folder() + "/notes.txt") << "a file beside the dictionaries";
  auto [count, text] = lookup("žúžú");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(text, "Česká zkouška\nzvuk větru\n\n");
  EXPECT_EQ(lookup("run").second, "Edge gzip\nmove fast on foot\nalso: jog, sprint\n\n");
  ASSERT_EQ(dict_list(kArticleFile), 2);
  EXPECT_EQ(data.read(kArticleFile), "Česká zkouška\nEdge gzip\n");
}

TEST_F(Dict, RealCzechDictionaryInItsOwnFolder) {
  // Unpacked as it comes, into its own folder, beside the seed word net.
  const std::string dir = "/usr/share/stardict/dic";
  ASSERT_TRUE(fs::exists(dir + "/czech-cizi.ifo")) << "stardict-czech is not installed";
  dict_copy(dir, "czech-cizi", folder() + "/czech-cizi", "czech-cizi");
  install_from(dict_seed_dir(), "wordnet", "wordnet");
  const std::string name = "Slovník cizích slov\n";
  auto [count, text] = lookup("Žúžú");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(text.find(name), 0u) << text.substr(0, 200);
  // The lower-case headword first, then the capitalised one, then the word net.
  std::tie(count, text) = lookup("perl");
  EXPECT_EQ(count, 2);
  EXPECT_NE(text.find("písmo o velikosti 5 bodů"), std::string::npos) << text.substr(0, 300);
  EXPECT_LT(text.find("písmo o velikosti 5 bodů"), text.find("\n\n" + name)) << text.substr(0, 300);
  std::tie(count, text) = lookup("eminence");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(text.find(name), 0u);
  EXPECT_NE(text.find("WordNet"), std::string::npos);
  // The Finnish dictionary sorts first but knows "valued" only as "(valu)".
  install_from(dict_seed_dir(), "finnish", "finnish");
  std::tie(count, text) = lookup("valued");
  EXPECT_EQ(text.find("WordNet"), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("(valu)"), std::string::npos);
}

TEST_F(Dict, ReadFileRefusesHugeFiles) {
  std::string path = data.host("/tmp/sparse");
  {
    std::ofstream(path) << "";
  }
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kDictFileLimit)), 0);
  size_t size = 1;
  EXPECT_EQ(dict_read_file("/tmp/sparse", &size), nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(truncate(path.c_str(), 5), 0);
  auto bytes = dict_read_file("/tmp/sparse", &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(bytes.get()[5], 0);
  EXPECT_EQ(dict_read_file("/tmp/missing", &size), nullptr);
}

// --- the same articles as sdcv ---------------------------------------------------

struct Headword {
  std::string word;
  int copies;  // entries whose headword folds to the same text
};

// Headwords of an index in order, with how often each (case-folded) occurs.
std::vector<Headword> headwords(const std::string& idx_path, bool offset64) {
  std::string idx = read_file(idx_path);
  std::vector<std::string> words;
  std::map<std::string, int> seen;
  size_t at = 0;
  while (at < idx.size()) {
    size_t nul = idx.find('\0', at);
    if (nul == std::string::npos) break;
    std::string w = idx.substr(at, nul - at);
    words.push_back(w);
    seen[dict_fold(w)]++;
    at = nul + 1 + (offset64 ? 16 : 8);
  }
  std::vector<Headword> out;
  for (const std::string& w : words) {
    out.push_back({w, seen[dict_fold(w)]});
  }
  return out;
}

// sdcv's article for word: the text between its "-->word" line and blank
// line, and the trailing blank line; empty when it did not find exactly one.
std::string sdcv_article(const std::string& dir, const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  int status = 0;
  std::string out = run_output("HOME='" + dir + "' sdcv -n -e --utf8-output --data-dir '" + dir + "/dic' " + quoted +
                                   " 2>/dev/null",
                               &status);
  // The first run may print a line about its cache before the answer.
  if (status != 0 || out.find("Found 1 items") == std::string::npos) return "";
  size_t head = out.find("\n-->" + word + "\n\n");
  if (head == std::string::npos) return "";
  std::string article = out.substr(head + word.size() + 6);
  if (article.size() < 2 || article.compare(article.size() - 2, 2, "\n\n") != 0) return "";
  return article.substr(0, article.size() - 2);
}

// The plain text of sdcv's markup, by rules of the test's own (not the
// program's stripper): tags dropped, <br> as a line break, the five named
// entities and numeric references decoded.
std::string markup_plain(const std::string& markup) {
  std::string out;
  auto utf8 = [&](unsigned long c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  const std::pair<const char*, const char*> named[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
  size_t i = 0;
  while (i < markup.size()) {
    char c = markup[i];
    if (c == '<') {
      size_t close = markup.find('>', i);
      if (close == std::string::npos) break;  // a cut tag ends the text
      std::string tag = markup.substr(i + 1, close - i - 1);
      for (char& t : tag) t = static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
      if (tag == "br" || tag == "br/" || tag == "br /") out += '\n';
      i = close + 1;
      continue;
    }
    if (c == '&') {
      bool done = false;
      for (const auto& [entity, text] : named) {
        if (markup.compare(i, std::strlen(entity), entity) == 0) {
          out += text;
          i += std::strlen(entity);
          done = true;
          break;
        }
      }
      if (!done && markup.compare(i, 2, "&#") == 0) {
        size_t semi = markup.find(';', i);
        bool hex = i + 2 < markup.size() && (markup[i + 2] == 'x' || markup[i + 2] == 'X');
        if (semi != std::string::npos && semi < i + 12) {
          utf8(std::strtoul(markup.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10));
          i = semi + 1;
          done = true;
        }
      }
      if (done) continue;
    }
    out += c;
    i++;
  }
  return out;
}

struct RealDictionary {
  const char* label;
  std::string folder;
  const char* base;
  bool required;
  const char* inflate;  // a gzip file whose contents are the plain ".dict", or null
};

// Printed by its label: the test list (and so the names CTest gives these
// tests) must not change from one run to the next with the strings' addresses.
void PrintTo(const RealDictionary& d, std::ostream* out) { *out << d.label; }

// Write the contents of the gzip file from into to.
bool gunzip(const std::string& from, const std::string& to) {
  gzFile in = gzopen(from.c_str(), "rb");
  if (!in) return false;
  std::ofstream out(to, std::ios::binary);
  char buffer[65536];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.write(buffer, n);
  return gzclose(in) == Z_OK && n == 0 && out.good();
}

class DictSdcv : public Dict, public ::testing::WithParamInterface<RealDictionary> {};

TEST_P(DictSdcv, ArticlesMatchSdcv) {
  const RealDictionary& d = GetParam();
  if (!fs::exists(d.folder + "/" + d.base + ".ifo")) {
    if (d.required) FAIL() << "missing " << d.folder << "/" << d.base << ".ifo";
    SKIP_OR_FAIL_IN_CI(d.base + std::string(" is not installed"));
  }
  TempDir sdcv_home("sdcv");
  ASSERT_TRUE(sdcv_home.created());
  dict_copy(d.folder, d.base, sdcv_home.path("dic"), d.base);
  install_from(d.folder, d.base, d.base);
  if (d.inflate) {
    for (const std::string& dir : {sdcv_home.path("dic"), folder()})
      ASSERT_TRUE(gunzip(d.folder + "/" + d.inflate, dir + "/" + d.base + ".dict"));
  }
  DictInfo info = dict_parse_ifo(read_file(d.folder + "/" + d.base + ".ifo"));
  bool markup = info.types == "g" || info.types == "h";

  std::vector<Headword> words = headwords(d.folder + "/" + d.base + ".idx", info.offset64);
  ASSERT_GT(words.size(), 100u);
  int compared = 0;
  size_t step = words.size() / 40;
  for (size_t i = step / 2; i < words.size() && compared < 30; i += step) {
    const Headword& h = words[i];
    if (h.copies != 1 || h.word.find('\'') != std::string::npos) continue;
    std::string theirs = sdcv_article(sdcv_home.root(), h.word);
    ASSERT_NE(theirs, "") << "sdcv did not find " << h.word;
    if (markup) theirs = markup_plain(theirs);
    std::string ours = lookup_one(d.base, h.word);
    ASSERT_GE(ours.size(), info.name_line.size() + 2) << h.word;
    EXPECT_EQ(ours.substr(0, info.name_line.size()), info.name_line);
    std::string text = ours.substr(info.name_line.size(), ours.size() - info.name_line.size() - 2);
    EXPECT_EQ(text, theirs) << d.label << ": " << h.word;
    compared++;
  }
  EXPECT_GE(compared, 25);
}

INSTANTIATE_TEST_SUITE_P(
    Real, DictSdcv,
    ::testing::Values(RealDictionary{"wordnet", dict_seed_dir(), "wordnet", true, nullptr},
                      RealDictionary{"finnish", dict_seed_dir(), "finnish", true, nullptr},
                      RealDictionary{"czech", "/usr/share/stardict/dic", "czech-cizi", true, nullptr},
                      RealDictionary{"devil", dict_fixture_dir(), "devil", true, "devil-dz.dict.dz"},
                      RealDictionary{"devildz", dict_fixture_dir(), "devil-dz", true, nullptr},
                      RealDictionary{"xmlittre", "/usr/share/stardict/dic", "XMLittre", false, nullptr}),
    [](const ::testing::TestParamInfo<RealDictionary>& info) { return std::string(info.param.label); });

}  // namespace
