/*
 * Chooses between the text and window front ends, and runs the window as a loop over the editor's
 * pure functions. Each input goes through Press or Click to a new EditorState. A state that asks
 * to save is written to the file here, then answered with Saved or SaveFailed. A state that asks
 * to quit ends the loop.
 */
#include "ktcfg/settings_window.hpp"

#include <cstdio>

#include "platform/platform.hpp"

namespace kesto::ktcfg {
namespace {

// Text cells are drawn at twice their size, and clicks are divided by the same scaled cell height.
constexpr int kScale = 2;

} // namespace

FrontEnd ChooseFrontEnd(WindowChoice choice, bool showOnly, const platform::LaunchContext& launch)
{
    // A run that does more than show the settings stays in text even with Always. Auto opens a
    // window only when neither stream is a terminal, inside a desktop session.
    if (!showOnly || choice == WindowChoice::Never) {
        return FrontEnd::Text;
    }
    if (choice == WindowChoice::Always) {
        return FrontEnd::Window;
    }
    return !launch.stdinTerminal && !launch.stdoutTerminal && launch.desktopSession ? FrontEnd::Window
                                                                                    : FrontEnd::Text;
}

int RunSettingsWindow(const std::string& path, const Values& values, const std::string& screenshot)
{
    EditorState state = StartEditor(values);
    auto picture = platform::RenderTextScreen(Screen(state, path), kScreenColumns, kScreenRows, kScale);
    std::string error;
    auto window = platform::OpenToolWindow("Kesto settings", picture.width, picture.height, error);
    if (!window) {
        std::fprintf(stderr, "ktcfg: no settings window (%s); showing the settings as text\n", error.c_str());
        return -1;
    }
    // Only the first picture is written, and a failed write is reported without stopping the
    // window.
    if (!screenshot.empty()
        && !platform::WritePng(
            screenshot, picture.pixels.data(), picture.width, picture.height, picture.width * 4)) {
        std::fprintf(stderr, "ktcfg: cannot write %s\n", screenshot.c_str());
    }
    for (;;) {
        window->Show(picture);
        const platform::ToolInput input = window->WaitInput();
        switch (input.kind) {
        case platform::ToolInput::Kind::Close:
            // With no unsaved changes one Escape already quits; otherwise it only asks once more,
            // and the second Escape below confirms.
            state = Press(state, platform::ToolKey::Escape);
            // Closing the window is the player's answer: no second question.
            if (!state.quitRequested) {
                state = Press(state, platform::ToolKey::Escape);
            }
            break;
        case platform::ToolInput::Kind::Key:
            state = Press(state, input.key, input.character);
            break;
        case platform::ToolInput::Kind::Click:
            // Pixel y falls on screen row y / (cell height × 2): with a cell height of 8, y = 37
            // gives row 2.
            state = Click(state, input.y / (platform::kTextCellHeight * kScale), input.secondaryButton);
            break;
        }
        // Saving is checked before quitting, so a step that asks for both still writes the file.
        if (state.saveRequested) {
            state = formats::SaveMachineSettingsFile(path, state.values) ? Saved(state, path)
                                                                         : SaveFailed(state, path);
        }
        if (state.quitRequested) {
            return 0;
        }
        picture = platform::RenderTextScreen(Screen(state, path), kScreenColumns, kScreenRows, kScale);
    }
}

} // namespace kesto::ktcfg
