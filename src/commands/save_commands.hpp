// The script commands of save data: SaveData (slot 69), LoadData (slot 40), SaveSlotsClear
// (slot 70), and the helpers the file and frame sequence commands share with them.
#pragma once

#include <string>
#include <string_view>

namespace kesto::script {
struct ScriptSystem;
}
namespace kesto::engine {
struct Engine;
}
namespace kesto::base {
struct ObjectNode;
}

namespace kesto::commands {

void RegisterSaveCommands(script::ScriptSystem& scripts);

// The layer a command's path argument names, normalised against the graphics tree's base
// path. Null after a report: 100230 for a missing group, 101250 (with the command's name and
// the path, stop 1) for a missing layer.
base::ObjectNode* FindCommandLayer(engine::Engine& engine, std::string_view command, std::string_view name);

// A script's file path as the file commands prepare it: ASCII letters lower-cased, "/" turned
// into "\".
std::string PrepareScriptPath(std::string_view name);

// The host path of a prepared name relative to the game folder (the current folder).
std::string GameHostPath(const engine::Engine& engine, std::string_view prepared);

} // namespace kesto::commands
