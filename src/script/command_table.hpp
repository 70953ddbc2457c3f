// The CommandTable: the handler of every command slot, bound once the definitions are loaded,
// and the dispatch of one instruction. The handlers themselves live in the command layer; the
// machine passes the engine reference on to them unopened.
#pragma once

#include <cstdint>

#include "script/machine.hpp"
#include "script/script_system.hpp"

namespace kesto::script {

struct Machine;

// A subsystem offers the handler of a slot; takes effect when the table is bound (at the
// load of ktbin\ktc.kbn). Unassigned slots keep the unknown-command handler whatever is
// offered.
void RegisterCommandHandler(ScriptSystem& scripts, int slot, CommandHandler handler);

// Fills all 100 entries from the catalogue's roles: unassigned slots the unknown-command
// handler, no-op and evaluate-only slots their handlers, every other slot the registered
// handler or, when none is registered, the not-available handler (all from coreHandlers).
void BindCommandTable(ScriptSystem& scripts);

// The command slot of the executing instruction, or -1 when none runs.
int CurrentSlot(const ExecutionState& execution);

// Runs one instruction: checks the program counter against the instruction count (outside:
// reports kInstructionOutOfRange, stop 1, and returns -1), makes it the current instruction,
// advances the counter and calls the handler of the set the host's pause state selects with
// `engine`. Returns the handler's result.
int DispatchInstruction(Machine& machine, engine::Engine& engine, uint16_t scriptNumber, LoadedScript& script,
    int32_t& programCounter);

// Reports a program counter outside the script (kInstructionOutOfRange) and returns -1.
int ReportInstructionOutOfRange(Machine& machine, int32_t index, int32_t count);

// DispatchInstruction, inline for the task walk.
inline int RunInstruction(Machine& machine, engine::Engine& engine, uint16_t scriptNumber,
    LoadedScript& script, int32_t& programCounter)
{
    const int32_t index = programCounter;
    if (index < 0 || index >= script.instructionCount) [[unlikely]] {
        return ReportInstructionOutOfRange(machine, index, script.instructionCount);
    }
    programCounter = index + 1;
    ExecutionState& execution = machine.scripts.execution;
    execution.scriptNumber = scriptNumber;
    execution.script = &script;
    execution.instructionIndex = index;
    const int set = HandlersPaused(machine) ? 0 : 1;
    return script.handlers[static_cast<size_t>(set)][static_cast<size_t>(index)](engine);
}

} // namespace kesto::script
