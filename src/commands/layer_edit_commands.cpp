/*
 * Runs the layer-edit script command. LayerEdit builds a LayerEditCall for each invocation, and
 * Run evaluates every argument first. Run then resolves the target layer, composing it first when
 * it is a group, and the optional output and third layers, which are created if they do not exist.
 * It reads the parameter, an area and a resampling geometry into the call's fields. It then walks
 * kOperations and hands the first operation whose argument was given to RunOperation, which checks
 * ranges and required layers before calling one graphics routine. The text group is tried just
 * before the Paste entry.
 */
#include "commands/layer_edit_commands.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "commands/layer_edit_text.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/composition.hpp"
#include "graphics/layer.hpp"
#include "graphics/layer_edit.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"

namespace kesto::commands {

namespace {

namespace p = formats::parameter;

// The order matters: RunOperation treats every value from Saturation through FillColor as a pixel
// effect.
enum class Operation : uint8_t {
    ScaleNearest,
    ScaleBilinear,
    ScaleBicubic,
    ScaleReduce,
    ScaleLanczos,
    Rotate,
    Saturation,
    ColorBalance,
    Sepia,
    Brightness,
    Threshold,
    FlipVertical,
    FlipHorizontal,
    Mosaic,
    Blur,
    Shuffle,
    Negative,
    FillOpaque,
    FillAlpha,
    FillColor,
    Paste,
    PasteMerge,
    Crossfade,
    PasteDifference,
    PasteCommon,
    Trim,
    Canvas,
    CopyLayer,
    CopyPixels,
    SwapImages,
    SwapImagesOnly,
    GpuPaste,
};

// Links a command parameter to its operation and to the upper bound that RunOperation checks
// against the Param argument.
struct OperationEntry {
    int parameter;
    Operation operation;
    // The parameter's largest value (checked unsigned), or -1 when the operation takes any.
    int64_t maximum;
};

// The order in which the operation arguments are looked at: the first one given is run. The
// text group (TextStyle, DrawText) sits between FillColor and Paste.
constexpr int kTextGroupPosition = 20;
// Walked front to back by Run, so when several operation arguments are given only the earliest
// entry runs. For example, Blur and Paste together run only Blur.
constexpr std::array<OperationEntry, 32> kOperations { {
    { p::kLayerEditScaleNearest, Operation::ScaleNearest, -1 },
    { p::kLayerEditScaleBilinear, Operation::ScaleBilinear, -1 },
    { p::kLayerEditScaleBicubic, Operation::ScaleBicubic, -1 },
    { p::kLayerEditScaleReduce, Operation::ScaleReduce, -1 },
    { p::kLayerEditScaleLanczos, Operation::ScaleLanczos, -1 },
    { p::kLayerEditRotate, Operation::Rotate, -1 },
    { p::kLayerEditSaturation, Operation::Saturation, 256 },
    { p::kLayerEditColorBalance, Operation::ColorBalance, 16777215 },
    { p::kLayerEditSepia, Operation::Sepia, 16777215 },
    { p::kLayerEditBrightness, Operation::Brightness, 256 },
    { p::kLayerEditThreshold, Operation::Threshold, 256 },
    { p::kLayerEditFlipVertical, Operation::FlipVertical, 1 },
    { p::kLayerEditFlipHorizontal, Operation::FlipHorizontal, 1 },
    { p::kLayerEditMosaic, Operation::Mosaic, 256 },
    { p::kLayerEditBlur, Operation::Blur, 256 },
    { p::kLayerEditShuffle, Operation::Shuffle, 256 },
    { p::kLayerEditNegative, Operation::Negative, 1 },
    { p::kLayerEditFillOpaque, Operation::FillOpaque, -1 },
    { p::kLayerEditFillAlpha, Operation::FillAlpha, -1 },
    { p::kLayerEditFillColor, Operation::FillColor, -1 },
    { p::kLayerEditPaste, Operation::Paste, -1 },
    { p::kLayerEditPasteMerge, Operation::PasteMerge, -1 },
    { p::kLayerEditCrossfade, Operation::Crossfade, -1 },
    { p::kLayerEditPasteDifference, Operation::PasteDifference, -1 },
    { p::kLayerEditPasteCommon, Operation::PasteCommon, -1 },
    { p::kLayerEditTrim, Operation::Trim, 15 },
    { p::kLayerEditCanvas, Operation::Canvas, -1 },
    { p::kLayerEditCopyLayer, Operation::CopyLayer, -1 },
    { p::kLayerEditCopyPixels, Operation::CopyPixels, -1 },
    { p::kLayerEditSwapImages, Operation::SwapImages, -1 },
    { p::kLayerEditSwapImagesOnly, Operation::SwapImagesOnly, -1 },
    { p::kLayerEditGpuPaste, Operation::GpuPaste, -1 },
} };

// The arguments whose area values are taken as given (positions and margins, not an area of
// the target).
constexpr int kRawCoordinateArguments[] = { p::kLayerEditCanvas, p::kLayerEditPaste, p::kLayerEditPasteMerge,
    p::kLayerEditCrossfade, p::kLayerEditPasteDifference, p::kLayerEditPasteCommon, p::kLayerEditScaleNearest,
    p::kLayerEditScaleBilinear, p::kLayerEditScaleBicubic, p::kLayerEditScaleReduce,
    p::kLayerEditScaleLanczos };

// Holds the state of one command call. Run fills the fields in order (target, output and third
// layer, parameter, area, geometry) before any operation reads them. The node pointers point into
// the engine's layer tree.
class LayerEditCall {
public:
    // The command name is looked up once so that every error report can carry it.
    explicit LayerEditCall(engine::Engine& engine)
        : engine_(engine)
        , command_(script::CommandName(engine.vm.scripts, formats::slot::kLayerEdit))
    {
    }

