#include "script/fused_loops.hpp"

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

bool RunFusedLoop(Machine& machine, TaskContext& task, LoadedScript& script, int32_t index)
{
    const auto i = static_cast<size_t>(index);
    const CoreHandlers& core = machine.scripts.coreHandlers;
    const auto& handlers = script.handlers[1];
    if (!machine.fuseLoops || i >= script.loopBodies.size() || !script.loopBodies[i]
        || i + 1 >= handlers.size() || core.integerAssign == nullptr || handlers[i] != core.integerAssign
        || core.loopEnd == nullptr || handlers[i + 1] != core.loopEnd || task.loopDepth == 0
        || task.loopDepth > kStackLevels || task.loops[task.loopDepth - 1u].start != index) {
        return false;
    }
    ExecutionState& execution = machine.scripts.execution;
    const AssignPlan& plan = script.assignPlans[static_cast<size_t>(script.assignPlanOf[i])];
    // Each pass is the Assign (instruction i) and the LoopEnd (i + 1), which goes back to i
    // until the loop's count is done. A pass whose Assign cannot run directly is left, before
    // anything of it ran, to the dispatch.
    bool ran = false;
    VariableRecord* target = plan.variable >= 0 ? FindVariable(machine.variables, plan.variable) : nullptr;
    FixedIntegerValue value;
    if (target != nullptr && target->type == kTypeInteger && target->elementCount > 0
        && FixIntegerValue(machine, task, script.integerTree, plan.valueRoot, value)) {
        int64_t* const stored = target->integers.data();
        const uint8_t op = plan.op;
        for (;;) {
            int64_t operand = 0;
            if (!RunFixedValue(value, operand)) {
                break;
            }
            *stored = ApplyAssignOperator(op, *stored, operand);
            ran = true;
            task.programCounter = index + 2;
            if (!AdvanceLoop(task)) {
                break;
            }
        }
    } else {
        for (;;) {
            execution.instructionIndex = index;
            if (!RunAssignPlan(machine, script, plan)) {
                break;
            }
            ran = true;
            task.programCounter = index + 2;
            if (!AdvanceLoop(task)) {
                break;
            }
        }
    }
    if (ran) {
        execution.instructionIndex = index + 1;
    }
    return ran;
}

} // namespace kesto::script
