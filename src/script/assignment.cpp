/*
 * Runs an Assign instruction without the general argument pass. AssignIntegerDirectly finds the
 * plan of the executing instruction. RunAssignPlan then resolves the target integer variable and
 * element, computes the value with the integer tree or the integer-only token walk, and applies
 * the operator to the stored element in place.
 */
#include "script/assignment.hpp"

#include "script/machine.hpp"

namespace kesto::script {

bool AssignIntegerDirectly(Machine& machine)
{
    const ExecutionState& execution = machine.scripts.execution;
    const LoadedScript* script = execution.script;
    const auto index = static_cast<size_t>(execution.instructionIndex);
    // assignPlanOf maps each instruction index to a plan index, and a negative entry means the
    // instruction has no plan; a false result leaves the caller to take the general path.
    if (script == nullptr || index >= script->assignPlanOf.size() || script->assignPlanOf[index] < 0) {
        return false;
    }
    return RunAssignPlan(
        machine, *script, script->assignPlans[static_cast<size_t>(script->assignPlanOf[index])]);
}

bool RunAssignPlan(Machine& machine, const LoadedScript& script, const AssignPlan& plan)
{
    int32_t number = plan.variable;
    int64_t element = 0;
    // A negative plan.variable means the target is an expression whose last named variable gives
    // number and element; targets that are not named, and built-ins below kFirstStoredVariable,
    // are refused.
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
    // A non-negative valueRoot is a root in script.integerTree; otherwise the value's tokens run
    // through RunIntegers and entry 0 is the operand.
    if (plan.valueRoot >= 0) {
        if (!RunIntegerTree(machine, script.integerTree, plan.valueRoot, operand)) {
            return false;
        }
    } else {
        IntegerRun run;
        if (!RunIntegers(machine, plan.value, run)) {
            return false;
        }
        operand = run.result;
    }
    // The unsigned compare also rejects negative elements; an element past elementCount stores
    // nothing, yet the result is still true.
    if (static_cast<uint64_t>(element) < static_cast<uint64_t>(record->elementCount)) {
        int64_t& stored = record->integers[static_cast<size_t>(element)];
        stored = ApplyAssignOperator(plan.op, stored, operand);
    }
    return true;
}

} // namespace kesto::script