    // Returns -1 after an error report, 0 when the target is absent or no operation argument is
    // given, and otherwise the result of the operation that ran.
    int Run();

private:
    // Null means the script did not give this argument.
    const script::ArgumentSlot* Argument(int parameter) const
    {
        return script::FindArgument(engine_.vm.arguments, parameter);
    }
    // True once argument evaluation has reported an error. Number and Text use it to turn a
    // reported evaluation into false.
    bool Reported() const { return engine_.vm.evaluator.status == script::EvaluationStatus::kReported; }
    std::string_view ParameterName(int parameter) const
    {
        return script::ParameterName(engine_.vm.scripts.commands[formats::slot::kLayerEdit], parameter);
    }
    // A numeric argument, unset when absent; false after an evaluation that reported.
    bool Number(int parameter, std::optional<int64_t>& value)
    {
        const script::ArgumentSlot* argument = Argument(parameter);
        // Cleared first, so an absent argument always leaves the value unset.
        value.reset();
        if (argument == nullptr) {
            return true;
        }
        value = script::ArgumentInteger(engine_.vm, *argument);
        return !Reported();
    }
    bool Text(int parameter, std::optional<std::string>& text)
    {
        const script::ArgumentSlot* argument = Argument(parameter);
        text.reset();
        if (argument == nullptr) {
            return true;
        }
        // The slot's own evaluator kind decides how the value becomes text.
        text.emplace(script::ArgumentText(engine_.vm, *argument, argument->evaluatorKind));
        return !Reported();
    }
    // 101000 with the parameter's name, the value's two 32-bit halves and the range.
    int OutOfRange(int parameter, int64_t value, int64_t low, int64_t high)
    {
        // The 64-bit value is sent as its low and high 32-bit halves. For example, 4294967296 goes
        // out as 0 and 1, and -1 goes out as -1 and -1. Returning -1 lets callers return this call
        // directly.
        base::ReportScriptError(engine_.report, base::kArgumentOutOfRange, 1,
            { command_, ParameterName(parameter), static_cast<int>(static_cast<int32_t>(value)),
                static_cast<int>(static_cast<uint64_t>(value) >> 32), static_cast<int>(low),
                static_cast<int>(high) });
        return -1;
    }
    // Reports the command and parameter name with the given code, and returns -1 for the caller to
    // pass on.
    int Refuse(base::ErrorCode code, int parameter)
    {
        base::ReportScriptError(engine_.report, code, 1, { command_, ParameterName(parameter) });
        return -1;
    }

