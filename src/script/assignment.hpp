// The assignment operators of the script language, applied to 64-bit integers: the one
// arithmetic behind Assign and behind every numeric argument written with an operator
// (layer attributes, order keys, array sizes).
#pragma once

#include <cstdint>

namespace kesto::script {

enum AssignOperator : uint8_t {
    kAssignSet = 0,
    kAssignAdd = 1,
    kAssignSubtract = 2,
    kAssignMultiply = 3,
    kAssignDivide = 4,
    kAssignRemainder = 5,
    kAssignAnd = 6,
    kAssignOr = 7,
    kAssignXor = 8,
};

// current op value. Sums, differences and products wrap around in 64 bits; division
// truncates; a divisor of 0 leaves the value as it was; the one quotient that does not fit
// (the smallest number divided by -1) wraps to itself, and its remainder is 0. An unknown
// operator leaves the value as it was.
inline int64_t ApplyAssignOperator(uint8_t op, int64_t current, int64_t value)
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

// The operator attribute of a command's numeric argument: 0-4 as above, and any other value
// sets, as the argument records of commands other than Assign only carry 0-4.
inline int64_t ApplyArgumentOperator(uint8_t attribute, int64_t current, int64_t value)
{
    return ApplyAssignOperator(
        attribute <= kAssignDivide ? attribute : uint8_t { kAssignSet }, current, value);
}

struct Machine;

// The common case of the executing Assign instruction (slot 39), without the argument pass:
// its records as read at load, a target naming a stored integer variable and a value of an
// integer evaluator kind, both integer-only code (DecodedCode::integerOnly) that runs without
// falling back, and no range checks on either parameter. Then the value is applied exactly as
// Assign applies it and the result is true; such code can report nothing, so nothing else is
// observable of the pass that is skipped. False, with nothing changed, otherwise.
bool AssignIntegerDirectly(Machine& machine);

struct LoadedScript;
struct AssignPlan;

// AssignIntegerDirectly with the plan of the instruction already found (a plan of `script`).
bool RunAssignPlan(Machine& machine, const LoadedScript& script, const AssignPlan& plan);

} // namespace kesto::script
