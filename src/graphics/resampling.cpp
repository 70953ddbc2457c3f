/*
 * Resamples and rotates packed 32-bit pixel blocks. MapAxis turns each output column and row into
 * a source pixel plus a 1/256 fraction; MappedFilter walks the output with those two axes, writes
 * 0 where the mapped pixel lies outside the picture, and hands the rest to a per-pixel function.
 * For bicubic and Lanczos that function is FilterPixel, a weighted average over a square of taps
 * around the mapped pixel. The supersampled reductions instead average a few point or bilinear
 * samples taken on a finer grid. RotateImage steps a 16.16 source position across each output row.
 */
#include "graphics/resampling.hpp"
#include "graphics/resampling_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kesto::graphics {

namespace {

// The Lanczos weights and the rotation steps both come from this value, so changing it changes
// output bytes.
constexpr double kPi = 3.1415926535;

inline int Channel(uint32_t pixel, int c)
{
    // Channel c is byte c counted from the low end, so 0 ... 3 give the pixel's four bytes in
    // memory order.
    return static_cast<int>(pixel >> (8 * c) & 255);
}

// Where output column (or row) i of `count` samples from a rectangle `extent` whole pixels wide:
// the source position in 1/256 pixel, relative to the rectangle's start.
inline int64_t MappedPosition(int64_t extent, int32_t i, int32_t count)
{
    // The division truncates before the multiply by extent. Example: extent 10, count 4, i 1:
    // 65536 / 4 = 16384, times 10 is 163840, and >> 8 gives 640, which is pixel 2 with fraction
    // 128.
    return (extent * ((static_cast<int64_t>(i) * 65536) / count)) >> 8;
}

} // namespace

Axis MapAxis(int32_t start, int32_t end, int32_t count)
{
    Axis axis;
    axis.positions.resize(static_cast<size_t>(count));
    axis.fractions.resize(static_cast<size_t>(count));
    // The extent is computed in 64 bits so that a full int32 range cannot overflow. A backwards
    // rectangle gives an extent of 0 or less, and positions that step down from start.
    const int64_t extent = static_cast<int64_t>(end) - start + 1;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t position = MappedPosition(extent, i, count);
        // The arithmetic shift floors negative positions, so that together with the mask below, -1
        // splits into pixel -1 and fraction 255 rather than pixel 0.
        axis.positions[static_cast<size_t>(i)] = static_cast<int32_t>(start + (position >> 8));
        axis.fractions[static_cast<size_t>(i)] = static_cast<uint8_t>(position & 255);
    }
    return axis;
}

namespace {

double Sinc(double t)
{
    // Guards the 0 / 0 at t = 0, where the limit is 1.
    return t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
}

} // namespace

int32_t LanczosWeight(int tap, int fraction)
{
    // t is the distance, in pixels, from the tap to the fractional source position.
    const double t = std::fabs(tap - fraction / 256.0);
    if (std::fabs(std::trunc(t)) > 2.0) {
        return 0;
    }
    // Weights are in 256ths and can be negative on the outer lobes; the cast truncates toward
    // zero. Example: tap 0, fraction 0 gives t = 0 and a weight of 256.
    return static_cast<int32_t>(256.0 * (Sinc(t) * Sinc(t / 2.0)));
}

namespace {

// The weighted average of a pixel's taps: every channel is the weighted sum divided by the sum
// of the weights (1 when that is 0), clamped to a byte. Taps whose offset falls outside the
// picture are skipped (an offset past the row's end reads the next row, as the filters always
// did).
template <int Taps, int First, typename Weight>
uint32_t FilterPixel(PixelView src, int32_t sx, int32_t sy, Weight weight)
{
    const int64_t limit = static_cast<int64_t>(src.width) * src.height;
    int64_t sums[4] = {};
    int64_t total = 0;
    for (int ty = 0; ty < Taps; ++ty) {
        for (int tx = 0; tx < Taps; ++tx) {
            // The taps cover source columns sx + First ... sx + First + Taps - 1, and likewise the
            // rows: sx - 1 ... sx + 2 for bicubic and sx - 2 ... sx + 2 for Lanczos.
            const int64_t offset = (static_cast<int64_t>(sy) + ty + First) * src.width
                + (static_cast<int64_t>(sx) + tx + First);
            if (offset < 0 || offset >= limit) {
                continue;
            }
            const int64_t w = weight(tx, ty);
            const uint32_t pixel = src.pixels[offset];
            for (int c = 0; c < 4; ++c) {
                sums[c] += w * Channel(pixel, c);
            }
            total += w;
        }
    }
    if (total == 0) {
        total = 1;
    }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        // The division truncates toward zero. Negative weights can push a quotient below 0 or
        // above 255, so it is clamped.
        result |= static_cast<uint32_t>(std::clamp<int64_t>(sums[c] / total, 0, 255)) << (8 * c);
    }
    return result;
}

