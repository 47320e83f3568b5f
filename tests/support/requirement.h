// A test that needs a tool from the test packages (Xvfb, tesseract, mutool,
// a dictionary package) skips on a developer's machine that lacks it, but
// fails in CI, where tools/setup.sh installs them all: a skip there would
// hide that the test checked nothing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool test_running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

#define SKIP_OR_FAIL_IN_CI(reason)                                   \
  do {                                                               \
    if (test_running_in_ci()) GTEST_FAIL() << "in CI: " << (reason); \
    GTEST_SKIP() << (reason);                                        \
  } while (0)
