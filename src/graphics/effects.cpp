/*
 * Applies pixel effects to 32-bit pixels that hold blue in the low byte, then green, then red,
 * with alpha in the top byte. Area effects write a packed copy of a source rectangle into out, one
 * row of area.Width() pixels per area row. In-place effects rewrite a rectangle inside a buffer of
 * the given width. Blur, mosaic and shuffle work over an area or a whole image, and the paste rows
 * combine two rows pixel by pixel. Most effects change only the colour channels and keep each
 * pixel's own alpha, and per-channel byte tables are built once per call and then looked up for
 * every pixel.
 */
#include "graphics/effects.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kesto::graphics {

namespace {

using ByteTable = std::array<uint8_t, 256>;

// c is 0 for blue, 1 for green, 2 for red and 3 for alpha.
inline int Channel(uint32_t pixel, int c)
{
    return static_cast<int>(pixel >> (8 * c) & 255);
}

// Alpha is taken from alphaFrom, so effects built on Pack keep the source pixel's alpha. b, g and
// r must already be in 0 ... 255, because nothing here masks them.
inline uint32_t Pack(int b, int g, int r, uint32_t alphaFrom)
{
    return (alphaFrom & 0xFF000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8
        | static_cast<uint32_t>(b);
}

// c + ((L * (255 - c)) >> 7) - ((D * c) >> 7) with 128 neutral.
ByteTable BalanceTable(int setting)
{
    // Settings above 128 move every channel toward 255 and settings below 128 move it toward 0.
    // Setting 192 gives lift 64, so c = 0 becomes (64 * 255) >> 7 = 127; setting 0 gives drop 128,
    // so every c becomes c - c = 0.
    const int lift = std::max(setting - 128, 0);
    const int drop = std::max(128 - setting, 0);
    ByteTable table {};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<size_t>(c)]
            = static_cast<uint8_t>(std::clamp(c + ((lift * (255 - c)) >> 7) - ((drop * c) >> 7), 0, 255));
    }
    return table;
}

// Adds p - 128 to the channel and clamps, so 128 leaves it unchanged; with p = 160, c = 240
// becomes 272, which clamps to 255.
ByteTable BrightnessTable(int p)
{
    ByteTable table {};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp(c + p - 128, 0, 255));
    }
    return table;
}

uint32_t SepiaPixel(uint32_t pixel)
{
    const int b = Channel(pixel, 0);
    const int g = Channel(pixel, 1);
    const int r = Channel(pixel, 2);
    // The weights sum to 1024, so s / 2^20 is a weighted grey level in 0 ... 255. Each output
    // channel is that level shifted by a fixed offset.
    const int32_t s = (117 * b + 601 * g + 306 * r) * 1024;
    // The divisions truncate toward zero, so a small negative difference gives 0 either way.
    const int outB = std::max(0, (s - 46347025) / (1 << 20));
    const int outG = std::max(0, (s - 287585) / (1 << 20));
    // The red offset is positive, so only the upper bound needs a clamp and a plain shift is
    // enough.
    const int outR = std::min(255, (s + 18748416) >> 20);
    return Pack(outB, outG, outR, pixel);
}

uint32_t SaturationPixel(uint32_t pixel, int p)
{
    const int c[3] = { Channel(pixel, 0), Channel(pixel, 1), Channel(pixel, 2) };
    // The grey level is the plain average of the three channels, truncated.
    const int grey = (c[0] + c[1] + c[2]) / 3;
    int out[3];
    // Below 128 each channel is pulled toward grey; p = 0 gives exactly grey, since (grey - c) *
    // 128 >> 7 equals grey - c.
    if (p < 128) {
        for (int i = 0; i < 3; ++i) {
            out[i] = c[i] + (((grey - c[i]) * (128 - p)) >> 7);
        }
    } else {
        // The factor shrinks per pixel to the largest one that keeps every channel in range, so
        // strong saturation keeps the hue instead of clipping one channel.
        int k = p - 128;
        const int wanted = k;
        for (int i = 0; i < 3; ++i) {
            // A channel can only overflow when it lies above grey and underflow when it lies
            // below, so each divisor is positive. Example: (blue, green, red) = (100, 200, 0) has
            // grey 100 and p = 255 gives k = 127. Green would reach 299, so k drops to 55 * 128 /
            // 100 = 70. Red would fall below 0, so k drops to 0 and the pixel stays unchanged.
            const int moved = c[i] + (((c[i] - grey) * wanted) >> 7);
            if (moved > 255) {
                k = std::min(k, (255 - c[i]) * 128 / (c[i] - grey));
            } else if (moved < 0) {
                k = std::min(k, c[i] * 128 / (grey - c[i]));
            }
        }
        for (int i = 0; i < 3; ++i) {
            // The clamp catches the rounding of the shift at the limit k.
            out[i] = std::clamp(c[i] + (((c[i] - grey) * k) >> 7), 0, 255);
        }
    }
    return Pack(out[0], out[1], out[2], pixel);
}

