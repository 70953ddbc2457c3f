/*
 * Handles the three window commands: setting a window's properties (opening it first when closed),
 * hiding a window, and reading one property into a script variable. Each handler evaluates its
 * arguments once, clamps the window number into range and reads the parameters through the Number
 * and Text helpers, stopping with -1 as soon as an evaluation reports. WindowCommand applies its
 * parameters one by one to the engine's window record and, where the window has a platform handle,
 * to the backend shell. Layer paths are resolved in the graphics tree and menu paths in the menu
 * tree by the two exported helpers, and RegisterWindowCommands installs the handlers in the
 * command table.
 */
#include "commands/window_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/layer.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"
#include "windows/display_arithmetic.hpp"
#include "windows/window_service.hpp"

namespace kesto::commands {
namespace {

namespace p = formats::parameter;

// Bundles the engine parts the window service functions need into one context, built again on each
// command call.
windows::WindowContext Context(engine::Engine& engine)
{
    return { engine.windows, engine.windowing, engine.backend, engine.report };
}

// Null when the script did not give the parameter; meaningful only after EvaluateArguments has run
// for the current command.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// The Number and Text helpers check this after each read, so a failed evaluation stops the
// handler.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A number argument, unset when not given; false after an evaluation that reported.
bool Number(engine::Engine& engine, int parameter, std::optional<int64_t>& value)
{
    value.reset();
    if (const auto* argument = Argument(engine, parameter)) {
        value = script::ArgumentInteger(engine.vm, *argument);
        return !Reported(engine);
    }
    return true;
}

// Same contract as Number: unset when the parameter is absent, false after an evaluation that
// reported; the text is held in a std::string of its own.
bool Text(engine::Engine& engine, int parameter, std::optional<std::string>& value)
{
    value.reset();
    if (const auto* argument = Argument(engine, parameter)) {
        value = std::string(script::ArgumentText(engine.vm, *argument, argument->evaluatorKind));
        return !Reported(engine);
    }
    return true;
}

// Gives an empty view when the parameter index lies outside the command's name list or its entry
// is null; the slot itself is not range-checked.
std::string_view ParameterName(engine::Engine& engine, int slot, int parameter)
{
    const auto& names = engine.vm.scripts.commands[static_cast<size_t>(slot)].parameterNames;
    return parameter >= 0 && static_cast<size_t>(parameter) < names.size()
            && names[static_cast<size_t>(parameter)]
        ? std::string_view(names[static_cast<size_t>(parameter)])
        : std::string_view();
}

// Used for values that other windows accept but window 0 does not; the message names the window
// command, the parameter and the refused value.
void RefuseForWindow0(engine::Engine& engine, int parameter, int64_t value)
{
    base::ReportScriptError(engine.report, base::kValueRefusedForWindow0, 1,
        { script::CommandName(engine.vm.scripts, formats::slot::kWindowCommand),
            ParameterName(engine, formats::slot::kWindowCommand, parameter), value });
}

// Resolves the window's stored root path against the graphics tree's top group; null when no root
// is set or nothing is found. WindowCommand uses it to clear the windowRoot flag of the previous
// root before setting a new one.
graphics::LayerRecord* MainRootRecord(engine::Engine& engine, int index)
{
    const auto& window = engine.windows[static_cast<size_t>(index)];
    std::string path;
    if (window.rootLayer.empty()) {
        return nullptr;
    }
    base::NormalizePath(engine.report, path, window.rootLayer, engine.layers.Tree().TopGroupName(), false);
    return graphics::LayerOf(
        base::FindByPath(engine.report, engine.layers.Root(), path, base::NodeKind::Group));
}

// Marks the window's root layer wholly changed, so that the next frame draws it again.
void RedrawRoot(engine::Engine& engine, int index)
{
    base::ObjectNode* root = nullptr;
    const auto& window = engine.windows[static_cast<size_t>(index)];
    if (!window.rootLayer.empty()) {
        std::string path;
        base::NormalizePath(
            engine.report, path, window.rootLayer, engine.layers.Tree().TopGroupName(), false);
        root = base::FindByPath(engine.report, engine.layers.Root(), path, base::NodeKind::Group);
    }
    // Without a root path, or when that path is not found, falls back to the top-level group named
    // "W" plus the window number, e.g. "W2" for window 2.
    if (root == nullptr) {
        root = base::FindChildGroup(engine.layers.Root(), "W" + std::to_string(index));
    }
    // Nothing is marked when neither group exists or the node carries no layer record.
    if (graphics::LayerRecord* layer = graphics::LayerOf(root)) {
        layer->fullRedraw = true;
        graphics::MarkLayerDirty(root);
    }
}

// The window's shape from the layer's pixels: one run per stretch of pixels that are not
// black. False when the layer has too many runs (the window keeps its shape).
bool ApplyShape(engine::Engine& engine, int index, const graphics::LayerRecord& layer)
{
    auto& window = engine.windows[static_cast<size_t>(index)];
    bool tooMany = false;
    // Rows are passed with a stride of width times four bytes; an image without pixels passes a
    // null row pointer.
    const auto runs = windows::ShapeRunsOf(layer.image.pixels ? layer.image.Row(0) : nullptr, layer.Width(),
        layer.Height(), layer.Width() * 4, tooMany);
    if (tooMany) {
        return false;
    }
    // Only the run count is kept on the window; the shell gets the runs themselves only while the
    // window is open and has a platform handle.
    window.shapeRuns = static_cast<int>(runs.size());
    if (window.openState == 1 && window.platformHandle >= 0) {
        engine.backend.Shell().SetShape(window.platformHandle, runs);
    }
    return true;
}

// Parameters are read in a fixed order and each is applied as soon as it is read, so a failure
// partway returns -1 with the earlier changes already in effect. Returns 0, -1 after a report, or
// 1 when the shape layer has too many runs.
int WindowCommand(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kWindowCommand;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    std::optional<int64_t> windowNumber;
    if (!Number(engine, p::kWindowCommandWindow, windowNumber)) {
        return -1;
    }
    // No window number means window 0; other numbers are clamped, e.g. -5 gives 0 and anything
    // past the last window gives kWindowCount - 1.
    const int index
        = static_cast<int>(std::clamp<int64_t>(windowNumber.value_or(0), 0, windows::kWindowCount - 1));
    auto context = Context(engine);
    auto& window = engine.windows[static_cast<size_t>(index)];
    auto& display = engine.windowing.display;
    auto& shell = engine.backend.Shell();
    // The main window keeps its size in full screen or maximised mode: the size parameters are
    // still read but not applied.
    const bool fixedSize = index == 0 && (display.fullScreen || display.maximisedMode);

    // 7, 8, 9, 10: the sizes.
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<int64_t> shownWidth;
    std::optional<int64_t> shownHeight;
    if (!Number(engine, p::kWindowCommandWidth, width) || !Number(engine, p::kWindowCommandHeight, height)
        || !Number(engine, p::kWindowCommandShownWidth, shownWidth)
        || !Number(engine, p::kWindowCommandShownHeight, shownHeight)) {
        return -1;
    }
    // Taken before any opening, so size changes apply only to a window that was already open; for
    // a closed window width and height give the size it opens with.
    const bool open = window.openState == 1;
    if (open && !fixedSize) {
        if (shownWidth) {
            windows::SetShownWidth(context, index, *shownWidth);
        }
        if (shownHeight) {
            windows::SetShownHeight(context, index, *shownHeight);
        }
        if (width || height) {
            // A missing dimension keeps the current one, e.g. width 640 alone gives 640 by the
            // window's present height.
            windows::SetLogicalSize(context, index, static_cast<int>(width.value_or(window.width)),
                static_cast<int>(height.value_or(window.height)));
        }
    }

    // A closed window is opened; it needs a title.
    std::optional<std::string> title;
    if (!Text(engine, p::kWindowCommandTitle, title)) {
        return -1;
    }
    if (!open) {
        if (!title) {
            base::ReportScriptError(
                engine.report, base::kWindowNeedsTitle, 1, { script::CommandName(engine.vm.scripts, kSlot) });
            return -1;
        }
        // A window opened without sizes gets 128 by 128.
        const int w = static_cast<int>(width.value_or(128));
        const int h = static_cast<int>(height.value_or(128));
        if (!windows::OpenSubWindow(context, index, *title, w, h)) {
            // This failure is written to stderr, not to the script report.
            std::fprintf(stderr, "kesto: window %d cannot be opened\n", index);
            return -1;
        }
    }

    // 1: the title.
    if (title) {
        // An empty title becomes a single space; a longer title is cut to kTitleCapacity
        // characters.
        window.title = title->empty() ? std::string(" ") : title->substr(0, windows::kTitleCapacity);
        if (window.platformHandle >= 0) {
            engine.backend.SetTitle(window.platformHandle, window.title);
        }
    }
    // Reused by each single-number parameter below; Number resets it first, so no earlier value
    // carries over.
    std::optional<int64_t> value;
    // 2: opacity.
    if (!Number(engine, p::kWindowCommandOpacity, value)) {
        return -1;
    }
    if (value) {
        // Clamped to 0..256, e.g. 300 gives 256 and -4 gives 0.
        window.opacity = static_cast<int32_t>(std::clamp<int64_t>(*value, 0, 256));
        windows::ApplyOpacity(context, index);
    }
    // 3: visible.
    if (!Number(engine, p::kWindowCommandVisible, value)) {
        return -1;
    }
    // The backend is called only when the visibility actually changes.
    if (value && (*value != 0) != window.visible) {
        window.visible = *value != 0;
        if (window.platformHandle >= 0) {
            engine.backend.ShowWindow(window.platformHandle, window.visible);
        }
    }
    // 4, 5: position.
    std::optional<int64_t> x;
    std::optional<int64_t> y;
    if (!Number(engine, p::kWindowCommandX, x) || !Number(engine, p::kWindowCommandY, y)) {
        return -1;
    }
    if (x || y) {
        // A missing coordinate keeps the stored one.
        window.x = static_cast<int32_t>(x.value_or(window.x));
        window.y = static_cast<int32_t>(y.value_or(window.y));
        if (window.platformHandle >= 0) {
            shell.SetPosition(window.platformHandle, window.x, window.y);
        }
    }
    // 6: z-order.
    if (!Number(engine, p::kWindowCommandZOrder, value)) {
        return -1;
    }
    if (value) {
        // Order 3 is refused for window 0 only.
        if (*value == 3 && index == 0) {
            RefuseForWindow0(engine, p::kWindowCommandZOrder, *value);
            return -1;
        }
        // Values outside 0..3 become 0, which keeps the kOrders index in bounds.
        window.zOrder = *value >= 0 && *value <= 3 ? static_cast<int>(*value) : 0;
        static constexpr platform::ZOrder kOrders[] = { platform::ZOrder::Normal, platform::ZOrder::Topmost,
            platform::ZOrder::Bottom, platform::ZOrder::BehindMain };
        if (window.platformHandle >= 0) {
            shell.SetZOrder(window.platformHandle, kOrders[window.zOrder]);
        }
    }
    // 16, 17: maximise and minimise allowed.
    if (!Number(engine, p::kWindowCommandMaximiseAllowed, value)) {
        return -1;
    }
    if (value) {
        window.maximiseAllowed = *value != 0;
    }
    if (!Number(engine, p::kWindowCommandMinimiseAllowed, value)) {
        return -1;
    }
    if (value) {
        window.minimiseAllowed = *value != 0;
    }
    // 18: close mode; the main window cannot close and leave the engine running.
    if (!Number(engine, p::kWindowCommandCloseMode, value)) {
        return -1;
    }
    if (value) {
        // Window 0 accepts only 0..2; other windows are clamped into 0..3, e.g. 7 gives 3.
        if (index == 0 && (*value < 0 || *value > 2)) {
            RefuseForWindow0(engine, p::kWindowCommandCloseMode, *value);
            return -1;
        }
        window.closeMode = static_cast<int>(std::clamp<int64_t>(*value, 0, 3));
    }
    // 19, 20: flash the window.
    std::optional<int64_t> flashCount;
    std::optional<int64_t> flashInterval;
    if (!Number(engine, p::kWindowCommandFlashCount, flashCount)
        || !Number(engine, p::kWindowCommandFlashInterval, flashInterval)) {
        return -1;
    }
    // Flashing needs a count; the count is capped at 1000 and the interval at 60000, with 0 when
    // no interval is given.
    if (flashCount && window.platformHandle >= 0) {
        shell.Flash(window.platformHandle, static_cast<int>(std::min<int64_t>(*flashCount, 1000)),
            static_cast<int>(std::min<int64_t>(flashInterval.value_or(0), 60000)));
    }
    // 21: the root layer, a group of the graphics tree.
    std::optional<std::string> path;
    if (!Text(engine, p::kWindowCommandRootLayer, path)) {
        return -1;
    }
    if (path) {
        // The root must be a group of the graphics tree (groupOnly is true).
        base::ObjectNode* node = FindNamedLayerOrReport(engine, *path, kSlot, true);
        if (node == nullptr) {
            return -1;
        }
        if (graphics::LayerRecord* old = MainRootRecord(engine, index)) {
            old->windowRoot = false;
        }
        window.rootLayer = *path;
        graphics::LayerOf(node)->windowRoot = true;
        // Runs after rootLayer is updated, so it marks the new root for a full redraw.
        RedrawRoot(engine, index);
    }
    // 22: the menu.
    if (!Text(engine, p::kWindowCommandMenuName, path)) {
        return -1;
    }
    // An empty menu name detaches the window's menu; see BuildWindowMenu.
    if (path && BuildWindowMenu(engine, *path, index) != 0) {
        return -1;
    }
    // 23: the window's shape from a layer.
    if (!Text(engine, p::kWindowCommandShapeLayer, path)) {
        return -1;
    }
    if (path) {
        // The shape may come from a leaf layer or a group.
        base::ObjectNode* node = FindNamedLayerOrReport(engine, *path, kSlot, false);
        if (node == nullptr) {
            return -1;
        }
        if (!ApplyShape(engine, index, *graphics::LayerOf(node))) {
            // Too many runs: given up without a message; the task's turn ends.
            return 1;
        }
    }
    // 24: the drag layer.
    if (!Text(engine, p::kWindowCommandDragLayer, path)) {
        return -1;
    }
    if (path) {
        if (FindNamedLayerOrReport(engine, *path, kSlot, false) == nullptr) {
            return -1;
        }
        window.dragLayer = *path;
    }
    // 12: the maximise box.
    if (!Number(engine, p::kWindowCommandMaximiseBox, value)) {
        return -1;
    }
    // Skipped for the main window in full screen; only the value 1 turns the box on, any other
    // value turns it off.
    if (value && !(index == 0 && display.fullScreen)) {
        window.maximiseBox = *value == 1;
        if (window.platformHandle >= 0) {
            shell.SetMaximiseBox(window.platformHandle, window.maximiseBox);
        }
    }
    // 11: to the foreground.
    if (!Number(engine, p::kWindowCommandForeground, value)) {
        return -1;
    }
    // An unset optional never equals 1, so only an explicit 1 raises the window.
    if (value == 1 && window.platformHandle >= 0) {
        engine.backend.RaiseWindow(window.platformHandle);
    }
    // 13: full screen (main window).
    if (!Number(engine, p::kWindowCommandFullScreen, value)) {
        return -1;
    }
    // Only window 0 with the value 0 or 1; other values and other windows are ignored. The root is
    // redrawn only when SetFullScreen returns true.
    if (value && index == 0 && (*value == 0 || *value == 1)) {
        if (windows::SetFullScreen(context, *value == 1)) {
            RedrawRoot(engine, 0);
        }
        // In full screen the bar is hidden; on leaving, it is shown again only if the menu bar set
        // holds menus.
        if (engine.windowing.view.barShown || !window.menuName.empty()) {
            // The bar moves to the strip of the full screen and back.
            if (display.fullScreen) {
                engine.windowing.view.barShown = false;
            } else if (!engine.windowing.menus.sets[windows::kMenuBarSet].Empty()) {
                windows::ShowMenuBar(engine.windowing.view, 0);
            }
        }
    }
    // 14: minimise and hide, or restore.
    if (!Number(engine, p::kWindowCommandMinimise, value)) {
        return -1;
    }
    if (value && window.platformHandle >= 0) {
        // 1 minimises and 0 restores; other values do nothing. Restoring also leaves maximised
        // mode for window 0 and requests a device reset.
        if (*value == 1) {
            shell.Minimize(window.platformHandle);
            window.minimized = true;
        } else if (*value == 0) {
            shell.Restore(window.platformHandle);
            window.minimized = false;
            if (index == 0) {
                windows::LeaveMaximisedMode(context);
            }
            display.deviceResetRequest = true;
        }
    }
    // 15: toggle maximised.
    if (!Number(engine, p::kWindowCommandToggleMaximise, value)) {
        return -1;
    }
    // Any given value toggles: the main window in maximised mode is restored, otherwise the window
    // is maximised, except the main window in full screen, which is left as it is.
    if (value && window.platformHandle >= 0) {
        if (index == 0 && display.maximisedMode) {
            shell.Restore(window.platformHandle);
            windows::LeaveMaximisedMode(context);
        } else if (!(index == 0 && display.fullScreen)) {
            if (index == 0) {
                windows::EnterMaximisedMode(context);
            }
            shell.Maximize(window.platformHandle);
        }
    }
    // 25: resizable.
    if (!Number(engine, p::kWindowCommandResizable, value)) {
        return -1;
    }
    // Applies to window 0 only, only when the setting changes and never in full screen.
    if (value && index == 0 && (*value != 0) != display.resizable && !display.fullScreen) {
        display.resizable = *value != 0;
        if (window.platformHandle >= 0) {
            shell.SetResizable(window.platformHandle, display.resizable);
        }
    }
    return 0;
}

// Window 0 cannot be hidden and is reported with the parameter's name. Any other window is marked
// invisible even when closed; the backend is told only when it is open.
int WindowHide(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kWindowHide;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    std::optional<int64_t> windowNumber;
    if (!Number(engine, p::kWindowHideWindow, windowNumber)) {
        return -1;
    }
    const int index
        = static_cast<int>(std::clamp<int64_t>(windowNumber.value_or(0), 0, windows::kWindowCount - 1));
    if (index == 0) {
        base::ReportScriptError(engine.report, base::kWindowCannotHide, 1,
            { script::CommandName(engine.vm.scripts, kSlot),
                ParameterName(engine, kSlot, p::kWindowHideWindow), 0, 0 });
        return -1;
    }
    auto& window = engine.windows[static_cast<size_t>(index)];
    window.visible = false;
    if (window.openState == 1 && window.platformHandle >= 0) {
        engine.backend.ShowWindow(window.platformHandle, false);
    }
    return 0;
}

// Stores one property of a window into the variable element given as the result; without a named
// result variable nothing is stored and 0 is returned.
int WindowQuery(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kWindowQuery;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    std::optional<int64_t> windowNumber;
    if (!Number(engine, p::kWindowQueryWindow, windowNumber)) {
        return -1;
    }
    script::VariableElement destination;
    if (const auto* result = Argument(engine, p::kWindowQueryResult);
        result && script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    if (!destination.named) {
        return 0;
    }
    const auto* variable = script::FindVariable(engine.vm.variables, destination.number);
    const bool textVariable = variable != nullptr && variable->type == script::kTypeText;
    const int index
        = static_cast<int>(std::clamp<int64_t>(windowNumber.value_or(0), 0, windows::kWindowCount - 1));
    auto& window = engine.windows[static_cast<size_t>(index)];
    const auto& display = engine.windowing.display;
    auto store = [&](int64_t number) {
        return script::StoreNumber(engine.vm, destination.number, destination.element, number) != 0 ? -1 : 0;
    };
    // A closed window answers every selector with 0, or an empty text for a text variable, before
    // any selector is looked at.
    if (window.openState != 1) {
        return textVariable
            ? (script::StoreText(engine.vm, destination.number, destination.element, {}) != 0 ? -1 : 0)
            : store(0);
    }
    static constexpr int kSelectors[] = { p::kWindowQueryOpen, p::kWindowQueryOpacity, p::kWindowQueryVisible,
        p::kWindowQueryActive, p::kWindowQueryTitle, p::kWindowQueryX, p::kWindowQueryY, p::kWindowQueryWidth,
        p::kWindowQueryHeight, p::kWindowQueryClientWidth, p::kWindowQueryClientHeight,
        p::kWindowQueryFullScreen, p::kWindowQueryMaximised, p::kWindowQueryMonitor,
        p::kWindowQueryMinimised };
    // Only the first selector given, in the order of kSelectors, is answered; e.g. with both title
    // and width given, title comes first in the list and is the one stored.
    int selected = -1;
    for (int selector : kSelectors) {
        if (Argument(engine, selector) != nullptr) {
            selected = selector;
            break;
        }
    }
    if (selected < 0) {
        return 0;
    }
    // Open and minimised refuse a text variable with a report.
    if (textVariable && (selected == p::kWindowQueryOpen || selected == p::kWindowQueryMinimised)) {
        base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
        return -1;
    }
    auto& shell = engine.backend.Shell();
    int clientW = 0;
    int clientH = 0;
    switch (selected) {
    case p::kWindowQueryOpen:
        return store(1);
    case p::kWindowQueryOpacity:
        return store(window.opacity);
    case p::kWindowQueryVisible:
        return store(window.visible ? 1 : 0);
    case p::kWindowQueryActive:
        return store(window.active ? 1 : 0);
    case p::kWindowQueryTitle:
        // The title into a number variable stores nothing and still returns 0.
        if (!textVariable) {
            return 0;
        }
        return script::StoreText(engine.vm, destination.number, destination.element, window.title) != 0 ? -1
                                                                                                        : 0;
    case p::kWindowQueryX:
    case p::kWindowQueryY: {
        // With a platform handle the position is read from the shell and also written back into
        // the window record; otherwise the stored position is returned.
        int outerX = window.x;
        int outerY = window.y;
        if (window.platformHandle >= 0) {
            shell.Position(window.platformHandle, outerX, outerY);
        }
        window.x = outerX;
        window.y = outerY;
        return store(selected == p::kWindowQueryX ? outerX : outerY);
    }
    case p::kWindowQueryWidth:
        return store(window.width);
    case p::kWindowQueryHeight:
        return store(window.height);
    case p::kWindowQueryClientWidth:
    case p::kWindowQueryClientHeight:
        // The main window's client size comes from the display; other windows report their logical
        // width and height.
        if (index == 0) {
            clientW = display.clientWidth;
            clientH = display.clientHeight;
        } else {
            clientW = window.width;
            clientH = window.height;
        }
        return store(selected == p::kWindowQueryClientWidth ? clientW : clientH);
    case p::kWindowQueryFullScreen:
        return store(display.fullScreen ? 1 : 0);
    case p::kWindowQueryMaximised:
        return store(display.maximisedMode ? 1 : 0);
    case p::kWindowQueryMonitor:
        return store(display.monitorIndex);
    case p::kWindowQueryMinimised:
        return store(window.minimized ? 1 : 0);
    default:
        return 0;
    }
}

} // namespace

// Normalises the name against the graphics tree's top group and looks it up as a group when the
// path names one or groupOnly is set, otherwise as a leaf. Returns the node only when it carries a
// layer record; otherwise null, with at most one missing-object report added here.
base::ObjectNode* FindNamedLayerOrReport(
    engine::Engine& engine, std::string_view name, int slot, bool groupOnly)
{
    std::string path;
    const base::PathResult kind
        = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
    if (kind == base::PathResult::Error) {
        return nullptr;
    }
    // Comparing the report count later tells whether the lookup already reported, so the
    // missing-object message is not added twice.
    const size_t reportsBefore = engine.report.history.size();
    base::ObjectNode* node = path.empty()
        ? nullptr
        : base::FindByPath(engine.report, engine.layers.Root(), path,
            kind == base::PathResult::Group || groupOnly ? base::NodeKind::Group : base::NodeKind::Leaf);
    // With groupOnly and a leaf-form path that quietly found nothing, the same path is tried once
    // more as a group.
    if (node == nullptr && groupOnly && kind != base::PathResult::Group && !path.empty()
        && engine.report.history.size() == reportsBefore) {
        node = base::FindByPath(engine.report, engine.layers.Root(), path, base::NodeKind::Group);
    }
    if (node != nullptr && graphics::LayerOf(node) != nullptr) {
        return node;
    }
    if (engine.report.history.size() == reportsBefore) {
        // The groups on the way exist; the layer itself does not.
        base::ReportScriptError(engine.report, base::kObjectMissing, 1,
            { script::CommandName(engine.vm.scripts, slot), std::string(name) });
    }
    return nullptr;
}

// An empty name detaches the menu: the window's name and the shared menu bar set are cleared, and
// menus are hidden if the view shows this window. Otherwise the name is resolved in the menu tree
// as group or leaf, the set is built again and the bar shown, except for the main window in full
// screen. Returns -1 only after a report; a build that fails still returns 0.
int BuildWindowMenu(engine::Engine& engine, std::string_view name, int index)
{
    auto& window = engine.windows[static_cast<size_t>(index)];
    auto& windowing = engine.windowing;
    // One menu bar set serves every window, so building a menu for one window replaces the menus
    // built for another.
    auto& set = windowing.menus.sets[windows::kMenuBarSet];
    if (name.empty()) {
        window.menuName.clear();
        set.menus.clear();
        if (windowing.view.window == index) {
            windows::HideMenus(windowing.view);
        }
        return 0;
    }
    std::string path;
    const base::PathResult kind
        = base::NormalizePath(engine.report, path, name, engine.trees.menus.TopGroupName(), false);
    if (kind == base::PathResult::Error) {
        return -1;
    }
    const size_t reportsBefore = engine.report.history.size();
    const base::ObjectNode* node = path.empty()
        ? nullptr
        : base::FindByPath(engine.report, engine.trees.menus.Root(), path, base::NodeKind::Either);
    // A report is added only when the lookup itself added none.
    if (node == nullptr) {
        if (engine.report.history.size() == reportsBefore) {
            base::ReportScriptError(engine.report, base::kObjectMissing, 1,
                { script::CommandName(engine.vm.scripts, formats::slot::kWindowCommand), std::string(name) });
        }
        return -1;
    }
    // Menus open from the old set close before it is built again.
    if (windowing.view.set == windows::kMenuBarSet) {
        windowing.view.open.clear();
        windowing.view.barLit = -1;
        windowing.view.changed = true;
    }
    if (!windows::BuildMenuSet(set, node)) {
        // Too many sub-menus: the menu is not attached.
        return 0;
    }
    window.menuName.assign(name);
    if (!(index == 0 && windowing.display.fullScreen)) {
        windows::ShowMenuBar(windowing.view, index);
    }
    return 0;
}

// Attaches the three handlers to their command slots.
void RegisterWindowCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kWindowCommand, WindowCommand);
    script::RegisterCommandHandler(scripts, formats::slot::kWindowHide, WindowHide);
    script::RegisterCommandHandler(scripts, formats::slot::kWindowQuery, WindowQuery);
}

} // namespace kesto::commands
