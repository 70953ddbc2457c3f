/*
 * Tests the pure display arithmetic: the size a game is shown at under each scale mode, the choice
 * of a full-screen display mode, turning a pixel image into runs for a window shape, and the
 * player window's size limits and aspect correction. Most tests are tables of integer inputs with
 * expected results, run in a loop with the case name attached to each failure.
 */
#include "windows/display_arithmetic.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "windows/window_state.hpp"

namespace kesto::windows {
namespace {

// Worked case: 800 x 600 fitted to 1920 x 1080 takes the smaller scale, min(2.4, 1.8) = 1.8,
// giving 1440 x 1080 with the height fitted. Cover takes the larger scale, 2.4, giving 1920 x
// 1440. The mode numbers follow the case names: 0 none, 1 fit, 2 cover, 3 stretch.
TEST(ShownSize, ScaleModesOnTheMonitor)
{
    struct Case {
        const char* name;
        int w, h, targetW, targetH, mode;
        bool maximised;
        int shownW, shownH, fit;
    };
    // In the maximised case the fit rule still applies on a 1600 x 900 target: min(2, 1.5) = 1.5
    // gives 1200 x 900, although mode 3 is stretch.
    const Case cases[] = {
        { "fit: height fitted", 800, 600, 1920, 1080, 1, false, 1440, 1080, kFitHeight },
        { "cover: width fitted, cut", 800, 600, 1920, 1080, 2, false, 1920, 1440, kFitWidth },
        { "stretch", 800, 600, 1920, 1080, 3, false, 1920, 1080, kFitStretched },
        { "none", 800, 600, 1920, 1080, 0, false, 800, 600, kFitNone },
        { "none, larger than the monitor: half the monitor", 2560, 1440, 1920, 1080, 0, false, 960, 540,
            kFitNone },
        { "fit: width fitted", 800, 300, 1920, 1080, 1, false, 1920, 720, kFitWidth },
        { "maximised fits whatever the mode", 800, 600, 1600, 900, 3, true, 1200, 900, kFitHeight },
        // 64-bit products: 8192 x 8192 on an 8K monitor.
        { "large sizes", 8192, 8192, 7680, 4320, 1, false, 4320, 4320, kFitHeight },
    };
    for (const auto& c : cases) {
        // The monitor is the target, as in full screen without a display-mode search.
        const ShownSize shown
            = ComputeShownSize(c.w, c.h, c.targetW, c.targetH, c.mode, c.maximised, c.targetW, c.targetH);
        EXPECT_EQ(shown.width, c.shownW) << c.name;
        EXPECT_EQ(shown.height, c.shownH) << c.name;
        EXPECT_EQ(shown.fitKind, c.fit) << c.name;
    }
}

// 1280 x 720 is listed at depths 16 and 32, so the depth column picks between them. 1024 x 768 and
// 800 x 600 are not 16:9, so the 800 x 600 game gets 1280 x 720 even though 800 x 600 would hold
// it exactly.
TEST(DisplayModeSearch, SmallestModeOfTheMonitorsAspectThatHoldsTheGame)
{
    const std::vector<platform::DisplayMode> modes = { { 1920, 1080, 32 }, { 1600, 900, 32 },
        { 1280, 720, 16 }, { 1280, 720, 32 }, { 1024, 768, 32 }, { 800, 600, 32 }, { 854, 480, 32 } };
    struct Case {
        const char* name;
        bool search;
        int logicalW, logicalH;
        int depth;
        int width, height;
    };
    const Case cases[] = {
        { "smallest 16:9 mode at least 800 x 600 of depth 32", true, 800, 600, 32, 1280, 720 },
        { "the depth decides", true, 800, 600, 16, 1280, 720 },
        { "a game as large as the monitor", true, 1700, 950, 32, 1920, 1080 },
        { "nothing holds it: the monitor", true, 2560, 1440, 32, 1920, 1080 },
        { "search off: the monitor", false, 640, 480, 32, 1920, 1080 },
        { "854 x 480 is not 16:9 by the integer aspect", true, 640, 360, 32, 1280, 720 },
    };
    for (const auto& c : cases) {
        const auto mode = SelectDisplayMode(modes, c.search, 1920, 1080, c.logicalW, c.logicalH, c.depth);
        EXPECT_EQ(mode.width, c.width) << c.name;
        EXPECT_EQ(mode.height, c.height) << c.name;
    }
    // An exact match needs width, height and depth to agree, and there is no 24-bit 1280 x 720 in
    // the list.
    EXPECT_FALSE(FindExactMode(modes, 1280, 720, 24).has_value());
    EXPECT_TRUE(FindExactMode(modes, 1280, 720, 16).has_value());
}

// Trace of the 4 x 2 image: row 0 is black, opaque red, transparent red and black, so one run at x
// 1 of width 2. In row 1 only 0x01000001 has nonzero colour bits, so one run at x 3 of width 1.
TEST(ShapeRuns, OneRunPerStretchOfNonBlackPixels)
{
    // Alpha is ignored: the region is made from a copy whose alpha is opaque.
    const std::vector<uint32_t> pixels = {
        0xFF000000, 0xFFFF0000, 0x00FF0000, 0xFF000000, //
        0x00000000, 0x00000000, 0xFF000000, 0x01000001, //
    };
    // Set to true first, so the check below shows that the call clears it.
    bool tooMany = true;
    // The fourth argument is the row length in bytes: 4 pixels of 4 bytes give 16, and count * 2
    // pixels give count * 8 below.
    const auto runs = ShapeRunsOf(pixels.data(), 4, 2, 16, tooMany);
    EXPECT_FALSE(tooMany);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].x, 1);
    EXPECT_EQ(runs[0].y, 0);
    EXPECT_EQ(runs[0].width, 2);
    EXPECT_EQ(runs[1].x, 3);
    EXPECT_EQ(runs[1].y, 1);
    EXPECT_EQ(runs[1].width, 1);

