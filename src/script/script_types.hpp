// Types every command handler shares: handlers take the engine and return 0 to go on with
// the next instruction, non-zero to end the task's turn (a wait, a text output, or a
// reported error, then -1).
#pragma once

#include "formats/command_catalogue.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::script {

using CommandHandler = int (*)(engine::Engine& engine);

using formats::kCommandSlots;

} // namespace kesto::script
