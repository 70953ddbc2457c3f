// Start-up and shutdown of the sound service: the audio device (the null device of a headless
// run, which can record the mix), the sound thread, and its turn in every frame.
#pragma once

namespace kesto::engine {
struct Engine;
}

namespace kesto::host {

// Creates the device and starts the sound thread; without a device the sound switch goes off
// and the engine runs on.
void SetUpSound(engine::Engine& engine);
// Ends the sound thread and stops the device (the recording is completed).
void ShutDownSound(engine::Engine& engine);

} // namespace kesto::host
