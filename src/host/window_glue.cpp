/*
 * Connects the window service to the host loop. Each handler first maps a platform window to an
 * engine window index with WindowIndexOf and ignores events for windows it cannot find. It then
 * calls the window service with a WindowContext built from the engine. Mouse and key input reaches
 * the engine-drawn menus first. A left click on a non-black pixel of the drag layer leaves a
 * request in windowing.drag, which DispatchShellEvents serves after draining the shell's events.
 * ServeWindowRequests does the per-frame work, and WindowsJson writes windows, display, events,
 * tray and menu tree as one JSON object.
 */
#include "host/window_glue.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/cp932.hpp"

#include "graphics/layer.hpp"
#include "windows/window_service.hpp"

namespace kesto::host {
namespace {

// Virtual-key codes that light or release the menu bar's first entry in HandleWindowInput.
constexpr int kVirtualAlt = 18;
constexpr int kVirtualF10 = 121;

// Gathers the engine parts the window service works on; each handler builds it where it needs it.
windows::WindowContext Context(engine::Engine& engine)
{
    return { engine.windows, engine.windowing, engine.backend, engine.report };
}

// The client size the window's picture (and the menus over it) is shown in.
void ClientArea(engine::Engine& engine, int index, int& width, int& height)
{
    // The main window's menus cover its whole client area, not its logical size; other windows use
    // their own width and height.
    if (index == 0) {
        width = engine.windowing.display.clientWidth;
        height = engine.windowing.display.clientHeight;
    } else {
        width = engine.windows[static_cast<size_t>(index)].width;
        height = engine.windows[static_cast<size_t>(index)].height;
    }
}

// Client coordinates to the window's logical ones.
void ClientToLogical(engine::Engine& engine, int index, int& x, int& y)
{
    // Only the main window letterboxes its picture, so other windows' client coordinates are
    // already logical and are left as they are.
    if (index != 0) {
        return;
    }
    const auto& display = engine.windowing.display;
    const auto& main = engine.windows[0];
    // Without a shown size the coordinates pass through unchanged. Example: margin 80, shown width
    // 1280, logical width 640: client x 720 becomes (720 - 80) * 640 / 1280 = 320. The 64-bit
    // product keeps the multiplication from overflowing before the division.
    if (display.shownWidth > 0 && display.shownHeight > 0) {
        x = static_cast<int>(static_cast<int64_t>(x - display.marginLeft) * main.width / display.shownWidth);
        y = static_cast<int>(static_cast<int64_t>(y - display.marginTop) * main.height / display.shownHeight);
    }
}

const windows::MenuSet& ShownSet(engine::Engine& engine)
{
    // The clamp keeps a set of -1 (no menus) indexing valid storage; callers test MenusShownIn or
    // the same condition before relying on the set.
    const int set = std::clamp(engine.windowing.view.set, 0, 2);
    return engine.windowing.menus.sets[static_cast<size_t>(set)];
}

void ApplyMenuOutcome(engine::Engine& engine, const windows::MenuOutcome& outcome, int setBefore)
{
    if (outcome.chosen) {
        // The id is taken as unsigned 32 bits before widening, so an id of -1 is stored as
        // 4294967295.
        engine.windowEvents.lastCommandId = static_cast<int64_t>(static_cast<uint32_t>(outcome.commandId));
    } else if (outcome.closed && setBefore != windows::kMenuBarSet) {
        // A pop-up closed without a choice posts the command 0.
        engine.windowEvents.lastCommandId = 0;
    }
}

bool MenusShownIn(engine::Engine& engine, int index)
{
    const auto& view = engine.windowing.view;
    // Menus belong to one window at a time; they count as shown when a set is selected for this
    // window and either the bar is up or at least one menu is open.
    return view.set >= 0 && view.window == index && (view.barShown || !view.open.empty());
}

base::ObjectNode* FindLayerNode(engine::Engine& engine, const std::string& name, base::NodeKind kind)
{
    std::string path;
    const base::PathResult result
        = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
    // An error or an empty normalised path means no layer. A path that resolves to a group is
    // looked up as a group, whatever kind the caller asked for.
    if (result == base::PathResult::Error || path.empty()) {
        return nullptr;
    }
    return base::FindByPath(engine.report, engine.layers.Root(), path,
        result == base::PathResult::Group ? base::NodeKind::Group : kind);
}

} // namespace

void SetUpWindows(engine::Engine& engine)
{
    // Passes the machine and project settings for the main display to the window service.
    windows::InitMainDisplay(Context(engine), engine.machine.scaleMode, engine.machine.displayModeSearch,
        engine.project.resizable, engine.project.caption, engine.machine.captionDoubleClickRequest,
        engine.system.screenDepth);
}

bool HandleCloseButton(engine::Engine& engine, int handle)
{
    const int index = windows::WindowIndexOf(engine.windows, handle);
    if (index < 0) {
        return false;
    }
    const auto outcome = windows::HandleCloseButton(
        Context(engine), engine.windowEvents, index, engine.project.title, engine.loop.frameSuspended);
    // Any outcome other than a close leaves the window open and the loop running.
    if (outcome != windows::CloseOutcome::Closed && outcome != windows::CloseOutcome::ClosedAndStopped) {
        return false;
    }
    // The main window is not closed here; true tells the caller to end the loop.
    if (index == 0) {
        return true;
    }
    // Other windows are closed at once and the loop goes on.
    windows::CloseWindow(Context(engine), index);
    return false;
}

void HandleMinimized(engine::Engine& engine, int handle)
{
    const int index = windows::WindowIndexOf(engine.windows, handle);
    // When the window service refuses the minimise, the system window is restored and raised, and
    // the engine's minimized flag is cleared so both agree.
    if (index >= 0 && !windows::HandleMinimize(Context(engine), engine.windowEvents, index)) {
        engine.backend.Shell().Restore(handle);
        engine.backend.RaiseWindow(handle);
        engine.windows[static_cast<size_t>(index)].minimized = false;
    }
}

bool DragLayerHit(engine::Engine& engine, int index, int x, int y)
{
    // `index` must be a valid window index; it is not checked here.
    const auto& window = engine.windows[static_cast<size_t>(index)];
    // A window without a drag layer, or a point outside its logical size, never hits.
    if (window.dragLayer.empty() || x < 0 || y < 0 || x >= window.width || y >= window.height) {
        return false;
    }
    const base::ObjectNode* node = FindLayerNode(engine, window.dragLayer, base::NodeKind::Leaf);
    const graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr || !layer->image.pixels) {
        return false;
    }
    // The layer's place in the window: its own offset and its parents' up to the root.
    int64_t left = 0;
    int64_t top = 0;
    // Walks up from the layer, adding each node's offset. It stops at a window root, at a direct
    // child of the tree root, or at a node that is not a layer, and the stopping node's offset is
    // not added. Example: a layer at (10, 5) in a group at (100, 50) under a window root sits at
    // (110, 55).
    for (const base::ObjectNode* n = node; n != nullptr && n->parent != nullptr; n = n->parent) {
        const graphics::LayerRecord* record = graphics::LayerOf(n);
        if (record == nullptr || record->windowRoot || n->parent == engine.layers.Root()) {
            break;
        }
        left += record->x;
        top += record->y;
    }
    const int64_t lx = x - left;
    const int64_t ly = y - top;
    if (lx < 0 || ly < 0 || lx >= layer->Width() || ly >= layer->Height()) {
        return false;
    }
    // The top byte of the pixel is ignored: the pixel hits when its low 24 bits are non-zero,
    // whatever that byte holds.
    return (layer->image.Row(static_cast<int32_t>(ly))[lx] & 0x00FFFFFFu) != 0;
}

