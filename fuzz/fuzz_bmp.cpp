// Feeds arbitrary bytes to the BMP reader: every header field, bit count, mask and palette,
// with the pixel rows read bounds-checked.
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
    graphics::DecodeBmpBytes(graphics, report, resources, image, { data, size }, "fuzz.bmp");
    return 0;
}
