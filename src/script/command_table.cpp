#include "script/command_table.hpp"
#include "base/error_codes.hpp"

#include "engine/engine.hpp"
#include "script/arguments.hpp"
#include "formats/command_catalogue.hpp"
#include "script/script_loader.hpp"

namespace kesto::script {

void RegisterCommandHandler(ScriptSystem& scripts, int slot, CommandHandler handler)
{
    if (slot >= 0 && slot < formats::kCommandSlots) {
        scripts.providedHandlers[static_cast<size_t>(slot)] = handler;
    }
}

void BindCommandTable(ScriptSystem& scripts)
{
    scripts.commandTable.fill(UnknownCommand);
    for (const auto& command : formats::CommandCatalogue()) {
        const auto slot = static_cast<size_t>(command.slot);
        switch (command.role) {
        case formats::SlotRole::Unassigned:
            break;
        case formats::SlotRole::NoOperation:
            scripts.commandTable[slot] = NoOperation;
            break;
        case formats::SlotRole::EvaluateOnly:
            scripts.commandTable[slot] = EvaluateOnly;
            break;
        case formats::SlotRole::Command:
            scripts.commandTable[slot]
                = scripts.providedHandlers[slot] ? scripts.providedHandlers[slot] : CommandNotAvailable;
            break;
        }
    }
}

int CurrentSlot(const engine::Engine& engine)
{
    const ExecutionState& execution = engine.scripts.execution;
    if (execution.script == nullptr || execution.instructionIndex < 0
        || execution.instructionIndex >= execution.script->instructionCount) {
        return -1;
    }
    return execution.script->slots[static_cast<size_t>(execution.instructionIndex)];
}

int UnknownCommand(engine::Engine& engine)
{
    base::ReportError(engine.report, base::kUnassignedCommand, 1, { CurrentSlot(engine) });
    return -1;
}

int NoOperation(engine::Engine&)
{
    return 0;
}

int EvaluateOnly(engine::Engine& engine)
{
    return EvaluateArguments(engine, CurrentSlot(engine)) < 0 ? -1 : 0;
}

int CommandNotAvailable(engine::Engine& engine)
{
    const int slot = CurrentSlot(engine);
    const char* name = slot >= 0 ? engine.scripts.commands[static_cast<size_t>(slot)].name : "";
    // A definition file without a name for the slot still names the command.
    const std::string shown
        = name && *name ? std::string(name) : formats::CommandCatalogue()[static_cast<size_t>(std::max(slot, 0))].name;
    base::ReportScriptError(engine.report, base::kCommandNotAvailable, 1, { shown });
    return -1;
}

int PauseStub(engine::Engine& engine)
{
    // Without a pause step (no window system) nothing could end the pause, so the
    // instruction runs at once.
    while (engine.loop.inactivePause && engine.scripts.pauseStep) {
        engine.scripts.pauseStep(engine);
        if (!engine.loop.running || engine.report.stopFlag) {
            return 1;
        }
        if (!engine.loop.inactivePause) {
            break;
        }
        engine.backend.SleepMs(10);
    }
    const ExecutionState& execution = engine.scripts.execution;
    if (CurrentSlot(engine) < 0) {
        return -1;
    }
    return execution.script->handlers[1][static_cast<size_t>(execution.instructionIndex)](engine);
}

int DispatchInstruction(
    engine::Engine& engine, uint16_t scriptNumber, LoadedScript& script, int32_t& programCounter)
{
    const int32_t index = programCounter;
    if (index < 0 || index >= script.instructionCount) {
        base::ReportError(engine.report, base::kInstructionOutOfRange, 1, { index, script.instructionCount });
        return -1;
    }
    programCounter = index + 1;
    ExecutionState& execution = engine.scripts.execution;
    execution.scriptNumber = scriptNumber;
    execution.script = &script;
    execution.instructionIndex = index;
    const int set = engine.run.runWhileInactive || !engine.loop.inactivePause ? 1 : 0;
    return script.handlers[static_cast<size_t>(set)][static_cast<size_t>(index)](engine);
}

} // namespace kesto::script