// Area bounds are inclusive. The output row stride is the area width, while the source is read
// through its own rows.
template <typename Map> void MapArea(uint32_t* out, PixelView src, PixelArea area, Map map)
{
    const int32_t width = area.Width();
    for (int32_t y = area.y0; y <= area.y1; ++y) {
        const uint32_t* row = src.Row(y) + area.x0;
        uint32_t* to = out + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            to[x] = map(row[x]);
        }
    }
}

// pixels has a row stride of width, and the area bounds are inclusive.
template <typename Map> void MapInPlace(uint32_t* pixels, int32_t width, PixelArea area, Map map)
{
    for (int32_t y = area.y0; y <= area.y1; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = area.x0; x <= area.x1; ++x) {
            row[x] = map(row[x]);
        }
    }
}

} // namespace

// The meaning of p depends on the effect: the saturation or brightness setting, three packed
// balance settings, or nothing at all.
void ApplyAreaEffect(AreaEffect effect, uint32_t* out, PixelView src, PixelArea area, uint32_t p)
{
    const int32_t width = area.Width();
    switch (effect) {
    case AreaEffect::Saturation:
        MapArea(out, src, area, [p](uint32_t pixel) { return SaturationPixel(pixel, static_cast<int>(p)); });
        break;
    case AreaEffect::ColorBalance: {
        // p packs the blue setting in its low byte, then green, then red, each with 128 as
        // neutral.
        const ByteTable blue = BalanceTable(static_cast<int>(p & 255));
        const ByteTable green = BalanceTable(static_cast<int>(p >> 8 & 255));
        const ByteTable red = BalanceTable(static_cast<int>(p >> 16 & 255));
        MapArea(out, src, area, [&](uint32_t pixel) {
            return Pack(blue[pixel & 255], green[pixel >> 8 & 255], red[pixel >> 16 & 255], pixel);
        });
        break;
    }
    case AreaEffect::Sepia:
        MapArea(out, src, area, SepiaPixel);
        break;
    case AreaEffect::Brightness: {
        const ByteTable table = BrightnessTable(static_cast<int>(p));
        MapArea(out, src, area, [&](uint32_t pixel) {
            return Pack(table[pixel & 255], table[pixel >> 8 & 255], table[pixel >> 16 & 255], pixel);
        });
        break;
    }
    case AreaEffect::Negative:
        // Negative flips the colour bits and leaves alpha as it was.
        MapArea(out, src, area, [](uint32_t pixel) { return pixel ^ 0x00FFFFFFu; });
        break;
    case AreaEffect::FlipVertical:
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            std::memcpy(out + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width),
                src.Row(area.y1 - y) + area.x0, static_cast<size_t>(width) * sizeof(uint32_t));
        }
        break;
    case AreaEffect::FlipHorizontal:
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            const uint32_t* row = src.Row(y);
            uint32_t* to = out + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width);
            for (int32_t x = area.x0; x <= area.x1; ++x) {
                // Column x takes source column src.width - 1 - x, mirrored across the whole image
                // width rather than the area.
                to[x - area.x0] = row[src.width - 1 - x];
            }
        }
        break;
    case AreaEffect::Copy:
        for (int32_t y = area.y0; y <= area.y1; ++y) {
            std::memcpy(out + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width),
                src.Row(y) + area.x0, static_cast<size_t>(width) * sizeof(uint32_t));
        }
        break;
    }
}

void ApplyInPlaceEffect(InPlaceEffect effect, uint32_t* pixels, int32_t width, PixelArea area, uint32_t p)
{
    switch (effect) {
    case InPlaceEffect::Threshold: {
        // Comparing the channel sum with 3p avoids a division. With p = 128 a pixel turns white
        // when its sum is at least 384, otherwise black, and it keeps its alpha.
        const int limit = 3 * static_cast<int>(p);
        MapInPlace(pixels, width, area, [limit](uint32_t pixel) {
            const int sum = Channel(pixel, 0) + Channel(pixel, 1) + Channel(pixel, 2);
            return (pixel & 0xFF000000u) | (sum >= limit ? 0x00FFFFFFu : 0u);
        });
        break;
    }
    case InPlaceEffect::FillOpaque: {
        // The alpha byte is forced to 255 while p's colour is written.
        const uint32_t value = (p & 0xFFFFFFu) | 0xFF000000u;
        MapInPlace(pixels, width, area, [value](uint32_t) { return value; });
        break;
    }
    case InPlaceEffect::FillAlpha: {
        // Only the alpha byte is replaced, taken from the low byte of p.
        const uint32_t alpha = (p & 255u) << 24;
        MapInPlace(pixels, width, area, [alpha](uint32_t pixel) { return (pixel & 0x00FFFFFFu) | alpha; });
        break;
    }
    case InPlaceEffect::FillColor:
        // p is written as is, alpha included.
        MapInPlace(pixels, width, area, [p](uint32_t) { return p; });
        break;
    }
}

