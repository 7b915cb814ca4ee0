#include "vcl/rtl.h"
#include <gtest/gtest.h>
TEST(Rtl, Placeholder) { EXPECT_EQ(vcl::RoundHalfEven(2.5), 2); }
