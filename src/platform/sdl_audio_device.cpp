// The system's audio output through SDL: the device pulls the engine's mix from SDL's audio
// thread.
#include <SDL.h>

#include "platform/audio_device.hpp"

namespace kesto::platform {
namespace {

// Owns one SDL audio device. SDL calls Callback on its own audio thread, and Callback reads
// source_ under the device lock that Start and Stop also take.
class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override
    {
        Stop();
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(std::string& errorText)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            errorText = SDL_GetError();
            return false;
        }
        SDL_AudioSpec wanted {};
        wanted.freq = 44100;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = 1024;
        wanted.callback = &SdlAudioDevice::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained {};
        // Only the frequency may differ from the request, so SDL converts the rest: the callback
        // always gets 16-bit stereo, and Rate reports the obtained frequency.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0) {
            errorText = SDL_GetError();
            return false;
        }
        rate_ = obtained.freq;
        return true;
    }

    int Rate() const override { return rate_; }

    bool Start(AudioSource source) override
    {
        SDL_LockAudioDevice(device_);
        source_ = std::move(source);
        SDL_UnlockAudioDevice(device_);
        // Unpauses only after the source is set, so the first callback already has it.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Stop() override
    {
        if (device_ == 0) {
            return;
        }
        // Pauses first, then clears the source under the lock, so a callback already running
        // finishes before source_ is released.
        SDL_PauseAudioDevice(device_, 1);
        SDL_LockAudioDevice(device_);
        source_ = nullptr;
        SDL_UnlockAudioDevice(device_);
    }

private:
    static void Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlAudioDevice*>(userdata);
        // Silence first, so a missing source, or one that fills less, leaves zeros.
        SDL_memset(stream, 0, static_cast<size_t>(length));
        if (self->source_) {
            // Each stereo frame is two 16-bit samples, 4 bytes in all: 4096 bytes give 1024
            // frames.
            self->source_(reinterpret_cast<int16_t*>(stream), length / 4);
        }
    }

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    AudioSource source_;
};

} // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice(std::string& errorText)
{
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->Open(errorText)) {
        return nullptr;
    }
    return device;
}

} // namespace kesto::platform
