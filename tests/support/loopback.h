// Tests that talk HTTPS run inside a private network of their own
// (tests/platform/https_loopback.sh): the outer test starts this test program
// again there with a filter, and the inner tests find the server's folder in
// FOLIVEX_HTTPS_DIR. Outside that network the inner tests skip; the outer
// test is the one that runs them and fails when they do not all pass.
#pragma once
#include <string>

// The server's folder while running inside the loopback network, else null.
const char* loopback_folder();

// Runs this test program inside the loopback network with the server serving
// folder (files under folder/www), limited to the tests matching filter, for
// at most seconds. The exit code (0 when every test passed; -1 when it was
// killed); everything printed goes to *output. Extra environment settings
// ("NAME=value ...") go in front of the inner command.
int loopback_run_tests(const std::string& folder, const std::string& filter, std::string* output,
                       int seconds = 300, const std::string& environment = "");

// The gtest summary's count of passed tests in output ("[  PASSED  ] N"), -1 when absent.
int loopback_passed_count(const std::string& output);

// Inside the loopback network: the test's folder. Outside: skip the test.
#define LOOPBACK_INSIDE_OR_SKIP(folder)                                       \
  if (!loopback_folder()) GTEST_SKIP() << "runs inside the loopback network"; \
  const std::string folder = loopback_folder()
