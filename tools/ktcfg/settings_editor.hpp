// What the settings window of ktcfg shows and how it answers the player: a state (the values,
// the selected row, the message line) and pure functions from a state and a key or click to
// the next state, so that the whole behaviour is testable without a display. The window
// (settings_window.cpp) only draws Screen() and writes the file when a state asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/settings.hpp"
#include "platform/text_screen.hpp"
#include "platform/tool_window.hpp"

namespace kesto::ktcfg {

using Values = std::array<int32_t, formats::MachineSettings::kValueCount>;

// Rows: one per named setting, then the two buttons.
enum class Button { Save, Quit };

struct EditorState {
    Values values {};
    Values saved {}; // as the file holds them; differing values are unsaved changes
    int selected = 0; // a row: settings first, then Save, then Quit
    bool saveRequested = false; // the window writes the file and calls Saved or SaveFailed
    bool quitRequested = false;
    bool confirmingQuit = false; // Quit was asked for with unsaved changes: ask once more
    std::string message;
};

// The state for values read from the file (or the defaults when there is none).
EditorState StartEditor(const Values& values);

int RowCount();
// The setting of a row, or nullptr for a button row.
const formats::MachineSettingName* SettingOfRow(int row);
bool HasUnsavedChanges(const EditorState& state);

// Up/Down (Tab) choose a row, Home/End the first and last; Left/Right step the selected
// setting through its choices; Enter steps forward or presses the button; S saves, Q and
// Escape quit (asking once more while changes are unsaved), D puts the named settings back
// to their defaults.
EditorState Press(EditorState state, platform::ToolKey key, char character = 0);
// A click on a text row of Screen(): selects it and acts as Enter (the secondary button
// steps a setting backwards). Rows without a setting or button change nothing.
EditorState Click(EditorState state, int screenRow, bool secondaryButton);

EditorState Saved(EditorState state, const std::string& path);
EditorState SaveFailed(EditorState state, const std::string& path);

constexpr int kScreenColumns = 78;
constexpr int kScreenRows = 30;

// The text screen for a state; `path` is the file shown in the heading.
std::vector<platform::TextScreenLine> Screen(const EditorState& state, const std::string& path);
// The editor row shown on a screen row, or -1.
int RowOfScreenRow(int screenRow);

} // namespace kesto::ktcfg
