// The CommandTable and the handlers the script core binds itself: the unknown-command
// handler of unassigned slots, the no-op and evaluate-only handlers, the handler of commands
// whose subsystem this engine does not have yet, PauseStub, and the dispatch of one
// instruction.
#pragma once

#include <cstdint>

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::script {

// A subsystem offers the handler of a slot; takes effect when the table is bound (at the
// load of ktbin\ktc.kbn). Unassigned slots keep the unknown-command handler whatever is
// offered.
void RegisterCommandHandler(ScriptSystem& scripts, int slot, CommandHandler handler);

// Fills all 100 entries: unassigned slots the unknown-command handler, no-op and
// evaluate-only slots their handlers, every other slot the registered handler or, when
// none is registered, CommandNotAvailable.
void BindCommandTable(ScriptSystem& scripts);

// Reports 900050 with the slot number (stop 1) and returns -1.
int UnknownCommand(engine::Engine& engine);
// Returns 0.
int NoOperation(engine::Engine& engine);
// Evaluates and checks the arguments; -1 when that failed, else 0.
int EvaluateOnly(engine::Engine& engine);
// Reports kCommandNotAvailable with the command's name (stop 1) and returns -1.
int CommandNotAvailable(engine::Engine& engine);

// Handler set 0: while the window is inactive and the pause holds, runs the host's pause
// step every 10 ms; returns 1 when the run ends meanwhile, else runs the instruction's real
// handler (set 1) and returns its result.
int PauseStub(engine::Engine& engine);

// The command slot of the executing instruction, or -1 when none runs.
int CurrentSlot(const engine::Engine& engine);

// Runs one instruction: checks the program counter against the instruction count (outside:
// reports kInstructionOutOfRange, stop 1, and returns -1), makes it the current instruction,
// advances the counter and calls the handler of the set the pause state selects. Returns the
// handler's result.
int DispatchInstruction(
    engine::Engine& engine, uint16_t scriptNumber, LoadedScript& script, int32_t& programCounter);

} // namespace kesto::script
