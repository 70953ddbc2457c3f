// The message queue typed out frame by frame: the delay clock, the advance and skip keys, the
// line layout and the page, on a clock the tests move by hand.
#include "text/message.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"

namespace kesto::text {
namespace {

constexpr const char* kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

class Message : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFaceList(fonts, { { "Fixed", 0, kFixedPitch, kGothic, 0 } });
        state.size = 10;
        state.height = 10;
        Resize(200, 100);
        ResetMessage(state);
    }
    void Resize(int width, int height)
    {
        pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        layer = { pixels.data(), width, height, width * 4 };
    }
    void Text(const char* utf8) { QueueCharacters(state, platform::Utf8ToCp932(utf8), false); }
    // What MessageEnd queues with the default flags.
    void End()
    {
        QueueControl(state, kItemWait, 0, 0);
        QueueControl(state, kItemLine, state.size, state.height);
        QueueControl(state, kItemPage, 0, 0);
        QueueControl(state, kItemEnd, 0, 0);
    }
    MessagePass Step(uint32_t at, MessageInput input = {})
    {
        return StepMessage(state, fonts, report, at, input, &layer);
    }
    // The characters drawn so far: the text position counts their bytes.
    int Drawn() const { return state.textPosition; }

    FontState fonts;
    MessageState state;
    base::ReportState report;
    std::vector<uint8_t> pixels;
    PixelTarget layer;
};

TEST_F(Message, DelayZeroDrawsUpToTheWaitInOneFrame)
{
    Text("あいうえお");
    End();
    EXPECT_FALSE(Step(1000).done);
    EXPECT_EQ(Drawn(), 10);
    EXPECT_EQ(state.waiting, 1);
    EXPECT_EQ(state.penX, 50);
    // Nothing goes on without an input.
    EXPECT_FALSE(Step(5000).done);
    // A click at the wait: past it; the line and page follow in the next frame.
    EXPECT_FALSE(Step(5016, { false, true }).done);
    EXPECT_EQ(state.waiting, 0);
    const MessagePass last = Step(5033);
    EXPECT_TRUE(last.done);
    EXPECT_TRUE(last.layerChanged);
    EXPECT_EQ(state.penX, 0);
    EXPECT_EQ(state.penY, 0);
    EXPECT_EQ(state.itemCount, 0);
    EXPECT_EQ(state.textLength, 0);
    for (const uint8_t byte : pixels) {
        ASSERT_EQ(byte, 0);
    }
}

TEST_F(Message, DelayClockTypesCharacterByCharacterAndCatchesUp)
{
    state.delay = 100;
    Text("あいb");
    End();
    struct Frame {
        uint32_t at;
        int drawn;
    };
    // The first character at once, the second 100 ms later, the half-width letter 50 ms after.
    for (const Frame& f :
        { Frame { 1000, 2 }, Frame { 1099, 2 }, Frame { 1100, 4 }, Frame { 1149, 4 }, Frame { 1150, 5 } }) {
        Step(f.at);
        EXPECT_EQ(Drawn(), f.drawn) << f.at;
    }

    ResetMessage(state);
    state.resetPending = 1;
    ResetMessage(state);
    Text("あいうえおか");
    End();
    Step(2000);
    EXPECT_EQ(Drawn(), 2);
    // A frame 300 ms late draws the three characters due by then, and no more.
    Step(2300);
    EXPECT_EQ(Drawn(), 8);
    Step(2399);
    EXPECT_EQ(Drawn(), 8);
    Step(2400);
    EXPECT_EQ(Drawn(), 10);
}

