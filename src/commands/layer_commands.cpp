/*
 * Implements the layer commands over the engine's layer tree. LayerSet creates a leaf or group
 * layer when its path names none and then applies each given attribute; LayerRemove frees a leaf
 * or a group's whole subtree; LayerInfo stores one attribute, pixel or bounding edge of a layer in
 * a script variable. Paths are normalised against the top group's name and looked up as group or
 * leaf according to how the path was written. Numeric attributes go through the argument's
 * assignment operator via Apply, so a value can replace or combine with the current one. Changes
 * mark the leaf's area or the group's layer dirty for the next draw.
 */
#include "commands/layer_commands.hpp"
#include "base/error_codes.hpp"
#include "script/assignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "base/error_report.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/image_decoding.hpp"
#include "graphics/layer.hpp"
#include "platform/cp932.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"

namespace kesto::commands {

namespace {

const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A numeric parameter as the pass computes one, unset when not given. False after an
// evaluation that reported.
bool OptionalNumber(engine::Engine& engine, int parameter, std::optional<int64_t>& value)
{
    const script::ArgumentSlot* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        value.reset();
        return true;
    }
    // The value is set even when evaluation reported; callers only use it when this returns true.
    value = script::ArgumentInteger(engine.vm, *argument);
    return !Reported(engine);
}

// A numeric attribute's value as the pass computes a form-0 parameter: with the record's kind.
// False after an evaluation that reported.
bool Number(engine::Engine& engine, const script::ArgumentSlot& argument, int64_t& value)
{
    value = script::ArgumentInteger(engine.vm, argument);
    return !Reported(engine);
}

// A text attribute as the pass computes a text-form parameter: with the record's kind. Empty
// after an evaluation that reported, which Reported tells.
std::string_view Text(engine::Engine& engine, const script::ArgumentSlot& argument)
{
    // The view is read through the record's own evaluator kind; callers check Reported before
    // using it.
    return script::ArgumentText(engine.vm, argument, argument.evaluatorKind);
}

// Applies a numeric argument's value with its assignment operator to a current value; false
// after an evaluation that reported.
bool Apply(engine::Engine& engine, const script::ArgumentSlot& argument, int64_t current, int64_t& result)
{
    int64_t value = 0;
    if (!Number(engine, argument, value)) {
        return false;
    }
    // The argument's attribute chooses how the given value combines with the current one, so the
    // result does not have to equal the given value.
    result = script::ApplyArgumentOperator(argument.attribute, current, value);
    return true;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return std::clamp(value, low, high);
}

// Normalises a layer path against the current window group; false after a report.
bool NormalizeLayerPath(engine::Engine& engine, std::string_view name, std::string& path, bool& group)
{
    const base::PathResult result
        = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
    // An Error result has already been reported by NormalizePath.
    if (result == base::PathResult::Error) {
        return false;
    }
    group = result == base::PathResult::Group;
    return true;
}

base::ObjectNode* FindLayer(engine::Engine& engine, std::string_view path, bool group)
{
    // An empty path names no layer, so a command given no path finds nothing.
    if (path.empty()) {
        return nullptr;
    }
    // A path written as a group is looked up among groups only, and any other path among leaves
    // only.
    return base::FindByPath(
        engine.report, engine.layers.Root(), path, group ? base::NodeKind::Group : base::NodeKind::Leaf);
}

// Finds the layer a further path argument names (ShareImage, AlphaImage); null when it does
// not exist or the path is malformed (which reports).
base::ObjectNode* FindNamedLayer(engine::Engine& engine, std::string_view name)
{
    std::string path;
    bool group = false;
    if (!NormalizeLayerPath(engine, name, path, group)) {
        return nullptr;
    }
    return FindLayer(engine, path, group);
}

void ReportCommand(engine::Engine& engine, base::ErrorCode code, std::initializer_list<base::ReportArg> args)
{
    base::ReportScriptError(engine.report, code, 1, args);
}

// Width x height opaque black with the top-left part of the old picture, for a leaf given a
// canvas size with its image.
bool ApplyCanvas(engine::Engine& engine, base::ObjectNode* node, graphics::LayerRecord& layer, int64_t width,
    int64_t height)
{
    // Marked before and after the change, so both the old extent and the new one are redrawn.
    graphics::MarkAreaDirty(node);
    // Sizes beyond int32 saturate; a failed allocation leaves the old image untouched.
    const auto w = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    const auto h = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    graphics::PixelBuffer canvas;
    if (graphics::AllocatePixels(engine.report, engine.resources, canvas, w, h, std::string_view())
        == nullptr) {
        return false;
    }
    // Opaque black fills the canvas first: a 640x480 canvas over a 320x240 image keeps the image
    // at the top-left and black elsewhere, and a smaller canvas crops the image.
    std::fill_n(canvas.data(), static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
    graphics::LayerImage& image = layer.image;
    if (image.pixels) {
        const int32_t copyWidth = std::min(w, image.width);
        const int32_t copyHeight = std::min(h, image.height);
        for (int32_t y = 0; y < copyHeight; ++y) {
            // std::max turns a negative old width into a copy of nothing.
            std::memcpy(canvas.data() + static_cast<size_t>(y) * static_cast<size_t>(w), image.Row(y),
                static_cast<size_t>(std::max(copyWidth, 0)) * sizeof(uint32_t));
        }
    }
    image.pixels = std::move(canvas);
    image.width = w;
    image.height = h;
    graphics::MarkAreaDirty(node);
    return true;
}

// A new width or height of a group: its buffer follows the size and starts cleared.
bool ResizeGroup(engine::Engine& engine, base::ObjectNode* node, graphics::LayerRecord& layer, int64_t width,
    int64_t height)
{
    // The group's layer is marked at its old size before anything changes.
    graphics::MarkLayerDirty(node);
    const auto w = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    const auto h = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    if (w <= 0 || h <= 0) {
        // Without a buffer of that size the recorded size stays what the buffer holds, so
        // nothing ever reads past it.
        return true;
    }
    // The whole new size becomes the dirty rectangle, with a full redraw, since nothing of the old
    // picture survives the clearing; e.g. 800x600 gives a rectangle from (0,0) to (799,599).
    layer.fullRedraw = true;
    layer.dirty = true;
    layer.dirtyMinX = 0;
    layer.dirtyMinY = 0;
    layer.dirtyMaxX = w - 1;
    layer.dirtyMaxY = h - 1;
    if (!graphics::ResizeLayerImage(engine.report, engine.resources, layer.image, w, h, std::string_view())) {
        return false;
    }
    // Every pixel becomes 0, so the group starts with zero alpha throughout.
    std::memset(
        layer.image.pixels.data(), 0, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t));
    graphics::MarkLayerDirty(node);
    return true;
}

// Stores a numeric field, when its parameter is given, with its operator and clamp; `changed`
// is set when the value changed. False after an evaluation that reported.
template <typename Field>
bool ApplyField(engine::Engine& engine, int parameter, Field& field, int64_t low, int64_t high, bool& changed)
{
    const script::ArgumentSlot* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        return true;
    }
    int64_t result = 0;
    if (!Apply(engine, *argument, static_cast<int64_t>(field), result)) {
        return false;
    }
    // The result is clamped before conversion: with 0-256, opacity 300 becomes 256 and -5 becomes
    // 0.
    const auto value = static_cast<Field>(Clamp(result, low, high));
    // changed only records a real difference, so setting a field to its current value does not
    // mark the layer dirty.
    changed |= value != field;
    field = value;
    return true;
}