// Both axes are mapped once for the whole output. pixel gets the output indexes so it can read
// that column's and row's fractions, and it is called only for source pixels inside the picture.
template <typename PixelFunction>
void MappedFilter(
    uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect, PixelFunction pixel)
{
    const Axis columns = MapAxis(rect.left, rect.right, outW);
    const Axis rows = MapAxis(rect.top, rect.bottom, outH);
    for (int32_t j = 0; j < outH; ++j) {
        uint32_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(outW);
        const int32_t sy = rows.positions[static_cast<size_t>(j)];
        if (sy < 0 || sy >= src.height) {
            std::fill(row, row + outW, 0u);
            continue;
        }
        for (int32_t i = 0; i < outW; ++i) {
            const int32_t sx = columns.positions[static_cast<size_t>(i)];
            row[i] = sx < 0 || sx >= src.width ? 0u : pixel(i, j, sx, sy, columns, rows);
        }
    }
}

// Clamping repeats the edge pixels for any coordinate outside the picture. It needs a width and
// height of at least 1.
inline uint32_t Sample(PixelView src, int64_t x, int64_t y)
{
    x = std::clamp<int64_t>(x, 0, src.width - 1);
    y = std::clamp<int64_t>(y, 0, src.height - 1);
    return src.pixels[y * src.width + x];
}

// Per byte top = p00 + ((p01 - p00) * fx >> 8), and likewise below and between, with the
// neighbours held at the picture's edge.
uint32_t BilinearSample(PixelView src, int64_t x, int64_t y, int fx, int fy)
{
    const uint32_t p00 = Sample(src, x, y);
    const uint32_t p01 = Sample(src, x + 1, y);
    const uint32_t p10 = Sample(src, x, y + 1);
    const uint32_t p11 = Sample(src, x + 1, y + 1);
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        const int top = Channel(p00, c) + (((Channel(p01, c) - Channel(p00, c)) * fx) >> 8);
        const int bottom = Channel(p10, c) + (((Channel(p11, c) - Channel(p10, c)) * fx) >> 8);
        const int value = top + (((bottom - top) * fy) >> 8);
        result |= static_cast<uint32_t>(value & 255) << (8 * c);
    }
    return result;
}

} // namespace

const std::array<int32_t, 513>& BicubicKernel()
{
    // A function-local static, so the table is built once on first use, and C++ makes that first
    // initialisation thread-safe.
    static const std::array<int32_t, 513> kernel = [] {
        std::array<int32_t, 513> table {};
        // This is the cubic with a = -1: d 128 (u 0.5) gives 160, d 256 gives 0, d 384 gives -32,
        // and d 512 gives 0.
        for (int d = 0; d <= 512; ++d) {
            const double u = d / 256.0;
            const double value
                = u <= 1.0 ? 1.0 - 2.0 * u * u + u * u * u : 4.0 - 8.0 * u + 5.0 * u * u - u * u * u;
            table[static_cast<size_t>(d)] = static_cast<int32_t>(256.0 * value);
        }
        return table;
    }();
    return kernel;
}

void ResampleBicubic(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect)
{
    const auto& k = BicubicKernel();
    MappedFilter(out, outW, outH, src, rect,
        [&](int32_t i, int32_t j, int32_t sx, int32_t sy, const Axis& columns, const Axis& rows) {
            const int fx = columns.fractions[static_cast<size_t>(i)];
            const int fy = rows.fractions[static_cast<size_t>(j)];
            return FilterPixel<4, -1>(src, sx, sy, [&](int tx, int ty) {
                // Tap tx lies at sx + tx - 1, so its distance in 1/256 runs from 0 up to 512 (tx
                // 3, fx 0), which stays inside the 513-entry table.
                const int64_t wx = k[static_cast<size_t>(std::abs(256 * (tx - 1) - fx))];
                const int64_t wy = k[static_cast<size_t>(std::abs(256 * (ty - 1) - fy))];
                // Dividing the product by 256 (truncating toward zero) keeps a tap's weight in the
                // table's 256ths.
                return wx * wy / 256;
            });
        });
}

