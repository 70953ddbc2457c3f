// The sound thread's passes on a recording device: the operations and their state rules, fades,
// play counts, pan, groups, pauses, the ring's overflow and the thread's own errors, checked on
// the objects and on the mixed sound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/error_codes.hpp"
#include "platform/cp932.hpp"
#include "sound/sound_fixtures.hpp"

namespace kesto::test {
namespace {

using sound::SoundObject;

// The amplitude the mixer gives a full-scale sample `value` at `level` (0 ... 256).
int Expected(int value, int64_t level, int32_t pan = 0)
{
    // The level is turned into hundredths of a decibel and then into an amplitude. The third
    // argument is passed to AmplitudeOf as is, so it is already in hundredths, as the -1204 of the
    // pan cases shows, and is not a raw pan. lrint rounds to the nearest integer.
    return static_cast<int>(
        std::lrint(value * sound::AmplitudeOf(sound::LevelToHundredths(level)) * sound::AmplitudeOf(pan)));
}

// The level cases match 4000 × log10(level / 256) with the fraction dropped: 128 gives -1204.1, so
// -1204, and 2 gives -8428.8, so -8428. Levels above 256 clamp to 0, and 0 or below give -10000.
TEST(SoundLevels, DecibelsPanAndRate)
{
    struct Case {
        int64_t level;
        int32_t hundredths;
    };
    for (const Case& c : { Case { 0, -10000 }, Case { 256, 0 }, Case { 128, -1204 }, Case { 2, -8428 },
             Case { 300, 0 }, Case { -5, -10000 } }) {
        EXPECT_EQ(sound::LevelToHundredths(c.level), c.hundredths) << c.level;
    }
    struct PanCase {
        int32_t pan;
        int32_t hundredths;
    };
    // The pan runs 0 to 512 with 256 at the centre: 128 and 384 mirror each other at ∓1204, the
    // ends are ∓10000, and values outside 0..512 act as the centre.
    for (const PanCase& c : { PanCase { 128, -1204 }, PanCase { 384, 1204 }, PanCase { 256, 0 },
             PanCase { 600, 0 }, PanCase { -1, 0 }, PanCase { 0, -10000 }, PanCase { 512, 10000 } }) {
        EXPECT_EQ(sound::PanToHundredths(c.pan), c.hundredths) << c.pan;
    }
    // The rate cases fit 44100 × (0.5 + factor / 512): factor 0 halves it and 512 gives 1.5 times.
    // 600 is out of range and leaves the rate unchanged.
    EXPECT_EQ(sound::FactorToRate(44100, 0), 22050u);
    EXPECT_EQ(sound::FactorToRate(44100, 512), 66150u);
    EXPECT_EQ(sound::FactorToRate(44100, 600), 44100u);
}

TEST(SoundThread, FadeInAndOutFollowTheirRatesInTheLevelsAndTheMix)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("bgm");
    rig.Load(node, ConstantWav(44100, 2, 5000, 16000));
    rig.Post(node, sound::kOpFadeTarget, 256);
    rig.PostAndWait(node, sound::kOpPlay, 1000);
    SoundObject& object = rig.Object(node);
    // (256 << 10) / 1000 = 262144 / 1000 = 262, a rate in 1/1024 level steps per millisecond.
    const int64_t rate = (256 << 10) / 1000;
    EXPECT_EQ(object.fadeRate, rate);
    // Fading in: level = elapsed × rate / 1024 on every pass until the target; the sound
    // mixed up to a pass carries the level of the pass before.
    int64_t previous = object.volume;
    // The loop is bounded at 60 passes of 20 ms (1.2 s) so that a stalled fade fails rather than
    // hangs. For example, elapsed 500 gives 500 × 262 / 1024 = 127.
    for (int pass = 0; pass < 60 && object.state == sound::kFading; ++pass) {
        rig.Run(20);
        const int64_t elapsed = rig.state.passTime - object.fadeStartTime;
        const int64_t level = std::min<int64_t>(elapsed * rate / 1024, 256);
        ASSERT_EQ(object.volume, level) << elapsed;
        const uint32_t end = rig.RecordedMs();
        // The last 5 ms were mixed before this pass set the new level, so they carry the previous
        // level.
        EXPECT_NEAR(rig.Peak(0, end - 5, end), Expected(16000, previous), 2) << elapsed;
        previous = level;
    }
    EXPECT_EQ(object.state, sound::kPlaying);
    EXPECT_GE(rig.state.passTime - object.fadeStartTime, 1000u);
    // Fading out over 500 ms from the full level, then idle with its buffers gone.
    rig.Post(node, sound::kOpStop, 500);
    rig.Run(20);
    // -262144 / 500 truncates to -524. For example, elapsed 250 gives 256 + (250 × -524) / 1024 =
    // 256 − 127 = 129.
    const int64_t down = -(256 << 10) / 500;
    EXPECT_EQ(object.fadeRate, down);
    for (int pass = 0; pass < 40 && object.state == sound::kStopping; ++pass) {
        const int64_t elapsed = rig.state.passTime - object.fadeStartTime;
        ASSERT_EQ(object.volume, std::max<int64_t>(256 + elapsed * down / 1024, 0)) << elapsed;
        rig.Run(20);
    }
    EXPECT_EQ(object.state, sound::kIdle);
    EXPECT_EQ(object.buffer, nullptr);
    // The level returns to 256 once the fade-out ends, so a later play starts at full level.
    EXPECT_EQ(object.volume, 256);
    rig.Run(40);
    const uint32_t end = rig.RecordedMs();
    // Within the last 20 ms nothing is mixed for the stopped object.
    EXPECT_EQ(rig.Peak(0, end - 20, end), 0);
}

TEST(SoundThread, StopWithoutFadeIsIdleAfterOnePass)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("se");
    rig.Load(node, ConstantWav(22050, 1, 3000, 9000));
    rig.PostAndWait(node, sound::kOpPlay, 0);
    rig.Run(100);
    ASSERT_EQ(rig.Object(node).state, sound::kPlaying);
    rig.Post(node, sound::kOpStop, 0);
    // A single 20 ms pass takes a stop with fade time 0 straight to idle.
    rig.Run(20);
    EXPECT_EQ(rig.Object(node).state, sound::kIdle);
    // It can be played again from its name: the file is still held.
    rig.PostAndWait(node, sound::kOpPlay, 0);
    EXPECT_EQ(rig.Object(node).state, sound::kPlaying);
}

