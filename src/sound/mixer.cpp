/*
 * Keeps a list of owned ring buffers and mixes the playing ones into the device's interleaved
 * 16-bit stereo stream. Each buffer has a 32.32 fixed-point frame cursor that advances by
 * frequency/deviceRate frames per device frame and wraps at the ring's end, so a playing buffer
 * loops until stopped. Create validates the format and hands out a raw pointer, which stays valid
 * until Release erases the owning entry. Every public call takes the one mutex, including Mix on
 * the device's thread, so setters and writes never overlap a mix. Volume and pan are folded into
 * two cached gains whenever either changes.
 */
#include "sound/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kesto::sound {

// One mixable ring; all fields are read or changed only under the mixer's lock.
struct SecondaryBuffer {
    WaveFormat format;
    std::vector<uint8_t> ring;
    uint32_t frames = 0;
    bool playing = false;
    // Play position in frames, 32.32 fixed point.
    uint64_t position = 0;
    // Hundredths of a decibel, kept within -10000 ... 0 by SetVolume.
    int32_t volume = 0;
    // Kept within -10000 ... 10000 by SetPan; positive values attenuate the left side.
    int32_t pan = 0;
    // Source frames per second; it starts at the format's rate and is clamped to 100 ... 200000 by
    // SetFrequency.
    uint32_t frequency = 0;
    // Cached products of volume and pan, rebuilt by UpdateGains and read once per Mix call.
    float leftGain = 1.0f;
    float rightGain = 1.0f;
};

namespace {

// Pan attenuates only the far side. For example, pan 2000 gives a left factor of
// AmplitudeOf(-2000) = 0.1, while the right side stays at 1. With volume -1000, both sides are
// then scaled by about 0.316.
void UpdateGains(SecondaryBuffer& buffer)
{
    const float level = AmplitudeOf(buffer.volume);
    buffer.leftGain = level * (buffer.pan > 0 ? AmplitudeOf(-buffer.pan) : 1.0f);
    buffer.rightGain = level * (buffer.pan < 0 ? AmplitudeOf(buffer.pan) : 1.0f);
}

// One channel's sample at `frame`, scaled to the 16-bit range.
template <int Bits> inline float Sample(const uint8_t* at)
{
    // 8-bit PCM is unsigned and centred on 128, so byte 0 maps to -32768 and byte 255 to 32512.
    if constexpr (Bits == 8) {
        return static_cast<float>((static_cast<int>(at[0]) - 128) * 256);
    } else if constexpr (Bits == 16) {
        return static_cast<float>(static_cast<int16_t>(at[0] | (at[1] << 8)));
    } else if constexpr (Bits == 24) {
        // The three bytes go into the top of an int32 so the sign extends. Dividing by 65536
        // brings the value to 16-bit scale, so bytes 00 00 80 give -32768.
        const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(at[0]) << 8)
            | (static_cast<uint32_t>(at[1]) << 16) | (static_cast<uint32_t>(at[2]) << 24));
        return static_cast<float>(value) * (1.0f / 65536.0f);
    } else {
        const int32_t value
            = static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8)
                | (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24));
        return static_cast<float>(value) * (1.0f / 65536.0f);
    }
}

// Mixes one buffer: the first two channels go left and right (mono to both), resampled
// linearly between neighbouring frames of the ring.
template <int Bits> void MixBuffer(SecondaryBuffer& buffer, float* out, int frameCount, int deviceRate)
{
    constexpr int bytes = Bits / 8;
    const int channels = buffer.format.channels;
    const uint32_t align = buffer.format.blockAlign;
    const uint8_t* ring = buffer.ring.data();
    // This is the cursor advance per device frame in 32.32. For example, 22050 Hz on a 44100 Hz
    // device gives 0x80000000, which is half a frame.
    const uint64_t step = (static_cast<uint64_t>(buffer.frequency) << 32) / static_cast<uint64_t>(deviceRate);
    const uint64_t wrap = static_cast<uint64_t>(buffer.frames) << 32;
    uint64_t position = buffer.position;
    const float leftGain = buffer.leftGain;
    const float rightGain = buffer.rightGain;
    for (int i = 0; i < frameCount; ++i) {
        const uint32_t frame = static_cast<uint32_t>(position >> 32);
        // The last frame interpolates toward frame 0, so the loop point has no click.
        const uint32_t nextFrame = frame + 1 == buffer.frames ? 0 : frame + 1;
        // The low 32 bits are the fraction between the two frames, in the range [0, 1).
        const float t = static_cast<float>(static_cast<uint32_t>(position)) * (1.0f / 4294967296.0f);
        const uint8_t* a = ring + static_cast<size_t>(frame) * align;
        const uint8_t* b = ring + static_cast<size_t>(nextFrame) * align;
        const float la = Sample<Bits>(a);
        const float l = la + (Sample<Bits>(b) - la) * t;
        float r = l;
        // Channels past the second are ignored, and a mono buffer feeds both sides.
        if (channels > 1) {
            const float ra = Sample<Bits>(a + bytes);
            r = ra + (Sample<Bits>(b + bytes) - ra) * t;
        }
        // Adding lets every playing buffer sum into the same accumulator.
        out[2 * i] += l * leftGain;
        out[2 * i + 1] += r * rightGain;
        position += step;
        // Wrapping the cursor is what makes a playing buffer loop.
        if (position >= wrap) {
            position -= wrap;
        }
    }
    // The cursor is stored back so the next Mix call continues where this one stopped.
    buffer.position = position;
}

} // namespace

