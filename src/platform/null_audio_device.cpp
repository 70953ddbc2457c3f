// The null audio device of headless runs: time moves only when the engine advances it, and the
// mix can be recorded as a WAV file.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/audio_device.hpp"

namespace kesto::platform {
namespace {

// Samples are 16-bit stereo, four bytes per frame at this rate.
constexpr int kNullRate = 44100;

// Appends the low `bytes` bytes of value, least significant first, as the WAV fields need.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

class NullAudioDevice final : public AudioDevice {
public:
    explicit NullAudioDevice(const std::string& capturePath)
        : capturePath_(capturePath)
    {
    }
    ~NullAudioDevice() override { Stop(); }

    int Rate() const override { return kNullRate; }
    bool Stepped() const override { return true; }

    bool Start(AudioSource source) override
    {
        source_ = std::move(source);
        // The capture file opens on the first Start that has a path; a header with zero data
        // length holds its place until Stop rewrites it.
        if (!capturePath_.empty() && !file_) {
            file_ = std::fopen(capturePath_.c_str(), "wb");
            if (file_) {
                const std::vector<uint8_t> header = Header(0);
                std::fwrite(header.data(), 1, header.size(), file_);
            }
        }
        return true;
    }

    void Stop() override
    {
        source_ = nullptr;
        if (file_) {
            // Writes the header again with the real data size, four bytes per frame, over the
            // placeholder, then closes the file.
            const std::vector<uint8_t> header = Header(framesWritten_ * 4);
            std::fseek(file_, 0, SEEK_SET);
            std::fwrite(header.data(), 1, header.size(), file_);
            std::fclose(file_);
            file_ = nullptr;
        }
    }

    void Advance(uint32_t ms) override
    {
        // Time passing while no source is set is not counted.
        if (!source_) {
            return;
        }
        // Whole frames of the time so far, so that rounding never drifts.
        elapsedMs_ += ms;
        // Frames due come from the total elapsed time, not from each call: 1 ms steps give 44, 88,
        // 132, … and reach 441 at 10 ms, while adding 44 per call would reach only 440.
        const uint64_t due = elapsedMs_ * kNullRate / 1000;
        while (framesPulled_ < due) {
            // Pulls at most 4096 frames at a time into a zeroed buffer of two int16 samples per
            // frame.
            const int count = static_cast<int>(std::min<uint64_t>(due - framesPulled_, 4096));
            buffer_.assign(static_cast<size_t>(count) * 2, 0);
            source_(buffer_.data(), count);
            framesPulled_ += static_cast<uint64_t>(count);
            if (file_) {
                std::fwrite(buffer_.data(), 4, static_cast<size_t>(count), file_);
                framesWritten_ += static_cast<uint32_t>(count);
            }
        }
    }

private:
    static std::vector<uint8_t> Header(uint32_t dataBytes)
    {
        std::vector<uint8_t> out;
        out.insert(out.end(), { 'R', 'I', 'F', 'F' });
        PutLe(out, 36 + dataBytes, 4);
        out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
        PutLe(out, 16, 4);
        PutLe(out, 1, 2);
        PutLe(out, 2, 2);
        PutLe(out, kNullRate, 4);
        // Byte rate is rate × 4, with block align 4 and 16 bits per sample, for two-channel PCM
        // (format 1).
        PutLe(out, kNullRate * 4, 4);
        PutLe(out, 4, 2);
        PutLe(out, 16, 2);
        out.insert(out.end(), { 'd', 'a', 't', 'a' });
        PutLe(out, dataBytes, 4);
        return out;
    }

    std::string capturePath_;
    AudioSource source_;
    std::FILE* file_ = nullptr;
    uint64_t elapsedMs_ = 0;
    uint64_t framesPulled_ = 0;
    uint32_t framesWritten_ = 0;
    std::vector<int16_t> buffer_;
};

} // namespace

std::unique_ptr<AudioDevice> CreateNullAudioDevice(const std::string& captureHostPath)
{
    return std::make_unique<NullAudioDevice>(captureHostPath);
}

} // namespace kesto::platform
