// The ktcom command line, kept in the library so that the tests run the very same code:
//   ktcom build PROJECT_DIR [-o GAME_DIR] [--pack]
//   ktcom dump FILE.kbn
//   ktcom kt            (the compiler link: the engine starts the compiler so)
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace kesto::compiler {

// Exit status: 0 success, 1 errors in the scripts or a failed write, 2 a usage error. Normal
// output goes to `out`, error messages ("file:line:column: message") to `err`.
int RunCompilerTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

} // namespace kesto::compiler
