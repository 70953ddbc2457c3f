// The arithmetic of the main window's sizes: the shown size for a scale mode, the display mode
// chosen for full screen, the sizes the player may drag the window to, and the window shape
// made from a layer's pixels. Pure functions, so that every case can be checked by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window_shell.hpp"

namespace kesto::windows {

struct ShownSize {
    int width = 0;
    int height = 0;
    int fitKind = 0; // FitKind
};

// The shown size of a logical w x h picture in a target of W x H on a monitor of
// monitorW x monitorH. `maximised` (windowed and maximised) fits whatever the scale mode.
ShownSize ComputeShownSize(
    int w, int h, int targetW, int targetH, int scaleMode, bool maximised, int monitorW, int monitorH);

// At most this many display modes are examined.
constexpr size_t kMaxExaminedModes = 10000;

// The full-screen display mode size: with the search on, the smallest mode whose aspect
// (width x 1000 / height) equals the monitor's, which holds the logical size and has the
// desktop's depth; else, or when none fits, the monitor's size.
platform::DisplayMode SelectDisplayMode(const std::vector<platform::DisplayMode>& modes, bool search,
    int monitorW, int monitorH, int logicalW, int logicalH, int depth);

// The first mode of exactly that size and depth, which is the one applied.
std::optional<platform::DisplayMode> FindExactMode(
    const std::vector<platform::DisplayMode>& modes, int width, int height, int depth);

// Client sizes the player may drag the main window to, keeping the logical aspect.
struct TrackLimits {
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};
TrackLimits ComputeTrackLimits(int logicalW, int logicalH, int monitorW, int monitorH);

// The client size after the player resized the window to clientW x clientH: the logical
// aspect kept (the dimension that moved least follows, rounded to the nearest pixel) and held
// within the monitor.
void CorrectToAspect(int logicalW, int logicalH, int monitorW, int monitorH, int& clientW, int& clientH);

// More runs than this leave the window's shape as it was.
constexpr int kMaxShapeRuns = 1999;

// One run per horizontal stretch of pixels that are not opaque black (0xFF000000), row by row
// from the top, over rows 0 ... height - 1. Empty with `tooMany` set when there are more than
// kMaxShapeRuns.
std::vector<platform::ShapeRun> ShapeRunsOf(
    const uint32_t* pixels, int width, int height, int stride, bool& tooMany);

} // namespace kesto::windows