// A separable box blur: a horizontal pass over the area's rows goes into a temporary, and a
// vertical pass over that temporary goes into out. Both windows are clipped to the area, so with
// radius 2 the pixel at x0 averages only x0 ... x0 + 2, three pixels.
void BlurArea(uint32_t* out, PixelView src, PixelArea area, int32_t radius, bool withAlpha)
{
    const int32_t width = area.Width();
    const int32_t height = area.Height();
    // Without withAlpha only the three colour channels are averaged, and alpha is copied from the
    // source pixel.
    const int channels = withAlpha ? 4 : 3;
    // The horizontal pass keeps only the area's columns: the window of column x runs over the
    // source columns clamp(x - r) ... clamp(x + r), so it shrinks at the area's edges.
    std::vector<uint32_t> temporary(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = area.y0; y <= area.y1; ++y) {
        const uint32_t* row = src.Row(y);
        uint32_t* to = temporary.data() + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width);
        for (int32_t x = area.x0; x <= area.x1; ++x) {
            const int32_t first = std::max(x - radius, area.x0);
            const int32_t last = std::min(x + radius, area.x1);
            uint32_t result = row[x] & 0xFF000000u;
            for (int c = 0; c < channels; ++c) {
                uint32_t sum = 0;
                for (int32_t i = first; i <= last; ++i) {
                    sum += static_cast<uint32_t>(Channel(row[i], c));
                }
                const uint32_t average = sum / static_cast<uint32_t>(last - first + 1);
                result = (result & ~(255u << (8 * c))) | average << (8 * c);
            }
            to[x - area.x0] = result;
        }
    }
    for (int32_t y = area.y0; y <= area.y1; ++y) {
        // These window bounds are row indices into the temporary, relative to the area's top.
        const int32_t first = std::max(y - radius, area.y0) - area.y0;
        const int32_t last = std::min(y + radius, area.y1) - area.y0;
        const uint32_t* sourceRow = src.Row(y) + area.x0;
        uint32_t* to = out + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            // Alpha is taken from the original source row, not from the horizontally blurred one.
            uint32_t result = sourceRow[x] & 0xFF000000u;
            for (int c = 0; c < channels; ++c) {
                uint32_t sum = 0;
                for (int32_t j = first; j <= last; ++j) {
                    sum += static_cast<uint32_t>(
                        Channel(temporary[static_cast<size_t>(j) * static_cast<size_t>(width) + x], c));
                }
                const uint32_t average = sum / static_cast<uint32_t>(last - first + 1);
                result = (result & ~(255u << (8 * c))) | average << (8 * c);
            }
            to[x] = result;
        }
    }
}

void MosaicImage(uint32_t* out, PixelView src, int32_t size)
{
    // A size below 1 is treated as 1, so every block holds one pixel.
    const int32_t s = std::max(size, 1);
    // The grid is anchored at the centre, so the pieces cut off at the left and top edges are
    // (W div 2) mod s and (H div 2) mod s wide.
    const int32_t firstColumn = (src.width / 2) % s;
    const int32_t firstRow = (src.height / 2) % s;
    // Calls visit once for each half-open span [start, end). Example: extent 10, s 4 and first 1
    // give [0,1), [1,5), [5,9) and [9,10). With first 0 the first span is a full block.
    auto blocks = [s](int32_t first, int32_t extent, auto visit) {
        int32_t start = 0;
        int32_t end = first > 0 ? first : std::min(s, extent);
        while (start < extent) {
            visit(start, end);
            start = end;
            end = std::min(end + s, extent);
        }
    };
    blocks(firstRow, src.height, [&](int32_t top, int32_t bottom) {
        blocks(firstColumn, src.width, [&](int32_t left, int32_t right) {
            uint64_t sums[3] = {};
            for (int32_t y = top; y < bottom; ++y) {
                const uint32_t* row = src.Row(y);
                for (int32_t x = left; x < right; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sums[c] += static_cast<uint64_t>(Channel(row[x], c));
                    }
                }
            }
            // Every span is non-empty, so count is never 0 for a non-empty image.
            const uint64_t count = static_cast<uint64_t>(bottom - top) * static_cast<uint64_t>(right - left);
            const uint32_t colour = static_cast<uint32_t>(sums[2] / count) << 16
                | static_cast<uint32_t>(sums[1] / count) << 8 | static_cast<uint32_t>(sums[0] / count);
            for (int32_t y = top; y < bottom; ++y) {
                const uint32_t* row = src.Row(y);
                uint32_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(src.width);
                for (int32_t x = left; x < right; ++x) {
                    // The block's average colour is written while each pixel keeps its own alpha.
                    to[x] = (row[x] & 0xFF000000u) | colour;
                }
            }
        });
    });
}