// The same for a field that takes the value as given, whatever the operator.
template <typename Field> bool SetField(engine::Engine& engine, int parameter, Field& field, bool& changed)
{
    const script::ArgumentSlot* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        return true;
    }
    int64_t given = 0;
    if (!Number(engine, *argument, given)) {
        return false;
    }
    // No operator and no clamp here: the given number is simply cast to the field's type.
    const auto value = static_cast<Field>(given);
    changed |= value != field;
    field = value;
    return true;
}

// Float attributes take the operator in whole numbers: truncate, apply, convert back.
int64_t TruncateFloat(float value)
{
    // Non-finite values and those beyond the int64 range become INT64_MIN; others truncate toward
    // zero, so 2.7f gives 2 and -2.7f gives -2.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

int LayerSet(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kLayerSet) != 0) {
        return -1;
    }
    const std::string_view command = script::CommandName(engine.vm.scripts, formats::slot::kLayerSet);
    const script::ArgumentSlot* pathArgument = Argument(engine, formats::parameter::kLayerSetLayerPath);
    // A missing LayerPath acts as an empty path, which names no layer.
    const std::string_view pathText = pathArgument ? Text(engine, *pathArgument) : std::string_view();
    if (Reported(engine)) {
        return -1;
    }
    std::string path;
    bool group = false;
    if (!NormalizeLayerPath(engine, pathText, path, group)) {
        return -1;
    }
    // The node may be null here; the creation branch below uses that.
    base::ObjectNode* node = FindLayer(engine, path, group);
    const script::ArgumentSlot* imageFile = Argument(engine, formats::parameter::kLayerSetImageFile);
    const script::ArgumentSlot* shareImage = Argument(engine, formats::parameter::kLayerSetShareImage);
    const script::ArgumentSlot* order = Argument(engine, formats::parameter::kLayerSetOrder);
    const script::ArgumentSlot* width = Argument(engine, formats::parameter::kLayerSetWidth);
    const script::ArgumentSlot* height = Argument(engine, formats::parameter::kLayerSetHeight);
    // Read once: a group's creation and a resize both take them.
    int64_t widthValue = 0;
    int64_t heightValue = 0;
    // Width and Height are evaluated once here even when they end up unused, so a reported
    // evaluation fails before anything changes.
    if ((width != nullptr && !Number(engine, *width, widthValue))
        || (height != nullptr && !Number(engine, *height, heightValue))) {
        return -1;
    }
    bool changed = false;

    // The key defaults to 1 and never falls below 1 after the operator, e.g. an Order of -5 gives
    // 1; the current key is the operator's base only for an existing node.
    int64_t key = 1;
    if (order != nullptr) {
        int64_t applied = 0;
        if (!Apply(engine, *order, node ? node->orderKey : 1, applied)) {
            return -1;
        }
        key = std::max<int64_t>(applied, 1);
        if (node != nullptr && node->parent != nullptr) {
            // An existing non-root node is unlinked and reinserted under the same parent with its
            // new key, which counts as a change.
            base::ObjectNode* parent = base::UnlinkChild(node);
            base::InsertChild(parent, node, key);
            changed = true;
        }
    }

    if (node == nullptr) {
        if (path.empty()) {
            // An empty normalised path names nothing, and the command succeeds quietly.
            return 0;
        }
        if (!group) {
            if (imageFile == nullptr && shareImage == nullptr) {
                // A missing leaf with no image to take is skipped quietly unless
                // commandSwitches[1] is set, in which case it reports.
                if (engine.run.commandSwitches[1] == 0) {
                    return 0;
                }
                ReportCommand(engine, base::kLayerHasNoImage, { command, path });
                return -1;
            }
            // A new leaf needs Order to place it among its siblings.
            if (order == nullptr) {
                ReportCommand(engine, base::kOrderKeyRequired, { command });
                return -1;
            }
            graphics::LayerRecord* shared = nullptr;
            // ImageFile wins over ShareImage; the share source is only looked up when no file is
            // given.
            if (imageFile == nullptr) {
                const std::string_view shareName = Text(engine, *shareImage);
                if (Reported(engine)) {
                    return -1;
                }
                base::ObjectNode* source = FindNamedLayer(engine, shareName);
                shared = graphics::LayerOf(source);
                if (shared == nullptr) {
                    // The missing source is reported only while stopFlag is 0; the command fails
                    // either way.
                    if (engine.report.stopFlag == 0) {
                        ReportCommand(engine, base::kObjectMissing, { command, shareName });
                    }
                    return -1;
                }
            }
            base::ObjectNode* parent = base::ResolveParent(engine.report, path, engine.layers.Root());
            if (parent == nullptr) {
                return -1;
            }
            // The new node is named by the path's last segment: "a/b/c" gives "c", and a path
            // without a slash is used whole.
            const size_t slash = path.rfind('/');
            const std::string_view name
                = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
            node = base::CreateChild(engine.report, engine.layers.Tree(), parent, name, false, key);
            if (node == nullptr) {
                return -1;
            }
            // A shared record joins the source's image; otherwise a new record is made, and when
            // that fails the node just created is freed again.
            if (shared != nullptr) {
                graphics::ShareLayerRecord(node, shared);
            } else if (graphics::NewLayerRecord(engine.layers, engine.report, node) == nullptr) {
                graphics::FreeLayerNode(engine.layers, node);
                return -1;
            }
            changed = true;
        } else {
            if (imageFile != nullptr || shareImage != nullptr) {
                ReportCommand(engine, base::kImageForGroupLayer, { command });
                return -1;
            }
            // A group needs its whole size and place at once; a size of 0 would leave it
            // without the buffer every group has.
            if (width == nullptr || height == nullptr || order == nullptr || widthValue <= 0
                || heightValue <= 0) {
                return 0;
            }
            // Sizes above INT32_MAX are capped; both are known to be positive at this point.
            node = graphics::CreateGroupLayer(engine.layers, engine.report, engine.resources, path,
                static_cast<int32_t>(std::min<int64_t>(widthValue, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(heightValue, INT32_MAX)), key);
            if (node == nullptr) {
                return -1;
            }
            changed = true;
        }
    }

    graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr) {
        // An existing node without a record gets one here, so layer is non-null from now on.
        if (graphics::NewLayerRecord(engine.layers, engine.report, node) == nullptr) {
            return -1;
        }
        layer = graphics::LayerOf(node);
    }

    if (imageFile != nullptr) {
        // A group never takes an image file, also when it already existed.
        if (group) {
            ReportCommand(engine, base::kImageForGroupLayer, { command });
            return -1;
        }
        const std::string_view fileName = Text(engine, *imageFile);
        if (Reported(engine)) {
            return -1;
        }
        graphics::MarkAreaDirty(node);
        if (graphics::LoadLayerImage(
                engine.graphics, engine.report, engine.resources, layer->image, fileName, command)
            != 0) {
            // A failed load also sets stopFlag.
            engine.report.stopFlag = 1;
            return -1;
        }
        // Loading may have taken long: the frame pacing starts its deadline afresh.
        engine.loop.deadlineBase = engine.backend.NowMs();
        changed = true;
    }

    if (const script::ArgumentSlot* alpha = Argument(engine, formats::parameter::kLayerSetAlphaImage)) {
        const std::string_view alphaName = Text(engine, *alpha);
        if (Reported(engine)) {
            return -1;
        }
        // A missing or malformed alpha source changes nothing and the command goes on.
        const graphics::LayerRecord* source = graphics::LayerOf(FindNamedLayer(engine, alphaName));
        if (source != nullptr && source != layer) {
            // Sizes must match exactly; a mismatch shows a system message, sets stopFlag and
            // fails.
            if (source->Width() != layer->Width() || source->Height() != layer->Height()) {
                static const std::string message
                    = platform::Utf8ToCp932("レイヤ画像とマスクレイヤ画像のサイズが異なります。");
                base::ShowSystemMessage(engine.report.dialogs, "", message);
                engine.report.stopFlag = 1;
                return -1;
            }
            if (source->image.pixels && layer->image.pixels) {
                const size_t count = static_cast<size_t>(std::max(layer->Width(), 0))
                    * static_cast<size_t>(std::max(layer->Height(), 0));
                const auto* from = reinterpret_cast<const uint8_t*>(source->image.pixels.data());
                auto* to = reinterpret_cast<uint8_t*>(layer->image.pixels.data());
                for (size_t i = 0; i < count; ++i) {
                    // Byte 0 of each source pixel becomes byte 3 of the same pixel here, e.g. a
                    // source byte of 0x80 gives 0x80 in the layer's byte 3.
                    to[i * 4 + 3] = from[i * 4];
                }
            }
            // hasAlpha is set even when one of the images has no pixels and nothing was copied.
            layer->image.hasAlpha = true;
            changed = true;
        } else if (source == layer) {
            // The layer's own blue channel becomes its alpha.
            auto* bytes = reinterpret_cast<uint8_t*>(layer->image.pixels.data());
            const size_t count = bytes ? static_cast<size_t>(std::max(layer->Width(), 0))
                    * static_cast<size_t>(std::max(layer->Height(), 0))
                                       : 0;
            for (size_t i = 0; i < count; ++i) {
                bytes[i * 4 + 3] = bytes[i * 4];
            }
            layer->image.hasAlpha = true;
            changed = true;
        }
    }

    if (const script::ArgumentSlot* mask = Argument(engine, formats::parameter::kLayerSetMaskLayer)) {
        const std::string_view maskName = Text(engine, *mask);
        if (Reported(engine)) {
            return -1;
        }
        // The mask path keeps at most its first 260 bytes.
        layer->maskPath.assign(maskName.substr(0, 260));
    }

    if (!SetField(engine, formats::parameter::kLayerSetVisible, layer->visible, changed)
        || !ApplyField(engine, formats::parameter::kLayerSetOpacity, layer->opacity, 0, 256, changed)) {
        return -1;
    }

    const script::ArgumentSlot* positions[] = { Argument(engine, formats::parameter::kLayerSetPosX),
        Argument(engine, formats::parameter::kLayerSetPosY) };
    int64_t* coordinates[] = { &layer->x, &layer->y };
    for (int i = 0; i < 2; ++i) {
        if (positions[i] == nullptr) {
            continue;
        }
        int64_t value = 0;
        // Each coordinate goes through its own operator, based on its current value.
        if (!Apply(engine, *positions[i], *coordinates[i], value)) {
            return -1;
        }
        if (value != *coordinates[i]) {
            // Marked before the move, so the old place is redrawn: a group marks its whole layer,
            // a leaf its area.
            if (group) {
                graphics::MarkLayerDirty(node);
            } else {
                graphics::MarkAreaDirty(node);
            }
            *coordinates[i] = value;
            changed = true;
        }
    }

    if (group) {
        // Width and Height resize separately, the second using the first's result: Width 800 and
        // Height 600 on a 640x480 group give 800x480 and then 800x600.
        if (width != nullptr) {
            if (!ResizeGroup(engine, node, *layer, widthValue, layer->Height())) {
                return -1;
            }
            changed = true;
        }
        if (height != nullptr) {
            if (!ResizeGroup(engine, node, *layer, layer->Width(), heightValue)) {
                return -1;
            }
            changed = true;
        }
    } else if (width != nullptr || height != nullptr) {
        // A leaf's new size needs Width, Height and an ImageFile in the same command, as the
        // canvas is laid over the image just loaded.
        if (width == nullptr || height == nullptr) {
            ReportCommand(engine, base::kWidthAndHeightTogether, { command });
            return -1;
        }
        if (imageFile == nullptr) {
            ReportCommand(engine, base::kSizeNeedsImageFile, { command });
            return -1;
        }
        if (!ApplyCanvas(engine, node, *layer, widthValue, heightValue)) {
            return -1;
        }
    }

    namespace parameter = formats::parameter;
    // The mask progress is clamped into 0-256; softness and blend mode are taken as given.
    if (!ApplyField(engine, parameter::kLayerSetMaskProgress, layer->maskProgress, 0, 256, changed)
        || !SetField(engine, parameter::kLayerSetMaskSoftness, layer->maskSoftness, changed)
        || !SetField(engine, parameter::kLayerSetBlendMode, layer->blendMode, changed)) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        // The four GPU values take the operator without bounds.
        if (!ApplyField(engine, parameter::kLayerSetGpuValue1 + i, layer->gpuValues[static_cast<size_t>(i)],
                INT64_MIN, INT64_MAX, changed)) {
            return -1;
        }
    }
    if (!ApplyField(engine, parameter::kLayerSetPlaceX, layer->placeValues[0], INT64_MIN, INT64_MAX, changed)
        || !ApplyField(
            engine, parameter::kLayerSetPlaceY, layer->placeValues[1], INT64_MIN, INT64_MAX, changed)) {
        return -1;
    }
    for (int i = 0; i < 3; ++i) {
        if (const script::ArgumentSlot* argument = Argument(engine, parameter::kLayerSetFloatValue1 + i)) {
            float& field = layer->floatValues[static_cast<size_t>(i)];
            int64_t applied = 0;
            // The operator runs on the truncated value and the result is converted back, so 2.7
            // plus 1 gives 3.0.
            if (!Apply(engine, *argument, TruncateFloat(field), applied)) {
                return -1;
            }
            const auto value = static_cast<float>(applied);
            changed |= value != field;
            field = value;
        }
    }
    // Level is clamped into 0-256 and the colour value into 0-0x1000000.
    if (!ApplyField(engine, parameter::kLayerSetLevel, layer->level, 0, 256, changed)
        || !ApplyField(engine, parameter::kLayerSetColourValue, layer->colourValue, 0, 0x1000000, changed)
        || !SetField(engine, parameter::kLayerSetByteValue, layer->byteValue, changed)) {
        return -1;
    }
    if (const script::ArgumentSlot* text = Argument(engine, parameter::kLayerSetLayerText)) {
        const std::string_view layerText = Text(engine, *text);
        if (Reported(engine)) {
            return -1;
        }
        // The layer text keeps at most its first 260 bytes and always counts as a change.
        layer->text.assign(layerText.substr(0, 260));
        changed = true;
    }
    if (!ApplyField(engine, parameter::kLayerSetGpuLevel, layer->gpuLevel, 0, 256, changed)
        || !ApplyField(engine, parameter::kLayerSetKeepBuffer, layer->keepBuffer, 0, 1, changed)) {
        return -1;
    }
    // Capture reads the GPU renderer's off-screen target; the CPU path has none, so it does
    // nothing here.
    if (const script::ArgumentSlot* extra = Argument(engine, parameter::kLayerSetExtraValue)) {
        // The extra value takes the operator without a clamp and does not count as a change.
        if (!Apply(engine, *extra, layer->extraValue, layer->extraValue)) {
            return -1;
        }
    }

    if (changed) {
        // One final mark covers every attribute that changed, the new position included.
        graphics::MarkAreaDirty(node);
    }
    return 0;
}

