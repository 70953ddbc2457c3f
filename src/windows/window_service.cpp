/*
 * Keeps the main window's display state in step with the platform shell: logical size, shown
 * (scaled) size, client size and letterbox margins, monitor, full screen and maximised mode, along
 * with sub-windows and frame events. Public functions change DisplayState or an EngineWindow
 * first, then push the result to the shell if the window is open; only window 0 drives the display
 * fields. Full screen and maximised mode exclude each other, and both block the size setters for
 * the main window. Entering either mode saves the logical and shown sizes. Leaving full screen
 * resets the shown size to the logical size, while leaving maximised mode restores the saved shown
 * size. Frame events become WindowEvents fields for scripts to poll.
 */
#include "windows/window_service.hpp"

#include <algorithm>
#include <cstdio>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "windows/display_arithmetic.hpp"

namespace kesto::windows {
namespace {

std::string Cp932(std::string_view utf8)
{
    return platform::Utf8ToCp932(utf8);
}

platform::WindowShell& Shell(WindowContext& context)
{
    return context.backend.Shell();
}

EngineWindow& Main(WindowContext& context)
{
    return context.windows[0];
}

bool Open(const EngineWindow& window)
{
    // A window counts as open only with openState 1 and a non-negative platform handle; most shell
    // calls on a window below are guarded by this.
    return window.openState == 1 && window.platformHandle >= 0;
}

// The monitor holding the main window's centre, or the first one with a size.
platform::MonitorInfo CurrentMonitor(WindowContext& context, int& index)
{
    const auto monitors = Shell(context).Monitors();
    // With the main window closed, index 0 is tried first. An out-of-range index, or a monitor
    // reporting no width, falls back to the first monitor with both sides positive, or to 0 when
    // none qualifies.
    index = Open(Main(context)) ? Shell(context).MonitorOfWindow(Main(context).platformHandle) : 0;
    if (index < 0 || index >= static_cast<int>(monitors.size()) || monitors[index].width <= 0) {
        index = 0;
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (monitors[i].width > 0 && monitors[i].height > 0) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    // With no monitors at all, a monitor is built from the desktop size at the origin, and the
    // index stays 0.
    if (monitors.empty()) {
        int width = 0;
        int height = 0;
        context.backend.DesktopSize(width, height);
        return { 0, 0, width, height, 0, 0, width, height };
    }
    return monitors[static_cast<size_t>(index)];
}

void ReadMonitor(WindowContext& context)
{
    auto& display = context.state.display;
    // monitorIndex is written through the reference, so the display always records which monitor
    // its sizes came from.
    const auto monitor = CurrentMonitor(context, display.monitorIndex);
    display.monitorWidth = monitor.width;
    display.monitorHeight = monitor.height;
}

// The player drags the main window's frame between a quarter of the smaller logical side and
// the largest client area of the logical aspect on the monitor.
void ApplyTrackLimits(WindowContext& context)
{
    auto& main = Main(context);
    auto& display = context.state.display;
    // Full screen has no draggable frame, so no limits are set while in it or while the window is
    // closed.
    if (!Open(main) || display.fullScreen) {
        return;
    }
    const auto limits
        = ComputeTrackLimits(main.width, main.height, display.monitorWidth, display.monitorHeight);
    Shell(context).SetSizeLimits(
        main.platformHandle, limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
}

// The letterbox margins for the client size the picture is shown in.
void UpdateMargins(DisplayState& display)
{
    // Integer halves: a client 801 wide showing 640 gets a left margin of 80, and the odd pixel
    // falls on the right.
    display.marginLeft = (display.clientWidth - display.shownWidth) / 2;
    display.marginTop = (display.clientHeight - display.shownHeight) / 2;
}

void SetShown(DisplayState& display, int width, int height, int fitKind)
{
    // Each side is raised to at least 1, so the shown size is never zero or negative.
    display.shownWidth = std::max(1, width);
    display.shownHeight = std::max(1, height);
    display.fitKind = fitKind;
}

void ResizeClient(WindowContext& context, EngineWindow& window, int width, int height)
{
    if (Open(window)) {
        Shell(context).SetClientSize(window.platformHandle, width, height);
    }
    // Only window 0 feeds the display's client size and margins; sub-windows just get their
    // platform size.
    if (window.index == 0) {
        context.state.display.clientWidth = width;
        context.state.display.clientHeight = height;
        UpdateMargins(context.state.display);
    }
}

void LeaveFullScreenNow(WindowContext& context)
{
    auto& display = context.state.display;
    auto& main = Main(context);
    // The picture returns to its logical size at 1:1, and the display mode follows it.
    display.fullScreen = false;
    SetShown(display, main.width, main.height, kFitNone);
    display.displayModeWidth = main.width;
    display.displayModeHeight = main.height;
    if (Open(main)) {
        Shell(context).LeaveFullScreen(main.platformHandle);
        Shell(context).SetCaption(main.platformHandle, display.caption);
        // The sizing frame comes back with the caption and goes again a few frames later
        // when the window is not resizable.
        Shell(context).SetResizable(main.platformHandle, true);
        display.sizingFrameCountdown = 20;
    }
    // The display's client size and margins are updated even when the window is closed, because
    // ResizeClient skips only the shell call.
    ResizeClient(context, main, display.shownWidth, display.shownHeight);
    if (display.maximisedMode && Open(main)) {
        Shell(context).Restore(main.platformHandle);
    }
    ReadMonitor(context);
    // The monitor is read again after the resize, and the cursor is centred on whichever monitor
    // now holds the window.
    const auto monitor = CurrentMonitor(context, display.monitorIndex);
    Shell(context).WarpCursor(monitor.left + monitor.width / 2, monitor.top + monitor.height / 2);
    ApplyTrackLimits(context);
}

} // namespace

int WindowIndexOf(const WindowSet& windows, int handle)
{
    for (const auto& window : windows) {
        // Closed windows and negative handles never match, so the handle of a destroyed window
        // yields -1.
        if (window.openState == 1 && window.platformHandle == handle && handle >= 0) {
            return window.index;
        }
    }
    return -1;
}

void InitMainDisplay(WindowContext context, int scaleMode, bool modeSearch, bool resizable, bool caption,
    bool captionDoubleClick, int depth)
{
    auto& display = context.state.display;
    auto& main = Main(context);
    // scaleMode is clamped to 0..3, so 7 becomes 3 and -1 becomes 0.
    display.scaleMode = std::clamp(scaleMode, 0, 3);
    display.modeSearch = modeSearch;
    display.resizable = resizable;
    display.caption = caption;
    display.captionDoubleClick = captionDoubleClick;
    display.depth = depth;
    main.maximiseAllowed = true;
    main.minimiseAllowed = true;
    main.drawingRect = { 0, 0, main.width, main.height };
    SetShown(display, main.width, main.height, kFitNone);
    display.displayModeWidth = main.width;
    display.displayModeHeight = main.height;
    // Client, shown and display-mode sizes all start equal to the logical size, so both margins
    // start at 0.
    display.clientWidth = main.width;
    display.clientHeight = main.height;
    UpdateMargins(display);
    ReadMonitor(context);
    if (Open(main)) {
        Shell(context).SetClientSize(main.platformHandle, main.width, main.height);
        Shell(context).Position(main.platformHandle, main.x, main.y);
    }
    ApplyTrackLimits(context);
    main.classRegistered = true;
}

bool OpenSubWindow(WindowContext context, int index, std::string_view title, int width, int height)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    platform::WindowDesc desc;
    // An empty title becomes a single space, and a longer one is cut to kTitleCapacity bytes;
    // desc.title is set from the stored copy.
    window.title.assign(title.empty() ? std::string_view(" ") : title.substr(0, kTitleCapacity));
    desc.title = window.title;
    desc.width = width;
    desc.height = height;
    desc.caption = true;
    const int handle = context.backend.CreateWindow(desc);
    // On failure the slot's fields are left as they were, and nothing is shown.
    if (handle < 0) {
        return false;
    }
    window.platformHandle = handle;
    window.openState = 1;
    window.classRegistered = true;
    window.width = width;
    window.height = height;
    window.x = 0;
    window.y = 0;
    // An opacity of 256 is passed to the shell as 255 by ApplyOpacity.
    window.opacity = 256;
    window.closeMode = kCloseAsks;
    window.minimiseAllowed = true;
    // Sub-windows offer minimise but not maximise, so HandleMaximize refuses them.
    window.maximiseAllowed = false;
    window.cursorSwitches = true;
    window.visible = true;
    window.drawingRect = { 0, 0, width, height };
    Shell(context).SetPosition(handle, 0, 0);
    Shell(context).SetClientSize(handle, width, height);
    context.backend.ShowWindow(handle, true);
    return true;
}

void SetLogicalSize(WindowContext context, int index, int width, int height)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    auto& display = context.state.display;
    // The main window's logical size is fixed while in full screen or maximised mode; the call is
    // dropped, not deferred.
    if (index == 0 && (display.fullScreen || display.maximisedMode)) {
        return;
    }
    // An unchanged size returns early, leaving the track limits and the client untouched.
    if (width == window.width && height == window.height) {
        return;
    }
    window.width = width;
    window.height = height;
    window.drawingRect = { 0, 0, width, height };
    // For the main window, the shown size resets to 1:1 and the drag limits follow the new aspect
    // before the client is resized.
    if (index == 0) {
        SetShown(display, width, height, kFitNone);
        display.displayModeWidth = width;
        display.displayModeHeight = height;
        ApplyTrackLimits(context);
    }
    ResizeClient(context, window, width, height);
}

namespace {

void SetShownDimension(WindowContext& context, int index, int64_t value, bool byWidth)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    auto& display = context.state.display;
    // A window with a zero logical side has no aspect to scale by, so it is left alone.
    if ((index == 0 && (display.fullScreen || display.maximisedMode)) || window.width <= 0
        || window.height <= 0) {
        return;
    }
    // The monitor is read first so the clamp below uses the current monitor's size.
    ReadMonitor(context);
    int width = 0;
    int height = 0;
    if (byWidth) {
        // The requested side is clamped to 1..monitor side, and the other side follows the logical
        // aspect, truncated and computed in 64 bits. A 640x480 window asked for width 1000 on a
        // 1920-wide monitor becomes 1000x750; asked for 5000, it becomes 1920x1440.
        width = static_cast<int>(std::clamp<int64_t>(value, 1, std::max(1, display.monitorWidth)));
        height = static_cast<int>(static_cast<int64_t>(width) * window.height / window.width);
    } else {
        height = static_cast<int>(std::clamp<int64_t>(value, 1, std::max(1, display.monitorHeight)));
        width = static_cast<int>(static_cast<int64_t>(height) * window.width / window.height);
    }
    // A very flat aspect can truncate the derived side to 0, so both sides are raised to 1.
    width = std::max(1, width);
    height = std::max(1, height);
    if (index == 0) {
        // fitKind records which side the script fixed.
        SetShown(display, width, height, byWidth ? kFitWidth : kFitHeight);
        display.displayModeWidth = width;
        display.displayModeHeight = height;
    }
    ResizeClient(context, window, width, height);
}

} // namespace

