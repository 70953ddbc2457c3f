// Types every command handler shares: handlers take the engine and return 0 to go on with
// the next instruction, non-zero to end the task's turn (a wait, a text output, or a
// reported error, then -1).
#pragma once

namespace kesto::host {
struct Engine;
}

namespace kesto::script {

using CommandHandler = int (*)(host::Engine& engine);

constexpr int kCommandSlots = 100;

} // namespace kesto::script
