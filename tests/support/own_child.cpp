#include "support/own_child.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/loopback.h"
#include "support/run_command.h"

bool test_runs_in_own_child(const std::string& environment, int seconds) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const char* inside = std::getenv("FOLIVEX_OWN_CHILD");
  if (inside && name == inside) return false;
  std::string out;
  int status = run_bounded("FOLIVEX_OWN_CHILD='" + name + "' " + environment + " '" + self_path() +
                               "' --gtest_filter='" + name + "'",
                           seconds, &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(loopback_passed_count(out), 1) << out;
  return true;
}
