// The handlers that the machine binds to slots without a command family of their own: the
// unknown-command handler of unassigned slots, the no-op and evaluate-only handlers, the
// handler of commands whose subsystem this engine does not have yet, and PauseStub, handler
// set 0 of every instruction.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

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

// Offers the handlers above to the command table.
void RegisterCoreCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
