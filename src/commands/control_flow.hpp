// The control-flow commands: jumps and subroutine calls with their argument and result
// frames, the block commands of conditions and condition loops, counted loops, the end of the
// program, the label query and the small engine switches that share their slots. They work on
// the three stacks of the running task's context.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// Jumps and calls. A jump into another script binds the task to it first; a script that
// cannot be loaded is reported and the jump is refused, so the task never runs a script that
// is not whole.
int Goto(engine::Engine& engine);
int Call(engine::Engine& engine);
// Back to the call site; a task without an open call ends (the start task reports instead).
int Return(engine::Engine& engine);

// Conditions and condition loops on the block stack.
int BlockBegin(engine::Engine& engine);
int BlockBranch(engine::Engine& engine);
int BlockJumpEnd(engine::Engine& engine);
int BlockBreak(engine::Engine& engine);
int BlockRepeat(engine::Engine& engine);
int BlockEnd(engine::Engine& engine);

// Counted loops on the loop stack.
int LoopBegin(engine::Engine& engine);
int LoopBreak(engine::Engine& engine);
int LoopContinue(engine::Engine& engine);
int LoopEnd(engine::Engine& engine);

// Sets the stop byte (and the restart request); the frame loop then closes the engine.
int EndProgram(engine::Engine& engine);
int LabelExists(engine::Engine& engine);
int SetCommandSwitches(engine::Engine& engine);
int InputSwitches(engine::Engine& engine);

// Offers the handlers above to the command table.
void RegisterControlFlowCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
