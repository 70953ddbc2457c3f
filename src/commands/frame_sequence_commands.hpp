// The script commands of frame sequence files: FrameSequence (slot 91), FrameSequenceFree
// (slot 92), FrameSequenceInfo (slot 93).
#pragma once

namespace kesto::script {
struct ScriptSystem;
}

namespace kesto::commands {

void RegisterFrameSequenceCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
