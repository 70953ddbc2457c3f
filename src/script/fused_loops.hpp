// Fused loops: a loop whose body is integer Assigns only (`repeat n` / `x += LoopCounter % 7` /
// `end`) runs its passes, the Assigns and the LoopEnd, in one piece instead of dispatching each
// instruction on its own. Between two instructions the task walk only looks at what the
// instructions themselves could change (the stop byte, the pause state, the development hook),
// and an integer Assign on its direct path changes none of them, so the fused run does exactly
// what the dispatched one does: the same values, loop counter, program counter and levels, and
// the same instruction left to report an error.
#pragma once

#include <cstdint>

#include "script/evaluator.hpp"

namespace kesto::script {

struct Machine;
struct TaskContext;
struct LoadedScript;

// The longest body a loop is fused with.
constexpr int kMaxFusedBody = 8;

// An integer value tree of the commonest shape, with its variables found once: a plain operand
// (a constant, a stored integer, the loop counter) or an element of an integer array indexed by
// one plain operand, or one binary operator between two such operands. It stays right for as
// long as no variable changes its type or shape, no other task runs and the task's loop levels
// stay in place: within the run of one fused loop.
struct FixedOperand {
    // A plain operand is read through `source`; an element is data[*source] when *source is
    // below `size` (elements at or past `count` read 0).
    const int64_t* source = nullptr;
    const int64_t* data = nullptr;
    uint64_t size = 0;
    uint64_t count = 0;
    bool element = false;
    // A constant operand's value (or the element index's), which `source` then points at.
    int64_t constant = 0;
};

struct FixedIntegerValue {
    FixedIntegerValue() = default;
    // Operands point into the record itself.
    FixedIntegerValue(const FixedIntegerValue&) = delete;
    FixedIntegerValue& operator=(const FixedIntegerValue&) = delete;

    FixedOperand left;
    FixedOperand right;
    // The binary node (op, magic divisor), or null for a lone operand in `left`.
    const IntegerNode* binary = nullptr;
};

// Fixes the value tree rooted at `root` for the current state of the machine, `task` being the
// executing task. False when the tree has another shape, or when RunIntegerTree would not
// compute it now for a reason that cannot change while the value stays fixed (a variable that
// is not a stored integer, a loop counter that is not the task's); `value` is then unusable.
bool FixIntegerValue(
    Machine& machine, TaskContext& task, const IntegerTree& tree, int32_t root, FixedIntegerValue& value);

// One fixed operand's value; false when an element's index is out of range.
[[gnu::always_inline]] inline bool ReadFixedOperand(const FixedOperand& operand, int64_t& value)
{
    const int64_t index = *operand.source;
    if (!operand.element) {
        value = index;
        return true;
    }
    const auto element = static_cast<uint64_t>(index);
    if (element >= operand.size) {
        return false;
    }
    value = element < operand.count ? operand.data[element] : 0;
    return true;
}

// The value of a fixed tree (FixIntegerValue), as RunIntegerTree computes it; false, as there,
// when an index is out of range and the full walk must run.
bool RunFixedIntegerValue(const FixedIntegerValue& value, int64_t& result);

// Runs the loop whose body starts at instruction `index` of `script`, the task's current
// instruction (handler set 1 selected, no host call wanted after instructions, the execution
// state naming the task and the script): while the body's instructions are integer Assigns that
// run on their direct path, followed by the LoopEnd that returns to `index`, passes run here
// until the loop ends (the program counter then after the LoopEnd) or an Assign cannot run
// directly (the program counter then on it, for the dispatch to run it through its full path).
// False, with nothing run, when the instruction does not start such a loop now.
bool RunFusedLoop(Machine& machine, TaskContext& task, LoadedScript& script, int32_t index);

} // namespace kesto::script
