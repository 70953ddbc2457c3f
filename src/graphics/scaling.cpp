/*
 * Implements the three scalers that split their work into bands of rows. Each public function
 * checks the output size and builds per-axis source tables on the calling thread; box reduction
 * needs only the whole ratio. It then packs the tables and buffers into a local job record and
 * hands a band function to RunJob. The band functions read only that record and its tables, and
 * each one writes only the output rows it is given. The record and tables must therefore outlive
 * RunJob, which returns only after every band is done. Bilinear scaling picks between a two-stage
 * reference blend and the banded vector row form by the state's kernel set.
 */
#include "graphics/scaling.hpp"

#include <algorithm>
#include <vector>

#include "graphics/graphics_state.hpp"
#include "graphics/scaling_vector.hpp"
#include "graphics/workers.hpp"

namespace kesto::graphics {

namespace {

// The tables are built by the calling thread before the workers wake and only read by them.
struct ScaleTables {
    // Whole source column for each output column. Entries may lie outside 0 ... srcW - 1 when the
    // requested area leaves the picture, and the bands turn those into 0 pixels.
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
    // Sharpened bilinear fractions (0 ... 255), indexed like columns and rows. The nearest scaler
    // leaves them empty.
    std::vector<uint8_t> columnFractions;
    std::vector<uint8_t> rowFractions;
};

// Everything a nearest band needs; tables points at tables owned by ScaleNearestRows for the
// length of its RunJob call.
struct NearestJob {
    uint32_t* out;
    const uint32_t* src;
    int32_t srcW;
    int32_t srcH;
    int32_t outW;
    const ScaleTables* tables;
};

void NearestBand(const void* parameters, int32_t firstRow, int32_t endRow)
{
    const auto& job = *static_cast<const NearestJob*>(parameters);
    for (int32_t y = firstRow; y < endRow; ++y) {
        uint32_t* outRow = job.out + static_cast<size_t>(y) * static_cast<size_t>(job.outW);
        const int32_t sy = job.tables->rows[static_cast<size_t>(y)];
        // A row outside the picture is cleared whole, and no source memory is read for it.
        if (sy < 0 || sy >= job.srcH) {
            std::fill(outRow, outRow + job.outW, 0u);
            continue;
        }
        const uint32_t* srcRow = job.src + static_cast<size_t>(sy) * static_cast<size_t>(job.srcW);
        for (int32_t x = 0; x < job.outW; ++x) {
            const int32_t sx = job.tables->columns[static_cast<size_t>(x)];
            // The check is made per column, so an area that is only partly outside still copies
            // its inside part.
            outRow[x] = sx < 0 || sx >= job.srcW ? 0u : srcRow[sx];
        }
    }
}

// Source positions of a bilinear axis in 1/256 pixel: start + (v >> 8) with the fraction of v
// sharpened.
void BilinearAxis(
    int32_t p0, int32_t p1, int32_t out100, std::vector<int32_t>& positions, std::vector<uint8_t>& fractions)
{
    const int32_t count = out100 / 100;
    positions.resize(static_cast<size_t>(count));
    fractions.resize(static_cast<size_t>(count));
    // Only the sub-pixel part of p0 enters v, converted from hundredths to 1/256: p0 = 250 gives
    // start = 128, and its whole part 2 is added back as p0 / 100.
    const int64_t start = static_cast<int64_t>(p0 % 100) * 256 / 100;
    // Dividing by out100 - 100 makes the last output land on p1. With p0 = 0, p1 = 200 and out100
    // = 400, the divisor is 300 and v = 0, 170, 341, 512, so the positions are 0, 0, 1, 2 with raw
    // fractions 0, 170, 85, 0. A single output divides by 100 instead of zero.
    const int64_t divisor = out100 == 100 ? 100 : static_cast<int64_t>(out100) - 100;
    const auto& curve = SharpeningCurve();
    for (int32_t j = 0; j < count; ++j) {
        const int64_t v = (start + 256 * static_cast<int64_t>(j)) * (static_cast<int64_t>(p1) - p0) / divisor;
        positions[static_cast<size_t>(j)] = static_cast<int32_t>(p0 / 100 + (v >> 8));
        // The low byte of v is the fraction, mapped through the sharpening curve instead of being
        // used linearly.
        fractions[static_cast<size_t>(j)] = curve[static_cast<size_t>(v & 255)];
    }
}

// tables points at ScaleBilinear's tables; vectorForm picks the banded row function over the
// per-pixel reference blend.
struct BilinearJob {
    uint32_t* out;
    const uint32_t* src;
    int32_t srcW;
    int32_t srcH;
    int32_t outW;
    const ScaleTables* tables;
    bool vectorForm;
};

// Blends p00 = p[0], its right neighbour p[1] and the two pixels one stride below, one 8-bit
// channel at a time from the low byte up.
uint32_t BilinearPixel(const uint32_t* p, size_t below, int fx, int fy, bool vectorForm)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int p00 = static_cast<int>(p[0] >> shift & 255);
        const int p01 = static_cast<int>(p[1] >> shift & 255);
        const int p10 = static_cast<int>(p[below] >> shift & 255);
        const int p11 = static_cast<int>(p[below + 1] >> shift & 255);
        int value;
        if (vectorForm) {
            // The banded form keeps the products at 16 bits and shifts them once.
            value = ((p10 * (256 - fx) + p11 * fx) * fy >> 16)
                + ((p00 * (256 - fx) + p01 * fx) * (256 - fy) >> 16);
            value = std::min(value, 255);
        } else {
            // The reference form truncates twice, first across and then down: p00 = 255, p01 = 0
            // and fx = 128 give top = 32640 >> 8 = 127. The weights of each stage sum to 256, so
            // each stage stays within 0 ... 255 and needs no clamp.
            const int top = (p00 * (256 - fx) + p01 * fx) >> 8;
            const int bottom = (p10 * (256 - fx) + p11 * fx) >> 8;
            value = (top * (256 - fy) + bottom * fy) >> 8;
        }
        result |= static_cast<uint32_t>(value) << shift;
    }
    return result;
}

