/*
 * Supplies the fallback handlers used for slots without a command family of their own, and
 * PauseStub, which runs before each instruction's real handler. RegisterCoreCommands places all
 * five handlers in `coreHandlers` as one fixed, ordered list.
 */
#include "commands/core_commands.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <string>

#include "engine/engine.hpp"
#include "formats/command_catalogue.hpp"
#include "script/command_table.hpp"

namespace kesto::commands {

int UnknownCommand(engine::Engine& engine)
{
    base::ReportError(
        engine.report, base::kUnassignedCommand, 1, { script::CurrentSlot(engine.vm.scripts.execution) });
    return -1;
}

int NoOperation(engine::Engine&)
{
    return 0;
}

int EvaluateOnly(engine::Engine& engine)
{
    return script::EvaluateArguments(engine.vm, script::CurrentSlot(engine.vm.scripts.execution)) < 0 ? -1
                                                                                                      : 0;
}

int CommandNotAvailable(engine::Engine& engine)
{
    const int slot = script::CurrentSlot(engine.vm.scripts.execution);
    // A negative slot gives the empty name here, and the catalogue lookup below then uses slot 0.
    const char* name = slot >= 0 ? engine.vm.scripts.commands[static_cast<size_t>(slot)].name : "";
    // A definition file without a name for the slot still names the command.
    const std::string shown = name && *name
        ? std::string(name)
        : formats::CommandCatalogue()[static_cast<size_t>(std::max(slot, 0))].name;
    base::ReportScriptError(engine.report, base::kCommandNotAvailable, 1, { shown });
    return -1;
}

int PauseStub(engine::Engine& engine)
{
    // Without a pause step (no window system) nothing could end the pause, so the
    // instruction runs at once.
    while (engine.loop.inactivePause && engine.loop.pauseStep) {
        // The pause step may itself clear `inactivePause`, so the check below leaves at once
        // instead of sleeping another 10 ms.
        engine.loop.pauseStep(engine);
        if (!engine.loop.running || engine.report.stopFlag) {
            return 1;
        }
        if (!engine.loop.inactivePause) {
            break;
        }
        engine.backend.SleepMs(10);
    }
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    if (script::CurrentSlot(execution) < 0) {
        return -1;
    }
    // Passes control to handler set 1 at the current instruction index and returns that handler's
    // result unchanged.
    return execution.script->handlers[1][static_cast<size_t>(execution.instructionIndex)](engine);
}

void RegisterCoreCommands(script::ScriptSystem& scripts)
{
    // The entries are positional, so their order in this list decides which handler each core
    // index runs.
    scripts.coreHandlers = { UnknownCommand, NoOperation, EvaluateOnly, CommandNotAvailable, PauseStub };
}

} // namespace kesto::commands
