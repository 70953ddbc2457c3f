/*
 * Links the sound state to the engine's tree, lock, clock, dialogs and report, opens an audio
 * device and starts sound. It then installs a per-frame hook that copies the focus and stop state
 * under the engine lock and advances the mix. ShutDownSound advances the mix once more before
 * stopping.
 */
#include "host/sound_setup.hpp"

#include "engine/engine.hpp"
#include "platform/audio_device.hpp"

namespace kesto::host {

void SetUpSound(engine::Engine& engine)
{
    sound::SoundState& state = engine.sound;
    state.tree = &engine.trees.sound;
    state.lock = &engine.criticalSection;
    state.clock = &engine.backend;
    state.dialogs = &engine.backend;
    state.report = &engine.report;
    // The pointers above are set even when sound is off.
    if (!engine.run.soundSwitch) {
        state.soundSwitch = false;
        return;
    }
    if (engine.backend.IsHeadless()) {
        state.device = platform::CreateNullAudioDevice(engine.options.audioOutPath);
    } else {
        std::string reason;
        state.device = platform::CreateSdlAudioDevice(reason);
    }
    // StartSound also runs when no device opened, with the switch off; only its failure turns off
    // the run switch and leaves no per-frame hook.
    state.soundSwitch = state.device != nullptr;
    if (sound::StartSound(state) != 0) {
        engine.run.soundSwitch = false;
        return;
    }
    engine.loop.stepSound = [](engine::Engine& engine) {
        sound::SoundState& sound = engine.sound;
        {
            std::lock_guard hold(engine.criticalSection);
            sound.focus.runWhileInactive = engine.run.runWhileInactive;
            sound.focus.inactivePause = engine.loop.inactivePause;
            sound.focus.windowActive = engine.windows[0].active && !engine.windows[0].minimized;
            sound.stopFlag = engine.report.stopFlag != 0;
            // A stop asked for by the sound side raises the engine's stop flag, which FrameStep
            // checks after this hook.
            if (sound.stopRequested && !engine.report.stopFlag) {
                engine.report.stopFlag = 1;
            }
        }
        sound::AdvanceSound(sound, engine.backend.NowMs());
        return 0;
    };
}

void ShutDownSound(engine::Engine& engine)
{
    sound::SoundState& state = engine.sound;
    if (!state.mixer) {
        return;
    }
    sound::AdvanceSound(state, engine.backend.NowMs());
    sound::StopSound(state);
}

} // namespace kesto::host