    // Alternating white and black pixels make exactly `count` runs. The expectations follow
    // kMaxShapeRuns whatever its value: above it, tooMany is set and no runs come back.
    for (const int count : { 1999, 2000 }) {
        std::vector<uint32_t> row(static_cast<size_t>(count) * 2, 0xFF000000);
        for (int i = 0; i < count; ++i) {
            row[static_cast<size_t>(i) * 2] = 0xFFFFFFFF;
        }
        const auto many = ShapeRunsOf(row.data(), count * 2, 1, count * 8, tooMany);
        EXPECT_EQ(tooMany, count > kMaxShapeRuns) << count;
        EXPECT_EQ(many.size(), count > kMaxShapeRuns ? 0u : static_cast<size_t>(count)) << count;
    }
}

// For an 800 x 600 game on 1920 x 1080, the minimum 200 x 150 is a quarter of the game size. The
// maximum 1440 x 1080 is the largest 4:3 size within the monitor, since 1080 * 4 / 3 = 1440.
TEST(PlayerSizing, TrackLimitsAndAspectCorrection)
{
    const TrackLimits limits = ComputeTrackLimits(800, 600, 1920, 1080);
    EXPECT_EQ(limits.minWidth, 200);
    EXPECT_EQ(limits.minHeight, 150);
    EXPECT_EQ(limits.maxWidth, 1440);
    EXPECT_EQ(limits.maxHeight, 1080);
    struct Case {
        int w, h, correctedW, correctedH;
    };
    // In the first case the width moved by 200 and the height by 10, so the height follows: 1000 *
    // 3 / 4 = 750. In the second case the height moved by 300, so the width follows: 900 * 4 / 3 =
    // 1200.
    const Case cases[] = {
        { 1000, 610, 1000, 750 }, // the width moved most: the height follows
        { 810, 900, 1200, 900 }, // the height moved most
        { 4000, 600, 1440, 1080 }, // held within the monitor
        { 10, 600, 200, 150 }, // and above the minimum
    };
    for (const auto& c : cases) {
        int w = c.w;
        int h = c.h;
        CorrectToAspect(800, 600, 1920, 1080, w, h);
        EXPECT_EQ(w, c.correctedW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.correctedH) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace kesto::windows
