#include <gtest/gtest.h>

#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::platform {
namespace {

// "ソ" is 0x83 0x5C: its trail byte is the backslash, the classic trap of Shift-JIS paths.
const std::string kSo = "\x83\x5C";
// "ア" is 0x83 0x41: its trail byte is the letter 'A'.
const std::string kA = "\x83\x41";

TEST(Cp932, FoldingLeavesTrailBytesAlone)
{
    std::string name = "KTBIN\\" + kA + "X.PNG";
    FoldFileName(name);
    EXPECT_EQ(name, "ktbin\\" + kA + "x.png");

    std::vector<char> text(name.begin(), name.end());
    std::string upper = "ABC" + kA;
    std::vector<char> buffer(upper.begin(), upper.end());
    buffer.push_back('\0');
    FoldFileName(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), "abc" + kA);
}

TEST(Cp932, SeparatorsInsideTwoByteCharactersAreNotSeparators)
{
    const std::string path = "dir/" + kSo + "/file";
    std::string backslashed = path;
    SlashesToBackslashes(backslashed);
    EXPECT_EQ(backslashed, "dir\\" + kSo + "\\file");
    EXPECT_EQ(FileNameStart("a\\" + kSo), 2u);
    EXPECT_FALSE(EndsWithSeparator("a\\" + kSo));
    EXPECT_TRUE(EndsWithSeparator("a\\" + kSo + "\\"));
}

TEST(Cp932, ConvertsBothWays)
{
    struct Case {
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {kSo + kA, "ソア"},
        {"\x83\x51\x81\x5B\x83\x80", "ゲーム"},
        {"\xB1\xDF", "ｱﾟ"},                       // half-width katakana are single bytes
        {"\x87\x40", "①"},                        // NEC special row
        {"\x81\x60", "～"},                        // the wave dash of cp932
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
    }
    // Bytes with no character, and characters cp932 lacks, become '?'.
    EXPECT_EQ(Cp932ToUtf8("\x80x\xFD"), "?x?");
    EXPECT_EQ(Utf8ToCp932("\xF0\x9F\x98\x80"), "?");
    // A lead byte at the very end has no trail.
    EXPECT_EQ(Cp932ToUtf8("a\x83"), "a?");
}

TEST(HostPaths, MatchesEachComponentIgnoringCase)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("KTBIN/KtCfg.kbn", "x"));
    ASSERT_TRUE(folder.WriteFile("データ/Bg/画像.PNG", "y"));
    ASSERT_TRUE(folder.WriteFile("exact/name.txt", "z"));
    ASSERT_TRUE(folder.WriteFile("exact/NAME.txt", "w"));

    const auto cfg = ResolveHostPath(folder.path(), "ktbin\\ktcfg.kbn");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(*cfg, folder.Join("KTBIN/KtCfg.kbn"));

    const auto picture = ResolveHostPath(folder.path(), Utf8ToCp932("データ\\bg\\画像.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, folder.Join("データ/Bg/画像.PNG"));

    // The exact name wins when it exists.
    EXPECT_EQ(*ResolveHostPath(folder.path(), "exact\\NAME.txt"), folder.Join("exact/NAME.txt"));
    EXPECT_FALSE(ResolveHostPath(folder.path(), "ktbin\\missing.kbn"));
    EXPECT_FALSE(ResolveHostPath(folder.path(), "nothere\\ktcfg.kbn"));

    // A new file goes into the folder that exists, whatever its capitals.
    EXPECT_EQ(HostPathForWrite(folder.path(), "ktbin\\new.dat"), folder.Join("KTBIN/new.dat"));
    EXPECT_EQ(HostPathForWrite(folder.path(), "save\\s1.dat"), folder.Join("save/s1.dat"));
}

} // namespace
} // namespace kesto::platform
