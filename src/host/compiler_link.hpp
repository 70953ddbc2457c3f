// Start-up's use of the compiler link: the engine's paths in, the data root and the compiled
// files out.
#pragma once

#include "engine/engine.hpp"

namespace kesto::host {

// Runs devtools::CompilerLink for the engine's game folder, building the engine tables while
// the compiler works, and keeps what it hands back: the compiled files in the resource store,
// the data root in the paths and, when the compiler named it, as the store's game folder.
// Returns 0, or -1 when start-up must end.
int LinkCompiler(engine::Engine& engine);

} // namespace kesto::host