void SetShownWidth(WindowContext context, int index, int64_t width)
{
    SetShownDimension(context, index, width, true);
}

void SetShownHeight(WindowContext context, int index, int64_t height)
{
    SetShownDimension(context, index, height, false);
}

bool SetFullScreen(WindowContext context, bool on)
{
    auto& display = context.state.display;
    auto& main = Main(context);
    // No change, or a closed main window, returns false without touching any state.
    if (on == display.fullScreen || !Open(main)) {
        return false;
    }
    if (!on) {
        LeaveFullScreenNow(context);
        return true;
    }
    // Full screen and the maximised mode exclude each other.
    if (display.maximisedMode) {
        // Maximised mode is left before the sizes are saved below, so what gets saved is the
        // windowed shown size.
        LeaveMaximisedMode(context);
        Shell(context).Restore(main.platformHandle);
    }
    // 1. The monitor of the window's centre is the target.
    int monitorIndex = 0;
    const auto monitor = CurrentMonitor(context, monitorIndex);
    display.monitorIndex = monitorIndex;
    display.monitorWidth = monitor.width;
    display.monitorHeight = monitor.height;
    // 3. Sizes to come back to.
    display.savedWidth = main.width;
    display.savedHeight = main.height;
    display.savedShownWidth = display.shownWidth;
    display.savedShownHeight = display.shownHeight;
    // 4. The display mode.
    const auto modes = Shell(context).DisplayModes(monitorIndex);
    // The chosen mode's size becomes the display-mode size before it is checked against the list,
    // and the shown size is fitted to it.
    const auto mode = SelectDisplayMode(
        modes, display.modeSearch, monitor.width, monitor.height, main.width, main.height, display.depth);
    display.displayModeWidth = mode.width;
    display.displayModeHeight = mode.height;
    // 5. The shown size for it.
    const auto shown = ComputeShownSize(main.width, main.height, mode.width, mode.height, display.scaleMode,
        false, monitor.width, monitor.height);
    SetShown(display, shown.width, shown.height, shown.fitKind);
    // fullScreen is set before the checks so that LeaveFullScreenNow, which clears it and resets
    // the shown size, can undo this step on either failure below.
    display.fullScreen = true;
    // 6-7. A popup window in the chosen mode.
    const auto exact = FindExactMode(modes, mode.width, mode.height, display.depth);
    // Without an exact mode, the window goes back to windowed and a system message naming the
    // mode's width and height is shown; a failed switch reports kDisplayModeFailed instead.
    if (!exact) {
        LeaveFullScreenNow(context);
        base::ShowSystemMessage(&context.backend, "",
            Cp932("PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"),
            { mode.width, mode.height });
        return false;
    }
    // The caption is removed before the switch; LeaveFullScreenNow sets it back from
    // display.caption.
    Shell(context).SetCaption(main.platformHandle, false);
    if (!Shell(context).EnterFullScreen(main.platformHandle, monitorIndex, *exact)) {
        LeaveFullScreenNow(context);
        base::ReportError(context.report, base::kDisplayModeFailed, 0);
        return false;
    }
    // 8. The window covers the monitor; the cursor goes to its centre.
    display.clientWidth = mode.width;
    display.clientHeight = mode.height;
    UpdateMargins(display);
    Shell(context).WarpCursor(monitor.left + monitor.width / 2, monitor.top + monitor.height / 2);
    return true;
}

