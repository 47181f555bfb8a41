/*
 * Parses one small sum and expects the printer to return it unchanged.
 */
#include <gtest/gtest.h>
#include "platform/python/python.hpp"
using namespace zelto::platform::python;
TEST(Smoke, Parses) {
    auto r = parse_expression("a + b");
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ(print_expression(*r->expr), "a + b");
}
