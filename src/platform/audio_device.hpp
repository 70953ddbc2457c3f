// The audio output: a device that pulls mixed sound, 16-bit signed stereo frames at its own
// rate. The SDL device (in the backends) pulls from its own thread; the null device of a
// headless run is driven by the virtual clock and can record what it pulls as a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kesto::platform {

// Fills `frameCount` interleaved stereo frames.
using AudioSource = std::function<void(int16_t* frames, int frameCount)>;

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Frames per second.
    virtual int Rate() const = 0;
    // Starts pulling from `source`; false when the device cannot run.
    virtual bool Start(AudioSource source) = 0;
    // Stops pulling; after it returns the source is no longer called.
    virtual void Stop() = 0;
    // Null device: pulls the audio of `ms` more milliseconds now. A real device ignores it.
    virtual void Advance(uint32_t ms) { }
    // True when the device is driven by Advance rather than by its own thread.
    virtual bool Stepped() const { return false; }
};

// A device without output, stepped by Advance; with a capture path it writes everything it
// pulls into that WAV file (44100 Hz, stereo, 16 bits), whose header is completed by Stop.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(const std::string& captureHostPath);

// The system's default output through SDL; nullptr with the reason when there is none.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice(std::string& errorText);

} // namespace kesto::platform
