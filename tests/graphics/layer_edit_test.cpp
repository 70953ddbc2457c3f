// The layer operations with arguments a script may give without limit (positions, margins,
// resampling rectangles, angles): every picture they leave has a buffer that holds its size,
// and nothing is read or written outside a buffer (the checked build's sanitizers watch this).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/layer.hpp"
#include "graphics/layer_edit.hpp"
#include "graphics/layer_store.hpp"
#include "resources/file_access.hpp"

namespace kesto::graphics {
namespace {

// Owns one 64 x 64 window layer tree with the state, report and resources every edit call needs;
// group is the root's first child, and every leaf of the test is made under it.
struct Scene {
    GraphicsState graphics;
    LayerStore layers;
    base::ReportState report;
    resources::ResourceStore resources;
    base::ObjectNode* group = nullptr;

    Scene()
    {
        CreateWindowLayers(layers, report, resources, 64, 64);
        group = layers.Root()->firstChild;
        // Fixes the kernel set at SSE2 for every edit this scene runs.
        graphics.kernelSet = KernelSet::Sse2;
    }

    // Makes a child of group with its own new record and a width x height picture, then fills
    // every pixel with a 32-bit value from the shared generator, so the pixel content follows the
    // test's seed; the pixel count is multiplied in size_t.
    base::ObjectNode* Leaf(const std::string& name, int32_t width, int32_t height, std::mt19937& random)
    {
        base::ObjectNode* node = base::CreateChild(report, layers.Tree(), group, name, false, 1);
        LayerRecord* layer = NewLayerRecord(layers, report, node);
        ResizeLayerImage(report, resources, layer->image, width, height, std::nullopt);
        for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
            layer->image.pixels.data()[i] = random();
        }
        return node;
    }

    // Bundles the scene's graphics state, report and resources in the form each edit function
    // takes.
    EditServices Services() { return { graphics, report, resources }; }
};

// A layer without pixels passes. Otherwise both sides must be positive and the buffer must hold at
// least width x (height + 1) + 1 pixels, one row and one pixel more than the picture: a 3 x 2
// layer needs 10.
void ExpectWholeBuffer(const LayerRecord& layer)
{
    if (!layer.image.pixels) {
        return;
    }
    ASSERT_GT(layer.Width(), 0);
    ASSERT_GT(layer.Height(), 0);
    EXPECT_GE(layer.image.pixels.size(),
        static_cast<size_t>(layer.Width()) * static_cast<size_t>(layer.Height() + 1) + 1);
}

TEST(LayerEditOperations, UnboundedArgumentsStayInsideTheBuffers)
{
    std::mt19937 random(21);
    Scene scene;
    // Gives an integer in low..high inclusive by modulo; the span high - low + 1 must be positive.
    auto any = [&](int64_t low, int64_t high) {
        return low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1));
    };
    // Mostly small values near the pictures, sometimes far outside them.
    auto coordinate = [&] { return random() % 8 == 0 ? any(-1000000, 1000000) : any(-20, 40); };
    // Mode values given to ResampleLayer; each resample picks one of the eight at random.
    const int modes[] = { 10, 21, 31, 41, 42, 43, 44, 51 };
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // Names carry the trial number, so no two leaves under group share a name.
        base::ObjectNode* a = scene.Leaf("a" + std::to_string(trial), static_cast<int32_t>(any(1, 24)),
            static_cast<int32_t>(any(1, 24)), random);
        base::ObjectNode* b = scene.Leaf("b" + std::to_string(trial), static_cast<int32_t>(any(1, 24)),
            static_cast<int32_t>(any(1, 24)), random);
        // Half the trials give b as the output node, the rest give null.
        base::ObjectNode* output = random() % 2 == 0 ? b : nullptr;
        switch (trial % 6) {
        case 0: {
            ResampleGeometry geometry;
            // Edges are in hundredths: a coordinate times 100 plus a fraction of 0 to 99. The far
            // value 1000000 gives 100000099, which still fits int32_t.
            geometry.left100 = static_cast<int32_t>(coordinate() * 100 + any(0, 99));
            geometry.top100 = static_cast<int32_t>(coordinate() * 100 + any(0, 99));
            geometry.right100 = static_cast<int32_t>(coordinate() * 100 + any(0, 99));
            geometry.bottom100 = static_cast<int32_t>(coordinate() * 100 + any(0, 99));
            geometry.outWidth100 = static_cast<int32_t>(any(100, 4000));
            geometry.outHeight100 = static_cast<int32_t>(any(100, 4000));
            // Sets keepBuffer on b at random, so both settings reach the resample when b is its
            // output.
            LayerOf(b)->keepBuffer = static_cast<uint8_t>(random() % 2);
            ResampleLayer(scene.Services(), a, output, modes[random() % 8], geometry);
            break;
        }
        case 1:
            RotateLayer(scene.Services(), a, output, static_cast<int>(any(1, 2)), any(-720, 720));
            break;
        case 2:
            PasteLayer(scene.Services(), static_cast<PasteKind>(random() % 5), a, b,
                random() % 2 == 0 ? a : b, coordinate(), coordinate(), static_cast<uint32_t>(random()));
            break;
        case 3:
            // Four margins of -30 to 30; against sides of at most 24, margins of either sign can
            // exceed the picture.
            ResizeCanvas(scene.Services(), a, output, any(-30, 30), any(-30, 30), any(-30, 30), any(-30, 30));
            break;
        case 4:
            TrimLayer(scene.Services(), a, output, static_cast<uint32_t>(any(0, 15)));
            break;
        default:
            // A layer pasted onto itself and a crossfade with itself read a copy.
            PasteLayer(scene.Services(), static_cast<PasteKind>(random() % 5), a, a, a, coordinate(),
                coordinate(), static_cast<uint32_t>(random()));
            break;
        }
        // Both layers are checked whichever operation ran and whether or not it wrote to b.
        ExpectWholeBuffer(*LayerOf(a));
        ExpectWholeBuffer(*LayerOf(b));
        FreeLayerNode(scene.layers, a);
        FreeLayerNode(scene.layers, b);
    }
}

} // namespace
} // namespace kesto::graphics
