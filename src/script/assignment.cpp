#include "script/assignment.hpp"

#include "script/machine.hpp"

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

bool AssignIntegerDirectly(Machine& machine)
{
    const ExecutionState& execution = machine.scripts.execution;
    const LoadedScript* script = execution.script;
    const auto index = static_cast<size_t>(execution.instructionIndex);
    if (script == nullptr || index >= script->assignPlanOf.size() || script->assignPlanOf[index] < 0) {
        return false;
    }
    const AssignPlan& plan = script->assignPlans[static_cast<size_t>(script->assignPlanOf[index])];
    int32_t number = plan.variable;
    int64_t element = 0;
    if (number < 0) {
        IntegerRun run;
        if (!RunIntegers(machine, plan.target, run) || !run.last.named
            || run.last.number < kFirstStoredVariable) {
            return false;
        }
        number = run.last.number;
        element = run.last.element;
    }
    VariableRecord* record = FindVariable(machine.variables, number);
    if (record == nullptr || record->type != kTypeInteger) {
        return false;
    }
    int64_t operand = 0;
    if (plan.valueRoot >= 0) {
        if (!RunIntegerTree(machine, script->integerTree, plan.valueRoot, operand)) {
            return false;
        }
    } else {
        IntegerRun run;
        if (!RunIntegers(machine, plan.value, run)) {
            return false;
        }
        operand = run.result;
    }
    if (static_cast<uint64_t>(element) < static_cast<uint64_t>(record->elementCount)) {
        int64_t& stored = record->integers[static_cast<size_t>(element)];
        stored = ApplyAssignOperator(plan.op, stored, operand);
    }
    return true;
}

} // namespace kesto::script