int LayerRemove(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kLayerRemove) != 0) {
        return -1;
    }
    // A missing LayerPath acts as an empty path and removes nothing.
    const script::ArgumentSlot* pathArgument = Argument(engine, formats::parameter::kLayerRemoveLayerPath);
    const std::string_view pathText = pathArgument ? Text(engine, *pathArgument) : std::string_view();
    if (Reported(engine)) {
        return -1;
    }
    std::string path;
    bool group = false;
    if (!NormalizeLayerPath(engine, pathText, path, group)) {
        return -1;
    }
    base::ObjectNode* node = FindLayer(engine, path, group);
    // The tree's root is no layer a script may remove.
    if (node == nullptr || graphics::LayerOf(node) == nullptr || node->parent == nullptr) {
        return 0;
    }
    // The area is marked before freeing, while the node still exists, so what it covered is
    // redrawn.
    graphics::MarkAreaDirty(node);
    if (group) {
        // A group is freed with all its descendants; a leaf alone.
        graphics::FreeLayerSubtree(engine.layers, node);
    } else {
        graphics::FreeLayerNode(engine.layers, node);
    }
    return 0;
}

// The layer's top-left corner in its window: its own position plus those of its ancestors
// below the window's root layer.
void PlaceInWindow(const base::ObjectNode* node, int64_t& x, int64_t& y)
{
    x = 0;
    y = 0;
    for (const base::ObjectNode* p = node; p != nullptr; p = p->parent) {
        const graphics::LayerRecord* record = graphics::LayerOf(p);
        // The walk stops, without adding them, at a node without a record, at a window root or at
        // the tree root: a leaf at (10,5) in a group at (100,50) under a window root gives
        // (110,55).
        if (record == nullptr || record->windowRoot || p->parent == nullptr) {
            break;
        }
        x += record->x;
        y += record->y;
    }
}

