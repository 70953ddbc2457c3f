// Feeds arbitrary bytes to the GIF reader: the block walk, the palettes, the LZW decoder and the
// placement of the first image on the screen.
#include <cstdint>
#include <string>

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
    report.history.clear();
    report.stopFlag = 0;
    graphics::LayerImage image;
    graphics::DecodeGifBytes(graphics, report, resources, image, { data, size }, "fuzz.gif");
    return 0;
}
