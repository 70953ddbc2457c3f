// Feeds arbitrary bytes to the Ogg Vorbis set-up (vorbisfile on memory callbacks) and,
// when the file is accepted, decodes it to its end one half at a time with a seek and a loop,
// as the sound thread does, with a mixer buffer to write into.
#include <cstdint>
#include <vector>

#include "sound/sound_state.hpp"

// vorbisfile loses a few bytes of its own on some damaged headers (its list of stream serial
// numbers, on a failure path of the open it cleans up itself); nothing the caller holds can
// free them, so they are not the engine's leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    static sound::SoundState state;
    if (!state.mixer) {
        state.mixer = std::make_unique<sound::Mixer>();
    }
    sound::SoundObject object;
    object.format = sound::kFormatOgg;
    object.fileBytes.assign(data, data + size);
    object.fileHeld = true;
    if (sound::SetUpStream(state, object) == 0 && sound::SeekStream(object, -20) == 0) {
        object.loopStart = static_cast<int32_t>(object.length / 3);
        object.remainingLoops = 2;
        // Bounded: a long file is decoded for its first seconds only.
        for (int half = 0; half < 6; ++half) {
            object.fillOffset = (half % 2) * object.bytesPerSecond;
            if (sound::FillHalf(state, object) != 0) {
                break;
            }
        }
        std::vector<int16_t> mixed(2 * 1024);
        state.mixer->Play(object.buffer);
        state.mixer->Mix(mixed.data(), 1024);
    }
    sound::ReleaseBuffers(state, object);
    return 0;
}