void BilinearBand(const void* parameters, int32_t firstRow, int32_t endRow)
{
    const auto& job = *static_cast<const BilinearJob*>(parameters);
    const auto& tables = *job.tables;
    for (int32_t y = firstRow; y < endRow; ++y) {
        uint32_t* outRow = job.out + static_cast<size_t>(y) * static_cast<size_t>(job.outW);
        const int32_t sy = tables.rows[static_cast<size_t>(y)];
        if (sy < 0 || sy >= job.srcH) {
            std::fill(outRow, outRow + job.outW, 0u);
            continue;
        }
        const int fy = tables.rowFractions[static_cast<size_t>(y)];
        const uint32_t* srcRow = job.src + static_cast<size_t>(sy) * static_cast<size_t>(job.srcW);
        // The vector row function makes its own column checks and edge reads, so the band supplies
        // only the row pointer and the tables.
        if (job.vectorForm) {
            BilinearRowVector(outRow, srcRow, static_cast<size_t>(job.srcW), tables.columns.data(),
                tables.columnFractions.data(), fy, job.outW, job.srcW);
            continue;
        }
        for (int32_t x = 0; x < job.outW; ++x) {
            const int32_t sx = tables.columns[static_cast<size_t>(x)];
            if (sx < 0 || sx >= job.srcW) {
                outRow[x] = 0;
                continue;
            }
            // sx may be srcW - 1 and sy may be srcH - 1; the right neighbour and the row below
            // then come from the layer buffer's spare pixel and spare row.
            outRow[x] = BilinearPixel(srcRow + sx, static_cast<size_t>(job.srcW),
                tables.columnFractions[static_cast<size_t>(x)], fy, job.vectorForm);
        }
    }
}

struct ReduceJob {
    uint32_t* out;
    const uint32_t* src;
    int32_t srcW;
    int32_t outW;
    int32_t k;
    Reduce2x2Kernel reduce2x2;
};

void ReduceBand(const void* parameters, int32_t firstRow, int32_t endRow)
{
    const auto& job = *static_cast<const ReduceJob*>(parameters);
    const size_t srcW = static_cast<size_t>(job.srcW);
    for (int32_t y = firstRow; y < endRow; ++y) {
        uint32_t* outRow = job.out + static_cast<size_t>(y) * static_cast<size_t>(job.outW);
        // Output row y consumes source rows y k ... y k + k - 1, with srcW as the stride.
        const uint32_t* block = job.src + static_cast<size_t>(y) * static_cast<size_t>(job.k) * srcW;
        // For k = 2 the kernel set's Reduce2x2 gets byte pointers, the source stride and the
        // output width.
        if (job.k == 2) {
            job.reduce2x2(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(block), srcW,
                static_cast<size_t>(job.outW));
            continue;
        }
        // Each channel sum is at most 255 k² over the k x k block.
        const uint32_t area = static_cast<uint32_t>(job.k) * static_cast<uint32_t>(job.k);
        for (int32_t x = 0; x < job.outW; ++x) {
            std::array<uint32_t, 4> sums {};
            for (int32_t by = 0; by < job.k; ++by) {
                const uint32_t* p = block + static_cast<size_t>(by) * srcW + static_cast<size_t>(x) * job.k;
                for (int32_t bx = 0; bx < job.k; ++bx) {
                    for (int c = 0; c < 4; ++c) {
                        sums[static_cast<size_t>(c)] += p[bx] >> (8 * c) & 255;
                    }
                }
            }
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c) {
                // The average is truncated: a 3 x 3 block with a channel sum of 2000 gives 2000 /
                // 9 = 222.
                pixel |= sums[static_cast<size_t>(c)] / area << (8 * c);
            }
            outRow[x] = pixel;
        }
    }
}

} // namespace

