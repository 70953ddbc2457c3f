// Binds the script machine to the engine: every command family's handlers, the core
// handlers, the built-in values and what the machine asks of the engine around it.
//
// A handler reads its arguments whatever value form the game's ktbin\ktc.kbn gives them: it
// asks the argument layer (script/arguments.hpp) for the variable element a parameter names
// (ArgumentVariable; a destination whose code names none receives nothing) and for a value as
// a number, real or text of the evaluator kind its command needs (ArgumentNumber,
// ArgumentInteger, ArgumentReal, ArgumentText), never for the slot's value, text, code or
// variable fields on the strength of our catalogue's forms. A parameter evaluated in
// declaration mode is named to EvaluateArguments and read with DeclaredVariable. Every command
// added later is written this way.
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