bool HandleWindowInput(engine::Engine& engine, const platform::Event& event)
{
    const int index = windows::WindowIndexOf(engine.windows, event.window);
    if (index < 0) {
        return false;
    }
    auto& windowing = engine.windowing;
    auto& view = windowing.view;
    auto& labels = *windowing.labels;
    int areaW = 0;
    int areaH = 0;
    ClientArea(engine, index, areaW, areaH);
    // Taken before the menus act, because ApplyMenuOutcome uses it to tell whether a menu closed
    // without a choice was a pop-up.
    const int setBefore = view.set;
    switch (event.kind) {
    case platform::EventKind::MouseMove:
        // The last client position is kept per window; it serves clicks without coordinates and
        // the full-screen menu strip.
        windowing.mouseClientX[static_cast<size_t>(index)] = event.x;
        windowing.mouseClientY[static_cast<size_t>(index)] = event.y;
        if (MenusShownIn(engine, index)) {
            return windows::MenuMouseMove(view, ShownSet(engine), labels, event.x, event.y).consumed;
        }
        return false;
    case platform::EventKind::MouseDown: {
        // The click is where the pointer is: the event's place, or where the pointer last
        // moved to when the event carries none (a headless click).
        if (event.x != 0 || event.y != 0) {
            // A click reported at exactly (0, 0) is handled the same way and takes the last
            // moved-to position.
            windowing.mouseClientX[static_cast<size_t>(index)] = event.x;
            windowing.mouseClientY[static_cast<size_t>(index)] = event.y;
        }
        const int clickX = windowing.mouseClientX[static_cast<size_t>(index)];
        const int clickY = windowing.mouseClientY[static_cast<size_t>(index)];
        if (MenusShownIn(engine, index)) {
            const auto outcome
                = windows::MenuMouseDown(view, ShownSet(engine), labels, clickX, clickY, areaW, areaH);
            ApplyMenuOutcome(engine, outcome, setBefore);
            // A click the menus did not take still falls through to the drag-layer test.
            if (outcome.consumed) {
                return true;
            }
        }
        // Code 1 is the left button. The hit test uses logical coordinates, while the drag request
        // keeps client ones for the shell.
        if (event.code == 1) {
            int x = clickX;
            int y = clickY;
            ClientToLogical(engine, index, x, y);
            if (DragLayerHit(engine, index, x, y)) {
                // Stored as index + 1 so that 0 means no request; DispatchShellEvents serves it
                // and clears it.
                windowing.drag.requestWindow = index + 1;
                windowing.drag.requestX = clickX;
                windowing.drag.requestY = clickY;
            }
        }
        return false;
    }
    case platform::EventKind::KeyDown:
        if (MenusShownIn(engine, index)) {
            // Alt and F10 toggle the highlight only while the bar is up with no menu open;
            // otherwise they go to MenuKey like any other key.
            if ((event.code == kVirtualF10 || event.code == kVirtualAlt) && view.barShown
                && view.open.empty()) {
                // The keyboard lights the bar's first entry, or lets it go again.
                view.barLit = view.barLit < 0 ? 0 : -1;
                view.changed = true;
                return true;
            }
            const auto outcome = windows::MenuKey(view, ShownSet(engine), labels, event.code, areaW, areaH);
            ApplyMenuOutcome(engine, outcome, setBefore);
            return outcome.consumed;
        }
        return false;
    default:
        return false;
    }
}