void ResampleLanczos(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect)
{
    MappedFilter(out, outW, outH, src, rect,
        [&](int32_t i, int32_t j, int32_t sx, int32_t sy, const Axis& columns, const Axis& rows) {
            const int fx = columns.fractions[static_cast<size_t>(i)];
            const int fy = rows.fractions[static_cast<size_t>(j)];
            return FilterPixel<5, -2>(src, sx, sy, [&](int tx, int ty) {
                // The tap offsets -2 ... 2 are relative to the mapped pixel. The product is not
                // rescaled, so weights reach 65536, and the division in FilterPixel cancels the
                // scale.
                return static_cast<int64_t>(LanczosWeight(tx - 2, fx)) * LanczosWeight(ty - 2, fy);
            });
        });
}

void ResampleSupersampled(
    int mode, bool roundedPairs, uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect)
{
    const int64_t extentX = static_cast<int64_t>(rect.right) - rect.left + 1;
    const int64_t extentY = static_cast<int64_t>(rect.bottom) - rect.top + 1;
    // An output larger than the rectangle returns at once and leaves out unwritten.
    if (outW > extentX || outH > extentY) {
        return;
    }
    // m is the number of grid positions per output pixel along each axis.
    const int m = mode == 42 ? 4 : 2;
    // Grid positions: whole pixels for modes 42 and 43, 1/256 pixel for mode 41.
    auto grid = [&](int64_t k, int64_t start, int64_t extent, int32_t count) -> int64_t {
        if (mode == 41) {
            // Mode 41 positions are in 1/256 pixel. Example: start 0, extent 8, count 4, k 1:
            // 65536 / 8 = 8192, times 8 is 65536, and >> 8 gives 256, which is pixel 1.0.
            return start * 256 + (((k * 65536) / (2 * static_cast<int64_t>(count))) * extent >> 8);
        }
        // Modes 42 and 43 truncate to whole pixels. Example for mode 43 with extent 8 and count 4:
        // k 2 gives 2 * 8 / 8 = 2.
        return start + k * extent / (static_cast<int64_t>(m) * count);
    };
    auto whole = [&](int64_t position) { return mode == 41 ? position >> 8 : position; };
    auto gridX = [&](int64_t k) { return grid(k, rect.left, extentX, outW); };
    auto gridY = [&](int64_t k) { return grid(k, rect.top, extentY, outH); };

    // Output pixels whose first grid position lies outside the picture are 0; the valid ones
    // form one span per axis, as the positions only grow.
    std::vector<bool> validColumn(static_cast<size_t>(outW));
    // A column counts as valid when its first grid position lies inside the picture; later samples
    // in its span rely on Sample's clamping.
    for (int32_t i = 0; i < outW; ++i) {
        const int64_t x = whole(gridX(static_cast<int64_t>(m) * i));
        validColumn[static_cast<size_t>(i)] = x >= 0 && x < src.width;
    }
    // lastRow is the last output row whose first grid row lies inside. Modes 42 and 43 average
    // only that row's top grid row.
    int32_t lastRow = -1;
    for (int32_t j = 0; j < outH; ++j) {
        const int64_t y = whole(gridY(static_cast<int64_t>(m) * j));
        if (y >= 0 && y < src.height) {
            lastRow = j;
        }
    }
    auto point = [&](int64_t gx, int64_t gy) { return Sample(src, gridX(gx), gridY(gy)); };
    auto bilinear = [&](int64_t gx, int64_t gy) {
        const int64_t x = gridX(gx);
        const int64_t y = gridY(gy);
        // The position splits into a whole pixel and a fraction in the same way MapAxis splits it.
        return BilinearSample(src, x >> 8, y >> 8, static_cast<int>(x & 255), static_cast<int>(y & 255));
    };
    for (int32_t j = 0; j < outH; ++j) {
        uint32_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(outW);
        const int64_t y = whole(gridY(static_cast<int64_t>(m) * j));
        if (y < 0 || y >= src.height) {
            std::fill(row, row + outW, 0u);
            continue;
        }
        const bool last = j == lastRow;
        for (int32_t i = 0; i < outW; ++i) {
            if (!validColumn[static_cast<size_t>(i)]) {
                row[i] = 0;
                continue;
            }
            const int64_t gx = static_cast<int64_t>(m) * i;
            const int64_t gy = static_cast<int64_t>(m) * j;
            uint32_t result = 0;
            if (mode == 41) {
                // Every pixel of the span is sampled, the ones at its far edges with their
                // neighbours held at the picture's edge.
                const uint32_t b[4] = { bilinear(gx, gy), bilinear(gx + 1, gy), bilinear(gx, gy + 1),
                    bilinear(gx + 1, gy + 1) };
                for (int c = 0; c < 4; ++c) {
                    const int sum = Channel(b[0], c) + Channel(b[1], c) + Channel(b[2], c) + Channel(b[3], c);
                    // Four bytes sum to at most 1020, and >> 2 floors the mean.
                    result |= static_cast<uint32_t>(sum >> 2) << (8 * c);
                }
            } else if (mode == 42) {
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    if (last) {
                        // On the last row only the two samples of the first grid row are used.
                        // Elsewhere eight samples (columns gx and gx + 2 of four grid rows) are
                        // summed and >> 3 floors the mean.
                        sum = (Channel(point(gx, gy), c) + Channel(point(gx + 2, gy), c)) >> 1;
                    } else {
                        for (int r = 0; r < 4; ++r) {
                            sum += Channel(point(gx, gy + r), c) + Channel(point(gx + 2, gy + r), c);
                        }
                        sum >>= 3;
                    }
                    result |= static_cast<uint32_t>(sum) << (8 * c);
                }
            } else {
                const uint32_t s00 = point(gx, gy);
                const uint32_t s01 = point(gx + 1, gy);
                for (int c = 0; c < 4; ++c) {
                    int value = 0;
                    if (last) {
                        value = (Channel(s00, c) + Channel(s01, c)) >> 1;
                    } else {
                        const int a = Channel(s00, c);
                        const int b = Channel(s01, c);
                        const int d = Channel(point(gx, gy + 1), c);
                        const int e = Channel(point(gx + 1, gy + 1), c);
                        if (roundedPairs) {
                            auto average = [](int x, int y) { return (x + y + 1) >> 1; };
                            // The pairwise average rounds up at each step. Example: a 0, b 1, d 0,
                            // e 0 gives 1, where the plain sum of four gives (0 + 1 + 0 + 0) >> 2
                            // = 0.
                            value = average(average(average(a, b), d), e);
                        } else {
                            value = (a + b + d + e) >> 2;
                        }
                    }
                    result |= static_cast<uint32_t>(value) << (8 * c);
                }
            }
            row[i] = result;
        }
    }
}

