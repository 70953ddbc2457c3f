// Feeds arbitrary bytes to the GIF reader: the block walk, the palettes, the LZW decoder and the
// placement of the first image on the screen.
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
    graphics::DecodeGifBytes(engine, image, { data, size }, "fuzz.gif");
    return 0;
}