    // False only after an error report. An empty path, a missing node or a node without a layer
    // record returns true with target_ left null.
    bool ResolveTarget();
    // Finds or creates the layer a path argument names; -1 after a report, 0 when the argument
    // is absent or names nothing, 1 with `node` set.
    int ResolveLayer(int parameter, base::ObjectNode*& node);
    int RunOperation(const OperationEntry& entry);
    int RunText();
    int Resample(const OperationEntry& entry);
    // Bundles the engine parts that the graphics routines share: graphics, error report and
    // resources.
    graphics::EditServices Services() { return { engine_.graphics, engine_.report, engine_.resources }; }

    engine::Engine& engine_;
    std::string_view command_;
    base::ObjectNode* target_ = nullptr;
    base::ObjectNode* output_ = nullptr;
    base::ObjectNode* third_ = nullptr;
    // The low 32 bits of paramFull_. This is the value checked against OperationEntry::maximum and
    // passed to the operations.
    uint32_t param_ = 0;
    // Kept whole so that an out-of-range report shows the value exactly as the script gave it.
    int64_t paramFull_ = 0;
    // True when any of Left, Top, Right or Bottom was given. Rotate, Mosaic, Shuffle and the swaps
    // refuse the call in that case.
    bool areaGiven_ = false;
    // The area as given or defaulted (raw) and clamped to the target (for the effects).
    int64_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    graphics::PixelArea clamped_;
    // Source area and output size in hundredths of a pixel, used only by the scaling operations.
    graphics::ResampleGeometry geometry_;
    // OutWidth and OutHeight as given. The non-bilinear scalers check these directly.
    std::optional<int64_t> outWidth_;
    std::optional<int64_t> outHeight_;
};

bool LayerEditCall::ResolveTarget()
{
    std::optional<std::string> name;
    if (!Text(p::kLayerEditTarget, name)) {
        return false;
    }
    std::string path;
    // The path is normalised against the top group's name. The result says whether it names a
    // group, a leaf, or failed after a report.
    const base::PathResult result = base::NormalizePath(
        engine_.report, path, name.value_or(std::string()), engine_.layers.Tree().TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return false;
    }
    // An empty path is not an error: Run then returns 0 without doing anything.
    if (path.empty()) {
        return true;
    }
    // A group path is looked up among group nodes, and any other path among leaf nodes.
    const bool group = result == base::PathResult::Group;
    target_ = base::FindByPath(
        engine_.report, engine_.layers.Root(), path, group ? base::NodeKind::Group : base::NodeKind::Leaf);
    if (target_ == nullptr) {
        return true;
    }
    graphics::LayerRecord* layer = graphics::LayerOf(target_);
    // A node without a layer record is treated as an absent target.
    if (layer == nullptr) {
        target_ = nullptr;
        return true;
    }
    if (group) {
        // A group is worked on as the picture of its children: composed whole first.
        layer->dirty = true;
        layer->fullRedraw = true;
        layer->dirtyMinX = 0;
        layer->dirtyMinY = 0;
        layer->dirtyMaxX = layer->Width() - 1;
        layer->dirtyMaxY = layer->Height() - 1;
        // A non-zero result from composing makes the whole call return -1.
        if (graphics::ComposeGroup(engine_.graphics, engine_.layers, engine_.report, target_, 1) != 0) {
            return false;
        }
    }
    return true;
}

int LayerEditCall::ResolveLayer(int parameter, base::ObjectNode*& node)
{
    // Reset first, so every return other than 1 leaves node null.
    node = nullptr;
    std::optional<std::string> name;
    if (!Text(parameter, name)) {
        return -1;
    }
    if (!name) {
        return 0;
    }
    std::string path;
    const base::PathResult result
        = base::NormalizePath(engine_.report, path, *name, engine_.layers.Tree().TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return -1;
    }
    // Output and third layers must be leaves, so a group path is refused.
    if (result == base::PathResult::Group) {
        base::ReportScriptError(
            engine_.report, base::kOutputIsGroup, 1, { command_, std::string_view(path) });
        return -1;
    }
    if (path.empty()) {
        return 0;
    }
    // The parent first: a missing group on the way is reported once, by ResolveParent.
    base::ObjectNode* parent = base::ResolveParent(engine_.report, path, engine_.layers.Root());
    if (parent == nullptr) {
        return -1;
    }
    // An existing leaf is reused. Otherwise a new child is created under the parent that was just
    // resolved.
    node = base::FindByPath(engine_.report, engine_.layers.Root(), path, base::NodeKind::Leaf);
    if (node == nullptr) {
        // The new child's name is the text after the last slash: "bg/sky" gives "sky", and a path
        // with no slash is used whole.
        const size_t slash = path.rfind('/');
        const std::string_view leaf
            = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
        node = base::CreateChild(engine_.report, engine_.layers.Tree(), parent, leaf, false, 1);
        if (node == nullptr) {
            return -1;
        }
    }
    // A node that has no layer record gets one. If that fails, the node is freed only when it has
    // no children, so a node holding children stays in the tree.
    if (graphics::LayerOf(node) == nullptr
        && graphics::NewLayerRecord(engine_.layers, engine_.report, node) == nullptr) {
        if (node->firstChild == nullptr) {
            graphics::FreeLayerNode(engine_.layers, node);
        }
        node = nullptr;
        return -1;
    }
    // Reached with a layer record in place, so the new or reused layer is marked for redraw before
    // any operation writes to it.
    graphics::MarkAreaDirty(node);
    return 1;
}

int LayerEditCall::Run()
{
    // Every argument is evaluated up front. The helpers below only read the evaluated slots.
    if (script::EvaluateArguments(engine_.vm, formats::slot::kLayerEdit) != 0) {
        return -1;
    }
    if (!ResolveTarget()) {
        return -1;
    }
    // A missing target ends the command quietly with 0.
    if (target_ == nullptr) {
        return 0;
    }
    // Both layers are resolved, and created if needed, before any operation checks whether it
    // needs them.
    if (ResolveLayer(p::kLayerEditOutput, output_) < 0 || ResolveLayer(p::kLayerEditThird, third_) < 0) {
        return -1;
    }
    // Without a Param argument, param_ and paramFull_ both stay 0.
    if (const script::ArgumentSlot* param = Argument(p::kLayerEditParam)) {
        paramFull_ = script::ArgumentInteger(engine_.vm, *param);
        if (Reported()) {
            return -1;
        }
        param_ = static_cast<uint32_t>(paramFull_);
    }

    // The area.
    const graphics::LayerRecord& target = *graphics::LayerOf(target_);
    const int64_t w = target.Width();
    const int64_t h = target.Height();
    std::optional<int64_t> left, top, right, bottom;
    if (!Number(p::kLayerEditLeft, left) || !Number(p::kLayerEditTop, top)
        || !Number(p::kLayerEditRight, right) || !Number(p::kLayerEditBottom, bottom)) {
        return -1;
    }
    // Any one of the four area arguments counts as an area given, even if it is 0.
    areaGiven_ = left || top || right || bottom;
    // Raw mode depends on which arguments are present, not on the operation that will run.
    // Saturation given together with Paste therefore still leaves the coordinates unclamped.
    const bool raw = std::any_of(std::begin(kRawCoordinateArguments), std::end(kRawCoordinateArguments),
        [this](int parameter) { return Argument(parameter) != nullptr; });
    // Clamps into 0..extent-1. An extent of 0 maps every value to 0.
    auto clampTo = [](int64_t value, int64_t extent) {
        return std::clamp<int64_t>(value, 0, std::max<int64_t>(extent - 1, 0));
    };
    // Missing edges default to the whole picture. For a 100x50 layer that is 0,0 to 99,49.
    x0_ = left.value_or(0);
    y0_ = top.value_or(0);
    x1_ = right.value_or(w - 1);
    y1_ = bottom.value_or(h - 1);
    // For example, Left -5 and Right 200 on a width of 100 become 0 and 99. In raw mode they stay
    // -5 and 200, for use as positions and margins.
    if (!raw) {
        x0_ = clampTo(x0_, w);
        y0_ = clampTo(y0_, h);
        x1_ = clampTo(x1_, w);
        y1_ = clampTo(y1_, h);
    }
    // The effects always work inside the picture, even when an argument further down the list
    // left the values raw.
    clamped_ = { static_cast<int32_t>(clampTo(x0_, w)), static_cast<int32_t>(clampTo(y0_, h)),
        static_cast<int32_t>(clampTo(x1_, w)), static_cast<int32_t>(clampTo(y1_, h)) };

    // The hundredths set of the resampling.
    if (!Number(p::kLayerEditOutWidth, outWidth_) || !Number(p::kLayerEditOutHeight, outHeight_)) {
        return -1;
    }
    // SrcLeft100, SrcTop100, SrcRight100, SrcBottom100, OutWidth100 and OutHeight100, each unset
    // when not given.
    std::optional<int64_t> hundredths[6];
    const int hundredthParameters[6]
        = { p::kLayerEditSrcLeft100, p::kLayerEditSrcTop100, p::kLayerEditSrcRight100,
              p::kLayerEditSrcBottom100, p::kLayerEditOutWidth100, p::kLayerEditOutHeight100 };
    for (int i = 0; i < 6; ++i) {
        if (!Number(hundredthParameters[i], hundredths[i])) {
            return -1;
        }
    }
    // Each missing hundredths value comes from the area or output size times 100. For example, a
    // left edge of 10 becomes 1000, and a missing OutWidth becomes 0.
    const int64_t defaults[6] = { x0_ * 100, y0_ * 100, x1_ * 100, y1_ * 100, outWidth_.value_or(0) * 100,
        outHeight_.value_or(0) * 100 };
    int32_t values[6];
    for (int i = 0; i < 6; ++i) {
        // Far beyond any picture, and small enough for the 16.16 steps of the scalers.
        constexpr int64_t kLimit = int64_t { 1 } << 30;
        // The clamp to plus or minus 2^30 keeps each value inside int32 before the cast.
        values[i]
            = static_cast<int32_t>(std::clamp<int64_t>(hundredths[i].value_or(defaults[i]), -kLimit, kLimit));
    }
    geometry_ = { values[0], values[1], values[2], values[3], values[4], values[5] };

    for (size_t k = 0; k < kOperations.size(); ++k) {
        // The text group is tried just before Paste. A non-zero result ends the call. With 0, the
        // walk continues, so drawn text can be followed by Paste or a later operation in the same
        // call.
        if (k == kTextGroupPosition) {
            const int result = RunText();
            if (result != 0) {
                return result;
            }
        }
        if (Argument(kOperations[k].parameter) != nullptr) {
            return RunOperation(kOperations[k]);
        }
    }
    // Reached only when no operation argument was given. The font slot goes back to 0 here,
    // whereas a call that runs an operation returns before this line.
    SelectFontSlot(engine_, 0);
    return 0;
}

int LayerEditCall::RunText()
{
    std::optional<int64_t> style;
    if (!Number(p::kLayerEditTextStyle, style)) {
        return -1;
    }
    // The style is clamped to 0..INT32_MAX before it selects the font slot.
    if (style) {
        SelectFontSlot(engine_, static_cast<int>(std::clamp<int64_t>(*style, 0, INT32_MAX)));
    }
    // TextStyle alone only selects the font, and Run keeps looking for an operation.
    if (Argument(p::kLayerEditDrawText) == nullptr) {
        return 0;
    }
    std::optional<std::string> text;
    // DrawText needs a Text argument. Without one, the call ends with -1.
    if (!Text(p::kLayerEditText, text) || !text) {
        return -1;
    }
    graphics::LayerRecord& target = *graphics::LayerOf(target_);
    graphics::MarkAreaDirty(target_);
    // The text starts at the clamped top-left corner of the area, and param_ is passed through as
    // the last argument.
    const int result = DrawTextIntoLayer(engine_, target, text->data(), static_cast<int>(text->size()),
        clamped_.x0, clamped_.y0, static_cast<int>(param_));
    graphics::MarkAreaDirty(target_);
    return result;
}

int LayerEditCall::Resample(const OperationEntry& entry)
{
    std::optional<int64_t> value;
    if (!Number(entry.parameter, value)) {
        return -1;
    }
    // The family gives the tens digit and the filter value the units. For example, ScaleReduce
    // with value 3 gives mode 43. ScaleNearest stays at 10 and its value is not checked.
    int mode = 10;
    int64_t highest = 1;
    switch (entry.operation) {
    case Operation::ScaleBilinear:
        mode = 20;
        break;
    case Operation::ScaleBicubic:
        mode = 30;
        break;
    case Operation::ScaleReduce:
        mode = 40;
        highest = 4;
        break;
    case Operation::ScaleLanczos:
        mode = 50;
        break;
    default:
        break;
    }
    // Bilinear checks the hundredths output size after integer division. For example, OutWidth100
    // of 99 gives 0 and is out of range. The other scalers check OutWidth and OutHeight
    // themselves.
    if (entry.operation == Operation::ScaleBilinear) {
        if (geometry_.outWidth100 / 100 < 1 || geometry_.outWidth100 / 100 > graphics::kMaxImageSide) {
            return OutOfRange(p::kLayerEditOutWidth, geometry_.outWidth100 / 100, 1, graphics::kMaxImageSide);
        }
        if (geometry_.outHeight100 / 100 < 1 || geometry_.outHeight100 / 100 > graphics::kMaxImageSide) {
            return OutOfRange(
                p::kLayerEditOutHeight, geometry_.outHeight100 / 100, 1, graphics::kMaxImageSide);
        }
    } else {
        const int64_t width = outWidth_.value_or(0);
        const int64_t height = outHeight_.value_or(0);
        if (width < 1 || width > graphics::kMaxImageSide) {
            return OutOfRange(p::kLayerEditOutWidth, width, 1, graphics::kMaxImageSide);
        }
        if (height < 1 || height > graphics::kMaxImageSide) {
            return OutOfRange(p::kLayerEditOutHeight, height, 1, graphics::kMaxImageSide);
        }
    }
    // ScaleReduce accepts filters 1 to 4. Bilinear, bicubic and Lanczos accept only 1.
    if (entry.operation != Operation::ScaleNearest) {
        // Only the listed filters exist; another value would leave the output undefined.
        const int64_t given = value.value_or(0);
        if (given < 1 || given > highest) {
            return OutOfRange(entry.parameter, given, 1, highest);
        }
        mode += static_cast<int>(given);
    }
    return graphics::ResampleLayer(Services(), target_, output_, mode, geometry_);
}

int LayerEditCall::RunOperation(const OperationEntry& entry)
{
    // The comparison is unsigned, so a negative Param fails every bounded entry. For example, -1
    // becomes 4294967295, which is above 256, and is reported with the full value.
    if (entry.maximum >= 0 && param_ > static_cast<uint64_t>(entry.maximum)) {
        return OutOfRange(p::kLayerEditParam, paramFull_, 0, entry.maximum);
    }
    // Relies on the enum order: the fourteen operations from Saturation to FillColor are the pixel
    // effects.
    const bool effect = entry.operation >= Operation::Saturation && entry.operation <= Operation::FillColor;
    if ((effect || entry.operation == Operation::CopyLayer || entry.operation == Operation::CopyPixels)
        && (clamped_.x1 < clamped_.x0 || clamped_.y1 < clamped_.y0)) {
        // An area that ends before it starts holds no pixel to work on.
        const graphics::LayerRecord& target = *graphics::LayerOf(target_);
        // The right edge is reported before the bottom edge. For example, Left 50 and Right 10
        // report Right = 10 against the range 50 to width-1.
        return clamped_.x1 < clamped_.x0
            ? OutOfRange(p::kLayerEditRight, x1_, clamped_.x0, target.Width() - 1)
            : OutOfRange(p::kLayerEditBottom, y1_, clamped_.y0, target.Height() - 1);
    }
    // Area refusals come before output checks, so a swap with both faults reports only the area.
    switch (entry.operation) {
    case Operation::Rotate:
        if (areaGiven_) {
            return Refuse(base::kAreaRefused2, entry.parameter);
        }
        break;
    case Operation::Mosaic:
        if (areaGiven_) {
            return Refuse(base::kAreaRefused3, entry.parameter);
        }
        break;
    case Operation::Shuffle:
        if (areaGiven_) {
            return Refuse(base::kAreaRefused4, entry.parameter);
        }
        break;
    case Operation::SwapImages:
    case Operation::SwapImagesOnly:
        if (areaGiven_) {
            return Refuse(base::kAreaRefused1, entry.parameter);
        }
        if (output_ == nullptr) {
            return Refuse(base::kOutputRequired2, entry.parameter);
        }
        break;
    case Operation::Paste:
    case Operation::PasteMerge:
    case Operation::Crossfade:
    case Operation::PasteDifference:
    case Operation::PasteCommon:
        if (output_ == nullptr) {
            return Refuse(base::kOutputRequired3, entry.parameter);
        }
        break;
    case Operation::CopyLayer:
    case Operation::CopyPixels:
        if (output_ == nullptr) {
            return Refuse(base::kOutputRequired1, entry.parameter);
        }
        break;
    default:
        break;
    }

    const graphics::EditServices services = Services();
    using graphics::PixelEffect;
    // Every operation that reaches the default branch below is a pixel effect, CopyLayer or
    // CopyPixels, so this lambda's default only ever sees CopyPixels.
    auto effectOf = [](Operation operation) {
        switch (operation) {
        case Operation::Saturation:
            return PixelEffect::Saturation;
        case Operation::ColorBalance:
            return PixelEffect::ColorBalance;
        case Operation::Sepia:
            return PixelEffect::Sepia;
        case Operation::Brightness:
            return PixelEffect::Brightness;
        case Operation::Threshold:
            return PixelEffect::Threshold;
        case Operation::FlipVertical:
            return PixelEffect::FlipVertical;
        case Operation::FlipHorizontal:
            return PixelEffect::FlipHorizontal;
        case Operation::Mosaic:
            return PixelEffect::Mosaic;
        case Operation::Blur:
            return PixelEffect::Blur;
        case Operation::Shuffle:
            return PixelEffect::Shuffle;
        case Operation::Negative:
            return PixelEffect::Negative;
        case Operation::FillOpaque:
            return PixelEffect::FillOpaque;
        case Operation::FillAlpha:
            return PixelEffect::FillAlpha;
        case Operation::FillColor:
            return PixelEffect::FillColor;
        case Operation::CopyLayer:
            return PixelEffect::CopyLayer;
        default:
            return PixelEffect::CopyPixels;
        }
    };
    switch (entry.operation) {
    case Operation::ScaleNearest:
    case Operation::ScaleBilinear:
    case Operation::ScaleBicubic:
    case Operation::ScaleReduce:
    case Operation::ScaleLanczos:
        return Resample(entry);
    case Operation::Rotate: {
        std::optional<int64_t> variant;
        // The operation argument itself holds the rotation variant, clamped to 0..2. The angle or
        // amount comes from param_.
        if (!Number(entry.parameter, variant)) {
            return -1;
        }
        return graphics::RotateLayer(services, target_, output_,
            static_cast<int>(std::clamp<int64_t>(*variant, 0, 2)), static_cast<int32_t>(param_));
    }
    case Operation::Paste:
    case Operation::PasteMerge:
    case Operation::PasteDifference:
    case Operation::PasteCommon: {
        const graphics::PasteKind kind = entry.operation == Operation::Paste ? graphics::PasteKind::Paste
            : entry.operation == Operation::PasteMerge                       ? graphics::PasteKind::PasteMerge
            : entry.operation == Operation::PasteDifference ? graphics::PasteKind::PasteDifference
                                                            : graphics::PasteKind::PasteCommon;
        // The paste lands at the raw Left and Top of the area. No third layer is passed.
        return graphics::PasteLayer(services, kind, target_, output_, nullptr, x0_, y0_, param_);
    }
    case Operation::Crossfade:
        // Without a third layer the blend goes back into the output layer.
        return graphics::PasteLayer(services, graphics::PasteKind::Crossfade, target_,
            third_ != nullptr ? third_ : output_, output_, x0_, y0_, param_);
    case Operation::Trim:
        // Trim's Param is limited to 0..15 by its entry in kOperations.
        return graphics::TrimLayer(services, target_, output_, param_);
    case Operation::Canvas:
        // Raw coordinates are passed as margins, in the order left, right, top, bottom.
        return graphics::ResizeCanvas(services, target_, output_, x0_, x1_, y0_, y1_);
    case Operation::SwapImages:
    case Operation::SwapImagesOnly:
        // The boolean picks the image-only swap.
        return graphics::SwapLayers(target_, output_, entry.operation == Operation::SwapImagesOnly);
    case Operation::GpuPaste:
        // The processor renderer has no sprite stage: the paste draws nothing there.
        return 0;
    default:
        // The effects work only inside clamped_. param_ carries the strength, colour or fill
        // value.
        return graphics::ApplyPixelEffect(
            services, effectOf(entry.operation), target_, output_, clamped_, param_);
    }
}

// A fresh LayerEditCall for each call, so no area, parameter or layer carries over between
// commands.
int LayerEdit(engine::Engine& engine)
{
    LayerEditCall call(engine);
    return call.Run();
}

} // namespace

// Makes LayerEdit the handler for the layer-edit command slot.
void RegisterLayerEditCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kLayerEdit, LayerEdit);
}

} // namespace kesto::commands
