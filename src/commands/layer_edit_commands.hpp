// LayerEdit (slot 2): one command whose arguments name a target layer, an output and a third
// layer, an area and a parameter, and select one operation on them: per-pixel effects,
// resampling, rotation, pastes, trim, canvas, copies, swaps and text.
#pragma once

namespace kesto::script {
struct ScriptSystem;
}

namespace kesto::commands {

void RegisterLayerEditCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