// -10000 or below is silence. Otherwise the factor is 10^(h/2000), which converts hundredths of a
// decibel to amplitude: -600 gives about 0.501. Positive input is treated as 0, which gives 1.0.
float AmplitudeOf(int32_t hundredths)
{
    if (hundredths <= -10000) {
        return 0.0f;
    }
    return std::pow(10.0f, static_cast<float>(std::min(hundredths, 0)) / 2000.0f);
}

// A non-positive device rate falls back to 44100.
Mixer::Mixer(int deviceRate)
    : deviceRate_(deviceRate > 0 ? deviceRate : 44100)
{
}

Mixer::~Mixer() = default;

// blockAlign must equal channels times bytes per sample, and the size must be a whole number of
// frames. For example, 16-bit stereo has blockAlign 4, and 8820 bytes make 2205 frames.
SecondaryBuffer* Mixer::Create(const WaveFormat& format, uint32_t bytes)
{
    const int bits = format.bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.channels == 0 || format.channels > 8
        || format.blockAlign != format.channels * bits / 8 || format.samplesPerSecond == 0 || bytes == 0
        || bytes % format.blockAlign != 0) {
        return nullptr;
    }
    auto buffer = std::make_unique<SecondaryBuffer>();
    buffer->format = format;
    // Fills the ring with silence; for unsigned 8-bit data silence is 0x80, not 0.
    buffer->ring.assign(bytes, bits == 8 ? 0x80 : 0);
    buffer->frames = bytes / format.blockAlign;
    buffer->frequency = format.samplesPerSecond;
    UpdateGains(*buffer);
    // The buffer is built before locking because no other thread can see it until it is in the
    // list.
    std::lock_guard hold(lock_);
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

// Erasing the owning pointer destroys the buffer. A pointer that is not in the list changes
// nothing.
void Mixer::Release(SecondaryBuffer* buffer)
{
    std::lock_guard hold(lock_);
    std::erase_if(buffers_, [buffer](const auto& owned) { return owned.get() == buffer; });
}

// Only the flag changes. The cursor is kept, so playing resumes from where it stopped.
void Mixer::Play(SecondaryBuffer* buffer)
{
    std::lock_guard hold(lock_);
    buffer->playing = true;
}

void Mixer::Stop(SecondaryBuffer* buffer)
{
    std::lock_guard hold(lock_);
    buffer->playing = false;
}

// Returns the whole-frame part of the cursor in bytes. For example, position 10.5 frames with
// blockAlign 4 gives 40.
uint32_t Mixer::PlayCursor(SecondaryBuffer* buffer)
{
    std::lock_guard hold(lock_);
    return static_cast<uint32_t>(buffer->position >> 32) * buffer->format.blockAlign;
}

// The first copy runs up to the ring's end and the second copy puts the rest at its start. With a
// 100-byte ring, offset 90 and size 30, 10 bytes land at 90 and 20 at 0.
bool Mixer::Write(SecondaryBuffer* buffer, uint32_t offset, const uint8_t* data, uint32_t size)
{
    std::lock_guard hold(lock_);
    const size_t ringBytes = buffer->ring.size();
    if (offset >= ringBytes || size > ringBytes) {
        return false;
    }
    const size_t first = std::min<size_t>(size, ringBytes - offset);
    std::memcpy(buffer->ring.data() + offset, data, first);
    std::memcpy(buffer->ring.data(), data + first, size - first);
    return true;
}

void Mixer::SetVolume(SecondaryBuffer* buffer, int32_t hundredths)
{
    std::lock_guard hold(lock_);
    buffer->volume = std::clamp(hundredths, -10000, 0);
    UpdateGains(*buffer);
}

void Mixer::SetPan(SecondaryBuffer* buffer, int32_t pan)
{
    std::lock_guard hold(lock_);
    buffer->pan = std::clamp(pan, -10000, 10000);
    UpdateGains(*buffer);
}

void Mixer::SetFrequency(SecondaryBuffer* buffer, uint32_t hertz)
{
    std::lock_guard hold(lock_);
    buffer->frequency = std::clamp<uint32_t>(hertz, 100, 200000);
}

// The accumulator is reused between calls, resized to two floats per frame and zeroed.
void Mixer::Mix(int16_t* frames, int frameCount)
{
    std::lock_guard hold(lock_);
    accumulator_.assign(static_cast<size_t>(frameCount) * 2, 0.0f);
    for (auto& owned : buffers_) {
        SecondaryBuffer& buffer = *owned;
        if (!buffer.playing) {
            continue;
        }
        switch (buffer.format.bitsPerSample) {
        case 8:
            MixBuffer<8>(buffer, accumulator_.data(), frameCount, deviceRate_);
            break;
        case 16:
            MixBuffer<16>(buffer, accumulator_.data(), frameCount, deviceRate_);
            break;
        case 24:
            MixBuffer<24>(buffer, accumulator_.data(), frameCount, deviceRate_);
            break;
        // Create admits only 8, 16, 24 and 32 bits, so the default case handles 32.
        default:
            MixBuffer<32>(buffer, accumulator_.data(), frameCount, deviceRate_);
            break;
        }
    }
    for (size_t i = 0; i < accumulator_.size(); ++i) {
        // Values are clamped to the 16-bit range before rounding to nearest, so loud sums
        // saturate.
        frames[i] = static_cast<int16_t>(std::lrint(std::clamp(accumulator_[i], -32768.0f, 32767.0f)));
    }
}

size_t Mixer::BufferCount()
{
    std::lock_guard hold(lock_);
    return buffers_.size();
}

} // namespace kesto::sound
