// The text commands: the text styles (FontStyle, FontStyleQuery) and the message commands
// (MessageText, MessageValue, MessageEnd, MessageSettings, MessageSettingsQuery), with the
// message gate that types a task's message out frame by frame.
#pragma once

#include "engine/engine.hpp"
#include "script/command_table.hpp"

namespace kesto::commands {

void RegisterTextCommands(script::ScriptSystem& scripts);

// At start-up: the face list, the default faces and the eight text styles; the text log when
// the command line asked for one.
void StartTextService(engine::Engine& engine);

// The message gate of the task step: types out the message of a task whose message-wait flag
// is set and clears the flag when the message is done.
void DrawMessage(engine::Engine& engine, script::TaskContext& task);

// The node of the message layer, or null while there is none.
base::ObjectNode* MessageLayerNode(engine::Engine& engine);

} // namespace kesto::commands