// The point LayerInfo asks about: X and Y as given (absent ones unset).
struct QueryPoint {
    std::optional<int64_t> x;
    std::optional<int64_t> y;
};

// The pixel under a point of a window (the mouse position where the point leaves a coordinate
// out), or null when the point is outside the window or the layer.
const uint32_t* PixelAtWindowPoint(
    engine::Engine& engine, const base::ObjectNode* node, int64_t windowNumber, const QueryPoint& point)
{
    // The caller has checked that the node has a record.
    const graphics::LayerRecord& layer = *graphics::LayerOf(node);
    // The window number is clamped into 0-3, so 9 picks window 3.
    const windows::EngineWindow& window = engine.windows[static_cast<size_t>(Clamp(windowNumber, 0, 3))];
    const int64_t px = point.x.value_or(window.mouseX);
    const int64_t py = point.y.value_or(window.mouseY);
    // The point must lie inside the window before the layer is tested.
    if (px < 0 || py < 0 || px >= window.width || py >= window.height) {
        return nullptr;
    }
    int64_t left = 0;
    int64_t top = 0;
    PlaceInWindow(node, left, top);
    const int64_t lx = px - left;
    const int64_t ly = py - top;
    // Window coordinates become layer coordinates by subtracting the layer's place, e.g. window
    // point (120,60) on a layer placed at (110,55) reads pixel (10,5).
    if (!layer.image.pixels || lx < 0 || ly < 0 || lx >= layer.Width() || ly >= layer.Height()) {
        return nullptr;
    }
    return layer.image.Row(static_cast<int32_t>(ly)) + lx;
}

