#include <vector>

#include "graphics/image_decoding.hpp"
#include "base/error_codes.hpp"
#include "engine/engine.hpp"
#include "base/error_report.hpp"

namespace kesto::graphics {
namespace {


// The image of an empty name or a missing picture: one transparent pixel.
bool MakeBlankImage(engine::Engine& engine, LayerImage& layer, std::optional<std::string_view> name)
{
    if (!ResizeLayerImage(engine, layer, 1, 1, name)) {
        return false;
    }
    layer.Row(0)[0] = 0;
    return true;
}

int Decode(engine::Engine& engine, LayerImage& layer, resources::ResourceData& record, const std::string& found,
    std::string_view commandName)
{
    switch (record.type) {
    case resources::kFileBmp:
        return DecodeBmp(engine, layer, record, found);
    case resources::kFilePng:
        return DecodePng(engine, layer, record, found);
    case resources::kFileJpg:
        if (DecodeJpeg(engine, layer, record, found) != 0) {
            base::ReportError(engine.report, base::kJpegDecodeFailed, 1);
            return -1;
        }
        return 0;
    case resources::kFileGif:
        if (DecodeGif(engine, layer, record, found) != 0) {
            base::ReportError(engine.report, base::kImageDecodeFailed, 1);
            return -1;
        }
        return 0;
    case resources::kFilePsd:
        // Recognised, read, and refused.
        resources::ReadResourceFile(engine.resources, record, found, true, false);
        std::vector<uint8_t>().swap(record.data);
        base::ReportScriptError(engine.report, base::kUnsupportedImageKind, 1, { found });
        return -1;
    default:
        base::ReportError(engine.report, base::kUnsupportedFileFormat, 1, { commandName, found });
        return -1;
    }
}

} // namespace

int LoadLayerImage(
    engine::Engine& engine, LayerImage& layer, std::string_view name, std::string_view commandName)
{
    if (name.empty()) {
        if (!MakeBlankImage(engine, layer, std::nullopt)) {
            return -1;
        }
    } else {
        resources::ResourceData record;
        std::string found;
        const int search
            = resources::FindMediaFile(engine.resources, record, found, name, resources::kMediaImage);
        if (search < 0) {
            return -1;
        }
        if (search == 1) {
            // A missing picture is not an error here; the command that asked decides.
            if (!MakeBlankImage(engine, layer, found)) {
                return -1;
            }
        } else {
            layer.hasAlpha = false;
            if (Decode(engine, layer, record, found, commandName) != 0) {
                return -1;
            }
        }
    }
    NeutraliseTransparentPixels(layer);
    // Loading may have taken long: the frame pacing starts its deadline afresh.
    engine.loop.deadlineBase = engine.backend.NowMs();
    return 0;
}

} // namespace kesto::graphics
