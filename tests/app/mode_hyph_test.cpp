/*
 * Runs the built program in its "--hyph" mode and compares what it prints to standard error with
 * the expected break points, one word per line. Each call sends a language code and words, and the
 * exit status must be zero.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Standard error of the program run with args; standard output is dropped.
std::string run_stderr(const std::string& args, int* status) {
  // Redirections apply left to right: standard error goes to the pipe first, then standard output
  // to /dev/null, so only standard error is read.
  std::string command = std::string("'") + FOLIVEX_BINARY + "' " + args + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  *status = pclose(pipe);
  return out;
}

}  // namespace

TEST(ModeHyph, PrintsTheBreakPointsOfEachWord) {
  int status = -1;
  std::string out = run_stderr("--hyph en hyphenation typesetting characteristically computer well-known", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "hy-phen-ation\ntype-set-ting\nchar-ac-ter-is-ti-cally\ncom-puter\nwell-known\n");

  out = run_stderr("--hyph FI seitsem\xc3\xa4n kirjoittaa talo", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "seit-se-m\xc3\xa4n\nkir-joit-taa\ntalo\n");

  out = run_stderr("--hyph de hyphenation", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "hyphenation\n");
}
