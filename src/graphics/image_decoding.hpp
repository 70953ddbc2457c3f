// Decoding pictures into a layer's image: BMP and GIF by readers of our own, PNG through
// libpng, JPEG through libjpeg's 6b interface. PSD files are recognised and refused. Every
// decoder writes straight into the layer's buffer, and every read of the file's bytes is
// bounds-checked: a damaged file gives an error report, never a read outside the file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "graphics/layer_image.hpp"
#include "resources/file_access.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::graphics {

struct GraphicsState;

// Finds the picture (trying the configured extensions), decodes it into the layer and turns
// its fully transparent pixels grey. An empty name, or a picture that does not exist, gives a
// 1 x 1 transparent image. commandName is the name of the image-loading command, for the
// report of an unknown file type. Returns 0, or -1 after a report (the stop byte is set).
// Loading may take long: the caller restarts whatever deadline it keeps.
int LoadLayerImage(const GraphicsState& graphics, base::ReportState& report,
    resources::ResourceStore& resources, LayerImage& layer, std::string_view name,
    std::string_view commandName);

// The decoders: each reads the file located in `record` (by FindMediaFile) and frees its bytes
// when done. 0 on success, non-zero on failure. The BMP and PNG decoders report their own
// failures; for JPEG and GIF, LoadLayerImage reports 100210 and 100215. `graphics` gives the
// kernels and whether the JPEG colour conversion may use its vector loop.
int DecodeBmp(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name);
int DecodePng(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name);
int DecodeJpeg(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name);
int DecodeGif(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name);

// The same decoders over bytes already in memory.
int DecodeBmpBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name);
int DecodePngBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name);
int DecodeJpegBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name);
int DecodeGifBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name);

} // namespace kesto::graphics