void DispatchShellEvents(engine::Engine& engine)
{
    auto& shell = engine.backend.Shell();
    auto context = Context(engine);
    platform::ShellEvent event;
    // The shell's queue is drained in full on each call, and events for windows not in the list
    // are dropped.
    while (shell.PollShellEvent(event)) {
        const int index = windows::WindowIndexOf(engine.windows, event.window);
        if (index < 0) {
            continue;
        }
        switch (event.kind) {
        case platform::ShellEventKind::Drop:
            // Dropped files arrive one per event and are collected until DropComplete hands the
            // whole batch to the window events.
            engine.windowing.pendingDrop.push_back(std::move(event.text));
            break;
        case platform::ShellEventKind::DropComplete:
            windows::SetDroppedFiles(engine.windowEvents, std::move(engine.windowing.pendingDrop));
            // Leaves the moved-from vector empty before the next batch starts.
            engine.windowing.pendingDrop.clear();
            break;
        case platform::ShellEventKind::Maximized:
            // A refused maximise is undone at once. An accepted one on the main window re-reads
            // the client size so the picture is laid out again.
            if (!windows::HandleMaximize(context, engine.windowEvents, index)) {
                shell.Restore(event.window);
            } else if (index == 0) {
                int width = 0;
                int height = 0;
                shell.ClientSize(event.window, width, height);
                windows::ClientResized(context, width, height);
            }
            break;
        case platform::ShellEventKind::Moved:
            if (index == 0) {
                windows::UpdateMonitor(context);
            }
            break;
        case platform::ShellEventKind::Resized:
            if (index == 0) {
                // A resize in maximised mode that leaves the frame no longer maximised ends that
                // mode before the new client size in event.x and event.y is applied.
                if (engine.windowing.display.maximisedMode && !shell.IsMaximized(event.window)) {
                    windows::LeaveMaximisedMode(context);
                }
                windows::ClientResized(context, event.x, event.y);
            }
            break;
        case platform::ShellEventKind::CaptionDoubleClick:
            windows::HandleCaptionDoubleClick(context, engine.windowEvents, index);
            break;
        }
    }
    // The drag asked for by a click on the drag layer.
    auto& drag = engine.windowing.drag;
    // The request is served only while the window is open and has a system window, and it is
    // dropped either way; served counts the drags begun, for the state dump.
    if (drag.requestWindow > 0) {
        const auto& window = engine.windows[static_cast<size_t>(drag.requestWindow - 1)];
        if (window.openState == 1 && window.platformHandle >= 0) {
            shell.BeginDrag(window.platformHandle, drag.requestX, drag.requestY);
            ++drag.served;
        }
        drag.requestWindow = 0;
    }
}

