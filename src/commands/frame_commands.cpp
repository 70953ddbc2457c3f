/*
 * Handles the script command that changes the frame loop's pace and frame skipping. FrameRateSet
 * evaluates its arguments, keeps the current skip setting when FrameSkip is absent, and hands a
 * given rate to ApplyFrameRate, which also rolls the loop's per-second counters over;
 * RegisterFrameCommands binds the handler to its command slot.
 */
#include "commands/frame_commands.hpp"

#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"

namespace kesto::commands {

void ApplyFrameRate(engine::Engine& engine, int frameRate, bool frameSkip)
{
    engine.run.frameRate = frameRate;
    engine.run.frameSkip = frameSkip;
    auto& loop = engine.loop;
    // The counts gathered so far become last second's figures before both restart at zero from the
    // current time, so a second already half counted at the old rate is not finished at the new
    // one.
    loop.pacedLastSecond = loop.pacedThisSecond;
    loop.presentedLastSecond = loop.presentedThisSecond;
    loop.pacedThisSecond = 0;
    loop.presentedThisSecond = 0;
    loop.secondStart = engine.backend.NowMs();
}

int FrameRateSet(engine::Engine& engine)
{
    // The argument pass has checked the rate against 1-1024 (check kind 15).
    if (script::EvaluateArguments(engine.vm, formats::slot::kFrameRateSet) != 0) {
        return -1;
    }
    const script::ArgumentSlot* rate
        = script::FindArgument(engine.vm.arguments, formats::parameter::kFrameRateSetFrameRate);
    const script::ArgumentSlot* skip
        = script::FindArgument(engine.vm.arguments, formats::parameter::kFrameRateSetFrameSkip);
    // Only the low byte decides: a FrameSkip of 256 turns skipping off and 1 turns it on.
    const bool frameSkip = skip ? static_cast<uint8_t>(skip->value) != 0 : engine.run.frameSkip;
    if (rate) {
        ApplyFrameRate(engine, static_cast<int>(rate->value), frameSkip);
    } else {
        // Without a rate the per-second counters keep running; only the skip flag changes.
        engine.run.frameSkip = frameSkip;
    }
    return 0;
}

void RegisterFrameCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kFrameRateSet, FrameRateSet);
}

} // namespace kesto::commands