void UpdateMonitor(WindowContext context)
{
    auto& display = context.state.display;
    const int before = display.monitorIndex;
    ReadMonitor(context);
    // A move to another monitor while windowed requests a device reset; in full screen or
    // maximised mode the flag is left as it was.
    if (before != display.monitorIndex && !display.fullScreen && !display.maximisedMode) {
        display.deviceResetRequest = true;
    }
    if (Open(Main(context))) {
        Shell(context).Position(Main(context).platformHandle, Main(context).x, Main(context).y);
    }
    ApplyTrackLimits(context);
}

void EnterMaximisedMode(WindowContext context)
{
    auto& display = context.state.display;
    // A second call, or one made in full screen, does nothing, so the saved sizes are never
    // overwritten.
    if (display.fullScreen || display.maximisedMode) {
        return;
    }
    display.maximisedMode = true;
    display.savedWidth = Main(context).width;
    display.savedHeight = Main(context).height;
    display.savedShownWidth = display.shownWidth;
    display.savedShownHeight = display.shownHeight;
    display.deviceResetRequest = true;
    if (Open(Main(context))) {
        // The window is made resizable here, and LeaveMaximisedMode takes that back only when
        // display.resizable is false.
        Shell(context).SetResizable(Main(context).platformHandle, true);
        // Maximised, the window covers the work area whatever its shape.
        Shell(context).SetSizeLimits(Main(context).platformHandle, 1, 1, 1 << 15, 1 << 15);
    }
}

