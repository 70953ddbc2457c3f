// The frame-rate command: the pace of the frame loop and whether late frames skip drawing.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// Sets FrameRate and FrameSkip. A new rate starts a new second for the per-second counters,
// so the counts of the old rate are not mixed with the new one.
void ApplyFrameRate(engine::Engine& engine, int frameRate, bool frameSkip);

// FrameRateSet: each given parameter replaces its setting; a parameter left out keeps it.
int FrameRateSet(engine::Engine& engine);

void RegisterFrameCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