// Each row is an ordering of the four pixel positions of a 2×2 block; draw() % 24 picks one row.
const uint8_t kShufflePermutations[24][4] = {
    { 3, 2, 1, 0 },
    { 2, 3, 1, 0 },
    { 3, 1, 2, 0 },
    { 1, 3, 2, 0 },
    { 2, 1, 3, 0 },
    { 1, 2, 3, 0 },
    { 3, 2, 0, 1 },
    { 2, 3, 0, 1 },
    { 3, 0, 2, 1 },
    { 0, 3, 2, 1 },
    { 2, 0, 3, 1 },
    { 0, 2, 3, 1 },
    { 3, 1, 0, 2 },
    { 1, 3, 0, 2 },
    { 3, 0, 1, 2 },
    { 0, 3, 1, 2 },
    { 1, 0, 3, 2 },
    { 0, 1, 3, 2 },
    { 2, 1, 0, 3 },
    { 1, 2, 0, 3 },
    { 2, 0, 1, 3 },
    { 0, 2, 1, 3 },
    { 1, 0, 2, 3 },
    { 0, 1, 2, 3 },
};

// Out receives a copy of the source. Then each pass reorders the colours inside 2×2 blocks, first
// sweeping forward from the top left and then backward from the bottom right. Pass p shifts the
// block grid by p pixels in both directions.
void ShuffleImage(uint32_t* out, PixelView src, int32_t passes, RandomDraw draw)
{
    const size_t count = static_cast<size_t>(src.width) * static_cast<size_t>(src.height);
    std::memcpy(out, src.pixels, count * sizeof(uint32_t));
    const size_t stride = static_cast<size_t>(src.width);
    auto shuffle = [&](int32_t x, int32_t y) {
        uint32_t* top = out + static_cast<size_t>(y) * stride + static_cast<size_t>(x);
        uint32_t* block[4] = { top, top + 1, top + stride, top + stride + 1 };
        // The block's values are saved first, so every position reads the colour from before the
        // shuffle, whichever order is drawn.
        const uint32_t before[4] = { *block[0], *block[1], *block[2], *block[3] };
        const uint8_t* order = kShufflePermutations[draw() % 24];
        for (int i = 0; i < 4; ++i) {
            *block[i] = (before[i] & 0xFF000000u) | (before[order[i]] & 0x00FFFFFFu);
        }
    };
    const int32_t x0 = 0;
    const int32_t y0 = 0;
    const int32_t x1 = src.width - 1;
    const int32_t y1 = src.height - 1;
    for (int32_t p = 0; p < passes; ++p) {
        int32_t blocksPerRow = 0;
        // Counts the forward sweep's blocks per row, so the backward sweep handles the same number
        // of blocks in each row.
        for (int32_t x = x0 + p; x < x1; x += 2) {
            ++blocksPerRow;
        }
        for (int32_t y = y0 + p; y < y1; y += 2) {
            for (int32_t x = x0 + p; x < x1; x += 2) {
                shuffle(x, y);
            }
        }
        for (int32_t y = y1 - 1; y >= y0 + p; y -= 2) {
            int32_t x = x1 - 1 - p;
            for (int32_t b = 0; b < blocksPerRow && x >= x0; ++b, x -= 2) {
                shuffle(x, y);
            }
        }
    }
}

void PasteDifferenceRow(uint32_t* d, const uint32_t* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Equal pixels become 0, alpha included; differing pixels take the source value.
        d[i] = d[i] == s[i] ? 0u : s[i];
    }
}

void PasteCommonRow(uint32_t* d, const uint32_t* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Equal pixels are kept, and differing pixels become 0, alpha included.
        d[i] = d[i] == s[i] ? s[i] : 0u;
    }
}

} // namespace kesto::graphics
