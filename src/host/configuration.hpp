// The project settings of the running game, read through the file access layer.
#pragma once

#include "formats/settings.hpp"

namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::host {

// Reads ktbin\ktcfg.kbn through the file access layer. Returns 0, 1 after reporting an error,
// -1 when the file cannot be read (already reported). desktopWidth/Height replace a 0 x 0 size.
int ReadEngineConfiguration(formats::ProjectSettings& settings, resources::ResourceStore& store,
    base::ReportState& report, int desktopWidth, int desktopHeight);

} // namespace kesto::host