int64_t BoundingEdge(const graphics::LayerRecord& layer, int64_t edge)
{
    // Edges 1-4 answer the top, bottom, left and right of the pixels whose top byte is non-zero;
    // any other edge number gives 0.
    if (edge < 1 || edge > 4) {
        return 0;
    }
    int64_t minX = INT64_MAX;
    int64_t minY = INT64_MAX;
    int64_t maxX = -1;
    int64_t maxY = -1;
    if (layer.image.pixels) {
        for (int32_t y = 0; y < layer.Height(); ++y) {
            const uint32_t* row = layer.image.Row(y);
            for (int32_t x = 0; x < layer.Width(); ++x) {
                if ((row[x] >> 24) != 0) {
                    minX = std::min<int64_t>(minX, x);
                    maxX = std::max<int64_t>(maxX, x);
                    minY = std::min<int64_t>(minY, y);
                    // Rows are scanned top to bottom, so the last row with such a pixel is the
                    // bottom edge.
                    maxY = y;
                }
            }
        }
    }
    // A layer with no such pixel, or no pixels at all, gives -1.
    if (maxY < 0) {
        return -1;
    }
    // E.g. pixels set only from (3,2) to (8,5) give 2, 5, 3 and 8 for edges 1-4.
    const int64_t edges[] = { minY, maxY, minX, maxX };
    return edges[edge - 1];
}