TEST(SoundThread, TwoPlaysWithALoopStartRestartAtTheLoopStartThenEnd)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("voice");
    // First second at 1000, second at 3000.
    rig.Load(node, MakeWav(44100, 1, 16, 88200, [](int frame, int) { return frame < 44100 ? 1000 : 3000; }));
    rig.Object(node).totalPlays = 2;
    rig.Post(node, sound::kOpDecoderLoops, 2);
    rig.Post(node, sound::kOpLoopStart, 1000);
    rig.PostAndWait(node, sound::kOpPlay, 0);
    SoundObject& object = rig.Object(node);
    // After 2100 ms the first play has ended and the second restarted at 1000 ms, so the position
    // sits 100 ms past the loop start.
    rig.Run(2100);
    EXPECT_EQ(object.completedPlays, 1);
    // The position in file time: bytes played × 1000 / bytes per second.
    const int64_t position = object.playedBytes * 1000 / object.bytesPerSecond;
    EXPECT_GE(position, 1000);
    EXPECT_LT(position, 1200);
    rig.Run(1100);
    EXPECT_EQ(object.state, sound::kIdle);
    // After both plays, the object is idle and its completed count is reset to 0.
    EXPECT_EQ(object.completedPlays, 0);
    // 2100 + 1100 = 3200 ms were run since the play began, so start is where the play's recording
    // begins.
    const uint32_t start = rig.RecordedMs() - 3200;
    EXPECT_EQ(rig.Peak(0, start + 100, start + 900), 1000);
    EXPECT_EQ(rig.Peak(0, start + 1100, start + 1900), 3000);
    // The second play is the loop from 1000 ms: the second half of the file again.
    EXPECT_EQ(rig.Peak(0, start + 2100, start + 2900), 3000);
    EXPECT_EQ(rig.Peak(0, start + 3100, start + 3200), 0);
}

