// The input commands: the mouse cursor, the clipboard and the dialogs that ask the player.
#pragma once

#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// CursorCommand: the cursor's mode (hidden, hidden after the idle time, shown), the idle time
// and the activities that show it again, its position, a system shape or a shape made from a
// layer with its hot spot.
int CursorCommand(engine::Engine& engine);
// ClipboardPut places a text on the clipboard; ClipboardGet reads the clipboard's text (at
// most 1024 bytes, control characters dropped) into a text variable, and ends the task's turn
// when the clipboard holds no text.
int ClipboardPut(engine::Engine& engine);
int ClipboardGet(engine::Engine& engine);
// DialogCommand: a message box with OK, OK/Cancel, Yes/No or Yes/No/Cancel, or the one-line
// text input dialog; the answer goes into script variables.
int DialogCommand(engine::Engine& engine);

void RegisterInputCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
