// The window commands: WindowCommand (open and change a window, its display mode, shape, menu
// and drag layer), WindowHide and WindowQuery.
#pragma once

#include <string_view>

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::base {
struct ObjectNode;
}

namespace kesto::commands {

// Builds the menu bar of window `index` from the menu-tree path `name` (empty removes it).
// 0, or -1 after a report (100230 for a missing group, 101250 for a missing node).
int BuildWindowMenu(engine::Engine& engine, std::string_view name, int index);

// The graphics-tree node a layer path names (group when the path ends in '/'), or null after
// reporting 100230 for a missing group or 101250 (stop 1) with the command's name.
base::ObjectNode* FindNamedLayerOrReport(
    engine::Engine& engine, std::string_view name, int slot, bool groupOnly);

void RegisterWindowCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