TEST_F(Message, ClickShowsTheRestAndHeldSkipRunsThroughWaits)
{
    state.delay = 100;
    Text("あいうえ");
    QueueControl(state, kItemWait, 0, 0);
    Text("かきく");
    End();
    Step(1000);
    EXPECT_EQ(Drawn(), 2);
    // A click while typing: the rest up to the wait in the next frame.
    Step(1016, { false, true });
    EXPECT_EQ(Drawn(), 2);
    Step(1033);
    EXPECT_EQ(Drawn(), 8);
    EXPECT_EQ(state.waiting, 1);

    // A held skip key steps past each wait and shows everything within two frames each.
    int frames = 0;
    uint32_t now = 1050;
    while (!Step(now, { true, false }).done && frames < 10) {
        now += 16;
        ++frames;
    }
    EXPECT_LE(frames, 4);
    EXPECT_EQ(state.itemCount, 0);
}

// Size 10 characters on a 58-pixel line: places at 0, 10, 20, 30, 40; x + w + 2 >= 58 from 50.
TEST_F(Message, LineLayoutKeepsTheLastPlaceForClosingCharacters)
{
    Resize(58, 100);
    struct Case {
        const char* text;
        int lastLineY; // the pen's row after the text
        int penX;
    };
    const Case cases[] = {
        // "。" may take the last place (x = 40: x + 2w + 2 >= 58).
        { "ああああ。", 0, 50 },
        // Another character there starts the next line.
        { "ああああい", 10, 10 },
        // A one-byte character as well (half the size wide).
        { "ああああa", 10, 5 },
        // "「" within the last three places (x = 20: x + 4w + 2 >= 58) starts the next line.
        { "ああ「", 10, 10 },
        { "あ「", 0, 20 },
        // "！？" go together where "！" stands.
        { "ああ！？", 0, 40 },
    };
    for (const Case& c : cases) {
        state.resetPending = 1;
        ResetMessage(state);
        state.penX = 0;
        state.penY = 0;
        Text(c.text);
        End();
        Step(1000);
        EXPECT_EQ(state.penY, c.lastLineY) << c.text;
        EXPECT_EQ(state.penX, c.penX) << c.text;
    }
}

TEST_F(Message, MessageThatRunsPastTheBottomIsCut)
{
    Resize(58, 35);
    // Three lines of five fit; the sixteenth character would need a line at y = 30, where
    // 30 + 10 + 2 >= 35: it and the rest are consumed without drawing.
    Text("ああああああああああああああああああああ");
    End();
    Step(1000);
    EXPECT_EQ(state.textPosition, state.textLength);
    EXPECT_EQ(state.penY, 30);
    for (size_t i = 30 * 58 * 4; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], 0) << i;
    }
    EXPECT_EQ(state.waiting, 1);
    Step(1016, { false, true });
    EXPECT_TRUE(Step(1033).done);
}

TEST_F(Message, InactiveMessageLetsTheTaskGoOn)
{
    state.active = 0;
    state.resetPending = 1;
    QueueControl(state, kItemEnd, 0, 0);
    const MessagePass pass = Step(1000);
    EXPECT_TRUE(pass.done);
    EXPECT_FALSE(pass.layerChanged);
    EXPECT_EQ(state.itemCount, 0);
}

TEST_F(Message, WithoutALayerTheQueueStandsStill)
{
    Text("あ");
    End();
    EXPECT_FALSE(StepMessage(state, fonts, report, 1000, {}, nullptr).done);
    EXPECT_EQ(state.nextItem, 0);
}

TEST_F(Message, UnknownItemKindIsReported)
{
    Text("あ");
    state.itemKinds[0] = 'Z';
    Step(1000);
    ASSERT_FALSE(report.history.empty());
    EXPECT_EQ(report.stopFlag, 1);
}

TEST_F(Message, CompletedMessagesAreCollectedAsLines)
{
    state.collectCompleted = true;
    Text("はい");
    QueueControl(state, kItemLine, 10, 10);
    QueueCharacters(state, "ok", true);
    End();
    Step(1000);
    Step(1016, { false, true });
    Step(1033);
    EXPECT_EQ(state.completed, platform::Utf8ToCp932("はい\nok\n"));
}

} // namespace
} // namespace kesto::text
