// The frame-rate command, played in the headless engine: the virtual clock advances by each
// frame's paced length, so the dump's clock shows the rate the frames ran at.
#include <gtest/gtest.h>

#include "support/compiled_program.hpp"

namespace kesto::test {
namespace {

std::string ClockMs(const ProgramRun& run)
{
    const std::string key = "\"clock_ms\": ";
    const size_t at = run.dump.find(key);
    if (at == std::string::npos) {
        return "<missing>";
    }
    return run.dump.substr(at + key.size(), run.dump.find_first_of(",\n", at) - at - key.size());
}

TEST(FrameCommands, FrameRateSetPacesTheFollowingFrames)
{
    struct Case {
        const char* name;
        const char* statement;
        std::string clockMs; // after 60 frames, from 10000
        std::vector<std::string> errors;
    };
    // 60 frames at 30 a second take 1999 ms (the 16.16 step truncates), at 120 a second 499 ms;
    // without the command they take 999 ms.
    const Case cases[] = {
        { "default", "", "10999", {} },
        { "30", "FrameRateSet FrameRate = 30", "11999", {} },
        { "120 without skip", "FrameRateSet FrameRate = 120, FrameSkip = 0", "10499", {} },
        { "skip only", "FrameRateSet FrameSkip = 0", "10999", {} },
        // A rate out of range stops the game in its first frame.
        { "out of range", "rate = 2000\n    FrameRateSet FrameRate = rate", "10000", { "101000" } },
    };
    for (const auto& c : cases) {
        const std::string source = std::string("global int rate = 0\nSYSTEM_START:\n    ") + c.statement
            + "\n    Wait Frames = 100000\n";
        const auto run = CompileAndRun({ { "main.kts", source } }, 60);
        ASSERT_TRUE(run.compiled) << c.name << ": " << run.diagnostics;
        EXPECT_EQ(run.result.status, 0) << c.name << ": " << run.result.output;
        EXPECT_EQ(run.Errors(), c.errors) << c.name << ": " << run.result.output;
        EXPECT_EQ(ClockMs(run), c.clockMs) << c.name;
    }
}

} // namespace
} // namespace kesto::test