void LeaveMaximisedMode(WindowContext context)
{
    auto& display = context.state.display;
    if (!display.maximisedMode) {
        return;
    }
    display.maximisedMode = false;
    // The saved shown size, not the logical size, comes back, and the client is set to exactly
    // that size, so both margins become 0; no shell resize is made here.
    SetShown(display, display.savedShownWidth, display.savedShownHeight, kFitNone);
    display.displayModeWidth = display.shownWidth;
    display.displayModeHeight = display.shownHeight;
    display.clientWidth = display.shownWidth;
    display.clientHeight = display.shownHeight;
    UpdateMargins(display);
    display.deviceResetRequest = true;
    if (Open(Main(context)) && !display.resizable) {
        Shell(context).SetResizable(Main(context).platformHandle, false);
    }
    ApplyTrackLimits(context);
}

void ClientResized(WindowContext context, int width, int height)
{
    auto& display = context.state.display;
    auto& main = Main(context);
    // Any resize in full screen is ignored, as are zero or negative sizes.
    if (display.fullScreen || width <= 0 || height <= 0) {
        return;
    }
    ReadMonitor(context);
    display.clientWidth = width;
    display.clientHeight = height;
    if (display.maximisedMode) {
        // The client area is the target of the scaling, whatever the scale mode.
        const auto shown = ComputeShownSize(main.width, main.height, width, height, display.scaleMode, true,
            display.monitorWidth, display.monitorHeight);
        SetShown(display, shown.width, shown.height, shown.fitKind);
        UpdateMargins(display);
        return;
    }
    // The player's frame drag: the logical aspect is kept within the monitor.
    int correctedW = width;
    int correctedH = height;
    // CorrectToAspect changes the dragged size in place. If the result differs from what the shell
    // reported, the window is resized to it, and ResizeClient then updates the margins.
    CorrectToAspect(
        main.width, main.height, display.monitorWidth, display.monitorHeight, correctedW, correctedH);
    SetShown(display, correctedW, correctedH, kFitNone);
    display.displayModeWidth = correctedW;
    display.displayModeHeight = correctedH;
    if (correctedW != width || correctedH != height) {
        ResizeClient(context, main, correctedW, correctedH);
    } else {
        UpdateMargins(display);
    }
}

