// The sound service's costs, in processor time. The mixer with 32 playing buffers (16-bit PCM at four rates,
// mono and stereo, each with its own volume, pan and frequency) and the whole service with 32 playing objects
// (16 Ogg Vorbis, 16 WAV: passes, refills and mixing) are given as the fraction of the real time they cover
// that one core spends on them. An Ogg refill, which reopens the stream from memory and seeks by PCM sample
// every second, is given as a ratio to vorbisfile decoding the same file straight through, timed in the same
// run.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"
#include "sound/sound_state.hpp"

namespace {

using namespace kesto;

// Reads the whole test file into memory; if it cannot be opened, the vector comes back empty.
std::vector<uint8_t> OggFile()
{
    std::ifstream in(
        std::string(KESTO_SOURCE_DIR) + "/tests/data/audio-generated/ogg/good/vorbis_stereo_44100_q5.ogg",
        std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Builds a 16-bit PCM WAV with the standard 44-byte header and a sine tone; e.g. 22050 Hz stereo
// for 3 s gives 66150 frames and 264600 data bytes.
std::vector<uint8_t> ToneWav(uint32_t rate, uint16_t channels, int seconds)
{
    std::vector<uint8_t> out;
    // Appends the value's low bytes first, the little-endian order of WAV fields.
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const uint32_t frames = rate * static_cast<uint32_t>(seconds);
    const uint32_t bytes = frames * channels * 2;
    out.insert(out.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size counts everything after its own 8-byte header: "WAVE", the 8-byte fmt header,
    // 16 fmt bytes and the 8-byte data header make 36, plus the samples.
    put(36 + bytes, 4);
    out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    out.insert(out.end(), { 'd', 'a', 't', 'a' });
    put(bytes, 4);
    // Interleaved channels get successive points of one sine; the int16 cast sign-extends and put
    // keeps the low two bytes, the two's-complement sample.
    for (uint32_t f = 0; f < frames * channels; ++f) {
        put(static_cast<uint32_t>(static_cast<int16_t>(8000 * std::sin(f * 0.05))), 2);
    }
    return out;
}

constexpr uint32_t kRates[] = { 11025, 22050, 44100, 48000 };

void BM_Mixer32Buffers(benchmark::State& state)
{
    sound::Mixer mixer(44100);
    for (int i = 0; i < 32; ++i) {
        sound::WaveFormat format;
        // Channels follow i % 2 and rate i % 4, so 11025 and 44100 Hz buffers are always mono and
        // 22050 and 48000 Hz always stereo.
        format.channels = static_cast<uint16_t>(1 + i % 2);
        format.samplesPerSecond = kRates[i % 4];
        format.bitsPerSample = 16;
        format.blockAlign = static_cast<uint16_t>(format.channels * 2);
        format.averageBytesPerSecond = format.samplesPerSecond * format.blockAlign;
        // Two seconds per buffer, e.g. 48000 Hz stereo: blockAlign 4, 192000 bytes a second,
        // 384000 bytes.
        const uint32_t bytes = 2 * format.averageBytesPerSecond;
        sound::SecondaryBuffer* buffer = mixer.Create(format, bytes);
        std::vector<uint8_t> noise(bytes);
        for (size_t b = 0; b < noise.size(); ++b) {
            noise[b] = static_cast<uint8_t>(b * 2654435761u >> 13);
        }
        mixer.Write(buffer, 0, noise.data(), bytes);
        mixer.SetVolume(buffer, -100 * i);
        mixer.SetPan(buffer, -3000 + 200 * i);
        mixer.SetFrequency(buffer, format.samplesPerSecond + 100 * static_cast<uint32_t>(i));
        mixer.Play(buffer);
    }
    // One device period of 1024 frames at a time, as the device pulls.
    std::vector<int16_t> out(2 * 1024);
    int64_t frames = 0;
    // Processor time, not wall time: the fraction of one core, whatever else the machine runs.
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        mixer.Mix(out.data(), 1024);
        frames += 1024;
        benchmark::DoNotOptimize(out.data());
    }
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // Audio time the mixed frames stand for at 44100 Hz: 1000 iterations mix 1024000 frames, 23.2
    // s, and core_fraction divides the CPU seconds by that.
    const double covered = static_cast<double>(frames) / 44100.0;
    state.counters["core_fraction"] = covered > 0 ? cpu / covered : 0;
}
BENCHMARK(BM_Mixer32Buffers)->UseRealTime();

// Time moves only when told: SleepMs adds to now instead of waiting, so the benchmark alone
// decides how far service time advances.
class BenchClock final : public platform::Clock {
public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 1000;
};

// 32 objects playing in a stepped service: every pass, refill and mix of ten seconds.
void BM_SoundService32Streams(benchmark::State& state)
{
    const std::vector<uint8_t> ogg = OggFile();
    double cpu = 0;
    double covered = 0;
    for (auto _ : state) {
        // Building the trees and loading and starting 32 objects stay outside the timed part; only
        // the 10 simulated seconds below count.
        state.PauseTiming();
        base::ObjectTrees trees;
        base::ReportState report;
        base::CreateObjectTrees(trees, report);
        std::recursive_mutex lock;
        BenchClock clock;
        sound::SoundState sound;
        sound.tree = &trees.sound;
        sound.lock = &lock;
        sound.clock = &clock;
        sound.report = &report;
        sound.soundSwitch = true;
        sound.device = platform::CreateNullAudioDevice("");
        sound::StartSound(sound);
        for (int i = 0; i < 32; ++i) {
            base::ObjectNode* node;
            {
                std::lock_guard hold(lock);
                node = sound::CreateSoundNode(
                    sound, report, trees.sound.Root()->firstChild, "s" + std::to_string(i), false);
                sound::ObjectOf(node)->format = i % 2 ? sound::kFormatOgg : sound::kFormatWav;
            }
            sound::PostSoundRequestAndWait(sound, node, sound::kOpLoad, 0, "bench",
                i % 2 ? ogg : ToneWav(kRates[(i / 2) % 4], static_cast<uint16_t>(1 + i % 4 / 2), 3));
            sound::PostSoundRequest(sound, node, sound::kOpVolumeNow, 100 + 4 * i);
            sound::PostSoundRequest(sound, node, sound::kOpPan, 16 * i);
            sound::PostSoundRequest(sound, node, sound::kOpFrequency, 200 + 4 * i);
            sound::PostSoundRequestAndWait(sound, node, sound::kOpPlay, 0);
        }
        state.ResumeTiming();
        // std::clock counts the whole process's processor time, so work on any thread the service
        // uses is included.
        const std::clock_t start = std::clock();
        // 500 steps of 20 ms simulate 10 s, moving the clock before each AdvanceSound.
        for (int ms = 0; ms < 10000; ms += 20) {
            clock.now += 20;
            sound::AdvanceSound(sound, clock.now);
        }
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        covered += 10.0;
        state.PauseTiming();
        // Stopped outside the timed part, and before the trees, lock and clock the state points at
        // go out of scope at the end of the body.
        sound::StopSound(sound);
        state.ResumeTiming();
    }
    state.counters["core_fraction"] = covered > 0 ? cpu / covered : 0;
}
BENCHMARK(BM_SoundService32Streams)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Three seconds of stereo Ogg: refills of one second each against one straight decode.
void BM_OggRefill(benchmark::State& state)
{
    const std::vector<uint8_t> ogg = OggFile();
    sound::SoundState sound;
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sound::SoundObject object;
        object.format = sound::kFormatOgg;
        // Copying the file's bytes into the object happens inside the timed refill path.
        object.fileBytes = ogg;
        object.fileHeld = true;
        sound::SetUpStream(sound, object);
        sound::SeekStream(object, 0);
        object.remainingLoops = 1;
        for (int half = 0; half < 3; ++half) {
            sound::FillHalf(sound, object);
        }
        const auto middle = std::chrono::steady_clock::now();
        struct Memory {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } memory { &ogg, 0 };
        const ov_callbacks callbacks = { [](void* to, size_t size, size_t count, void* from) -> size_t {
                                            auto& m = *static_cast<Memory*>(from);
                                            // Copies at most what remains and reports whole
                                            // elements read; past the end that is 0, which
                                            // vorbisfile takes as end of stream.
                                            const size_t n = std::min(size * count, m.bytes->size() - m.at);
                                            std::memcpy(to, m.bytes->data() + m.at, n);
                                            m.at += n;
                                            return n / size;
                                        },
            [](void* from, ogg_int64_t offset, int whence) -> int {
                auto& m = *static_cast<Memory*>(from);
                // The new position is the SEEK_SET, SEEK_CUR or SEEK_END base plus offset, and
                // success is always reported.
                m.at = static_cast<size_t>((whence == SEEK_SET          ? 0
                                                   : whence == SEEK_CUR ? m.at
                                                                        : m.bytes->size())
                    + offset);
                return 0;
            },
            nullptr, [](void* from) -> long { return static_cast<long>(static_cast<Memory*>(from)->at); } };
        OggVorbis_File file;
        ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
        std::vector<char> pcm(4096);
        int section = 0;
        // Asks for little-endian, 16-bit, signed PCM and decodes until ov_read returns 0 at the
        // end or a negative error, discarding the samples.
        while (ov_read(&file, pcm.data(), 4096, 0, 2, 1, &section) > 0) { }
        ov_clear(&file);
        const auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
        // Only the refill path drives manual time; ratio_to_vorbisfile above 1 means it costs more
        // than the straight decode.
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["ratio_to_vorbisfile"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_OggRefill)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
