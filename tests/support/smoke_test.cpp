#include <gtest/gtest.h>

#include "resources/embedded.h"

TEST(Embedded, FindsTheLicence) {
  size_t len = 0;
  const unsigned char* p = embedded_find("LICENSE", &len);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(len, 10u);
  EXPECT_EQ(embedded_find("no-such", &len), nullptr);
}
