// The engine's mixer: streaming secondary buffers as the sound thread expects them (a ring of
// bytes in the sound's own format, a play cursor that moves at the buffer's frequency while it
// plays in loop mode, writes into the ring, volume in hundredths of a decibel, pan, frequency),
// mixed into the device's 16-bit stereo stream with linear resampling.
//
// The device pulls from its own thread, so the buffers have a lock of their own: the stand-in
// for the audio component's internal locking, never held while the engine's lock is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kesto::sound {

struct WaveFormat {
    uint16_t tag = 1;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct SecondaryBuffer;

class Mixer {
public:
    explicit Mixer(int deviceRate = 44100);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int DeviceRate() const { return deviceRate_; }
    // A silent, stopped buffer of `bytes` bytes (a whole number of frames of `format`), or
    // nullptr when the format cannot be mixed (8, 16, 24 or 32 bits, 1 to 8 channels).
    SecondaryBuffer* Create(const WaveFormat& format, uint32_t bytes);
    void Release(SecondaryBuffer* buffer);
    // Starts playing in loop mode from the current cursor.
    void Play(SecondaryBuffer* buffer);
    void Stop(SecondaryBuffer* buffer);
    // Byte offset of the play cursor (a whole frame).
    uint32_t PlayCursor(SecondaryBuffer* buffer);
    // Copies `size` bytes into the ring at `offset`, wrapping at its end (lock, copy, unlock).
    // False when the region lies outside the ring.
    bool Write(SecondaryBuffer* buffer, uint32_t offset, const uint8_t* data, uint32_t size);
    // Hundredths of a decibel, -10000 ... 0.
    void SetVolume(SecondaryBuffer* buffer, int32_t hundredths);
    // -10000 (left only) ... 0 ... 10000 (right only), hundredths of a decibel on the far side.
    void SetPan(SecondaryBuffer* buffer, int32_t pan);
    // Frames per second the buffer is played at.
    void SetFrequency(SecondaryBuffer* buffer, uint32_t hertz);

    // Adds every playing buffer into `frames` (interleaved stereo), which it overwrites.
    void Mix(int16_t* frames, int frameCount);
    size_t BufferCount();

private:
    std::mutex lock_;
    int deviceRate_;
    std::vector<std::unique_ptr<SecondaryBuffer>> buffers_;
    std::vector<float> accumulator_;
};

// Hundredths of a decibel to an amplitude factor.
float AmplitudeOf(int32_t hundredths);

} // namespace kesto::sound
