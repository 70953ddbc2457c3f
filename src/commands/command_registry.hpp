// Binds the script machine to the engine: every command family's handlers, the core
// handlers, the built-in values and what the machine asks of the engine around it.
#pragma once

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// Registers every family's handlers and installs the machine's built-in values and host;
// called before the script tables are loaded, which binds the command table.
void RegisterAllCommands(engine::Engine& engine);

// Installs what the machine asks of the engine around it (the window size of the argument
// checks, the clock of waits, the pause state and the development corner check); part of
// RegisterAllCommands.
void InstallMachineHost(engine::Engine& engine);

} // namespace kesto::commands
