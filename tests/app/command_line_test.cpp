// The command line as a person types it: help, version, usage errors, and a
// lone book path. The built program is run for what it prints and returns;
// the argv rewrite is checked in-process.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screenshot.h"
#include "settings/about.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Answer {
  int status;
  std::string out, err;
};

// The program with args, its data folder at data (which it must not need
// for these answers).
Answer run_folivex(const TempDir& tmp, const std::string& args) {
  std::string cmd = "VINK_DATA='" + tmp.path("data") + "' '" FOLIVEX_BINARY "' " + args + " >'" + tmp.path("out") +
                    "' 2>'" + tmp.path("err") + "' </dev/null";
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(tmp.path("out")), read_file(tmp.path("err"))};
}

TEST(CommandLine, HelpListsEveryModeOptionAndScreenAndTouchesNothing) {
  TempDir tmp("cmdline-help");
  ASSERT_TRUE(tmp.created());
  for (const char* flag : {"--help", "-h"}) {
    Answer r = run_folivex(tmp, flag);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_EQ(r.out, app_usage()) << flag;
    EXPECT_EQ(r.out.rfind("Usage: folivex", 0), 0u) << r.out;
  }
  std::string help = app_usage();
  for (const char* word : {"--open BOOK", "--help", "--version", "--render BOOK OUT.png [PAGE]",
                           "--screen NAME OUT.png [BOOK [PAGE]]", "--bench-open BOOK", "--hyph en|fi WORD...",
                           "--opds-parse FEED", "VINK_DATA", "FOLIVEX_DOCS"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  for (int i = 0; const char* name = screenshot_name(i); i++)
    EXPECT_NE(help.find(std::string(" ") + name + (screenshot_name(i + 1) ? "" : "\n")), std::string::npos) << name;
  size_t longest = 0;
  for (size_t at = 0, next; at < help.size(); at = next + 1) {
    next = help.find('\n', at);
    longest = std::max(longest, next - at);
  }
  EXPECT_LE(longest, 78u) << "fits a terminal";
  EXPECT_FALSE(fs::exists(tmp.path("data"))) << "no data folder for a question";
}

TEST(CommandLine, VersionPrintsTheAboutScreensLine) {
  TempDir tmp("cmdline-version");
  ASSERT_TRUE(tmp.created());
  char line[kAboutVersionSize];
  Answer r = run_folivex(tmp, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(about_version_line(line)) + "\n");
  EXPECT_EQ(r.out.rfind("Version 1.", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(tmp.path("data")));
}

TEST(CommandLine, UnknownOptionsAndExtraBooksAreUsageErrors) {
  TempDir tmp("cmdline-unknown");
  ASSERT_TRUE(tmp.created());
  struct Case {
    const char* args;
    const char* line;
  } cases[] = {
      {"--bogus", "folivex: unknown option \"--bogus\"\n"},
      {"-x", "folivex: unknown option \"-x\"\n"},
      {"-", "folivex: unknown option \"-\"\n"},
      {"--HELP", "folivex: unknown option \"--HELP\"\n"},
      {"--version=2", "folivex: unknown option \"--version=2\"\n"},
      {"--open a.epub b.epub", "folivex: one book at a time, not also \"b.epub\"\n"},
      {"a.epub b.epub", "folivex: one book at a time, not also \"b.epub\"\n"},
  };
  for (const Case& c : cases) {
    Answer r = run_folivex(tmp, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, std::string(c.line) + app_usage()) << c.args;
  }
  EXPECT_FALSE(fs::exists(tmp.path("data")));
}

// What goes on to start-up: modes and "--open" unchanged, a lone path as
// "--open" path.
TEST(CommandLine, StartUpArgumentsPassOnAndALonePathOpens) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> after;
  } cases[] = {
      {{"folivex"}, {"folivex"}},
      {{"folivex", "--open"}, {"folivex", "--open"}},  // a desktop entry's %f with no file
      {{"folivex", "--open", "b.epub"}, {"folivex", "--open", "b.epub"}},
      {{"folivex", "--render", "b.epub", "o.png", "3"}, {"folivex", "--render", "b.epub", "o.png", "3"}},
      {{"folivex", "--screen"}, {"folivex", "--screen"}},  // the mode reports its own usage
      {{"folivex", "My Book.epub"}, {"folivex", "--open", "My Book.epub"}},
      {{"folivex", "/home/r/talk.m4b"}, {"folivex", "--open", "/home/r/talk.m4b"}},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.args.size());
    char** av = argv.data();
    ASSERT_EQ(app_command_line_check(&argc, &av), -1) << c.args.back();
    std::vector<std::string> got(av, av + argc);
    EXPECT_EQ(got, c.after) << c.args.back();
    EXPECT_EQ(av[argc], nullptr);
  }
}

}  // namespace
