/*
 * Checks the integer assignment operators against a table of current value, operand and expected
 * result: sums, differences and products wrap around in 64 bits, division truncates toward zero, a
 * zero divisor keeps the current value, and operator codes 9 and 255 keep it too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "script/assignment.hpp"

namespace kesto::script {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(AssignOperator, WrapsDividesAndLeavesTheValueOnZeroDivisors)
{
    struct Case {
        uint8_t op;
        int64_t current;
        int64_t value;
        int64_t expected;
    };
    // Both kMin / -1 and kMin * -1 come back as kMin, because the true result 2^63 does not fit in
    // int64_t, while kMin % -1 gives 0.
    const Case cases[] = {
        { kAssignSet, 5, -7, -7 },
        { kAssignAdd, kMax, 1, kMin },
        { kAssignAdd, kMin, -1, kMax },
        { kAssignSubtract, kMin, 1, kMax },
        { kAssignSubtract, 0, kMin, kMin },
        { kAssignMultiply, kMax, 2, -2 },
        { kAssignMultiply, kMin, -1, kMin },
        { kAssignDivide, 7, 2, 3 },
        { kAssignDivide, -7, 2, -3 },
        { kAssignDivide, 9, 0, 9 },
        { kAssignDivide, kMin, -1, kMin },
        { kAssignDivide, 5, -1, -5 },
        { kAssignRemainder, -7, 3, -1 },
        { kAssignRemainder, 9, 0, 9 },
        { kAssignRemainder, kMin, -1, 0 },
        { kAssignAnd, 12, 10, 8 },
        { kAssignOr, 12, 10, 14 },
        { kAssignXor, 12, 10, 6 },
        { 9, 42, 1, 42 },
        { 255, 42, 1, 42 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyAssignOperator(c.op, c.current, c.value), c.expected)
            << "op " << int(c.op) << " current " << c.current << " value " << c.value;
    }
}

// For remainder, xor and code 200 the operand itself comes back, 3 rather than 10 combined with 3,
// while divide still turns kMin / -1 into kMin.
TEST(AssignOperator, ArgumentAttributesAboveDivideSet)
{
    EXPECT_EQ(ApplyArgumentOperator(kAssignDivide, kMin, -1), kMin);
    EXPECT_EQ(ApplyArgumentOperator(kAssignRemainder, 10, 3), 3);
    EXPECT_EQ(ApplyArgumentOperator(kAssignXor, 10, 3), 3);
    EXPECT_EQ(ApplyArgumentOperator(200, 10, 3), 3);
}

} // namespace
} // namespace kesto::script
