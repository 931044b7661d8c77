#include <gtest/gtest.h>
TEST(Tools, Builds) {}