void ServeWindowRequests(engine::Engine& engine)
{
    auto& windowing = engine.windowing;
    auto& display = windowing.display;
    auto& view = windowing.view;
    auto& shell = engine.backend.Shell();
    const auto& main = engine.windows[0];

    // The countdown drops by one per call. When it reaches zero, a main window that must not be
    // resizable loses its sizing frame; a countdown of 2 does this on the second call.
    if (display.sizingFrameCountdown > 0 && --display.sizingFrameCountdown == 0 && !display.resizable
        && main.platformHandle >= 0) {
        shell.SetResizable(main.platformHandle, false);
    }

    // The full-screen menu strip: shown while the cursor is within the bar's height of the top.
    if (display.fullScreen && !windowing.menus.sets[windows::kMenuBarSet].Empty() && view.window == 0) {
        // The strip applies only in full screen, with a non-empty bar set and the menus on the
        // main window. It hides only when no menu hangs from it.
        const bool nearTop
            = windowing.mouseClientY[0] >= 0 && windowing.mouseClientY[0] < windows::kMenuBarHeight;
        if (nearTop && !view.barShown) {
            windows::ShowMenuBar(view, 0);
        } else if (!nearTop && view.barShown && view.open.empty()) {
            view.barShown = false;
            view.set = -1;
            view.changed = true;
        }
    }

    // The pop-up menu asked for.
    if (windowing.popup.set != 0) {
        // A popup.set of 0 is taken as no request. The pop-up opens on the main window, with the
        // requested place moved by the letterbox margins into client coordinates, and the request
        // is then cleared.
        int areaW = 0;
        int areaH = 0;
        ClientArea(engine, 0, areaW, areaH);
        windows::OpenPopup(view, windowing.menus.sets[static_cast<size_t>(windowing.popup.set)],
            windowing.popup.set, 0, windowing.popup.x + display.marginLeft,
            windowing.popup.y + display.marginTop, *windowing.labels, areaW, areaH);
        windowing.popup.set = 0;
    }

    // The menus' picture over the game's.
    if (view.changed) {
        // Cleared first. Each open window then gets either an empty overlay or a freshly drawn
        // picture of its full client area, so only the window showing menus keeps one.
        view.changed = false;
        for (const auto& window : engine.windows) {
            if (window.openState != 1 || window.platformHandle < 0) {
                continue;
            }
            // The MenusShownIn test, made for each window.
            const bool shown
                = view.set >= 0 && view.window == window.index && (view.barShown || !view.open.empty());
            if (!shown) {
                shell.SetOverlay(window.platformHandle, 0, 0, 0, 0, {});
                continue;
            }
            int width = 0;
            int height = 0;
            ClientArea(engine, window.index, width, height);
            // A window with no client area keeps whatever overlay it had.
            if (width <= 0 || height <= 0) {
                continue;
            }
            // The buffer starts at zero, and DrawMenus paints into it with a row stride of `width`
            // pixels before it is moved to the shell.
            std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            windows::DrawMenus(
                view, ShownSet(engine), *windowing.labels, pixels.data(), width, height, width);
            shell.SetOverlay(window.platformHandle, 0, 0, width, height, std::move(pixels));
        }
    }
}

} // namespace kesto::host

