// The input script of a headless run: events at frame numbers, answers for the dialogs and
// the clipboard's text at start. Parsed apart from the backend so that it can be fuzzed.
//
// One entry per line; '#' starts a comment.
//   FRAME EVENT [VALUES...] [window=N]   an event delivered at the start of frame FRAME
//   dialog ANSWER                        the next answer of a dialog: exit, edit, ok, cancel,
//                                        yes or no
//   dialog input [TEXT]                  the next answer of the text input dialog: TEXT
//                                        (UTF-8, the rest of the line) typed, then OK
//   clipboard [TEXT]                     the clipboard's text (UTF-8, the rest of the line)
// Events: key-down VK, key-up VK, mouse-move X Y, mouse-down BUTTON (1 left, 2 right,
// 3 middle, 4-5 the extra buttons), mouse-up BUTTON, wheel STEPS (positive away from the
// user), joystick-axis DEVICE X Y (-1000 ... 1000), joystick-down DEVICE BUTTON (1-32),
// joystick-up DEVICE BUTTON, activate, deactivate, minimize, restore, close, quit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace kesto::platform {

struct TimedEvent {
    uint64_t frame = 0;
    Event event;
};

// One scripted dialog answer; `text` (cp932) for the text input dialog.
struct ScriptedAnswer {
    DialogAnswer answer = DialogAnswer::Ok;
    bool input = false;
    std::string text;
};

struct InputScript {
    std::vector<TimedEvent> events; // in frame order (lines of one frame keep their order)
    std::deque<ScriptedAnswer> answers;
    bool hasClipboard = false;
    std::string clipboard; // cp932
};

// Devices and buttons an input script may name.
constexpr int kScriptedJoysticks = 16;
constexpr int kScriptedJoystickButtons = 32;

// Takes a line whose event belongs to another part of the backend (the window frame's events):
// true when taken, false when not its event (errorText left empty) or malformed (errorText says
// why).
using ExtraLineParser = std::function<bool(const std::vector<std::string>& words, std::string& errorText)>;

// Parses `text`; false with "NAME:LINE: reason" in errorText for the first bad line. Lines that
// are not dialog answers, the clipboard or input events go to `extraLine` first, when given.
bool ParseInputScript(std::string_view text, std::string_view name, InputScript& script,
    std::string& errorText, const ExtraLineParser& extraLine = {});

} // namespace kesto::platform
