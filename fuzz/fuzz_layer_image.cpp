// The whole image-loading path: the file search, reading, the decoder the file type chooses
// (BMP, PNG, JPEG, GIF, PSD or an unknown type), the final pass over transparent pixels.
//
// The first input byte chooses the file type; the rest is the file, handed over as a preloaded
// file so no disk is involved. The layer keeps its picture from one input to the next, as a
// layer does when a script loads one picture after another.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"
#include "resources/file_access.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    static const graphics::GraphicsState graphics;
    static base::ReportState report;
    static resources::ResourceStore resources;
    static graphics::LayerImage layer;
    if (size < 1) {
        return 0;
    }
    static const uint8_t kTypes[] = { resources::kFileBmp, resources::kFilePng, resources::kFileJpg,
        resources::kFileGif, resources::kFilePsd, resources::kFileOgg, resources::kFileUnknown };
    const uint8_t type = kTypes[data[0] % sizeof kTypes];
    report.history.clear();
    report.stopFlag = 0;
    resources.report = &report;
    resources::AddPreloadRecord(
        resources, 0, "fuzz\\picture.png", type, std::vector<uint8_t>(data + 1, data + size));
    graphics::LoadLayerImage(graphics, report, resources, layer, "fuzz/picture", "LayerSet");
    if (layer.pixels
        && static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height) > layer.pixels.size()) {
        __builtin_trap();
    }
    return 0;
}