namespace kesto::host {
namespace {

std::string Quoted(std::string_view cp932)
{
    const std::string text = platform::Cp932ToUtf8(cp932);
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(
                escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string Pair(int a, int b)
{
    // Two ints as a JSON array, for example [640, 480].
    return "[" + std::to_string(a) + ", " + std::to_string(b) + "]";
}

void MenuJson(const base::ObjectNode* node, std::string& json)
{
    // Writes one menu node as a JSON object, and for a group its children in sibling order through
    // recursion. A node without a menu item carries only its name and order.
    const auto* item = windows::MenuItemOf(node);
    json += "{\"name\": " + Quoted(node->name) + ", \"order\": " + std::to_string(node->orderKey);
    if (item != nullptr) {
        json += ", \"text\": " + Quoted(item->text) + ", \"visible\": " + std::to_string(item->visible)
            + ", \"enabled\": " + std::to_string(item->enabled) + ", \"checked\": "
            + std::to_string(item->checked) + ", \"id\": " + std::to_string(item->commandId);
    }
    if (node->group) {
        json += ", \"children\": [";
        for (const base::ObjectNode* child = node->firstChild; child != nullptr; child = child->next) {
            MenuJson(child, json);
            if (child->next != nullptr) {
                json += ", ";
            }
        }
        json += "]";
    }
    json += "}";
}

} // namespace

std::string WindowsJson(const engine::Engine& engine)
{
    const auto& display = engine.windowing.display;
    const auto& events = engine.windowEvents;
    std::string json = "{\"list\": [";
    for (const auto& w : engine.windows) {
        // A comma is written before every window whose index is non-zero.
        json += (w.index ? ", " : "") + std::string("{\"index\": ") + std::to_string(w.index)
            + ", \"open\": " + std::to_string(w.openState) + ", \"size\": " + Pair(w.width, w.height)
            + ", \"position\": " + Pair(w.x, w.y) + ", \"title\": " + Quoted(w.title) + ", \"opacity\": "
            + std::to_string(w.opacity) + ", \"visible\": " + (w.visible ? "true" : "false")
            + ", \"close_mode\": " + std::to_string(w.closeMode)
            + ", \"z_order\": " + std::to_string(w.zOrder) + ", \"menu\": " + Quoted(w.menuName)
            + ", \"drag_layer\": " + Quoted(w.dragLayer) + ", \"root_layer\": " + Quoted(w.rootLayer)
            + ", \"shape_runs\": " + std::to_string(w.shapeRuns) + "}";
    }
    json += "], \"display\": {\"full_screen\": " + std::string(display.fullScreen ? "true" : "false")
        + ", \"maximised\": " + (display.maximisedMode ? "true" : "false") + ", \"scale_mode\": "
        + std::to_string(display.scaleMode) + ", \"shown\": " + Pair(display.shownWidth, display.shownHeight)
        + ", \"fit\": " + std::to_string(display.fitKind)
        + ", \"client\": " + Pair(display.clientWidth, display.clientHeight)
        + ", \"margins\": " + Pair(display.marginLeft, display.marginTop)
        + ", \"monitor\": " + std::to_string(display.monitorIndex)
        + ", \"monitor_size\": " + Pair(display.monitorWidth, display.monitorHeight)
        + ", \"display_mode\": " + Pair(display.displayModeWidth, display.displayModeHeight) + "}";
    json += ", \"events\": {\"maximise\": " + std::to_string(events.maximiseRequest) + ", \"minimise\": "
        + std::to_string(events.minimiseRequest) + ", \"close\": " + std::to_string(events.closeRequest)
        + ", \"caption_double_click\": " + std::to_string(events.captionDoubleClickRequest)
        + ", \"command\": " + std::to_string(events.lastCommandId) + ", \"dropped\": [";
    // At most the first 64 dropped files are listed.
    for (size_t i = 0; i < events.droppedFiles.size() && i < 64; ++i) {
        json += (i ? ", " : "") + Quoted(events.droppedFiles[i]);
    }
    json += "]}, \"tray\": {\"shown\": " + std::string(engine.windowing.tray.shown ? "true" : "false")
        + ", \"custom_icon\": " + (engine.windowing.tray.customIcon ? "true" : "false")
        + ", \"tooltip\": " + Quoted(engine.windowing.tray.tooltip) + "}";
    const auto& view = engine.windowing.view;
    json += ", \"drags\": " + std::to_string(engine.windowing.drag.served);
    json += ", \"menu_view\": {\"set\": " + std::to_string(view.set) + ", \"bar\": "
        + (view.barShown ? "true" : "false") + ", \"menus_open\": " + std::to_string(view.open.size()) + "}";
    json += ", \"menus\": ";
    // The dump starts at the root's first child; an empty tree or a root without children gives
    // null.
    if (const base::ObjectNode* root = engine.trees.menus.Root();
        root != nullptr && root->firstChild != nullptr) {
        MenuJson(root->firstChild, json);
    } else {
        json += "null";
    }
    return json + "}";
}

} // namespace kesto::host
