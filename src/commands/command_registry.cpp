/*
 * Connects the script machine to the engine. EngineMachineHost answers the machine's questions
 * from engine state: the size of the first window, the backend's clock and a pause rule. Its
 * constructor points the machine's flag pointers at live engine fields, and in development it runs
 * a corner check after each instruction. RegisterAllCommands installs that host, then the built-in
 * values, then every command family's handlers into the engine's one script system.
 */
#include "commands/command_registry.hpp"

#include <memory>

#include "commands/builtin_values.hpp"
#include "commands/control_flow.hpp"
#include "commands/core_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/frame_commands.hpp"
#include "commands/frame_sequence_commands.hpp"
#include "commands/input_commands.hpp"
#include "commands/layer_commands.hpp"
#include "commands/layer_edit_commands.hpp"
#include "commands/sound_commands.hpp"
#include "commands/math_commands.hpp"
#include "commands/save_commands.hpp"
#include "commands/menu_commands.hpp"
#include "commands/task_commands.hpp"
#include "commands/text_commands.hpp"
#include "commands/variable_commands.hpp"
#include "commands/window_commands.hpp"
#include "engine/engine.hpp"
#include "platform/cp932.hpp"

namespace kesto::commands {
namespace {

class EngineMachineHost final : public script::MachineHost {
public:
    explicit EngineMachineHost(engine::Engine& engine)
        : engine_(engine)
    {
        // These point at the engine's own fields, so the machine always reads their current
        // values. The engine must outlive the host; it owns the host through vm.host.
        runWhileInactive = &engine.run.runWhileInactive;
        inactivePause = &engine.loop.inactivePause;
        afterInstructionWanted = &engine.project.developmentFlag;
    }

    int WindowWidth() override { return engine_.windows[0].width; }
    int WindowHeight() override { return engine_.windows[0].height; }
    uint32_t NowMs() override { return engine_.backend.NowMs(); }
    // Handlers pause only when the inactive pause is on and the run is not set to keep going while
    // inactive.
    bool PauseHandlers() override { return !engine_.run.runWhileInactive && engine_.loop.inactivePause; }
    void DrawMessage(script::TaskContext& task) override { commands::DrawMessage(engine_, task); }
    void AfterInstruction() override
    {
        if (engine_.project.developmentFlag) {
            CheckCorners();
        }
    }

private:
    // In development, moving the mouse into all four corners of the screen offers to quit a
    // game that does not stop by itself. The cursor is looked at every 1024 instructions.
    void CheckCorners()
    {
        // This counts calls, so the cursor is sampled on calls 1024, 2048 and so on.
        if (++executedInstructions_ % 1024 != 0) {
            return;
        }
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        engine_.backend.CursorPosition(x, y);
        engine_.backend.DesktopSize(width, height);
        // Each corner is a 9-pixel band at the screen's edges. On a 1920x1080 desktop the
        // bottom-right corner needs x >= 1911 and y >= 1071. Each sample sets at most one bit, and
        // the bits are kept across samples until all four are set.
        if (x <= 8 && y <= 8) {
            cornerFlags_ |= 1;
        } else if (x <= 8 && y >= height - 9) {
            cornerFlags_ |= 2;
        } else if (x >= width - 9 && y <= 8) {
            cornerFlags_ |= 4;
        } else if (x >= width - 9 && y >= height - 9) {
            cornerFlags_ |= 8;
        }
        if (cornerFlags_ == 15) {
            // The bits are cleared before asking, so after a refusal all four corners must be
            // visited again before the next question.
            cornerFlags_ = 0;
            const bool quit = engine_.backend.AskYesNo(platform::Utf8ToCp932("[デバッグ機能]"),
                platform::Utf8ToCp932(
                    "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"));
            if (quit) {
                // This sets the same stop byte the end-program command sets; nothing is torn down
                // here.
                engine_.report.stopFlag = 1;
            }
        }
    }

    engine::Engine& engine_;
    uint64_t executedInstructions_ = 0;
    uint8_t cornerFlags_ = 0;
};

} // namespace

void InstallMachineHost(engine::Engine& engine)
{
    // This replaces any host installed earlier.
    engine.vm.host = std::make_unique<EngineMachineHost>(engine);
}

void RegisterAllCommands(engine::Engine& engine)
{
    script::ScriptSystem& scripts = engine.vm.scripts;
    InstallMachineHost(engine);
    InstallBuiltInValues(engine);
    RegisterCoreCommands(scripts);
    RegisterTaskCommands(scripts);
    RegisterVariableCommands(scripts);
    RegisterLayerCommands(scripts);
    RegisterLayerEditCommands(scripts);
    RegisterBuiltInCommands(scripts);
    RegisterControlFlowCommands(scripts);
    RegisterFrameCommands(scripts);
    RegisterSaveCommands(scripts);
    RegisterFileCommands(scripts);
    RegisterFrameSequenceCommands(scripts);
    RegisterInputCommands(scripts);
    RegisterSoundCommands(scripts);
    RegisterTextCommands(scripts);
    RegisterWindowCommands(scripts);
    RegisterMenuCommands(scripts);
}

} // namespace kesto::commands
