// The project settings file ktbin\ktcfg.kbn.
#include <cstdint>
#include <vector>

#include "base/error_report.hpp"
#include "formats/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both are locals, so every input starts from empty settings and an empty report.
    kesto::base::ReportState report;
    kesto::formats::ProjectSettings settings;
    // The result is ignored; only a crash while parsing the copied bytes counts.
    kesto::formats::ParseEngineConfiguration(
        settings, std::vector<uint8_t>(data, data + size), report, 1920, 1080);
    return 0;
}
