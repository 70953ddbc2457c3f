/*
 * A text-screen editor for the machine settings, written as pure state transitions. Each function
 * takes an EditorState by value and returns the changed copy. Rows 0 to N-1 are the N settings in
 * table order, row N is Save and row N+1 is Quit. Press maps keys onto these rows, Click turns a
 * screen line into a row and then acts through Press, and Screen draws the state as lines. Saving
 * only sets saveRequested; the caller writes the file and then reports the outcome through Saved
 * or SaveFailed. Unsaved changes are found by comparing `values` with `saved`.
 */
#include "ktcfg/settings_editor.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace kesto::ktcfg {
namespace {

using platform::ToolKey;

constexpr int kFirstSettingLine = 3;
constexpr int kDescriptionLine = 18;
constexpr int kDescriptionLines = 6;

int SettingCount()
{
    return static_cast<int>(formats::MachineSettingNames().size());
}

int SaveRow()
{
    return SettingCount();
}

int QuitRow()
{
    return SettingCount() + 1;
}

int SaveLine()
{
    return kFirstSettingLine + SettingCount() + 1;
}

const char* ChoiceName(const formats::MachineSettingName& setting, int32_t value)
{
    for (const auto& [name, choiceValue] : setting.choices) {
        if (choiceValue == value) {
            return name;
        }
    }
    return nullptr;
}

// Steps a setting's value through its choices, round in either direction. A value that is
// not a choice (a damaged file) steps to the first or the last.
int32_t StepChoice(const formats::MachineSettingName& setting, int32_t value, int direction)
{
    const int count = static_cast<int>(setting.choices.size());
    int at = -1;
    for (int i = 0; i < count; ++i) {
        if (setting.choices[i].second == value) {
            at = i;
        }
    }
    if (at < 0) {
        return setting.choices[direction > 0 ? 0 : count - 1].second;
    }
    return setting.choices[(at + direction + count) % count].second;
}

// On the Save and Quit rows SettingOfRow gives nullptr, so nothing changes. A real step clears any
// message.
EditorState Step(EditorState state, int direction)
{
    if (const auto* setting = SettingOfRow(state.selected)) {
        state.values[setting->index] = StepChoice(*setting, state.values[setting->index], direction);
        state.message.clear();
    }
    return state;
}

// Quitting takes two steps when values differ from the saved ones: the first call only sets
// confirmingQuit and the question, and a second call finds confirmingQuit set and requests the
// quit. With nothing unsaved, the first call quits.
EditorState Quit(EditorState state)
{
    if (HasUnsavedChanges(state) && !state.confirmingQuit) {
        state.confirmingQuit = true;
        state.message = "Unsaved changes: Q or Esc again quits without saving, S saves.";
        return state;
    }
    state.quitRequested = true;
    return state;
}

EditorState Activate(EditorState state, int direction)
{
    if (state.selected == SaveRow()) {
        state.saveRequested = true;
        return state;
    }
    if (state.selected == QuitRow()) {
        return Quit(state);
    }
    return Step(state, direction);
}

// Keeps the tail of the text, so the end of a long path stays visible. For example, width 10 and a
// 15-character path give "..." plus the last 7 characters. This needs a width of at least 3.
std::string Cut(std::string text, size_t width)
{
    if (text.size() > width) {
        text = "..." + text.substr(text.size() - (width - 3));
    }
    return text;
}

// Breaks a text at blanks into lines of at most `width` characters.
std::vector<std::string> Wrap(std::string_view text, size_t width)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > width) {
            cut = text.rfind(' ', width);
            if (cut == std::string_view::npos || cut == 0) {
                cut = width;
            }
        }
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
    }
    return lines;
}

} // namespace

EditorState StartEditor(const Values& values)
{
    EditorState state;
    state.values = values;
    // `saved` starts equal to `values`, so a new editor has no unsaved changes.
    state.saved = values;
    return state;
}

// Two rows beyond the settings, for Save and Quit.
int RowCount()
{
    return SettingCount() + 2;
}

const formats::MachineSettingName* SettingOfRow(int row)
{
    // A row is a position in MachineSettingNames. Save, Quit and any out-of-range row give
    // nullptr.
    return row >= 0 && row < SettingCount() ? &formats::MachineSettingNames()[row] : nullptr;
}

bool HasUnsavedChanges(const EditorState& state)
{
    return state.values != state.saved;
}