void ApplyOpacity(WindowContext context, int index)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    // Any window of the desktop can be translucent here; no layered style is needed first.
    if (Open(window)) {
        // Opacity values above 255 reach the shell as 255.
        Shell(context).SetOpacity(window.platformHandle, std::min(window.opacity, 255));
    }
}

void CloseWindow(WindowContext context, int index)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    // Only an existing handle is destroyed. Setting the handle and openState to -1 makes Open and
    // WindowIndexOf stop matching the window, so a second call never reaches the backend.
    if (window.platformHandle >= 0) {
        context.backend.DestroyWindow(window.platformHandle);
        window.platformHandle = -1;
    }
    window.openState = -1;
}

CloseOutcome HandleCloseButton(
    WindowContext context, WindowEvents& events, int index, std::string_view caption, bool& frameSuspended)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    // kCloseReports only records the request for scripts, kCloseAsks asks the player, kCloseOnly
    // closes without stopping, and any other mode closes and sets the stop flag.
    switch (window.closeMode) {
    case kCloseReports:
        events.closeRequest = 1;
        return CloseOutcome::Reported;
    case kCloseAsks: {
        // Frames wait while the question is open.
        frameSuspended = true;
        // The cursor is shown for the question and is not hidden again here; frameSuspended is
        // cleared as soon as the answer returns.
        context.backend.ShowCursor(true);
        const bool yes = context.backend.AskYesNo(caption, Cp932("終了します。よろしいですか？"));
        frameSuspended = false;
        if (!yes) {
            return CloseOutcome::Declined;
        }
        context.report.stopFlag = 1;
        return CloseOutcome::ClosedAndStopped;
    }
    case kCloseOnly:
        return CloseOutcome::Closed;
    default:
        context.report.stopFlag = 1;
        return CloseOutcome::ClosedAndStopped;
    }
}

bool HandleMinimize(WindowContext context, WindowEvents& events, int index)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    if (!window.minimiseAllowed) {
        return false;
    }
    // Requests are stored as index + 1 so that 0 can mean none; window 2 stores 3.
    events.minimiseRequest = index + 1;
    return true;
}

bool HandleMaximize(WindowContext context, WindowEvents& events, int index)
{
    auto& window = context.windows[static_cast<size_t>(index)];
    if (!window.maximiseAllowed) {
        return false;
    }
    events.maximiseRequest = index + 1;
    // The request is recorded for any window that allows maximising, but only the main window,
    // outside full screen, enters maximised mode.
    if (index == 0 && !context.state.display.fullScreen) {
        EnterMaximisedMode(context);
    }
    return true;
}

void HandleCaptionDoubleClick(WindowContext context, WindowEvents& events, int index)
{
    // Ignored while caption double clicks are off or the window is in maximised mode.
    if (context.state.display.captionDoubleClick && !context.state.display.maximisedMode) {
        events.captionDoubleClickRequest = index + 1;
    }
}

void SetDroppedFiles(WindowEvents& events, std::vector<std::string> names)
{
    // Names beyond kMaxDroppedFiles are dropped from the end of the list.
    if (names.size() > static_cast<size_t>(kMaxDroppedFiles)) {
        names.resize(static_cast<size_t>(kMaxDroppedFiles));
    }
    for (auto& name : names) {
        if (name.size() > 260) {
            // Never half a two-byte character.
            size_t cut = 0;
            while (cut < name.size()) {
                const size_t step = platform::IsLeadByte(static_cast<uint8_t>(name[cut])) ? 2 : 1;
                if (cut + step > 260) {
                    break;
                }
                cut += step;
            }
            name.resize(cut);
        }
    }
    // The new list replaces any earlier drop, and the count always matches its size.
    events.droppedFiles = std::move(names);
    events.droppedFileCount = static_cast<int32_t>(events.droppedFiles.size());
}

void ReportTrayUnavailable(WindowContext context)
{
    // The message is written to stderr once; the flag keeps every later call silent.
    if (context.state.tray.unavailableReported) {
        return;
    }
    context.state.tray.unavailableReported = true;
    std::fprintf(stderr, "kesto: this desktop offers no tray icons; the tray icon is not shown\n");
}

} // namespace kesto::windows