int LayerInfo(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kLayerInfo) != 0) {
        return -1;
    }
    const script::ArgumentSlot* pathArgument = Argument(engine, formats::parameter::kLayerInfoLayerPath);
    const std::string_view pathText = pathArgument ? Text(engine, *pathArgument) : std::string_view();
    if (Reported(engine)) {
        return -1;
    }
    std::string path;
    bool group = false;
    if (!NormalizeLayerPath(engine, pathText, path, group)) {
        return -1;
    }
    // The answer goes into the variable element that Result names, when it names one.
    script::VariableElement destination;
    // Result is resolved before X and Y, so a bad variable fails first.
    if (const script::ArgumentSlot* result = Argument(engine, formats::parameter::kLayerInfoResult);
        result && script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    QueryPoint point;
    if (!OptionalNumber(engine, formats::parameter::kLayerInfoX, point.x)
        || !OptionalNumber(engine, formats::parameter::kLayerInfoY, point.y)) {
        return -1;
    }
    const base::ObjectNode* node = FindLayer(engine, path, group);
    const graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr) {
        if (!destination.named) {
            return 0;
        }
        const script::VariableRecord* variable
            = script::FindVariable(engine.vm.variables, destination.number);
        // A missing layer stores an empty text in a text variable and 0 in any other.
        const int result = variable != nullptr && variable->type == script::kTypeText
            ? script::StoreText(engine.vm, destination.number, destination.element, {})
            : script::StoreNumber(engine.vm, destination.number, destination.element, 0);
        return result != 0 ? -1 : 0;
    }

    std::optional<int64_t> number;
    std::optional<std::string_view> text;
    // Selectors are tried in this fixed order and only the first one given counts; each position's
    // parameter number is one less, e.g. position 2 is parameter 1.
    static constexpr int kOrderOfSelectors[]
        = { 2, 3, 4, 9, 10, 11, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
    int selected = 0;
    for (int position : kOrderOfSelectors) {
        if (Argument(engine, position - 1) != nullptr) {
            selected = position;
            break;
        }
    }
    std::optional<int64_t> selectorValue;
    // The chosen selector's own value is read; for positions 15-17 it picks the window.
    if (selected != 0 && !OptionalNumber(engine, selected - 1, selectorValue)) {
        return -1;
    }
    switch (selected) {
    case 2:
        // This selector answers 1, since the layer exists by this point.
        number = 1;
        break;
    case 3:
        number = layer->visible;
        break;
    case 4:
        number = layer->opacity;
        break;
    case 9:
        number = layer->maskProgress;
        break;
    case 10:
        text = layer->maskPath;
        break;
    case 11:
        number = layer->maskSoftness;
        break;
    case 5:
        number = layer->x;
        break;
    case 6:
        number = layer->y;
        break;
    case 7:
        number = node->orderKey;
        break;
    case 12:
        number = layer->blendMode;
        break;
    case 13:
        number = layer->Width();
        break;
    case 14:
        number = layer->Height();
        break;
    case 15:
    case 16:
    case 17: {
        // A point outside the window or outside the layer gives -1.
        const uint32_t* pixel = PixelAtWindowPoint(engine, node, selectorValue.value_or(0), point);
        if (pixel == nullptr) {
            number = -1;
        } else if (selected == 15) {
            // Position 15 gives the low 24 bits, 16 the top byte and 17 the whole pixel as a
            // signed 32-bit number, so 0xFF102030 gives 0x102030, 255 and -15720400.
            number = *pixel & 0xFFFFFF;
        } else if (selected == 16) {
            number = *pixel >> 24;
        } else {
            number = static_cast<int32_t>(*pixel);
        }
        break;
    }
    case 18: {
        if (!point.x || !point.y) {
            const auto& names = engine.vm.scripts.commands[formats::slot::kLayerInfo].parameterNames;
            // Parameter names are indexed by parameter number, and 17 is the parameter of position
            // 18, named in the report when available.
            const std::string_view parameterName
                = names.size() > 17 && names[17] ? std::string_view(names[17]) : std::string_view();
            ReportCommand(engine, base::kPointNeedsBothCoordinates,
                { script::CommandName(engine.vm.scripts, formats::slot::kLayerInfo), parameterName });
            return -1;
        }
        const int64_t x = *point.x;
        const int64_t y = *point.y;
        if (!layer->image.pixels || x < 0 || y < 0 || x >= layer->Width() || y >= layer->Height()) {
            number = -1;
        } else {
            // Unlike positions 15-17, this point is in the layer's own coordinates and needs both
            // X and Y.
            number = layer->image.Row(static_cast<int32_t>(y))[x] & 0xFFFFFF;
        }
        break;
    }
    case 19:
        // X chooses the edge here, and an absent X gives 0.
        number = BoundingEdge(*layer, point.x.value_or(0));
        break;
    case 20:
        number = layer->extraValue;
        break;
    default:
        // No selector at all stores 0.
        number = 0;
        break;
    }
    if (!destination.named) {
        return 0;
    }
    // Only the mask path answers with text; every other selector stores a number.
    const int result = text
        ? script::StoreText(engine.vm, destination.number, destination.element, *text)
        : script::StoreNumber(engine.vm, destination.number, destination.element, *number);
    return result != 0 ? -1 : 0;
}

} // namespace

void RegisterLayerCommands(script::ScriptSystem& scripts)
{
    // Each handler is bound to the command slot whose arguments it evaluates.
    script::RegisterCommandHandler(scripts, formats::slot::kLayerSet, LayerSet);
    script::RegisterCommandHandler(scripts, formats::slot::kLayerRemove, LayerRemove);
    script::RegisterCommandHandler(scripts, formats::slot::kLayerInfo, LayerInfo);
}

} // namespace kesto::commands