EditorState Press(EditorState state, ToolKey key, char character)
{
    // Cleared on every press, so a save request lasts for just the one press that made it; the
    // caller must act on it before the next key.
    state.saveRequested = false;
    // Any answer but a second quit ends the question.
    const bool quitKey = key == ToolKey::Escape || (key == ToolKey::Character && character == 'q')
        || (key == ToolKey::Enter && state.selected == QuitRow());
    if (!quitKey && state.confirmingQuit) {
        state.confirmingQuit = false;
        state.message.clear();
    }
    switch (key) {
    case ToolKey::Up:
        // RowCount is added before subtracting 1, so Up from row 0 wraps to the Quit row instead
        // of going negative.
        state.selected = (state.selected + RowCount() - 1) % RowCount();
        return state;
    case ToolKey::Down:
    case ToolKey::Tab:
        state.selected = (state.selected + 1) % RowCount();
        return state;
    case ToolKey::Home:
        state.selected = 0;
        return state;
    case ToolKey::End:
        state.selected = RowCount() - 1;
        return state;
    case ToolKey::Left:
        return Step(state, -1);
    case ToolKey::Right:
        return Step(state, 1);
    case ToolKey::Enter:
        return Activate(state, 1);
    case ToolKey::Escape:
        return Quit(state);
    case ToolKey::Character:
        // Characters are compared exactly as given, so only the lowercase letters s, q and d act.
        switch (character) {
        case 's':
            state.saveRequested = true;
            return state;
        case 'q':
            return Quit(state);
        case 'd':
            // Only `values` is reset; `saved` is kept, so any setting that moved away from its
            // saved value shows as changed until a save.
            for (const auto& setting : formats::MachineSettingNames()) {
                state.values[setting.index] = setting.defaultValue;
            }
            state.message = "Every setting is at its default (not saved yet).";
            return state;
        default:
            return state;
        }
    }
    // Keys not listed leave the state as it is, apart from the flags cleared above.
    return state;
}

EditorState Click(EditorState state, int screenRow, bool secondaryButton)
{
    const int row = RowOfScreenRow(screenRow);
    if (row < 0) {
        return state;
    }
    state.selected = row;
    // A secondary click on a setting steps it backwards. Every other click acts like Enter: it
    // steps a setting forwards, or activates Save or Quit.
    return Press(state, secondaryButton && SettingOfRow(row) ? ToolKey::Left : ToolKey::Enter);
}

EditorState Saved(EditorState state, const std::string& path)
{
    state.saveRequested = false;
    // After a write, the saved copy matches again, so the "(changed)" marks and the unsaved note
    // disappear.
    state.saved = state.values;
    state.message = "Saved " + path;
    return state;
}

EditorState SaveFailed(EditorState state, const std::string& path)
{
    state.saveRequested = false;
    state.message = "Cannot write " + path;
    return state;
}

int RowOfScreenRow(int screenRow)
{
    // The inverse of the layout above. The blank line before Save and every line outside the rows
    // give -1, which Click ignores.
    if (screenRow >= kFirstSettingLine && screenRow < kFirstSettingLine + SettingCount()) {
        return screenRow - kFirstSettingLine;
    }
    if (screenRow == SaveLine()) {
        return SaveRow();
    }
    if (screenRow == SaveLine() + 1) {
        return QuitRow();
    }
    return -1;
}

std::vector<platform::TextScreenLine> Screen(const EditorState& state, const std::string& path)
{
    // kScreenRows lines, all empty and unselected until filled below.
    std::vector<platform::TextScreenLine> lines(kScreenRows);
    lines[0].text = "Kesto machine settings";
    lines[1].text = Cut(path, kScreenColumns);
    for (int row = 0; row < SettingCount(); ++row) {
        const auto& setting = *SettingOfRow(row);
        const int32_t value = state.values[setting.index];
        const char* name = ChoiceName(setting, value);
        // A value that is not a choice shows the default's name with the raw number, as the
        // command-line listing does.
        std::string shown = name ? name
                                 : std::string(ChoiceName(setting, setting.defaultValue)) + " (file holds "
                + std::to_string(value) + ", ignored)";
        const bool selected = state.selected == row;
        // snprintf cuts a line that would not fit into 160 bytes.
        char text[160];
        std::snprintf(text, sizeof text, "%s %-21s %s%s%s%s", selected ? ">" : " ", setting.name,
            selected ? "< " : "  ", shown.c_str(), selected ? " >" : "",
            value != state.saved[setting.index] ? "  (changed)" : "");
        lines[kFirstSettingLine + row] = { text, selected };
    }
    lines[SaveLine()]
        = { state.selected == SaveRow() ? "> [ Save ]" : "  [ Save ]", state.selected == SaveRow() };
    lines[SaveLine() + 1]
        = { state.selected == QuitRow() ? "> [ Quit ]" : "  [ Quit ]", state.selected == QuitRow() };
    if (const auto* setting = SettingOfRow(state.selected)) {
        auto description = Wrap(setting->description, kScreenColumns - 2);
        // At most kDescriptionLines wrapped lines are kept; the rest of the description is not
        // shown.
        description.resize(std::min<size_t>(description.size(), kDescriptionLines));
        for (size_t i = 0; i < description.size(); ++i) {
            lines[kDescriptionLine + i].text = "  " + description[i];
        }
    }
    lines[kScreenRows - 4].text = "Up/Down: choose   Left/Right, Enter or a click: change   D: defaults";
    lines[kScreenRows - 3].text = "S: save   Q or Esc: quit";
    // A message takes precedence; without one, the bottom line warns about unsaved changes.
    lines[kScreenRows - 1].text
        = state.message.empty() && HasUnsavedChanges(state) ? "Changes are not saved yet." : state.message;
    return lines;
}

} // namespace kesto::ktcfg
