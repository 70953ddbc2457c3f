/*
 * Checks the headless backend against a scripted input file. Each event is delivered only after
 * BeginFrame with its frame number, and events of one frame come in file order. A deactivate event
 * also makes IsActive false. Dialog answers are used up in order, and the clock moves only by
 * SleepMs. A bad script is refused, and the error names the file and line.
 */
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/temp_folder.hpp"

namespace kesto::platform {
namespace {

TEST(HeadlessBackend, DeliversScriptedEventsAtTheirFrames)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("input.txt",
        "# keys and dialogs\n"
        "2 key-down 13\n"
        "2 mouse-move 10 20 window=1\n"
        "1 deactivate\n"
        "dialog edit\n"
        "dialog exit\n"));
    HeadlessOptions options;
    options.inputPath = folder.Join("input.txt");
    std::string error;
    auto backend = CreateHeadlessBackend(options, error);
    ASSERT_TRUE(backend) << error;
    const int window = backend->CreateWindow({});

    Event event;
    backend->BeginFrame(1);
    // Frame 1 delivers the deactivate event, although it is written after the frame-2 lines.
    ASSERT_TRUE(backend->PollEvent(event));
    EXPECT_EQ(event.kind, EventKind::Deactivate);
    EXPECT_FALSE(backend->IsActive(window));
    // Nothing else is due in frame 1, so the frame-2 events wait for the next BeginFrame.
    EXPECT_FALSE(backend->PollEvent(event));

    backend->BeginFrame(2);
    ASSERT_TRUE(backend->PollEvent(event));
    EXPECT_EQ(event.kind, EventKind::KeyDown);
    EXPECT_EQ(event.code, 13);
    // Within frame 2 the mouse move follows the key-down, as in the file.
    ASSERT_TRUE(backend->PollEvent(event));
    EXPECT_EQ(event.kind, EventKind::MouseMove);
    EXPECT_EQ(event.window, 1);
    EXPECT_EQ(event.x, 10);
    EXPECT_EQ(event.y, 20);

    EXPECT_EQ(backend->ErrorDialog("c", "t", true, true), DialogAnswer::Edit);
    EXPECT_EQ(backend->ErrorDialog("c", "t", true, true), DialogAnswer::Exit);
    // With no answers left the dialog is left with Exit.
    EXPECT_EQ(backend->ErrorDialog("c", "t", true, true), DialogAnswer::Exit);
    // Each ErrorDialog call is logged, including the third one, which had no scripted answer.
    EXPECT_EQ(backend->MessageLog()->size(), 3u);
}

TEST(HeadlessBackend, ClockMovesOnlyWhenSleeping)
{
    std::string error;
    auto backend = CreateHeadlessBackend({}, error);
    const uint32_t start = backend->NowMs();
    // With no sleep between them, two readings of NowMs are equal.
    EXPECT_EQ(backend->NowMs(), start);
    backend->SleepMs(17);
    EXPECT_EQ(backend->NowMs(), start + 17);
}

TEST(HeadlessBackend, RejectsBadInputScripts)
{
    const char* const bad[] = {"x key-down 13\n", "1 jump\n", "1 key-down\n", "dialog maybe\n", "1 mouse-move 1 b\n"};
    for (const char* text : bad) {
        test::TempFolder folder;
        ASSERT_TRUE(folder.WriteFile("input.txt", text));
        HeadlessOptions options;
        options.inputPath = folder.Join("input.txt");
        std::string error;
        EXPECT_FALSE(CreateHeadlessBackend(options, error)) << text;
        EXPECT_NE(error.find("input.txt:1"), std::string::npos) << error;
    }
}

} // namespace
} // namespace kesto::platform