TEST(SoundThread, PanAndFrequencyShapeTheMix)
{
    struct Case {
        int32_t pan;
        int32_t frequency;
        int left; // peak of each channel
        int right;
        int64_t positionMs; // after one second
    };
    // The frequency factor also changes how far the file plays in one second: 500 ms at factor 0
    // and 1500 ms at 512.
    const Case cases[] = {
        { 256, 256, 8000, 8000, 1000 },
        { 128, 256, 8000, Expected(8000, 256, -1204), 1000 },
        { 384, 256, Expected(8000, 256, -1204), 8000, 1000 },
        { 600, 256, 8000, 8000, 1000 }, // out of range: the centre
        { 0, 256, 8000, 0, 1000 },
        { 256, 0, 8000, 8000, 500 }, // half the rate
        { 256, 512, 8000, 8000, 1500 },
    };
    for (const Case& c : cases) {
        // Each case gets its own rig, so pan and frequency settings do not carry over.
        SoundRig rig;
        base::ObjectNode* node = rig.Add("se");
        rig.Load(node, ConstantWav(22050, 1, 4000, 8000));
        rig.Post(node, sound::kOpPan, c.pan);
        rig.Post(node, sound::kOpFrequency, c.frequency);
        rig.PostAndWait(node, sound::kOpPlay, 0);
        const uint32_t start = rig.RecordedMs();
        rig.Run(1000);
        EXPECT_NEAR(rig.Peak(0, start + 100, start + 900), c.left, 2) << c.pan << " " << c.frequency;
        EXPECT_NEAR(rig.Peak(1, start + 100, start + 900), c.right, 2) << c.pan << " " << c.frequency;
        const SoundObject& object = rig.Object(node);
        EXPECT_NEAR(object.playedBytes * 1000 / object.bytesPerSecond, c.positionMs, 25) << c.frequency;
    }
}

TEST(SoundThread, GroupsSilenceAndHoldWhatIsBelowThem)
{
    SoundRig rig;
    base::ObjectNode* bus = rig.Add("bus", true);
    base::ObjectNode* a = rig.Add("a", false, bus);
    base::ObjectNode* b = rig.Add("b", false, bus);
    rig.Load(a, ConstantWav(44100, 2, 8000, 4000));
    rig.Load(b, ConstantWav(44100, 2, 8000, 2000));
    rig.PostAndWait(a, sound::kOpPlay, 0);
    rig.PostAndWait(b, sound::kOpPlay, 0);
    rig.Run(200);
    uint32_t end = rig.RecordedMs();
    // Both children play unscaled, and their samples add up in the mix: 4000 + 2000 = 6000.
    EXPECT_EQ(rig.Peak(0, end - 100, end), 6000);
    // Volume 0 on the group: silence below it, the children's own levels unchanged.
    rig.Post(bus, sound::kOpVolumeNow, 0);
    rig.Run(100);
    end = rig.RecordedMs();
    EXPECT_EQ(rig.Peak(0, end - 50, end), 0);
    // The group's level is applied in the mix and is not written into the children's own volume
    // fields.
    EXPECT_EQ(rig.Object(a).volume, 256);
    EXPECT_EQ(rig.Object(b).volume, 256);
    // Half the level on the group: each child at level 128.
    rig.Post(bus, sound::kOpVolumeNow, 128);
    rig.Run(100);
    end = rig.RecordedMs();
    // Each child is scaled by level 128 (-12.04 dB) and the two results add up, within 2 for
    // rounding.
    EXPECT_NEAR(rig.Peak(0, end - 50, end), Expected(4000, 128) + Expected(2000, 128), 2);
    // Paused through the group, with the group's switch off: nothing resumes.
    rig.PostAndWait(bus, sound::kOpPause, 1);
    // Pausing through the group marks the child with a pause time and releases its buffer.
    EXPECT_NE(rig.Object(a).pauseTime, 0u);
    EXPECT_EQ(rig.Object(a).buffer, nullptr);
    rig.Object(bus).enable = 0;
    // With the group's switch off, the unpause reaches no child, and the pause time stays.
    rig.PostAndWait(bus, sound::kOpPause, 0);
    EXPECT_NE(rig.Object(a).pauseTime, 0u);
    rig.Object(bus).enable = 1;
    // Full level is restored before resuming, so that the final peak is again 6000.
    rig.Post(bus, sound::kOpVolumeNow, 256);
    rig.PostAndWait(bus, sound::kOpPause, 0);
    EXPECT_EQ(rig.Object(a).pauseTime, 0u);
    EXPECT_EQ(rig.Object(a).state, sound::kPlaying);
    rig.Run(100);
    end = rig.RecordedMs();
    EXPECT_EQ(rig.Peak(0, end - 50, end), 6000);
}

