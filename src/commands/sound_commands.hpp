// The sound commands: creating, loading, playing, fading, pausing and removing sound objects and
// groups, reading their properties, and the run settings (screen-saver switch, running while
// inactive, the pausable clocks).
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

int SoundSet(engine::Engine& engine);
int SoundDelete(engine::Engine& engine);
int SoundInfo(engine::Engine& engine);
int RunSettings(engine::Engine& engine);

// Offers the handlers above to the command table.
void RegisterSoundCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