void RotateImage(uint32_t* out, PixelView src, int variant, int64_t angle)
{
    const int32_t w = src.width;
    const int32_t h = src.height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // A negative angle turns the other way round instead of drawing nothing.
    int64_t d = angle % 360;
    if (d < 0) {
        d += 360;
    }
    if (d == 0) {
        // memmove allows out to overlap src here. The 180-degree path and the general path read
        // src after writing out, so for them out must not share src's memory.
        std::memmove(out, src.pixels, count * sizeof(uint32_t));
        return;
    }
    if (d == 180) {
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* from = src.Row(h - 1 - y);
            uint32_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int32_t x = 0; x < w; ++x) {
                to[x] = from[w - 1 - x];
            }
        }
        return;
    }
    const double theta = static_cast<double>(d) * kPi / 180.0;
    // The steps are in 16.16 and truncated toward zero.
    const auto cosStep = static_cast<int64_t>(std::cos(theta) * 65536.0);
    const auto sinStep = static_cast<int64_t>(std::sin(theta) * 65536.0);
    const int64_t cx = w / 2;
    const int64_t cy = h / 2;
    // The source position of output pixel (0, 0) in 16.16; a column step adds (cos, sin), a row
    // step (-sin, cos).
    int64_t rowX = cx * 65536 - cx * cosStep + cy * sinStep;
    int64_t rowY = cy * 65536 - cx * sinStep - cy * cosStep;
    // Variant 2 leaves outside pixels as out held them, except at 90 and 270 degrees; every other
    // variant clears them.
    const bool clearOutside = variant != 2 || d == 90 || d == 270;
    for (int32_t y = 0; y < h; ++y, rowX -= sinStep, rowY += cosStep) {
        uint32_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(w);
        int64_t sx = rowX;
        int64_t sy = rowY;
        for (int32_t x = 0; x < w; ++x, sx += cosStep, sy += sinStep) {
            // The arithmetic shift floors, so a position just left of or above the picture maps to
            // -1 and counts as outside, instead of truncating to 0.
            const int64_t px = sx >> 16;
            const int64_t py = sy >> 16;
            if (px >= 0 && px < w && py >= 0 && py < h) {
                to[x] = src.pixels[py * w + px];
            } else if (clearOutside) {
                to[x] = 0;
            }
        }
    }
}

} // namespace kesto::graphics
