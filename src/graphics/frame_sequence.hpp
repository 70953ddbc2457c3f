// Decoding one frame of a frame sequence into a layer: the colour part (a JPEG) gives the
// pixels, the optional grey alpha part (a JPEG) their alpha bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "graphics/layer_image.hpp"

namespace kesto::base {
struct ReportState;
}
namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::graphics {

// The layer takes the colour picture's size when it differs (`markDirty` is called before and
// after the resize, so both the old and the new area are redrawn). Three-component pictures
// give B, G, R and A = 255; any other component count gives opaque grey. With `hasAlphaPart`
// a one-component alpha picture writes the A bytes over the area both pictures cover; an alpha
// picture of another component count changes nothing. A decoding error ends the frame where it
// is (rows already written stay); 104030 is reported when the buffer cannot be allocated.
void DecodeSequenceFrame(base::ReportState& report, const resources::ResourceStore& resources,
    LayerImage& layer, std::span<const uint8_t> colour, std::span<const uint8_t> alpha, bool hasAlphaPart,
    const std::function<void()>& markDirty);

} // namespace kesto::graphics
