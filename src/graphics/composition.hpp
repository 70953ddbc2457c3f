// Frame composition on the processor: every changed group layer is composed from its children
// inside its dirty rectangle, and each window's root layer is presented, scaled to the shown
// size when it differs. MarkAreaDirty and MarkLayerDirty (layer.hpp) are defined here too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/pixel_kernels.hpp"
#include "base/object_tree.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::graphics {

struct LayerRecord;

// What presenting keeps between frames, per engine.
struct RendererState {
    // The window showed a picture, so hiding its root must paint it black once.
    std::array<bool, 4> drawn {};
    // Scaling to the shown size uses the bilinear scaler when on, the nearest one when off.
    bool smoothScaling = true;
    // Holds the scaled picture of the main window.
    std::vector<uint32_t> presentBuffer;
};

// The weights of a masked layer for mask progress P (0 ... 256), softness S (256 = hard edge)
// and opacity A, indexed by the mask byte.
void BuildMaskWeights(MaskWeights& weights, int32_t progress, int32_t softness, int32_t opacity);

// Composes the group node's dirty rectangle from its children. nested is 0 for a window's root
// layer and 1 for a group inside a group (composed into its parent as an opaque picture).
// 0, or -1 after a report (100310, or a malformed mask path).
int ComposeGroup(engine::Engine& engine, base::ObjectNode* node, int nested);

// The root layer of window 0 ... 3 ("W0" ... "W3" under the graphics root), or null.
base::ObjectNode* WindowRootNode(engine::Engine& engine, int window);

// Composes the window's root layer when it changed. The stop flag, or -1 after a report.
int RenderWindow(engine::Engine& engine, RendererState& renderer, int window);

// Hands the window's root layer to the window system at the shown size. The stop flag.
int PresentWindow(engine::Engine& engine, RendererState& renderer, int window);

// After a presented frame every layer's change rectangle is emptied and its dirty marks and
// change flags cleared, walking the graphics tree from the root's first child.
void ResetChangeRecords(engine::Engine& engine);

// Starts the pixel workers (engine.system.workerCount) and sets the frame step's rendering and
// presenting hooks. Called once at start-up.
void InstallRenderer(engine::Engine& engine);
// Stops the pixel workers; called by shutdown.
void StopRenderer(engine::Engine& engine);

} // namespace kesto::graphics
