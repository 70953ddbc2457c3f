// The demo's sound scene (demo/sound.kts) played headless: the chime loads, plays three times
// and ends by itself, and the recording holds it, panned left and then right.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/project.hpp"
#include "support/compiled_program.hpp"

namespace kesto::test {
namespace {

TEST(SoundDemo, TheChimePlaysThreeTimesAndEnds)
{
    ProgramRun run;
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    ASSERT_TRUE(compiler::BuildProject(std::string(KESTO_TEST_DATA_DIR) + "/../../demo", built, diagnostics));
    run.output = built.compiled;
    TempFolder folder;
    run.result = RunProgram(
        { BuiltProgram("kesto"), "--headless", "--frames=300", "--dump=" + folder.Join("dump.json"),
            "--audio-out=" + folder.Join("out.wav"), std::string(KESTO_BINARY_DIR) + "/demo/game" },
        60);
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const auto dump = folder.ReadFile("dump.json");
    run.dump.assign(dump.begin(), dump.end());
    EXPECT_EQ(run.Value("chimeLength"), "600");
    EXPECT_EQ(run.Value("chimeChannels"), "1");
    EXPECT_EQ(run.Value("chimeRate"), "11025");
    EXPECT_EQ(run.Value("chimePlaying"), "1");
    EXPECT_EQ(run.Value("chimePlays"), "1");
    EXPECT_EQ(run.Value("chimeDone"), "1");
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_NE(run.dump.find("\"path\": \"S0/demo/chime\""), std::string::npos);

    const auto wav = folder.ReadFile("out.wav");
    ASSERT_GT(wav.size(), 44u + 4 * 44100 * 4);
    std::vector<int16_t> audio((wav.size() - 44) / 2);
    std::memcpy(audio.data(), wav.data() + 44, audio.size() * 2);
    const auto peak = [&audio](int channel, size_t fromMs, size_t toMs) {
        int value = 0;
        for (size_t f = fromMs * 441 / 10; f < toMs * 441 / 10 && 2 * f + 1 < audio.size(); ++f) {
            value = std::max(value, std::abs(int { audio[2 * f + static_cast<size_t>(channel)] }));
        }
        return value;
    };
    // Panned to the left first, to the right after a third of a second.
    EXPECT_GT(peak(0, 50, 300), 2 * peak(1, 50, 300));
    EXPECT_GT(peak(1, 400, 600), 2 * peak(0, 400, 600));
    // Three plays of 600 ms, the last two from 100 ms: silence after about 1.6 s.
    EXPECT_GT(peak(1, 1200, 1500), 0);
    EXPECT_EQ(peak(0, 2000, 4000) + peak(1, 2000, 4000), 0);
}

} // namespace
} // namespace kesto::test
