/*
 * Simulates a desktop window shell with no display. Engine calls such as SetPosition,
 * SetClientSize or EnterFullScreen only write into per-window records in windows_, which map
 * indexing creates on first use, so tests can read them back. Script lines reach ParseLine, which
 * queues timed events in events_ in frame order. BeginFrame moves every event due by the given
 * frame into pending_, first applying moves, resizes and maximises to the window's record.
 * PollShellEvent then hands the pending events out in order.
 */
#include "platform/headless_window_shell.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/cp932.hpp"

namespace kesto::platform {

HeadlessWindowShell::HeadlessWindowShell(int desktopWidth, int desktopHeight)
    : desktopWidth_(desktopWidth)
    , desktopHeight_(desktopHeight)
{
}

bool HeadlessWindowShell::ParseLine(const std::vector<std::string>& tokens, std::string& errorText)
{
    errorText.clear();
    // Each shell event maps to its kind and the count of plain values it needs; drop's -1 is never
    // compared, since drop takes one or more file names and is checked on its own.
    static const std::map<std::string, std::pair<ShellEventKind, int>> kEvents = {
        { "drop", { ShellEventKind::Drop, -1 } },
        { "maximize", { ShellEventKind::Maximized, 0 } },
        { "move", { ShellEventKind::Moved, 2 } },
        { "resize", { ShellEventKind::Resized, 2 } },
        { "caption-double-click", { ShellEventKind::CaptionDoubleClick, 0 } },
    };
    // A short line, or one whose event is not the shell's, returns false with errorText empty, so
    // the caller can try it as an ordinary input event.
    if (tokens.size() < 2) {
        return false;
    }
    const auto found = kEvents.find(tokens[1]);
    if (found == kEvents.end()) {
        return false;
    }
    char* end = nullptr;
    const uint64_t frame = std::strtoull(tokens[0].c_str(), &end, 10);
    // Only a whole unsigned decimal counts as a frame: trailing characters fail, and so does a
    // leading minus, which strtoull would otherwise wrap to a huge frame.
    if (*end != '\0' || tokens[0][0] == '-') {
        errorText = "expected 'FRAME EVENT [ARGS]'";
        return false;
    }
    int window = 0;
    std::vector<std::string> values;
    for (size_t i = 2; i < tokens.size(); ++i) {
        // window=N may stand anywhere after the event name; atoi gives 0 for non-digits, and a
        // repeated window= keeps the last one.
        if (tokens[i].rfind("window=", 0) == 0) {
            window = std::atoi(tokens[i].c_str() + 7);
        } else {
            values.push_back(tokens[i]);
        }
    }
    const auto [kind, count] = found->second;
    if (kind == ShellEventKind::Drop) {
        if (values.empty()) {
            errorText = "event 'drop' takes one or more file names";
            return false;
        }
        // Each file becomes its own Drop event in cp932, and one DropComplete closes the group at
        // the same frame, so a consumer can gather names until it sees DropComplete.
        for (const auto& name : values) {
            events_.push_back({ frame, { ShellEventKind::Drop, window, 0, 0, Utf8ToCp932(name) } });
        }
        events_.push_back({ frame, { ShellEventKind::DropComplete, window, 0, 0, {} } });
    } else {
        if (static_cast<int>(values.size()) != count) {
            errorText = "event '" + tokens[1] + "' takes " + std::to_string(count) + " values";
            return false;
        }
        ShellEvent event { kind, window, 0, 0, {} };
        // Only move and resize take two values: the position for move, the client width and height
        // for resize, both carried in x and y.
        if (count == 2) {
            event.x = std::atoi(values[0].c_str());
            event.y = std::atoi(values[1].c_str());
        }
        events_.push_back({ frame, event });
    }
    // Sorts only the events not yet delivered; being stable, it keeps the lines of one frame in
    // file order, so the drops stay before their DropComplete. An event parsed for a frame already
    // passed comes out at the next BeginFrame.
    std::stable_sort(events_.begin() + static_cast<std::ptrdiff_t>(next_), events_.end(),
        [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    return true;
}

void HeadlessWindowShell::BeginFrame(uint64_t frame)
{
    // Delivers every queued event whose frame is at or below `frame`; with events at 3, 3 and 5,
    // BeginFrame(4) delivers both frame-3 events and leaves next_ at 2.
    while (next_ < events_.size() && events_[next_].frame <= frame) {
        const ShellEvent& event = events_[next_++].event;
        auto& window = windows_[event.window];
        if (event.kind == ShellEventKind::Moved) {
            window.x = event.x;
            window.y = event.y;
        } else if (event.kind == ShellEventKind::Resized) {
            window.clientWidth = event.x;
            window.clientHeight = event.y;
        } else if (event.kind == ShellEventKind::Maximized) {
            // A maximised window takes the desktop's size as its client area.
            window.maximized = true;
            window.clientWidth = desktopWidth_;
            window.clientHeight = desktopHeight_;
        }
        // Every delivered event is queued, including drops and caption double-clicks, which change
        // no record.
        pending_.push_back(event);
    }
}

std::vector<MonitorInfo> HeadlessWindowShell::Monitors()
{
    // One monitor, covering the whole configured desktop in both of its rectangles.
    return { { 0, 0, desktopWidth_, desktopHeight_, 0, 0, desktopWidth_, desktopHeight_ } };
}

std::vector<DisplayMode> HeadlessWindowShell::DisplayModes(int monitor)
{
    // The modes a common monitor lists, up to the desktop's own, largest first.
    static const DisplayMode kCommon[] = { { 3840, 2160, 32 }, { 2560, 1440, 32 }, { 1920, 1200, 32 },
        { 1920, 1080, 32 }, { 1680, 1050, 32 }, { 1600, 900, 32 }, { 1280, 1024, 32 }, { 1280, 800, 32 },
        { 1280, 720, 32 }, { 1024, 768, 32 }, { 800, 600, 32 }, { 640, 480, 32 } };
    std::vector<DisplayMode> modes;
    // Only monitor 0 exists, so any other number gets an empty list.
    if (monitor != 0) {
        return modes;
    }
    // The desktop's own size comes first; then follow, in table order, the common modes that fit,
    // skipping one equal to the desktop. For 1920x1080 that gives 1920x1080, 1680x1050, 1600x900,
    // 1280x1024 and so on down to 640x480; 1920x1200 is too tall.
    modes.push_back({ desktopWidth_, desktopHeight_, 32 });
    for (const auto& mode : kCommon) {
        if (mode.width <= desktopWidth_ && mode.height <= desktopHeight_
            && !(mode.width == desktopWidth_ && mode.height == desktopHeight_)) {
            modes.push_back(mode);
        }
    }
    return modes;
}

bool HeadlessWindowShell::EnterFullScreen(int window, int monitor, const DisplayMode& mode)
{
    // Succeeds without checking the monitor or the mode: the window moves to the origin and takes
    // the mode's size.
    auto& w = windows_[window];
    w.fullScreen = true;
    w.x = 0;
    w.y = 0;
    w.clientWidth = mode.width;
    w.clientHeight = mode.height;
    return true;
}

void HeadlessWindowShell::LeaveFullScreen(int window)
{
    // Clears only the flag; the position and size stay as full screen set them.
    windows_[window].fullScreen = false;
}

void HeadlessWindowShell::SetClientSize(int window, int width, int height)
{
    windows_[window].clientWidth = width;
    windows_[window].clientHeight = height;
}

void HeadlessWindowShell::ClientSize(int window, int& width, int& height)
{
    width = windows_[window].clientWidth;
    height = windows_[window].clientHeight;
}

void HeadlessWindowShell::SetPosition(int window, int x, int y)
{
    windows_[window].x = x;
    windows_[window].y = y;
}

void HeadlessWindowShell::Position(int window, int& x, int& y)
{
    x = windows_[window].x;
    y = windows_[window].y;
}

bool HeadlessWindowShell::SetOpacity(int window, int alpha)
{
    windows_[window].alpha = alpha;
    return true;
}

bool HeadlessWindowShell::SetShape(int window, const std::vector<ShapeRun>& runs)
{
    // Keeps only the count of runs, enough for a test to tell a shaped window from a whole one.
    windows_[window].shapeRuns = static_cast<int>(runs.size());
    return true;
}

void HeadlessWindowShell::SetOverlay(
    int window, int x, int y, int width, int height, std::vector<uint32_t> pixels)
{
    // The overlay's x and y are not kept; the pixels are moved in.
    auto& w = windows_[window];
    w.overlayWidth = width;
    w.overlayHeight = height;
    w.overlay = std::move(pixels);
}

bool HeadlessWindowShell::PollShellEvent(ShellEvent& event)
{
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

} // namespace kesto::platform
