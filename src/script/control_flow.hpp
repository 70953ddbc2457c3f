// The control-flow commands: jumps and subroutine calls with their argument and result
// frames, the block commands of conditions and condition loops, counted loops, the end of the
// program, the label query and the small engine switches that share their slots. They work on
// the three stacks of the running task's context.
#pragma once

#include "script/script_system.hpp"

namespace kesto::host {
struct Engine;
}

namespace kesto::script {

// Jumps and calls. A jump into another script binds the task to it first; a script that
// cannot be loaded is reported and the jump is refused, so the task never runs a script that
// is not whole.
int Goto(host::Engine& engine);
int Call(host::Engine& engine);
// Back to the call site; a task without an open call ends (the start task reports instead).
int Return(host::Engine& engine);

// Conditions and condition loops on the block stack.
int BlockBegin(host::Engine& engine);
int BlockBranch(host::Engine& engine);
int BlockJumpEnd(host::Engine& engine);
int BlockBreak(host::Engine& engine);
int BlockRepeat(host::Engine& engine);
int BlockEnd(host::Engine& engine);

// Counted loops on the loop stack.
int LoopBegin(host::Engine& engine);
int LoopBreak(host::Engine& engine);
int LoopContinue(host::Engine& engine);
int LoopEnd(host::Engine& engine);

// Sets the stop byte (and the restart request); the frame loop then closes the engine.
int EndProgram(host::Engine& engine);
int LabelExists(host::Engine& engine);
int SetCommandSwitches(host::Engine& engine);
int InputSwitches(host::Engine& engine);

// Offers the handlers above to the command table.
void RegisterControlFlowCommands(ScriptSystem& scripts);

} // namespace kesto::script
