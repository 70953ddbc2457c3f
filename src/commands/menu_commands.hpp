// The menu commands: MenuItem, PopupMenu, MenuRemove and MenuQuery on the menu tree, and
// TrayIcon.
#pragma once

#include "script/script_system.hpp"

namespace kesto::commands {

void RegisterMenuCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
