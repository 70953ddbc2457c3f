#include "resources/file_access.hpp"

#include "platform/files.hpp"
#include "script/report/error_report.hpp"

namespace kesto::resources {

int ReadResourceFile(ResourceStore& store, ResourceData& record, std::string_view name, bool report, bool search)
{
    const std::string text(name);
    if (search) {
        record.source = ResourceSource::None;
        if (platform::ResolveHostPath(store.gameFolder, name)) {
            record.source = ResourceSource::Loose;
        }
        if (record.source == ResourceSource::None) {
            if (report) {
                script::ReportError(*store.report, 104060, 1, {text});
            }
            return -1;
        }
    }
    const auto path = platform::ResolveHostPath(store.gameFolder, name);
    std::vector<uint8_t> bytes;
    if (!path || !platform::ReadWholeFile(*path, bytes)) {
        script::ReportError(*store.report, 104010, 1, {text});
        return -3;
    }
    record.data = std::move(bytes);
    record.size = static_cast<int32_t>(record.data.size());
    return 0;
}

} // namespace kesto::resources
