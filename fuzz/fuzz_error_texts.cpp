// The error-text file and the formatting of its texts with the engine's arguments.
#include <cstdint>
#include <vector>

#include "base/error_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kesto::base::ReportState state;
    if (kesto::base::LoadErrorTextTable(state.table, std::vector<uint8_t>(data, data + size)) != 0) {
        return 0;
    }
    const kesto::base::ReportArg args[] = { "name", 5 };
    for (int i = 0; i < state.table.count; ++i) {
        kesto::base::FormatReportText(state.table.texts[i], args);
    }
    return 0;
}
