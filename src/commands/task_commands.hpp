// The task commands: starting, changing and ending tasks, the task query and the wait that
// ends a task's turn.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

int TaskSet(engine::Engine& engine);
// Ends a task; a task ending itself ends its turn. The start task cannot be ended.
int TaskEnd(engine::Engine& engine);
int TaskInfo(engine::Engine& engine);
int Wait(engine::Engine& engine);

// Offers the handlers above to the command table.
void RegisterTaskCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
