/*
 * Reads the project settings file through the resource store and gives its bytes, with the desktop
 * size, to the settings parser.
 */
#include "host/configuration.hpp"

#include "resources/file_access.hpp"

namespace kesto::host {

int ReadEngineConfiguration(formats::ProjectSettings& settings, resources::ResourceStore& store,
    base::ReportState& report, int desktopWidth, int desktopHeight)
{
    resources::ResourceData record;
    // A failed read ends here with -1, before parsing.
    if (resources::ReadResourceFile(store, record, "ktbin\\ktcfg.kbn", true, true) != 0) {
        return -1;
    }
    return formats::ParseEngineConfiguration(settings, record.data, report, desktopWidth, desktopHeight);
}

} // namespace kesto::host