TEST(SoundThread, InactiveWindowReleasesAndReactivationResumesFromThePlayedPosition)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("bgm");
    // A 1000 Hz mono ramp, sample = frame × 4, over five seconds. A sample's value tells its
    // position.
    rig.Load(node, MakeWav(1000, 1, 16, 5000, [](int frame, int) { return frame * 4; }));
    rig.PostAndWait(node, sound::kOpPlay, 0);
    rig.Run(1000);
    SoundObject& object = rig.Object(node);
    rig.state.focus.runWhileInactive = false;
    rig.state.focus.windowActive = false;
    // With running while inactive off, the next pass pauses everything and releases the buffer.
    rig.Run(20);
    const int64_t held = object.playedBytes;
    EXPECT_EQ(object.buffer, nullptr);
    EXPECT_TRUE(rig.state.allPaused);
    rig.Run(500);
    EXPECT_EQ(object.playedBytes, held);
    uint32_t end = rig.RecordedMs();
    EXPECT_EQ(rig.Peak(0, end - 400, end), 0);
    rig.state.focus.windowActive = true;
    // The loop end is changed while paused, and the resumed buffer must keep this value.
    object.loopEnd = 4000;
    rig.Run(20);
    ASSERT_NE(object.buffer, nullptr);
    // Its loop end stays the one it was given.
    EXPECT_EQ(object.loopEnd, 4000);
    rig.Run(40);
    // Playing on from where it was: the ramp's value near the held position.
    end = rig.RecordedMs();
    // held / 2 is the frame index (two bytes a mono 16-bit frame). Forty more passes' worth of
    // milliseconds is 40 frames at 1000 Hz, and × 4 gives the ramp's value. For example, held 2000
    // gives (1000 + 40) × 4 = 4160.
    const int expected = static_cast<int>((held / 2 + 40) * 4);
    EXPECT_NEAR(rig.Peak(0, end - 5, end), expected, 40);
}

TEST(SoundThread, ALoadForAPlayingObjectStopsItFirstAndLoadsOnTheNextPass)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("bgm");
    rig.Load(node, ConstantWav(44100, 2, 3000, 5000));
    rig.PostAndWait(node, sound::kOpPlay, 0);
    rig.Run(100);
    // The Load helper is not used here because it waits, so the format it would set is set
    // directly.
    rig.Object(node).format = sound::kFormatWav;
    sound::PostSoundRequest(rig.state, node, sound::kOpLoad, 0, "next", ConstantWav(22050, 1, 1000, 100));
    // The first pass only stops the playing object and leaves the load entry unconsumed at the
    // read index. The second pass performs the load.
    sound::RunSoundPass(rig.state);
    EXPECT_EQ(rig.Object(node).state, sound::kIdle);
    EXPECT_EQ(rig.state.ring.consumed[rig.state.ring.readIndex], 0u);
    sound::RunSoundPass(rig.state);
    EXPECT_EQ(rig.Object(node).state, sound::kLoaded);
    EXPECT_EQ(rig.Object(node).fileName, "next");
    EXPECT_EQ(rig.Object(node).wave.channels, 1);
}

