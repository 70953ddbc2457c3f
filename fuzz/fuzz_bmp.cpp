// Feeds arbitrary bytes to the BMP reader: every header field, bit count, mask and palette,
// with the pixel rows read bounds-checked.
#include <cstdint>
#include <string>

#include "graphics/image_decoding.hpp"
#include "engine/engine.hpp"
#include "platform/platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    static std::string error;
    static const auto backend = platform::CreateHeadlessBackend({}, error);
    static engine::Engine engine(*backend);
    engine.report.history.clear();
    engine.report.stopFlag = 0;
    graphics::LayerImage image;
    graphics::DecodeBmpBytes(engine, image, { data, size }, "fuzz.bmp");
    return 0;
}
