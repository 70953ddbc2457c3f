/*
 * Computes sizes for showing a fixed logical picture. It gives the scaled size for a scale mode,
 * the full-screen display mode to switch to, the drag limits and aspect correction for a resized
 * window, and the runs of non-black pixels that form a window shape. ComputeTrackLimits uses
 * ComputeShownSize's fit mode for its maximum, and CorrectToAspect clamps with those limits. Each
 * function works only on its arguments.
 */
#include "windows/display_arithmetic.hpp"

#include <algorithm>
#include <cmath>

#include "windows/window_state.hpp"

namespace kesto::windows {

ShownSize ComputeShownSize(
    int w, int h, int targetW, int targetH, int scaleMode, bool maximised, int monitorW, int monitorH)
{
    // Without valid sizes, the logical size is shown unscaled.
    ShownSize shown { w, h, kFitNone };
    if (w <= 0 || h <= 0 || targetW <= 0 || targetH <= 0) {
        return shown;
    }
    // 64-bit products: a logical size of 8192 times a monitor of 8K overflows 32 bits.
    const int64_t heightAtTargetWidth = static_cast<int64_t>(h) * targetW / w;
    // Example: 640×480 in 1920×1080 gives 480 × 1920 / 640 = 1440 ≥ 1080, so the width-fitted
    // picture is too tall.
    const bool heightFits = heightAtTargetWidth >= targetH;
    const int mode = maximised ? 1 : scaleMode;
    switch (mode) {
    case 1:
    case 2:
        // Fit inside: fit the height when the width-fitted picture would be too tall; cover
        // takes the other choice and is cut in one direction.
        if (heightFits == (mode == 1)) {
            shown = { static_cast<int>(static_cast<int64_t>(w) * targetH / h), targetH, kFitHeight };
        } else {
            shown = { targetW, static_cast<int>(heightAtTargetWidth), kFitWidth };
        }
        break;
    case 3:
        // Mode 3 fills the target whatever the aspect; any other mode keeps the logical size.
        shown = { targetW, targetH, kFitStretched };
        break;
    default:
        break;
    }
    // Outside cover mode, a size larger than the monitor falls back to half the monitor in each
    // direction; monitor sizes of 0 turn this off.
    if (mode != 2 && monitorW > 0 && monitorH > 0 && (shown.width > monitorW || shown.height > monitorH)) {
        shown.width = monitorW / 2;
        shown.height = monitorH / 2;
    }
    return shown;
}

platform::DisplayMode SelectDisplayMode(const std::vector<platform::DisplayMode>& modes, bool search,
    int monitorW, int monitorH, int logicalW, int logicalH, int depth)
{
    const platform::DisplayMode monitor { monitorW, monitorH, depth };
    if (!search || monitorH <= 0) {
        return monitor;
    }
    // The aspect is compared as a truncated integer ratio ×1000: 1920×1080 and 1280×720 both give
    // 1777.
    const int64_t aspect = static_cast<int64_t>(monitorW) * 1000 / monitorH;
    std::optional<platform::DisplayMode> best;
    const size_t examined = std::min(modes.size(), kMaxExaminedModes);
    for (size_t i = 0; i < examined; ++i) {
        const auto& mode = modes[i];
        if (mode.height <= 0 || static_cast<int64_t>(mode.width) * 1000 / mode.height != aspect
            || mode.width < logicalW || mode.height < logicalH || mode.depth != depth) {
            continue;
        }
        // The smallest area wins; among equal areas, the first listed is kept.
        if (!best
            || static_cast<int64_t>(mode.width) * mode.height
                < static_cast<int64_t>(best->width) * best->height) {
            best = mode;
        }
    }
    // With no search, no usable monitor height or no matching mode, the result is the monitor's
    // own size at the given depth.
    return best.value_or(monitor);
}

std::optional<platform::DisplayMode> FindExactMode(
    const std::vector<platform::DisplayMode>& modes, int width, int height, int depth)
{
    for (const auto& mode : modes) {
        if (mode.width == width && mode.height == height && mode.depth == depth) {
            return mode;
        }
    }
    return std::nullopt;
}

TrackLimits ComputeTrackLimits(int logicalW, int logicalH, int monitorW, int monitorH)
{
    TrackLimits limits;
    if (logicalW <= 0 || logicalH <= 0) {
        return limits;
    }
    // The minimum height is a quarter of the smaller logical side, at least 1, and the minimum
    // width follows the aspect. For 640×480 that is 120 high and 640 × 120 / 480 = 160 wide.
    const int m = std::max(1, std::min(logicalW, logicalH) / 4);
    limits.minHeight = m;
    limits.minWidth = static_cast<int>(static_cast<int64_t>(logicalW) * m / logicalH);
    if (limits.minWidth < 1) {
        limits.minWidth = 1;
    }
    // The largest client area of the logical aspect inside the monitor.
    const ShownSize largest = ComputeShownSize(logicalW, logicalH, monitorW, monitorH, 1, false, 0, 0);
    // The maximum never falls below the minimum.
    limits.maxWidth = std::max(largest.width, limits.minWidth);
    limits.maxHeight = std::max(largest.height, limits.minHeight);
    return limits;
}

void CorrectToAspect(int logicalW, int logicalH, int monitorW, int monitorH, int& clientW, int& clientH)
{
    if (logicalW <= 0 || logicalH <= 0) {
        return;
    }
    const TrackLimits limits = ComputeTrackLimits(logicalW, logicalH, monitorW, monitorH);
    // The dimension that changed most relative to the aspect leads; the other follows.
    const double widthScale = static_cast<double>(clientW) / logicalW;
    const double heightScale = static_cast<double>(clientH) / logicalH;
    // Dragging 640×480 to 800×500: the width scale of 1.25 moves further from 1 than 500/480 does,
    // so the width leads and the height becomes round(800 × 480 / 640) = 600.
    if (std::abs(widthScale - 1.0) >= std::abs(heightScale - 1.0)) {
        clientW = std::clamp(clientW, limits.minWidth, limits.maxWidth);
        clientH = static_cast<int>(std::lround(static_cast<double>(clientW) * logicalH / logicalW));
    } else {
        clientH = std::clamp(clientH, limits.minHeight, limits.maxHeight);
        clientW = static_cast<int>(std::lround(static_cast<double>(clientH) * logicalW / logicalH));
    }
    // The derived side is also held between 1 and its maximum.
    clientW = std::clamp(clientW, 1, std::max(1, limits.maxWidth));
    clientH = std::clamp(clientH, 1, std::max(1, limits.maxHeight));
}

std::vector<platform::ShapeRun> ShapeRunsOf(
    const uint32_t* pixels, int width, int height, int stride, bool& tooMany)
{
    tooMany = false;
    std::vector<platform::ShapeRun> runs;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return runs;
    }
    constexpr uint32_t kOpaqueBlack = 0xFF000000u;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(stride));
        int x = 0;
        while (x < width) {
            // The copy the region is made from has its alpha set to 255, so only the colour
            // decides.
            while (x < width && (row[x] | kOpaqueBlack) == kOpaqueBlack) {
                ++x;
            }
            const int start = x;
            while (x < width && (row[x] | kOpaqueBlack) != kOpaqueBlack) {
                ++x;
            }
            if (x > start) {
                // A run found beyond kMaxShapeRuns empties the result, so at most 1999 runs are
                // returned; past that the caller gets none, with tooMany set.
                if (static_cast<int>(runs.size()) == kMaxShapeRuns) {
                    tooMany = true;
                    runs.clear();
                    return runs;
                }
                runs.push_back({ start, y, x - start });
            }
        }
    }
    return runs;
}

} // namespace kesto::windows
