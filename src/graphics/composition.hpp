// Frame composition on the processor: every changed group layer is composed from its children
// inside its dirty rectangle, and each window's root layer is presented, scaled to the shown
// size when it differs. MarkAreaDirty and MarkLayerDirty (layer.hpp) are defined here too.
// The state kept between frames is GraphicsState::renderer.
#pragma once

#include <array>
#include <cstdint>

#include "base/object_tree.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/pixel_kernels.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::platform {
class WindowSystem;
}

namespace kesto::graphics {

class LayerStore;
struct LayerRecord;

// What rendering and presenting need to know of a window.
struct WindowView {
    // Open and not hidden; only a shown window is composed and presented.
    bool shown = false;
    // The logical size; 0 when the window has none.
    int32_t width = 0;
    int32_t height = 0;
    // The window system's handle, -1 while there is no window to present to.
    int platformHandle = -1;
};
using WindowViews = std::array<WindowView, kWindowCount>;

// The weights of a masked layer for mask progress P (0 ... 256), softness S (256 = hard edge)
// and opacity A, indexed by the mask byte.
void BuildMaskWeights(MaskWeights& weights, int32_t progress, int32_t softness, int32_t opacity);

// Composes the group node's dirty rectangle from its children. nested is 0 for a window's root
// layer and 1 for a group inside a group (composed into its parent as an opaque picture).
// 0, or -1 after a report (100310, or a malformed mask path).
int ComposeGroup(GraphicsState& graphics, LayerStore& layers, base::ReportState& report,
    base::ObjectNode* node, int nested);

// The root layer of window 0 ... 3 ("W0" ... "W3" under the graphics root), or null.
base::ObjectNode* WindowRootNode(const LayerStore& layers, int window);

// Composes the window's root layer when it changed. The stop flag, or -1 after a report.
int RenderWindow(GraphicsState& graphics, LayerStore& layers, base::ReportState& report, int window,
    const WindowView& view);

// Hands the window's root layer to the window system at the shown size. The stop flag.
int PresentWindow(GraphicsState& graphics, const LayerStore& layers, const base::ReportState& report,
    platform::WindowSystem& windowSystem, int window, const WindowView& view);

// After a presented frame every layer's change rectangle is emptied and its dirty marks and
// change flags cleared, walking the graphics tree from the root's first child.
void ResetChangeRecords(LayerStore& layers);

// The rendering step of a frame: RenderWindow for every window; 1 as soon as one returns
// non-zero, else 0.
int RenderWindows(
    GraphicsState& graphics, LayerStore& layers, base::ReportState& report, const WindowViews& views);
// The presenting step of a frame: PresentWindow for every window, then ResetChangeRecords;
// 1 as soon as one returns non-zero (nothing is reset then), else 0.
int PresentWindows(GraphicsState& graphics, LayerStore& layers, base::ReportState& report,
    platform::WindowSystem& windowSystem, const WindowViews& views);

// Starts the pixel workers for the frame loop's rendering. Called once at start-up.
void InstallRenderer(GraphicsState& graphics, int workerCount);
// Stops the pixel workers; called by shutdown.
void StopRenderer(GraphicsState& graphics);

} // namespace kesto::graphics
