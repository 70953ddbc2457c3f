// The ktpack command line, kept in the library so that the tests run the very same code:
//   ktpack create OUT.kpf DIR [--level=0-9] [--no-repair]
//   ktpack list PACK
//   ktpack verify PACK
//   ktpack extract PACK DIR
//   ktpack bundle ENGINE PACK OUT [--screensaver] [--no-strip]
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace kesto::resources {

// Exit status: 0 success (verify: every entry intact or repairable), 1 a damaged entry or a
// failed operation, 2 a usage error. Normal output goes to `out`, messages to `err`.
int RunPackTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

} // namespace kesto::resources
