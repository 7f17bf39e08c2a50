// The build's arithmetic is IEEE double on every target
// (cmake/FloatingPoint.cmake): each operation rounds its own result, so the
// same operations give the same bits everywhere.

#include <gtest/gtest.h>

namespace {

TEST(FloatingPoint, MultiplyAndAddRoundSeparately) {
    // Read at run time, so that the compiler cannot work the result out.
    volatile double tenth = 0.1;
    volatile double ten = 10.0;
    volatile double one = 1.0;
    // The product rounds to exactly 1.0. Fused into one multiply-add (as g++
    // does by default on aarch64 and s390x) it would keep its last bits, and
    // the result would be 2^-54 rather than 0.
    EXPECT_EQ(tenth * ten - one, 0.0);
}

}  // namespace
