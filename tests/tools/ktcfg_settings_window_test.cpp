// ktcfg's settings window without a display: when it is chosen over text, and how the
// settings it edits answer keys and clicks (a pure function of state and input).
#include <gtest/gtest.h>

#include "ktcfg/settings_editor.hpp"
#include "ktcfg/settings_window.hpp"

namespace kesto::ktcfg {
namespace {

using platform::ToolKey;

TEST(KtcfgWindowTest, OnlyAPlayerWithoutTerminalGetsAWindow)
{
    struct Case {
        WindowChoice choice;
        bool showOnly;
        platform::LaunchContext launch; // stdin terminal, stdout terminal, desktop session
        FrontEnd expected;
    };
    const Case cases[] = {
        { WindowChoice::Auto, true, { false, false, true }, FrontEnd::Window }, // a desktop launcher
        { WindowChoice::Auto, true, { true, true, true }, FrontEnd::Text }, // a terminal
        { WindowChoice::Auto, true, { true, false, true }, FrontEnd::Text }, // piped: ktcfg | less
        { WindowChoice::Auto, true, { false, true, true }, FrontEnd::Text }, // input from a file
        { WindowChoice::Auto, true, { false, false, false }, FrontEnd::Text }, // no desktop to show it in
        { WindowChoice::Auto, false, { false, false, true }, FrontEnd::Text }, // --list or NAME=VALUE
        { WindowChoice::Always, true, { true, true, false }, FrontEnd::Window },
        { WindowChoice::Always, false, { true, true, true }, FrontEnd::Text },
        { WindowChoice::Never, true, { false, false, true }, FrontEnd::Text },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(ChooseFrontEnd(c.choice, c.showOnly, c.launch), c.expected) << "case " << i;
    }
}

int RowOf(const char* name)
{
    for (int row = 0; row < RowCount(); ++row) {
        if (SettingOfRow(row) && std::string(SettingOfRow(row)->name) == name) {
            return row;
        }
    }
    ADD_FAILURE() << name;
    return 0;
}

Values Defaults()
{
    Values values {};
    for (const auto& setting : formats::MachineSettingNames()) {
        values[setting.index] = setting.defaultValue;
    }
    return values;
}

TEST(KtcfgWindowTest, KeysMoveChangeSaveAndQuit)
{
    const int scaling = RowOf("scaling"); // fit (0), cover (1), stretch (2), none (3); index 7
    EditorState state = StartEditor(Defaults());
    for (int i = 0; i < scaling; ++i) {
        state = Press(state, ToolKey::Down);
    }
    ASSERT_EQ(state.selected, scaling);
    struct Step {
        ToolKey key;
        char character;
        int32_t scalingValue;
        bool unsaved;
    };
    const Step steps[] = {
        { ToolKey::Right, 0, 1, true }, { ToolKey::Enter, 0, 2, true }, { ToolKey::Left, 0, 1, true },
        { ToolKey::Left, 0, 0, false }, { ToolKey::Left, 0, 3, true }, // round to the last choice
        { ToolKey::Right, 0, 0, false }, // and back to the first
        { ToolKey::Right, 0, 1, true },
        { ToolKey::Character, 'x', 1, true }, // keys without a meaning change nothing
        { ToolKey::Character, 'd', 0, false }, // defaults
    };
    for (const auto& step : steps) {
        state = Press(state, step.key, step.character);
        EXPECT_EQ(state.values[7], step.scalingValue) << static_cast<int>(step.key);
        EXPECT_EQ(HasUnsavedChanges(state), step.unsaved) << static_cast<int>(step.key);
        EXPECT_FALSE(state.quitRequested);
    }

    // A damaged value steps to the first or the last choice.
    Values damaged = Defaults();
    damaged[7] = 42;
    EditorState odd = StartEditor(damaged);
    odd.selected = scaling;
    EXPECT_EQ(Press(odd, ToolKey::Right).values[7], 0);
    EXPECT_EQ(Press(odd, ToolKey::Left).values[7], 3);

    // Up from the first row reaches Quit, the last; S asks for the file to be written.
    state = Press(Press(state, ToolKey::Right), ToolKey::Home);
    state = Press(state, ToolKey::Up);
    EXPECT_EQ(state.selected, RowCount() - 1);
    EXPECT_EQ(SettingOfRow(state.selected), nullptr);
    EXPECT_TRUE(Press(state, ToolKey::Character, 's').saveRequested);

    // Quitting with unsaved changes asks once more; any other key ends the question.
    state = Press(state, ToolKey::Enter);
    EXPECT_FALSE(state.quitRequested);
    EXPECT_TRUE(state.confirmingQuit);
    EXPECT_FALSE(Press(Press(state, ToolKey::Down), ToolKey::Escape).quitRequested);
    EXPECT_TRUE(Press(state, ToolKey::Escape).quitRequested);

    // After saving, one quit is enough.
    state = Saved(Press(state, ToolKey::Character, 's'), "/games/demo/ktcfg.dat");
    EXPECT_FALSE(HasUnsavedChanges(state));
    EXPECT_FALSE(state.saveRequested);
    EXPECT_TRUE(Press(state, ToolKey::Character, 'q').quitRequested);
    EXPECT_EQ(SaveFailed(state, "x").message, "Cannot write x");
}

TEST(KtcfgWindowTest, TheScreenListsEverySettingAndClicksHitTheirRows)
{
    Values values = Defaults();
    values[8] = 2; // drawing-method cpu-bilinear
    EditorState state = StartEditor(values);
    const auto screen = Screen(state, "/games/demo/ktcfg.dat");
    ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenRows));
    std::vector<int> rowsSeen;
    for (int line = 0; line < kScreenRows; ++line) {
        EXPECT_LE(screen[line].text.size(), static_cast<size_t>(kScreenColumns)) << screen[line].text;
        const int row = RowOfScreenRow(line);
        if (row < 0) {
            continue;
        }
        rowsSeen.push_back(row);
        if (const auto* setting = SettingOfRow(row)) {
            EXPECT_NE(screen[line].text.find(setting->name), std::string::npos) << screen[line].text;
        }
        EXPECT_EQ(screen[line].highlighted, row == state.selected) << line;
    }
    EXPECT_EQ(static_cast<int>(rowsSeen.size()), RowCount());
    const int drawing = RowOf("drawing-method");
    int drawingLine = -1;
    for (int line = 0; line < kScreenRows; ++line) {
        if (RowOfScreenRow(line) == drawing) {
            drawingLine = line;
        }
    }
    EXPECT_NE(screen[drawingLine].text.find("cpu-bilinear"), std::string::npos) << screen[drawingLine].text;

    // A click selects and steps forward; the secondary button steps back; blank lines do nothing.
    state = Click(state, drawingLine, false);
    EXPECT_EQ(state.selected, drawing);
    EXPECT_EQ(state.values[8], 3);
    EXPECT_EQ(Click(state, drawingLine, true).values[8], 2);
    EXPECT_EQ(Click(state, 0, false).values, state.values);
    int quitLine = -1;
    for (int line = 0; line < kScreenRows; ++line) {
        if (RowOfScreenRow(line) == RowCount() - 1) {
            quitLine = line;
        }
    }
    EXPECT_TRUE(Click(Saved(state, "p"), quitLine, false).quitRequested);
    // The description of the selected setting is on the screen.
    const auto selected = Screen(state, "p");
    bool described = false;
    for (const auto& line : selected) {
        described = described || line.text.find("bicubic") != std::string::npos;
    }
    EXPECT_TRUE(described);
}

} // namespace
} // namespace kesto::ktcfg
