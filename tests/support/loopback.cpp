#include "support/loopback.h"

#include <cstdlib>
#include <cstring>

#include "support/run_command.h"

const char* loopback_folder() { return std::getenv("FOLIVEX_HTTPS_DIR"); }

int loopback_run_tests(const std::string& folder, const std::string& filter, std::string* output, int seconds,
                       const std::string& environment) {
  std::string script = std::string(FOLIVEX_TEST_DIR) + "/platform/https_loopback.sh";
  std::string command = "FOLIVEX_HTTPS_SECONDS=" + std::to_string(seconds) + " unshare -rmn sh '" + script +
                        "' '" + folder + "' env " + environment + " '" + self_path() + "' --gtest_filter='" +
                        filter + "'";
  return run_bounded(command, seconds + 30, output);
}

int loopback_passed_count(const std::string& output) {
  const char kPassed[] = "[  PASSED  ] ";
  size_t at = output.rfind(kPassed);
  if (at == std::string::npos) return -1;
  return std::atoi(output.c_str() + at + std::strlen(kPassed));
}
