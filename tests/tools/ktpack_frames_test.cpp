/*
 * Runs the frame-sequence packer in-process on temporary folders and reads its output back through
 * formats::OpenFrameSequence. RunTool keeps only the error stream and the exit status and drops
 * whatever the tool prints to its output stream. The first test checks frame order, alpha pairing
 * and header values. The second checks that each bad input gives its own status and message and
 * leaves no output file.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/frame_sequence.hpp"
#include "ktpack/frame_sequence_tool.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::tools {
namespace {

using Bytes = std::vector<uint8_t>;

// The error text is handed back through `errors` so that each failing expectation can print it.
int RunTool(const std::vector<std::string>& arguments, std::string& errors)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunFrameSequenceTool(arguments, out, err);
    errors = err.str();
    return status;
}

TEST(KtpackFrames, WritesFramesInNameOrderWithTheirAlpha)
{
    test::TempFolder folder;
    // The tool does not decode the pictures, so any bytes stand for them here.
    ASSERT_TRUE(folder.WriteFile("in/b.jpg", Bytes { 2, 2 }));
    // a.jpg is written after b.jpg, yet it becomes frame 0: frames follow the sorted names, not
    // the order of creation.
    ASSERT_TRUE(folder.WriteFile("in/a.jpg", Bytes { 1 }));
    ASSERT_TRUE(folder.WriteFile("in/a_alpha.jpg", Bytes { 9, 9, 9 }));
    // The upper-case "_ALPHA" suffix still pairs with b.jpg, so the suffix match ignores case, as
    // frame 1's bytes below show.
    ASSERT_TRUE(folder.WriteFile("in/b_ALPHA.jpg", Bytes { 8 }));
    // A file that is not .jpg is skipped: the header counts only the two pictures.
    ASSERT_TRUE(folder.WriteFile("in/notes.txt", Bytes { 0 }));
    std::string errors;
    // --values takes exactly three comma-separated whole numbers, negatives allowed, and they land
    // in the header in the same order.
    ASSERT_EQ(RunTool({ folder.Join("out.kfs"), folder.Join("in"), "--values=1,-2,3" }, errors), 0) << errors;
    Bytes file = folder.ReadFile("out.kfs");
    formats::FrameSequenceHeader header;
    std::vector<formats::FrameSequenceFrame> frames;
    ASSERT_TRUE(formats::OpenFrameSequence(file, header, frames));
    ASSERT_EQ(header.frameCount, 2u);
    EXPECT_EQ(header.alphaFlag, 1u);
    EXPECT_EQ(header.values, (std::array<int32_t, 3> { 1, -2, 3 }));
    // Each frame's data is the picture's bytes followed directly by its alpha's: a.jpg {1} then
    // a_alpha.jpg {9, 9, 9} gives 1, 9, 9, 9.
    EXPECT_EQ(
        Bytes(file.begin() + frames[0].offset, file.begin() + frames[0].offset + 4), (Bytes { 1, 9, 9, 9 }));
    EXPECT_EQ(
        Bytes(file.begin() + frames[1].offset, file.begin() + frames[1].offset + 3), (Bytes { 2, 2, 8 }));
}

TEST(KtpackFrames, Refusals)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("half/a.jpg", Bytes { 1 }));
    ASSERT_TRUE(folder.WriteFile("half/a_alpha.jpg", Bytes { 1 }));
    ASSERT_TRUE(folder.WriteFile("half/b.jpg", Bytes { 1 }));
    ASSERT_TRUE(folder.WriteFile("empty/readme.txt", Bytes { 1 }));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    // Problems with the input folder exit with 1, while a wrong command line (a missing folder
    // argument, or two values instead of three) exits with 2. "half" gives a.jpg an alpha but not
    // b.jpg.
    const Case cases[] = {
        { { folder.Join("o"), folder.Join("half") }, 1, "all or none" },
        { { folder.Join("o"), folder.Join("empty") }, 1, "no .jpg" },
        { { folder.Join("o"), folder.Join("absent") }, 1, "cannot read" },
        { { folder.Join("o") }, 2, "usage" },
        { { folder.Join("o"), folder.Join("half"), "--values=1,2" }, 2, "three whole numbers" },
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(RunTool(c.arguments, errors), c.status) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // None of the refused runs leaves an output file behind.
    EXPECT_FALSE(platform::FileExists(folder.Join("o")));
}

} // namespace
} // namespace kesto::tools
