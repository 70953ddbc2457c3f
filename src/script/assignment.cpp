#include "script/assignment.hpp"

namespace kesto::script {

int64_t ApplyAssignOperator(uint8_t op, int64_t current, int64_t value)
{
    // Unsigned arithmetic keeps overflow defined.
    const auto a = static_cast<uint64_t>(current);
    const auto b = static_cast<uint64_t>(value);
    switch (op) {
    case kAssignSet:
        return value;
    case kAssignAdd:
        return static_cast<int64_t>(a + b);
    case kAssignSubtract:
        return static_cast<int64_t>(a - b);
    case kAssignMultiply:
        return static_cast<int64_t>(a * b);
    case kAssignDivide:
        if (value == 0) {
            return current;
        }
        return value == -1 ? static_cast<int64_t>(0 - a) : current / value;
    case kAssignRemainder:
        if (value == 0) {
            return current;
        }
        return value == -1 ? 0 : current % value;
    case kAssignAnd:
        return current & value;
    case kAssignOr:
        return current | value;
    case kAssignXor:
        return current ^ value;
    default:
        return current;
    }
}

} // namespace kesto::script
