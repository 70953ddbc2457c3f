// What the start-up probes found about the player's system.
#pragma once

#include <cstdint>

namespace kesto::devtools {

struct SystemProbes {
    // The installed DirectX major version; 0 until a probe finds one.
    int32_t directXVersion = 0;
};

} // namespace kesto::devtools
