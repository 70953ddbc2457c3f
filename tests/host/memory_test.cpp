#include <gtest/gtest.h>

#include "support/compiled_program.hpp"

namespace kesto::host {
namespace {

// A game that starts and ends a task and creates and removes a layer every frame must not
// grow: ended tasks and removed layers give their memory back.
TEST(Memory, StartingAndEndingTasksAndLayersEveryFrameKeepsMemoryFlat)
{
#if defined(KESTO_CHECKED_BUILD)
    // The sanitizers keep freed memory in quarantine and run the engine many times slower.
    GTEST_SKIP() << "peak memory is measured in the normal build";
#endif
    const std::vector<compiler::CompileSource> sources = {
        { "main.kts", R"(global int frames = 0

SYSTEM_START:
    loop
        start blip() as "blip"
        LayerSet LayerPath = "churn/", Width = 64, Height = 64, Order = 1, Visible = 1
        Wait Frames = 1
        LayerRemove LayerPath = "churn/"
        frames += 1
    end

task blip()
    Wait Frames = 0
end
)" },
    };
    const test::ProgramRun short_ = test::CompileAndRun(sources, 1000);
    ASSERT_TRUE(short_.compiled) << short_.diagnostics;
    ASSERT_EQ(short_.result.status, 0) << short_.result.output;
    EXPECT_EQ(short_.Value("frames"), "999");
    const test::ProgramRun long_ = test::CompileAndRun(sources, 100000, 110);
    ASSERT_EQ(long_.result.status, 0) << long_.result.output;
    EXPECT_TRUE(long_.Errors().empty());
    EXPECT_EQ(long_.Value("frames"), "99999");
    ASSERT_GT(short_.result.peakKilobytes, 0);
    EXPECT_LE(long_.result.peakKilobytes, short_.result.peakKilobytes * 11 / 10)
        << "peak at 1,000 frames " << short_.result.peakKilobytes << " KB, at 100,000 frames "
        << long_.result.peakKilobytes << " KB";
}

} // namespace
} // namespace kesto::host