TEST(SoundThread, AFullRingReportsWithoutStopping)
{
    SoundRig rig;
    base::ObjectNode* node = rig.Add("se");
    // kRingSize − 1 entries fit without a report, and the next one reports once. No pass runs in
    // between, so nothing is consumed.
    for (int i = 0; i < sound::kRingSize - 1; ++i) {
        rig.Post(node, sound::kOpMarker);
    }
    EXPECT_TRUE(rig.report.history.empty());
    rig.Post(node, sound::kOpMarker);
    ASSERT_EQ(rig.report.history.size(), 1u);
    EXPECT_EQ(rig.report.history[0], base::kSoundQueueFull);
    // A full ring only reports, and the engine is not asked to stop.
    EXPECT_EQ(rig.report.stopFlag, 0);
}

TEST(SoundThread, AFailedLoadEndsTheThreadWithItsMessageAndReleasesTheWaiter)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t format;
        const char* message;
    };
    // An ADPCM tag, WAV bytes labelled as Ogg, and no bytes at all: each fails the load with its
    // own message.
    const Case cases[] = {
        { "adpcm",
            MakeWav(
                8000, 1, 16, 100, [](int, int) { return 0; }, 2),
            sound::kFormatWav, "エラー番号：10200\n\nサウンド関係で内部エラーが発生しました。" },
        { "not ogg", ConstantWav(8000, 1, 100, 0), sound::kFormatOgg,
            "エラー番号：1030\n\noggファイルとして正しく認識できませんでした。" },
        { "no bytes", {}, sound::kFormatWav, "エラー番号：1020\n\nファイルが開けませんでした。" },
    };
    for (const Case& c : cases) {
        SoundRig rig;
        base::ObjectNode* node = rig.Add("bad");
        // Returns although the request failed: the entry is marked done.
        rig.Load(node, c.bytes, c.format);
        EXPECT_TRUE(rig.state.threadEnded) << c.name;
        EXPECT_TRUE(rig.state.stopRequested) << c.name;
        ASSERT_EQ(rig.dialogs.messages.size(), 1u) << c.name;
        // rfind at 0 tests that the dialog text starts with the CP932 form of the expected
        // message.
        EXPECT_EQ(rig.dialogs.messages[0].rfind(platform::Utf8ToCp932(c.message), 0), 0u) << c.name;
        // Later waits return at once.
        rig.PostAndWait(node, sound::kOpPlay, 0);
    }
}

TEST(SoundThread, ChainedOggShowsItsOwnMessage)
{
    EXPECT_EQ(sound::SoundErrorMessage(sound::kOggChained),
        platform::Utf8ToCp932("複数曲連結OGGには対応していません。"));
    // The built-in silent WAV is expected to be 1930 bytes.
    EXPECT_EQ(sound::SilentWav().size(), 1930u);
}

TEST(SoundThread, UnloadAndDeleteLeaveNothingBehind)
{
    SoundRig rig;
    base::ObjectNode* bus = rig.Add("bus", true);
    base::ObjectNode* node = rig.Add("a", false, bus);
    rig.Load(node, ConstantWav(44100, 2, 3000, 5000));
    rig.PostAndWait(node, sound::kOpPlay, 0);
    rig.Run(100);
    const size_t buffers = rig.state.mixer->BufferCount();
    rig.PostAndWait(node, sound::kOpUnload, 0);
    // No longer reads as loaded.
    EXPECT_EQ(rig.Object(node).format, sound::kFormatNone);
    EXPECT_EQ(rig.Object(node).state, sound::kIdle);
    // Unloading releases exactly one of the mixer's buffers.
    EXPECT_EQ(rig.state.mixer->BufferCount(), buffers - 1);
    rig.PostAndWait(node, sound::kOpPlay, 0);
    // With nothing loaded, a play leaves the object idle.
    EXPECT_EQ(rig.Object(node).state, sound::kIdle);
    const size_t nodes = rig.trees.sound.NodeCount();
    sound::DeleteSoundNode(rig.state, bus);
    // Deleting the group removes it and its one child: two nodes.
    EXPECT_EQ(rig.trees.sound.NodeCount(), nodes - 2);
    // A pass after the delete must run with the nodes gone.
    rig.Run(100);
}

} // namespace
} // namespace kesto::test