// Built once, on the first call, by a function-local static initializer, then only read by every
// bilinear table build.
const std::array<uint8_t, 256>& SharpeningCurve()
{
    static const std::array<uint8_t, 256> curve = [] {
        std::array<uint8_t, 256> table {};
        for (int f = 0; f < 256; ++f) {
            // trunc(1.25 f - 32) in integers: C++ division truncates toward zero as trunc does.
            const int value = (5 * f - 128) / 4;
            // f = 0 gives -32, which is clamped to 0. Every f up to 26 maps to 0, f = 128 stays
            // 128, f = 230 reaches 255, and f = 255 (286) is clamped.
            table[static_cast<size_t>(f)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
        return table;
    }();
    return curve;
}

void ScaleNearestRows(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t srcX0, int32_t srcY0,
    int32_t srcX1, int32_t srcY1, int32_t srcW, int32_t srcH, int32_t outW, int32_t outH)
{
    // An empty output leaves out untouched and starts no job.
    if (outW < 1 || outH < 1) {
        return;
    }
    ScaleTables tables;
    auto fillAxis = [](std::vector<int32_t>& table, int32_t first, int32_t last, int32_t count) {
        // 16.16 step over the inclusive span: first = 0, last = 9 and count = 5 give step = 10 x
        // 65536 / 5 = 131072 and entries 0, 2, 4, 6, 8. The step is held in 64 bits, so the shift
        // does not overflow for wide spans.
        const int64_t step = ((static_cast<int64_t>(last) - first + 1) << 16) / count;
        table.resize(static_cast<size_t>(count));
        for (int32_t j = 0; j < count; ++j) {
            table[static_cast<size_t>(j)] = static_cast<int32_t>(first + ((j * step) >> 16));
        }
    };
    fillAxis(tables.columns, srcX0, srcX1, outW);
    fillAxis(tables.rows, srcY0, srcY1, outH);
    const NearestJob job { out, src, srcW, srcH, outW, &tables };
    RunJob(state, kJobNearestScale, 0, outH, NearestBand, &job);
}

void ScaleBilinear(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t x0, int32_t y0,
    int32_t x1, int32_t y1, int32_t srcW, int32_t srcH, int32_t outW100, int32_t outH100)
{
    // Sizes in hundredths are truncated: 150 gives one pixel, and anything under 100 gives none
    // and returns.
    const int32_t outW = outW100 / 100;
    const int32_t outH = outH100 / 100;
    if (outW < 1 || outH < 1) {
        return;
    }
    ScaleTables tables;
    BilinearAxis(x0, x1, outW100, tables.columns, tables.columnFractions);
    BilinearAxis(y0, y1, outH100, tables.rows, tables.rowFractions);
    // The vector kernel sets go with the banded form and its single rounding.
    const BilinearJob job { out, src, srcW, srcH, outW, &tables, state.kernelSet != KernelSet::Reference };
    RunJob(state, kJobBilinearScale, 0, outH, BilinearBand, &job);
}

void ReduceBox(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t srcW, int32_t srcH,
    int32_t outW, int32_t outH)
{
    if (outW < 1 || outH < 1) {
        return;
    }
    // Only the width sets k: srcW = 250 with outW = 100 gives k = 2, and the rightmost 50 source
    // columns are ignored. The height check requires outH blocks of k rows to fit in srcH.
    const int32_t k = srcW / outW;
    if (k < 1 || static_cast<int64_t>(outH) * k > srcH) {
        return;
    }
    const ReduceJob job { out, src, srcW, outW, k, state.kernels.Reduce2x2 };
    RunJob(state, kJobBoxReduction, 0, outH, ReduceBand, &job);
}

} // namespace kesto::graphics
