// Tables, files, folders, the registry and frame sequences through compiled scripts played in
// the headless engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/error_report.hpp"
#include "formats/frame_sequence.hpp"
#include "graphics/layer_image.hpp"
#include "graphics/picture_writer.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"
#include "support/game_folder.hpp"

namespace kesto::test {
namespace {

using Values = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

void Play(GameFolder& game, const std::string& declarations, const std::string& body)
{
    ASSERT_TRUE(game.Play(declarations, body)) << game.run.diagnostics << game.run.result.output;
}

TEST(FileCommands, CsvReadAndCount)
{
    struct Case {
        const char* what;
        std::string table;
        Values elements; // the first four elements of the array
        std::string count;
    };
    const std::string r = "\r";
    const Case cases[] = {
        { "two lines of two", "a,b\r\nc,d\r\n", { "a", "b", r, "c" }, "6" },
        { "no comma", "a\r\n", { r, "-", "-", "-" }, "1" },
        { "no final line break", "a,b", { "a", "-", "-", "-" }, "1" },
        { "three commas", ",,,\r\n", { "", "", "", "" }, "4" },
        { "quoted comma", "\"x,y\",z\n", { "\"x,y\"", "z", r, "-" }, "3" },
    };
    for (const Case& c : cases) {
        GameFolder game;
        // The file is written in lower case, but the script names it "DATA/Table.csv". The lookup
        // ignores case.
        ASSERT_TRUE(game.folder.WriteFile("data/table.csv", c.table));
        Play(game, "global text cells[4] = \"-\"\nglobal int count = 0",
            "    CsvRead FileName = \"DATA/Table.csv\", Result = cells\n"
            "    CsvCount FileName = \"data/table.csv\", Result = count\n");
        EXPECT_EQ(game.run.Errors(), Values {}) << c.what << game.run.result.output;
        // Cells the table does not reach keep the initial "-". The quoted field keeps its quotes
        // and comma, and "\r" cells appear after the last cell of lines that end in a line break.
        EXPECT_EQ(game.run.Values("cells"), c.elements) << c.what;
        EXPECT_EQ(game.run.Value("count"), c.count) << c.what;
    }
    GameFolder wrongKind;
    ASSERT_TRUE(wrongKind.folder.WriteFile("t.csv", std::string("a,b\n")));
    Play(wrongKind, "global int numbers[4]", "    CsvRead FileName = \"t.csv\", Result = numbers\n");
    // Reading text cells into an integer array reports 101140 three times for the single line
    // "a,b".
    EXPECT_EQ(wrongKind.run.Errors(), (Values { "101140", "101140", "101140" }));
}

TEST(FileCommands, FoldersCopyAndDelete)
{
    GameFolder game;
    ASSERT_TRUE(game.folder.WriteFile("save/old.sd", std::string("x")));
    ASSERT_TRUE(game.folder.WriteFile("save/keep.txt", std::string("x")));
    ASSERT_TRUE(game.folder.WriteFile("notes.txt", std::string("copied")));
    ASSERT_TRUE(game.folder.WriteFile("full/file.txt", std::string("x")));
    // CreateFolder makes the intermediate folders. Copy finds "Notes.txt" regardless of case.
    // Delete of "save/old" removes save/old.sd but is refused for keep.txt. Folder delete removes
    // only empty folders, even when the path ends with a slash.
    Play(game, "",
        "    FileCommand Folder = \"made/deeper/still\", CreateFolder\n"
        "    FileCommand Folder = \"empty\", CreateFolder\n"
        "    FileCommand FileA = \"Notes.txt\", FileB = \"made/copy.txt\", Copy\n"
        "    FileCommand FileA = \"save/old\", Delete\n"
        "    FileCommand FileA = \"save/keep.txt\", Delete\n"
        "    FileCommand Folder = \"empty\", Delete\n"
        "    FileCommand Folder = \"full/\", Delete\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    EXPECT_TRUE(platform::FolderExists(game.folder.Join("made/deeper/still")));
    EXPECT_EQ(game.folder.ReadFile("made/copy.txt"), Bytes({ 'c', 'o', 'p', 'i', 'e', 'd' }));
    EXPECT_FALSE(platform::FileExists(game.folder.Join("save/old.sd")));
    EXPECT_TRUE(platform::FileExists(game.folder.Join("save/keep.txt"))) << "only save files are deleted";
    EXPECT_FALSE(platform::FolderExists(game.folder.Join("empty")));
    EXPECT_TRUE(platform::FileExists(game.folder.Join("full/file.txt"))) << "only empty folders are removed";
}

TEST(FileCommands, PicturesOfLayers)
{
    GameFolder game;
    graphics::LayerImage image { 0, 0, false, {} };
    base::ReportState report;
    resources::ResourceStore resources;
    ASSERT_TRUE(graphics::ResizeLayerImage(report, resources, image, 3, 2, std::string_view()));
    // 3 × 2 = 6 pixels, all the same opaque colour.
    std::fill_n(image.pixels.data(), 6, 0xFF336699u);
    ASSERT_TRUE(game.folder.WriteFile("pic.bmp", graphics::EncodeBmp(image)));
    // Bmp = 1 writes a BMP and no flag writes a PNG with a lower-case extension. Bmp, Png and Jpeg
    // together with Quality 500 yield at least the JPEG file. Bmp = 2 writes a PNG. A missing
    // folder is reported as a file-create error.
    Play(game, "",
        "    LayerSet LayerPath = \"pic\", ImageFile = \"pic\", Order = 1\n"
        "    FileCommand Folder = \"out\", CreateFolder\n"
        "    FileCommand FileA = \"out/a\", LayerPath = \"pic\", Bmp = 1\n"
        "    FileCommand FileA = \"out/b.PNG\", LayerPath = \"pic\"\n"
        "    FileCommand FileA = \"out/c\", LayerPath = \"pic\", Bmp = 1, Png = 1, Jpeg = 1, Quality = 500\n"
        "    FileCommand FileA = \"out/d\", LayerPath = \"pic\", Bmp = 2\n"
        "    FileCommand FileA = \"nofolder/e\", LayerPath = \"pic\", Bmp = 1\n");
    // A 54-byte header plus 2 rows of 3 × 3 = 9 bytes, each padded to 12, gives 78.
    EXPECT_EQ(game.folder.ReadFile("out/a.bmp").size(), 78u);
    EXPECT_EQ(game.folder.ReadFile("out/b.png").size() > 8, true);
    const Bytes jpeg = game.folder.ReadFile("out/c.jpg");
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(game.folder.ReadFile("out/d.png").size() > 8, true) << "Bmp other than 1 means PNG";
    EXPECT_NE(game.run.dump.find("File Create Error."), std::string::npos) << game.run.dump;
}

TEST(FileCommands, OpeningProgramsPassesParametersWithoutAShell)
{
    GameFolder game;
    // The script appends each argument it receives on its own line, so args.txt shows exactly how
    // the parameters were split.
    ASSERT_TRUE(game.folder.WriteFile(
        "tool.sh", std::string("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> args.txt; done\n")));
    ::chmod(game.folder.Join("tool.sh").c_str(), 0755);
    Play(game, "",
        "    FileCommand FileA = \"tool.sh\", OpenAndWait, Parameters = \"one \\\"two words\\\" $(touch "
        "gotcha);x\"\n");
    EXPECT_EQ(game.run.Errors(), Values {});
    const Bytes args = game.folder.ReadFile("args.txt");
    // Quotes group "two words". "$(touch" and "gotcha);x" arrive as literal words, and no gotcha
    // file is created, because no shell interprets them.
    EXPECT_EQ(std::string(args.begin(), args.end()), "one\ntwo words\n$(touch\ngotcha);x\n")
        << "the wait means the program has ended when the next command runs";
    EXPECT_FALSE(platform::FileExists(game.folder.Join("gotcha")));
}

TEST(FileCommands, Queries)
{
    GameFolder game;
    ASSERT_TRUE(game.folder.WriteFile("data/size.bin", Bytes(1234, 7)));
    ASSERT_TRUE(game.folder.WriteFile("looks_like_folder", std::string("x")));
    ASSERT_TRUE(game.folder.WriteFile("img/face.png", std::string("not really")));
    // r[1] is 0 because a file is not a folder. Image "img/face" is found through its .png file,
    // but Sound is not. Folder Size gives 0. r[7] is never written. A real result receives 1, and
    // a Program query on a folder gives an empty text.
    Play(game, "global int r[8] = -1\nglobal real realValue = -1.0\nglobal text program = \"x\"",
        "    FileQuery Folder = \"data\", Exists, Result = r[0]\n"
        "    FileQuery Folder = \"looks_like_folder\", Exists, Result = r[1]\n"
        "    FileQuery File = \"DATA/size.bin\", Exists, Result = r[2]\n"
        "    FileQuery Image = \"img/face\", Exists, Result = r[3]\n"
        "    FileQuery Sound = \"img/face\", Exists, Result = r[4]\n"
        "    FileQuery File = \"data/size.bin\", Size, Result = r[5]\n"
        "    FileQuery Folder = \"data\", Size, Result = r[6]\n"
        "    FileQuery File = \"data/size.bin\", Exists, Result = realValue\n"
        "    FileQuery Folder = \"data\", Program, Result = program\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    EXPECT_EQ(game.run.Values("r"), (Values { "1", "0", "1", "1", "0", "1234", "0", "-1" }));
    EXPECT_EQ(game.run.Value("realValue"), "1");
    EXPECT_EQ(game.run.Value("program"), "");
}

TEST(FileCommands, RegistryReadsExportFiles)
{
    GameFolder game;
    ASSERT_TRUE(game.folder.WriteFile("game.reg",
        std::string(
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Demo]\r\n\"Player\"=\"Mika\"\r\n@=\"root\"\r\n")));
    // Keys read from game.reg accept "/" or "\\" separators. A root written in lower case leaves
    // the result untouched. A missing value gives "" for a text and 0 for an integer. No ValueName
    // reads the "@" default. A text value read into an integer leaves it at 7.
    Play(game,
        "global text player = \"-\"\nglobal text lower = \"keep\"\nglobal text missing = \"gone\"\n"
        "global int number = 5\nglobal text root = \"\"\nglobal int untouched = 7",
        "    RegistryRead Key = \"HKEY_CURRENT_USER/Software/Demo\", ValueName = \"Player\", Result = "
        "player\n"
        "    RegistryRead Key = \"hkey_current_user\\\\Software\\\\Demo\", ValueName = \"Player\", Result = "
        "lower\n"
        "    RegistryRead Key = \"HKEY_CURRENT_USER\\\\Software\\\\Demo\", ValueName = \"None\", Result = "
        "missing\n"
        "    RegistryRead Key = \"HKEY_CURRENT_USER\\\\Software\\\\Demo\", ValueName = \"None\", Result = "
        "number\n"
        "    RegistryRead Key = \"HKEY_CURRENT_USER\\\\Software\\\\Demo\", Result = root\n"
        "    RegistryRead Key = \"HKEY_CURRENT_USER\\\\Software\\\\Demo\", ValueName = \"Player\", Result = "
        "untouched\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    EXPECT_EQ(game.run.Value("player"), "Mika");
    EXPECT_EQ(game.run.Value("lower"), "keep") << "a root in lower case does nothing";
    EXPECT_EQ(game.run.Value("missing"), "");
    EXPECT_EQ(game.run.Value("number"), "0");
    EXPECT_EQ(game.run.Value("root"), "root");
    EXPECT_EQ(game.run.Value("untouched"), "7") << "a number variable keeps its value on success";
}

// Ten frames, frame i a grey of level 20 * i, with alpha parts of level 100 + i.
Bytes TenFrames()
{
    base::ReportState report;
    resources::ResourceStore resources;
    std::vector<formats::FrameSequenceSource> frames;
    for (int i = 0; i < 10; ++i) {
        graphics::LayerImage image { 0, 0, false, {} };
        graphics::ResizeLayerImage(report, resources, image, 8, 8, std::string_view());
        // Multiplying by 0x010101 puts the level in all three channels. For example, i = 3 gives
        // 60, so the pixel is 0xFF3C3C3C.
        std::fill_n(image.pixels.data(), 64, 0xFF000000u | static_cast<uint32_t>(20 * i) * 0x010101u);
        formats::FrameSequenceSource frame;
        graphics::EncodeJpeg(image, 100, frame.colour);
        graphics::EncodeJpeg(image, 100, frame.alpha);
        frames.push_back(std::move(frame));
    }
    // Frame 0 is left without its alpha part, while the other nine keep theirs.
    frames[0].alpha.clear();
    // The three numbers are the sequence's values 1–3 that FrameSequenceInfo reads back.
    return formats::BuildFrameSequence(frames, { 11, 22, 33 });
}

TEST(FileCommands, FrameSequences)
{
    GameFolder game;
    ASSERT_TRUE(game.folder.WriteFile("anim/walk.kfs", TenFrames()));
    Play(game, "global int info[6] = -1",
        "    LayerSet LayerPath = \"f\", ImageFile = \"\", Order = 1\n"
        "    FrameSequence LayerPath = \"f\", FileName = \"ANIM/walk.kfs\", Frame = 1000\n"
        "    FileCommand FileA = \"last\", LayerPath = \"f\", Bmp = 1\n"
        "    FrameSequence LayerPath = \"f\", Frame = 3\n"
        "    FileCommand FileA = \"third\", LayerPath = \"f\", Bmp = 1\n"
        "    FrameSequenceInfo Result = info[0], FrameCount\n"
        "    FrameSequenceInfo Result = info[1], Value1, Value2\n"
        "    FrameSequenceInfo Result = info[2], Value3\n"
        "    FrameSequenceInfo Result = info[5]\n"
        "    FrameSequenceFree\n"
        "    FrameSequenceInfo Result = info[3], FrameCount\n"
        "    FrameSequenceInfo Result = info[4], Value2\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    // Frame 1000 of ten is frame 9 (grey 180); the layer took the frames' size.
    const Bytes last = game.folder.ReadFile("last.bmp");
    // The BMP is a 54-byte header plus 8 rows of 8 × 3 = 24 bytes, and byte 54 is the first
    // pixel's blue. JPEG allows a grey within 2 of 180 = 20 × 9 or 60 = 20 × 3.
    ASSERT_EQ(last.size(), 54u + 8u * 24u);
    EXPECT_NEAR(last[54], 180, 2);
    const Bytes third = game.folder.ReadFile("third.bmp");
    ASSERT_EQ(third.size(), 54u + 8u * 24u);
    EXPECT_NEAR(third[54], 60, 2);
    // Value1 and Value2 together give 11, and a query with no flag leaves info[5] at -1. After
    // FrameSequenceFree, the frame count reads 0 while Value2 still gives 22.
    EXPECT_EQ(game.run.Values("info"), (Values { "10", "11", "33", "0", "22", "-1" }));

    GameFolder missing;
    Play(missing, "global int count = -1",
        "    LayerSet LayerPath = \"f\", ImageFile = \"\", Order = 1\n"
        "    FrameSequence LayerPath = \"f\", FileName = \"none.kfs\", Frame = 1\n");
    // A missing sequence file is reported as 104010.
    EXPECT_EQ(missing.run.Errors(), Values { "104010" });
}

} // namespace
} // namespace kesto::test
