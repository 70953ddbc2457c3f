// Fixtures of the sound tests: WAV files made in memory, a sound service on a stepped device
// that keeps what it mixes, and a clock the test moves.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"
#include "platform/audio_device.hpp"
#include "sound/sound_state.hpp"

namespace kesto::test {

// A PCM WAV; `sample(frame, channel)` gives each 16-bit sample (8-bit files take its high byte).
template <typename Sample>
std::vector<uint8_t> MakeWav(int rate, int channels, int bits, int frames, Sample sample, uint16_t tag = 1)
{
    std::vector<uint8_t> out;
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const int align = channels * bits / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(frames * align);
    out.insert(out.end(), { 'R', 'I', 'F', 'F' });
    put(36 + dataBytes + (dataBytes & 1), 4);
    out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4);
    put(tag, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * align), 4);
    put(static_cast<uint32_t>(align), 2);
    put(static_cast<uint32_t>(bits), 2);
    out.insert(out.end(), { 'd', 'a', 't', 'a' });
    put(dataBytes, 4);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int value = sample(f, c);
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>((value >> 8) + 128));
            } else {
                put(static_cast<uint32_t>(value), 2);
            }
        }
    }
    if (dataBytes & 1) {
        out.push_back(0);
    }
    return out;
}

// A constant signal: every sample `value`.
inline std::vector<uint8_t> ConstantWav(int rate, int channels, int ms, int value)
{
    return MakeWav(rate, channels, 16, rate * ms / 1000, [value](int, int) { return value; });
}

class ManualClock final : public platform::Clock {
public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 10000;
};

class RecordingDialogs final : public platform::Dialogs {
public:
    void MessageBox(std::string_view caption, std::string_view text) override { messages.emplace_back(text); }
    platform::DialogAnswer ErrorDialog(std::string_view, std::string_view, bool, bool) override
    {
        return platform::DialogAnswer::Ok;
    }
    std::vector<std::string> messages;
};

// Stepped like the null device, keeping every frame it pulls.
class RecordingDevice final : public platform::AudioDevice {
public:
    int Rate() const override { return 44100; }
    bool Stepped() const override { return true; }
    bool Start(platform::AudioSource source) override
    {
        source_ = std::move(source);
        return true;
    }
    void Stop() override { source_ = nullptr; }
    void Advance(uint32_t ms) override
    {
        elapsed_ += ms;
        const uint64_t due = elapsed_ * 44100 / 1000;
        if (!source_ || due <= pulled_) {
            return;
        }
        const int count = static_cast<int>(due - pulled_);
        const size_t at = frames->size();
        frames->resize(at + static_cast<size_t>(count) * 2);
        source_(frames->data() + at, count);
        pulled_ = due;
    }
    // Interleaved stereo, shared with the test (the service owns the device).
    std::shared_ptr<std::vector<int16_t>> frames = std::make_shared<std::vector<int16_t>>();

private:
    platform::AudioSource source_;
    uint64_t elapsed_ = 0;
    uint64_t pulled_ = 0;
};

// A sound service of its own, stepped by `clock`.
struct SoundRig {
    base::ObjectTrees trees;
    base::ReportState report;
    std::recursive_mutex lock;
    ManualClock clock;
    RecordingDialogs dialogs;
    sound::SoundState state;
    std::shared_ptr<std::vector<int16_t>> frames;

    SoundRig()
    {
        base::CreateObjectTrees(trees, report);
        state.tree = &trees.sound;
        state.lock = &lock;
        state.clock = &clock;
        state.dialogs = &dialogs;
        state.report = &report;
        state.soundSwitch = true;
        auto device = std::make_unique<RecordingDevice>();
        frames = device->frames;
        state.device = std::move(device);
        sound::StartSound(state);
    }
    ~SoundRig() { sound::StopSound(state); }

    base::ObjectNode* Top() const { return trees.sound.Root()->firstChild; }
    // A leaf (or group) under `parent` (the top group "S0" when null).
    base::ObjectNode* Add(const char* name, bool group = false, base::ObjectNode* parent = nullptr)
    {
        std::lock_guard hold(lock);
        return sound::CreateSoundNode(state, report, parent ? parent : Top(), name, group);
    }
    void Load(base::ObjectNode* node, std::vector<uint8_t> bytes, uint8_t format = sound::kFormatWav)
    {
        sound::ObjectOf(node)->format = format;
        sound::PostSoundRequestAndWait(state, node, sound::kOpLoad, 0, "test", std::move(bytes));
    }
    void Post(base::ObjectNode* node, uint8_t operation, int32_t value = 0)
    {
        sound::PostSoundRequest(state, node, operation, value);
    }
    void PostAndWait(base::ObjectNode* node, uint8_t operation, int32_t value = 0)
    {
        sound::PostSoundRequestAndWait(state, node, operation, value);
    }
    // Moves the clock on and runs the passes due.
    void Run(uint32_t ms)
    {
        clock.now += ms;
        sound::AdvanceSound(state, clock.now);
    }
    sound::SoundObject& Object(base::ObjectNode* node) { return *sound::ObjectOf(node); }
    // The peak of the left (0) or right (1) channel over the frames of [fromMs, toMs) of the
    // recording.
    int Peak(int channel, uint32_t fromMs, uint32_t toMs) const
    {
        int peak = 0;
        const size_t first = static_cast<size_t>(fromMs) * 441 / 10;
        const size_t last = std::min(frames->size() / 2, static_cast<size_t>(toMs) * 441 / 10);
        for (size_t f = first; f < last; ++f) {
            peak = std::max(peak, std::abs(int { (*frames)[2 * f + static_cast<size_t>(channel)] }));
        }
        return peak;
    }
    uint32_t RecordedMs() const { return static_cast<uint32_t>(frames->size() / 2 * 10 / 441); }
};

} // namespace kesto::test
