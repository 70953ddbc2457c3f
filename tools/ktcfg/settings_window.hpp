// The settings window of ktcfg: when the player starts the tool from a desktop launcher (or
// the engine starts it for "kesto GAME /ktcfg" from one), standard output reaches nobody, so
// the tool shows the settings in a window of its own instead.
#pragma once

#include <string>

#include "ktcfg/settings_editor.hpp"

namespace kesto::ktcfg {

enum class FrontEnd { Text, Window };
enum class WindowChoice { Auto, Always, Never }; // --window, --no-window

// A window is for a tool started only to show the settings (no --list, no NAME=VALUE, no
// --reset, no --help) with no terminal on standard input or output, in a desktop session;
// --window asks for one from a terminal too, --no-window never opens one.
FrontEnd ChooseFrontEnd(WindowChoice choice, bool showOnly, const platform::LaunchContext& launch);

// Runs the window on the values read from `path` until the player quits; the window writes
// the file on Save. Returns the exit status, or -1 when no window could be opened (the
// reason is on standard error and the caller shows the settings as text instead).
// `screenshot`, when not empty, is a PNG file the first picture is also written to.
int RunSettingsWindow(const std::string& path, const Values& values, const std::string& screenshot);

} // namespace kesto::ktcfg
