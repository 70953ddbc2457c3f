#include "script/fused_loops.hpp"

#include <algorithm>
#include <array>

#include "script/assignment.hpp"
#include "script/builtin_numbers.hpp"
#include "script/integer_arithmetic.hpp"
#include "script/machine.hpp"

namespace kesto::script {
namespace {

// A plain operand as RunIntegerTree reads it (a constant, a stored integer, the loop counter;
// a reference reads 0). `done` false: the node is not one.
bool FixPlain(Machine& machine, TaskContext& task, const IntegerNode& node, FixedOperand& operand, bool& done)
{
    done = true;
    operand.source = &operand.constant;
    switch (node.kind) {
    case IntegerNode::kConstant:
        operand.constant = node.value;
        return true;
    case IntegerNode::kZero:
        operand.constant = 0;
        return true;
    case IntegerNode::kLoopCounter: {
        if (!machine.builtins->loopCounterFromTask || machine.scripts.execution.task != &task) {
            return false;
        }
        const VariableRecord* record = FindVariable(machine.variables, builtin::kLoopCounter);
        if (record != nullptr && (record->type == kTypeReal || record->type == kTypeText)) {
            return false;
        }
        // InnermostLoopCounter, whose level stays the same while the value is fixed.
        if (task.loopDepth != 0) {
            const int depth = task.loopDepth < kStackLevels ? task.loopDepth : kStackLevels;
            operand.source = &task.loops[static_cast<size_t>(depth - 1)].counter;
        }
        return true;
    }
    case IntegerNode::kStored: {
        VariableRecord* record = FindVariable(machine.variables, node.variable);
        if (record == nullptr || record->type != kTypeInteger) {
            return false;
        }
        if (record->elementCount > 0) {
            operand.source = record->integers.data();
        }
        return true;
    }
    default:
        done = false;
        return false;
    }
}

// A plain operand, or an element of an integer array indexed by one plain operand.
bool FixOperand(Machine& machine, TaskContext& task, const IntegerTree& tree, const IntegerNode& node,
    FixedOperand& operand)
{
    bool done = false;
    const bool plain = FixPlain(machine, task, node, operand, done);
    if (done) {
        return plain;
    }
    if (node.kind != IntegerNode::kElement || node.count != 1) {
        return false;
    }
    const IntegerNode& index = tree.nodes[tree.children[node.first]];
    if (!FixPlain(machine, task, index, operand, done)) {
        return false;
    }
    VariableRecord* record = FindVariable(machine.variables, node.variable);
    if (node.variable < kFirstStoredVariable || record == nullptr || record->type != kTypeInteger) {
        return false;
    }
    operand.element = true;
    operand.data = record->integers.data();
    operand.size = record->dimensions[0];
    operand.count = static_cast<uint64_t>(record->elementCount);
    return true;
}

[[gnu::always_inline]] inline bool RunFixedValue(const FixedIntegerValue& fixed, int64_t& value)
{
    int64_t left = 0;
    if (!ReadFixedOperand(fixed.left, left)) {
        return false;
    }
    if (fixed.binary == nullptr) {
        value = left;
        return true;
    }
    int64_t right = 0;
    if (!ReadFixedOperand(fixed.right, right)) {
        return false;
    }
    if (!DivideByMagic(*fixed.binary, left, value)) {
        value = IntegerBinary(fixed.binary->op, left, right);
    }
    return true;
}

} // namespace

bool FixIntegerValue(
    Machine& machine, TaskContext& task, const IntegerTree& tree, int32_t root, FixedIntegerValue& value)
{
    if (root < 0 || static_cast<size_t>(root) >= tree.nodes.size()) {
        return false;
    }
    const IntegerNode& node = tree.nodes[static_cast<size_t>(root)];
    value.left = {};
    value.right = {};
    value.binary = nullptr;
    if (node.kind != IntegerNode::kBinary) {
        return FixOperand(machine, task, tree, node, value.left);
    }
    if (!FixOperand(machine, task, tree, tree.nodes[node.first], value.left)
        || !FixOperand(machine, task, tree, tree.nodes[node.second], value.right)) {
        return false;
    }
    value.binary = &node;
    return true;
}

bool RunFixedIntegerValue(const FixedIntegerValue& value, int64_t& result)
{
    return RunFixedValue(value, result);
}

namespace {

// One Assign of a fused loop's body: its plan, and where the plan can be run with its value
// fixed, the element it writes.
struct BodyStep {
    const AssignPlan* plan = nullptr;
    int64_t* stored = nullptr; // null: run the plan (RunAssignPlan)
    FixedIntegerValue value;
};

// Fixes one Assign of the body: its target a stored integer variable's element 0, its value a
// tree of the fixed shape.
void FixStep(Machine& machine, TaskContext& task, const LoadedScript& script, BodyStep& step)
{
    const AssignPlan& plan = *step.plan;
    VariableRecord* target = plan.variable >= 0 ? FindVariable(machine.variables, plan.variable) : nullptr;
    if (target != nullptr && target->type == kTypeInteger && target->elementCount > 0
        && FixIntegerValue(machine, task, script.integerTree, plan.valueRoot, step.value)) {
        step.stored = target->integers.data();
    }
}

// The commonest loop, one Assign with a fixed value, in the tightest form.
bool RunOneFixedStep(TaskContext& task, int32_t index, const BodyStep& step)
{
    int64_t* const stored = step.stored;
    const uint8_t op = step.plan->op;
    bool ran = false;
    for (;;) {
        int64_t operand = 0;
        if (!RunFixedValue(step.value, operand)) {
            return ran;
        }
        *stored = ApplyAssignOperator(op, *stored, operand);
        ran = true;
        task.programCounter = index + 2;
        if (!AdvanceLoop(task)) {
            return true;
        }
    }
}

} // namespace

bool RunFusedLoop(Machine& machine, TaskContext& task, LoadedScript& script, int32_t index)
{
    const auto i = static_cast<size_t>(index);
    const CoreHandlers& core = machine.scripts.coreHandlers;
    const auto& handlers = script.handlers[1];
    if (!machine.fuseLoops || i >= script.loopBodies.size() || script.loopBodies[i] == 0
        || core.integerAssign == nullptr || core.loopEnd == nullptr || task.loopDepth == 0
        || task.loopDepth > kStackLevels || task.loops[task.loopDepth - 1u].start != index) {
        return false;
    }
    // The body: instructions i ... i + length - 1, then the LoopEnd at `end`, which goes back
    // to i until the loop's count is done.
    const int length = std::min<int>(script.loopBodies[i], kMaxFusedBody);
    const auto end = i + static_cast<size_t>(length);
    if (end >= handlers.size() || handlers[end] != core.loopEnd) {
        return false;
    }
    std::array<BodyStep, kMaxFusedBody> steps;
    for (int k = 0; k < length; ++k) {
        const size_t at = i + static_cast<size_t>(k);
        if (handlers[at] != core.integerAssign) {
            return false;
        }
        steps[static_cast<size_t>(k)].plan
            = &script.assignPlans[static_cast<size_t>(script.assignPlanOf[at])];
        FixStep(machine, task, script, steps[static_cast<size_t>(k)]);
    }
    ExecutionState& execution = machine.scripts.execution;
    if (length == 1 && steps[0].stored != nullptr) {
        if (!RunOneFixedStep(task, index, steps[0])) {
            return false;
        }
        execution.instructionIndex = index + 1;
        return true;
    }
    // An Assign that cannot run directly is left, before anything of it ran, to the dispatch,
    // with the program counter on it and the instruction before it the last one run.
    int32_t last = -1;
    for (;;) {
        for (int k = 0; k < length; ++k) {
            const BodyStep& step = steps[static_cast<size_t>(k)];
            const int32_t at = index + k;
            bool done = false;
            if (step.stored != nullptr) {
                int64_t operand = 0;
                done = RunFixedValue(step.value, operand);
                if (done) {
                    *step.stored = ApplyAssignOperator(step.plan->op, *step.stored, operand);
                }
            } else {
                execution.instructionIndex = at;
                done = RunAssignPlan(machine, script, *step.plan);
            }
            if (!done) {
                task.programCounter = at;
                if (last >= 0) {
                    execution.instructionIndex = last;
                }
                return last >= 0;
            }
            last = at;
        }
        task.programCounter = static_cast<int32_t>(end) + 1;
        last = static_cast<int32_t>(end);
        if (!AdvanceLoop(task)) {
            break;
        }
    }
    execution.instructionIndex = last;
    return true;
}

} // namespace kesto::script
