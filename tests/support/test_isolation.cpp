// Every test starts from the state a fresh process would have, so the whole
// binary run as one process behaves as ctest's one process per test: the
// touch classifier keeps a finger, an armed edge press, a time-out and an
// edge zone between waits, and a test that ends mid-gesture would otherwise
// hand them to the next one.
#include <gtest/gtest.h>

#include "display/input.h"

namespace {

class FreshInput : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { input_reset(); }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshInput);
  return true;
}();

}  // namespace
