// The script commands that create, change, remove and query layers.
#pragma once

namespace kesto::script {
struct ScriptSystem;
}

namespace kesto::commands {

// LayerSet (slot 1), LayerRemove (slot 3), LayerInfo (slot 4).
void RegisterLayerCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
