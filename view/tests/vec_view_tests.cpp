// Placeholder replaced below.
#include <gtest/gtest.h>
TEST(VecView, Builds) {}
