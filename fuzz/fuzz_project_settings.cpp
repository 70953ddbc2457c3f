// The project settings file ktbin\ktcfg.kbn.
#include <cstdint>
#include <vector>

#include "host/configuration.hpp"
#include "script/report/error_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kesto::script::ReportState report;
    kesto::host::ProjectSettings settings;
    kesto::host::ParseEngineConfiguration(settings, std::vector<uint8_t>(data, data + size), report, 1920, 1080);
    return 0;
}
