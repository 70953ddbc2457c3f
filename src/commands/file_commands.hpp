// The script commands of files, folders and the registry: CsvRead (slot 7), CsvCount (slot 8),
// FileCommand (slot 15), FileQuery (slot 16), RegistryRead (slot 61).
#pragma once

namespace kesto::script {
struct ScriptSystem;
}

namespace kesto::commands {

void RegisterFileCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
