// A layer's picture as a file: BMP (24 bits, rows bottom-up, our own writer), PNG (8-bit RGBA
// through libpng, with a gamma of 1/2.2) and JPEG (baseline RGB through libjpeg).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/layer_image.hpp"

namespace kesto::graphics {

std::vector<uint8_t> EncodeBmp(const LayerImage& image);
// `level` 0-9. With `opaque` every pixel is written with alpha 255 (a layer without alpha of
// its own). False when the library fails.
bool EncodePng(const LayerImage& image, int level, bool opaque, std::vector<uint8_t>& out);
// `quality` 1-100.
bool EncodeJpeg(const LayerImage& image, int quality, std::vector<uint8_t>& out);

} // namespace kesto::graphics
