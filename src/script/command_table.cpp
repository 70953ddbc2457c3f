/*
 * Builds and uses the per-slot command handler table. Subsystems offer handlers into
 * providedHandlers, and BindCommandTable then resolves every catalogue slot from its role into
 * commandTable. A handler registered after binding therefore has no effect until the table is
 * bound again. Dispatch forwards to the inline RunInstruction.
 */
#include "script/command_table.hpp"
#include "base/error_codes.hpp"

#include "base/error_report.hpp"
#include "formats/command_catalogue.hpp"
#include "script/machine.hpp"

namespace kesto::script {

void RegisterCommandHandler(ScriptSystem& scripts, int slot, CommandHandler handler)
{
    // Slots outside 0 to kCommandSlots - 1 are dropped without a report.
    if (slot >= 0 && slot < formats::kCommandSlots) {
        scripts.providedHandlers[static_cast<size_t>(slot)] = handler;
    }
}

void BindCommandTable(ScriptSystem& scripts)
{
    const CoreHandlers& core = scripts.coreHandlers;
    // Filling first means any slot the catalogue does not list, or lists as Unassigned, keeps
    // unknownCommand.
    scripts.commandTable.fill(core.unknownCommand);
    for (const auto& command : formats::CommandCatalogue()) {
        const auto slot = static_cast<size_t>(command.slot);
        switch (command.role) {
        case formats::SlotRole::Unassigned:
            break;
        case formats::SlotRole::NoOperation:
            scripts.commandTable[slot] = core.noOperation;
            break;
        case formats::SlotRole::EvaluateOnly:
            scripts.commandTable[slot] = core.evaluateOnly;
            break;
        case formats::SlotRole::Command:
            // An empty provided handler falls back to notAvailable.
            scripts.commandTable[slot]
                = scripts.providedHandlers[slot] ? scripts.providedHandlers[slot] : core.notAvailable;
            break;
        }
    }
}

int CurrentSlot(const ExecutionState& execution)
{
    // -1 also covers an index left at or past the end, e.g. instructionIndex 12 in a script of 12
    // instructions.
    if (execution.script == nullptr || execution.instructionIndex < 0
        || execution.instructionIndex >= execution.script->instructionCount) {
        return -1;
    }
    return execution.script->slots[static_cast<size_t>(execution.instructionIndex)];
}

int ReportInstructionOutOfRange(Machine& machine, int32_t index, int32_t count)
{
    // The index and the count go with the report as its two values, so the message shows both.
    base::ReportError(machine.report, base::kInstructionOutOfRange, 1, { index, count });
    return -1;
}

int DispatchInstruction(Machine& machine, engine::Engine& engine, uint16_t scriptNumber, LoadedScript& script,
    int32_t& programCounter)
{
    // The out-of-line entry to the same RunInstruction the task walk inlines.
    return RunInstruction(machine, engine, scriptNumber, script, programCounter);
}

} // namespace kesto::script
