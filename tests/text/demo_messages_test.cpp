// The demo's message scene in the headless engine: the text is typed out into the message
// window in the stand-in for "ＭＳ ゴシック", and the scene waits for a click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"
#include "support/compiled_program.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::text {
namespace {

// The value of a key of the dump's "message" object, as written.
std::string MessageField(const std::string& dump, const std::string& key)
{
    // Both searches run before the check; when "message" is absent the second search starts at
    // npos and also finds nothing, which gives "<missing>".
    const size_t message = dump.find("\"message\": {");
    const size_t at = dump.find("\"" + key + "\": ", message);
    if (message == std::string::npos || at == std::string::npos) {
        return "<missing>";
    }
    // For a key such as "waiting", start lands on the value's first character. Strings keep their
    // quotes.
    const size_t start = at + key.size() + 4;
    const size_t end = dump[start] == '"' ? dump.find('"', start + 1) + 1 : dump.find_first_of(",}", start);
    return dump.substr(start, end - start);
}

struct DemoRun {
    std::string dump;
    graphics::LayerImage capture;
};

// Runs the built demo for `frames` frames, captures that frame to a PNG, writes the dump and
// decodes the capture. Each failure is recorded as a test failure, but the run is still returned,
// so the later checks see empty data.
DemoRun PlayDemo(int frames)
{
    test::TempFolder folder;
    const std::string dumpPath = folder.Join("dump.json");
    const std::string capturePath = folder.Join("frame.png");
    const test::ProgramResult result = test::RunProgram({ test::BuiltProgram("kesto"), "--headless",
        "--frames=" + std::to_string(frames), "--capture=" + std::to_string(frames) + ":0:" + capturePath,
        "--dump=" + dumpPath, std::string(KESTO_BINARY_DIR) + "/demo/game" });
    EXPECT_EQ(result.status, 0) << result.output;
    DemoRun run;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(platform::ReadWholeFile(dumpPath, bytes));
    run.dump.assign(bytes.begin(), bytes.end());
    bytes.clear();
    EXPECT_TRUE(platform::ReadWholeFile(capturePath, bytes));
    graphics::GraphicsState graphics;
    base::ReportState report;
    resources::ResourceStore resources;
    // The decoder takes graphics, report and resource state; local throwaway ones are passed, and
    // 0 is expected back.
    EXPECT_EQ(graphics::DecodePngBytes(graphics, report, resources, run.capture, bytes, "capture"), 0);
    return run;
}

// Bright pixels (the white-to-blue text) inside the message window.
int TextPixels(const graphics::LayerImage& image)
{
    // Counts pixels whose red and green channels both exceed 160 within x 30 to 609 and y 340 to
    // 459, clipped to the image; blue is not checked.
    int count = 0;
    for (int y = 340; y < 460 && y < image.height; ++y) {
        for (int x = 30; x < 610 && x < image.width; ++x) {
            const uint32_t pixel = image.Row(y)[x];
            count += (pixel >> 16 & 0xFF) > 160 && (pixel >> 8 & 0xFF) > 160;
        }
    }
    return count;
}

TEST(DemoMessages, TextIsTypedOutAndWaitsForAClick)
{
    // Frame 20 comes while the text is still being typed; frame 150 comes after it is complete and
    // the window waits.
    const DemoRun early = PlayDemo(20);
    const DemoRun late = PlayDemo(150);
    EXPECT_NE(late.dump.find("\"errors\": []"), std::string::npos);
    EXPECT_EQ(MessageField(early.dump, "waiting"), "0");
    EXPECT_EQ(MessageField(late.dump, "waiting"), "1");
    EXPECT_LT(std::stoi(MessageField(early.dump, "text_position")),
        std::stoi(MessageField(late.dump, "text_position")));
    EXPECT_EQ(MessageField(late.dump, "text_position"), MessageField(late.dump, "text_length"));
    EXPECT_NE(late.dump.find("Kestoのデモへようこそ"), std::string::npos);
    EXPECT_NE(late.dump.find("\"faces\": [\"IPAGothic\""), std::string::npos);
    EXPECT_GT(TextPixels(early.capture), 50);
    // The late capture must show over 500 more bright pixels than the early one, so the text grew
    // on screen as well as in the dump.
    EXPECT_GT(TextPixels(late.capture), TextPixels(early.capture) + 500);
}

} // namespace
} // namespace kesto::text
