// The fast kernel sets, each compiled in its own translation unit for its instruction set.
#pragma once

#include "graphics/pixel_kernels.hpp"

namespace kesto::graphics {

// Only call these when the processor has the instruction set.
KernelTables Sse2KernelTables();
KernelTables Avx2KernelTables();
KernelTables Avx512KernelTables();

} // namespace kesto::graphics