namespace kesto::test {
namespace {

// A device that pulls from a thread of its own, as a real one does.
class ThreadedDevice final : public platform::AudioDevice {
public:
    // Stopping in the destructor joins the puller first. A std::thread still joinable at
    // destruction calls std::terminate.
    ~ThreadedDevice() override { Stop(); }
    int Rate() const override { return 44100; }
    // The source is moved in and running_ set before the thread starts, so the thread reads both
    // only once they are ready.
    bool Start(platform::AudioSource source) override
    {
        source_ = std::move(source);
        running_ = true;
        // The puller takes 256 frames about every 5 ms until Stop clears running_.
        puller_ = std::thread([this] {
            std::vector<int16_t> frames(2 * 256);
            while (running_) {
                source_(frames.data(), 256);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return true;
    }
    // joinable makes a second Stop, such as the one from the destructor, do nothing.
    void Stop() override
    {
        running_ = false;
        if (puller_.joinable()) {
            puller_.join();
        }
    }

private:
    platform::AudioSource source_;
    std::atomic<bool> running_ { false };
    std::thread puller_;
};

class RealClock final : public platform::Clock {
public:
    uint32_t NowMs() override
    {
        // Steady-clock milliseconds, truncated to 32 bits, so the value wraps.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST(SoundThread, TheRealThreadServesWaitsAndReleasesThemWhenALoadFails)
{
    base::ObjectTrees trees;
    base::ReportState report;
    base::CreateObjectTrees(trees, report);
    std::recursive_mutex lock;
    RealClock clock;
    RecordingDialogs dialogs;
    sound::SoundState state;
    state.tree = &trees.sound;
    state.lock = &lock;
    state.clock = &clock;
    state.dialogs = &dialogs;
    state.report = &report;
    state.soundSwitch = true;
    state.device = std::make_unique<ThreadedDevice>();
    // After StartSound with this device, the sound thread is running, and every state access below
    // takes the lock.
    ASSERT_EQ(sound::StartSound(state), 0);
    EXPECT_TRUE(state.thread.joinable());
    base::ObjectNode* good;
    base::ObjectNode* bad;
    {
        // Nodes and their formats are set under the lock because the sound thread may be running a
        // pass at the same time.
        std::lock_guard hold(lock);
        good = sound::CreateSoundNode(state, report, trees.sound.Root()->firstChild, "good", false);
        bad = sound::CreateSoundNode(state, report, trees.sound.Root()->firstChild, "bad", false);
        sound::ObjectOf(good)->format = sound::kFormatWav;
        sound::ObjectOf(bad)->format = sound::kFormatOgg;
    }
    sound::PostSoundRequestAndWait(state, good, sound::kOpLoad, 0, "good", ConstantWav(22050, 1, 2000, 100));
    sound::PostSoundRequestAndWait(state, good, sound::kOpPlay, 0);
    {
        std::lock_guard hold(lock);
        // The enum order puts fading before the playing states, so any state from kFading on
        // counts as playing.
        EXPECT_GE(sound::ObjectOf(good)->state, sound::kFading);
    }
    // The thread ends on the failed load, and the waiting caller goes on. The thread marks the
    // request done before it shows its message and asks the engine to stop, so the stop request
    // is awaited here (for at most ten seconds, far beyond what a loaded machine needs).
    sound::PostSoundRequestAndWait(state, bad, sound::kOpLoad, 0, "bad", ConstantWav(8000, 1, 10, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard hold(lock);
            // The lock is held only for the check and released during the 1 ms sleep, so the sound
            // thread can take it.
            if (state.stopRequested || std::chrono::steady_clock::now() > deadline) {
                EXPECT_TRUE(state.stopRequested);
                // The WAV bytes labelled as Ogg are not recognised, and that is recorded as the
                // last error.
                EXPECT_EQ(state.lastError, sound::kOggNotRecognised);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Expected to return although the thread has ended.
    sound::WaitUntilIdle(state, good);
    // StopSound joins the thread, so it is no longer joinable, and the failed load showed exactly
    // one message.
    sound::StopSound(state);
    EXPECT_FALSE(state.thread.joinable());
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

} // namespace
} // namespace kesto::test
