/*
 * Loads a picture into a layer image. An empty name or a missing picture gives a one-pixel
 * transparent image; otherwise the file's recorded type picks the decoder. JPEG and GIF failures
 * are reported here, BMP and PNG decoders report their own, and PSD and unknown types are reported
 * and refused. Every successful path ends by greying fully transparent pixels.
 */
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/image_decoding.hpp"

namespace kesto::graphics {
namespace {

// The image of an empty name or a missing picture: one transparent pixel.
bool MakeBlankImage(base::ReportState& report, const resources::ResourceStore& resources, LayerImage& layer,
    std::optional<std::string_view> name)
{
    if (!ResizeLayerImage(report, resources, layer, 1, 1, name)) {
        return false;
    }
    // Writing 0 clears every channel, alpha included, so the one pixel is fully transparent.
    layer.Row(0)[0] = 0;
    return true;
}

int Decode(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, const std::string& found,
    std::string_view commandName)
{
    switch (record.type) {
    case resources::kFileBmp:
        return DecodeBmp(graphics, report, resources, layer, record, found);
    case resources::kFilePng:
        return DecodePng(graphics, report, resources, layer, record, found);
    case resources::kFileJpg:
        if (DecodeJpeg(graphics, report, resources, layer, record, found) != 0) {
            base::ReportError(report, base::kJpegDecodeFailed, 1);
            return -1;
        }
        return 0;
    case resources::kFileGif:
        if (DecodeGif(graphics, report, resources, layer, record, found) != 0) {
            base::ReportError(report, base::kImageDecodeFailed, 1);
            return -1;
        }
        return 0;
    case resources::kFilePsd:
        // Recognised, read, and refused.
        resources::ReadResourceFile(resources, record, found, true, false);
        // Swapping with an empty vector frees the read bytes' storage, which clear() would keep
        // allocated.
        std::vector<uint8_t>().swap(record.data);
        base::ReportScriptError(report, base::kUnsupportedImageKind, 1, { found });
        return -1;
    default:
        base::ReportError(report, base::kUnsupportedFileFormat, 1, { commandName, found });
        return -1;
    }
}

} // namespace

int LoadLayerImage(const GraphicsState& graphics, base::ReportState& report,
    resources::ResourceStore& resources, LayerImage& layer, std::string_view name,
    std::string_view commandName)
{
    if (name.empty()) {
        if (!MakeBlankImage(report, resources, layer, std::nullopt)) {
            return -1;
        }
    } else {
        resources::ResourceData record;
        std::string found;
        const int search = resources::FindMediaFile(resources, record, found, name, resources::kMediaImage);
        // FindMediaFile gives a negative result on failure, 1 for a picture that does not exist,
        // and otherwise a located file in record.
        if (search < 0) {
            return -1;
        }
        if (search == 1) {
            // A missing picture is not an error here; the command that asked decides.
            if (!MakeBlankImage(report, resources, layer, found)) {
                return -1;
            }
        } else {
            // Reset before decoding so the value left from the layer's previous picture does not
            // carry over into this one.
            layer.hasAlpha = false;
            if (Decode(graphics, report, resources, layer, record, found, commandName) != 0) {
                return -1;
            }
        }
    }
    // The blank image passes through here too, so its single transparent pixel is greyed like any
    // decoded one.
    NeutraliseTransparentPixels(layer);
    return 0;
}

} // namespace kesto::graphics
