/*
 * Tests ktpack, run in-process through RunPackTool with its output, error text and exit status
 * captured. Packs are created from a source folder, then verified, listed, extracted and compared
 * byte for byte, including cp932 names and reads through the engine's OpenPacks. Other tests
 * damage or cut packs and plant hostile names or symlinks, and check that verify, list and extract
 * refuse or report them. Further tests separate usage errors (status 2) from input errors (status
 * 1). The last test bundles an engine with a pack into one executable and reads back its appended
 * block.
 */
#include "resources/pack_tool.hpp"

#include <map>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "formats/appended_block.hpp"
#include "formats/exe_trailer.hpp"
#include "platform/files.hpp"
#include "resources/pack_fixture.hpp"

namespace kesto::resources {
namespace {
using namespace base;
using namespace formats;

struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool without a separate process: status is RunPackTool's return, and out and err hold
// what it wrote to each stream.
ToolResult Ktpack(std::vector<std::string> arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunPackTool(arguments, out, err);
    return { status, out.str(), err.str() };
}

// Every file under a host folder by its relative host path.
void Collect(
    const std::string& root, const std::string& prefix, std::map<std::string, std::vector<uint8_t>>& files)
{
    // Recurses into folders, keying each file by its path relative to root with forward slashes,
    // such as sub/a.txt.
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListFolder(platform::JoinHostPath(root, prefix), entries));
    for (const auto& entry : entries) {
        const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isFolder) {
            Collect(root, relative, files);
        } else {
            ASSERT_TRUE(platform::ReadWholeFile(platform::JoinHostPath(root, relative), files[relative]));
        }
    }
}

// Names whose second byte in cp932 is '\' (ソ, 表) or that are half-width katakana, beside plain
// ones; contents from empty to several repair blocks.
const std::map<std::string, std::vector<uint8_t>>& SourceFiles()
{
    // Built once. Keys use forward slashes and UTF-8, the form Collect produces from an extracted
    // folder, so whole maps can be compared. At 40000 bytes, ktbin/ktc.kbn spans 40 repair blocks.
    static const std::map<std::string, std::vector<uint8_t>> files = {
        { "画像/背景.png", NoiseBytes(3000, 1) },
        { "ソース/表示.txt", Bytes("表示のテキスト") },
        { "ﾊﾝｶｸ.txt", Bytes(std::string(5000, 'k')) },
        { "empty.txt", {} },
        { "Capital.TXT", Bytes("capitals kept") },
        { "ktbin/ktc.kbn", NoiseBytes(40000, 2) },
    };
    return files;
}

TEST(PackToolTest, CreateVerifyExtractRoundTripCp932Names)
{
    // Default options, stored without repair data, and level 9 must all round-trip.
    for (const auto& options :
        { std::vector<std::string> {}, { "--level=0", "--no-repair" }, { "--level=9" } }) {
        test::TempFolder folder;
        for (const auto& [name, bytes] : SourceFiles()) {
            ASSERT_TRUE(folder.WriteFile("src/" + name, bytes));
        }
        std::vector<std::string> create = { "create", folder.Join("game.kpf"), folder.Join("src") };
        create.insert(create.end(), options.begin(), options.end());
        const auto created = Ktpack(create);
        ASSERT_EQ(created.status, 0) << created.err;

        const auto verified = Ktpack({ "verify", folder.Join("game.kpf") });
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        // All six entries must verify intact.
        EXPECT_NE(verified.out.find("6 entries, 6 intact, 0 repairable, 0 damaged"), std::string::npos)
            << verified.out;

        const auto listed = Ktpack({ "list", folder.Join("game.kpf") });
        EXPECT_EQ(listed.status, 0);
        // list prints names as UTF-8 with the pack's backslash separators.
        EXPECT_NE(listed.out.find("ソース\\表示.txt"), std::string::npos) << listed.out;

        const auto extracted = Ktpack({ "extract", folder.Join("game.kpf"), folder.Join("out") });
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        std::map<std::string, std::vector<uint8_t>> files;
        Collect(folder.Join("out"), "", files);
        // The extracted tree must match the sources exactly, in names and bytes.
        EXPECT_EQ(files, SourceFiles());

        // The engine reads what the tool wrote, names matched whatever their capitals.
        GameFolder game;
        ASSERT_TRUE(platform::WriteWholeFile(game.folder.Join("data.kpf"), folder.ReadFile("game.kpf").data(),
            folder.ReadFile("game.kpf").size()));
        ASSERT_EQ(OpenPacks(game.store), 0);
        // The engine looks names up in cp932, so the UTF-8 name is converted first. Capital.TXT is
        // found as capital.txt.
        EXPECT_EQ(game.Read(Sjis("ソース\\表示.txt")), Text(SourceFiles().at("ソース/表示.txt")));
        EXPECT_EQ(game.Read("capital.txt"), "capitals kept");
        EXPECT_EQ(game.Read(Sjis("ﾊﾝｶｸ.txt")), std::string(5000, 'k'));
    }
}

TEST(PackToolTest, VerifyAndExtractNameEveryDamagedEntry)
{
    test::TempFolder folder;
    for (const auto& [name, bytes] : SourceFiles()) {
        ASSERT_TRUE(folder.WriteFile("src/" + name, bytes));
    }
    // Level 0 stores entries as is, so flipped bytes land directly in the entry data.
    ASSERT_EQ(Ktpack({ "create", folder.Join("game.kpf"), folder.Join("src"), "--level=0" }).status, 0);
    PackContents contents;
    std::string error;
    ASSERT_TRUE(ReadPackContents(folder.Join("game.kpf"), 0, contents, error));
    std::map<std::string, formats::PackEntry> entries;
    for (const auto& entry : contents.entries) {
        // Keyed by the pack's own names, cp932 with backslashes, hence the Sjis calls below.
        entries[entry.name] = entry;
    }
    std::vector<uint8_t> pack = folder.ReadFile("game.kpf");
    const auto damage = [&](const std::string& name, uint32_t block) {
        // XOR with 0x55 changes byte 5 of the given block, and the whole pack is written back
        // after each change.
        pack[entries.at(name).dataOffset + block * formats::kRepairBlockSize + 5] ^= 0x55;
        ASSERT_TRUE(folder.WriteFile("game.kpf", pack));
    };

    // ktc.kbn has 40 blocks; with one damaged it is repairable, so verify still exits 0.
    damage("ktbin\\ktc.kbn", 3);
    auto verified = Ktpack({ "verify", folder.Join("game.kpf") });
    EXPECT_EQ(verified.status, 0);
    EXPECT_NE(verified.out.find("damaged, can be repaired: ktbin\\ktc.kbn"), std::string::npos)
        << verified.out;

    // 背景.png is 3000 bytes in three blocks of 1024, 1024 and 952. With two damaged it cannot be
    // repaired, and verify exits 1.
    damage(Sjis("画像\\背景.png"), 0);
    damage(Sjis("画像\\背景.png"), 2);
    verified = Ktpack({ "verify", folder.Join("game.kpf") });
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.out.find("damaged, cannot be repaired: 画像\\背景.png"), std::string::npos)
        << verified.out;
    // Of the six entries, ktc.kbn is repairable, the image is damaged, and four are intact.
    EXPECT_NE(verified.out.find("4 intact, 1 repairable, 1 damaged"), std::string::npos) << verified.out;

    // Extract exits 1 and names the damaged entry. It writes the repairable one whole and nothing
    // for the damaged one.
    const auto extracted = Ktpack({ "extract", folder.Join("game.kpf"), folder.Join("out") });
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find("画像\\背景.png"), std::string::npos) << extracted.err;
    EXPECT_EQ(folder.ReadFile("out/ktbin/ktc.kbn"), SourceFiles().at("ktbin/ktc.kbn"));
    EXPECT_FALSE(platform::FileExists(folder.Join("out/画像/背景.png")));
}

TEST(PackToolTest, ExtractKeepsEveryEntryInsideTheFolder)
{
    test::TempFolder folder;
    // The hostile names are a parent step, a leading separator, a drive prefix, a climb out
    // through ok, and an empty part between two separators. Only inside\fine.txt is plain.
    const std::vector<formats::PackSource> sources = {
        { "..\\escape.txt", Bytes("x") },
        { "\\absolute.txt", Bytes("x") },
        { "c:drive.txt", Bytes("x") },
        { "ok\\..\\..\\up.txt", Bytes("x") },
        { "two\\\\seps.txt", Bytes("x") },
        { "inside\\fine.txt", Bytes("fine") },
    };
    ASSERT_TRUE(folder.WriteFile("hostile.kpf", MakePack(sources)));
    // The target a/b sits two levels below the temporary folder, so an escape by .. would still
    // land where the Collect over the whole folder sees it.
    const auto extracted = Ktpack({ "extract", folder.Join("hostile.kpf"), folder.Join("a/b") });
    EXPECT_EQ(extracted.status, 1);
    std::map<std::string, std::vector<uint8_t>> files;
    Collect(folder.path(), "", files);
    // Only the pack and the one plain entry exist afterwards. Each hostile name is refused, which
    // makes the status 1.
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count("a/b/inside/fine.txt"), 1u);
    EXPECT_EQ(files.count("hostile.kpf"), 1u);
}

TEST(PackToolTest, ExtractNeverFollowsALinkAlreadyInTheFolder)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("elsewhere/keep.txt", "kept"));
    ASSERT_TRUE(folder.WriteFile("out/plain.txt", "old"));
    ASSERT_TRUE(platform::MakeFolders(folder.Join("out")));
    // A link to a folder outside, and a link to a file outside, both planted before extracting.
    ASSERT_EQ(::symlink(folder.Join("elsewhere").c_str(), folder.Join("out/link").c_str()), 0);
    ASSERT_EQ(::symlink(folder.Join("elsewhere/keep.txt").c_str(), folder.Join("out/leaf.txt").c_str()), 0);
    // link\x.txt would pass through the folder link, and leaf.txt would write through the file
    // link. Both are refused and named in err.
    const std::vector<formats::PackSource> sources = {
        { "link\\x.txt", Bytes("escaped") },
        { "leaf.txt", Bytes("overwritten") },
        { "plain.txt", Bytes("new") },
        { "sub\\y.txt", Bytes("inside") },
    };
    ASSERT_TRUE(folder.WriteFile("links.kpf", MakePack(sources)));
    const auto extracted = Ktpack({ "extract", folder.Join("links.kpf"), folder.Join("out") });
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find("link\\x.txt"), std::string::npos) << extracted.err;
    EXPECT_NE(extracted.err.find("leaf.txt"), std::string::npos) << extracted.err;
    std::map<std::string, std::vector<uint8_t>> outside;
    // The outside folder still holds only keep.txt, with its old contents.
    Collect(folder.Join("elsewhere"), "", outside);
    EXPECT_EQ(outside, (std::map<std::string, std::vector<uint8_t>> { { "keep.txt", Bytes("kept") } }));
    // An ordinary file already there is replaced; new folders are made.
    EXPECT_EQ(Text(folder.ReadFile("out/plain.txt")), "new");
    EXPECT_EQ(Text(folder.ReadFile("out/sub/y.txt")), "inside");
}

TEST(PackToolTest, ListAndVerifyRefuseWhatTheEngineRefuses)
{
    test::TempFolder folder;
    const std::vector<formats::PackSource> sources = {
        { "a.txt", NoiseBytes(3000, 3) },
        { "b.txt", NoiseBytes(2500, 4) },
    };
    // Version 0 is one the engine refuses, as the reader tests show.
    formats::PackWriteOptions old;
    old.version = 0;
    ASSERT_TRUE(folder.WriteFile("old.kpf", MakePack(sources, old)));
    // Stored at level 0, so the cut points below can be computed from the entry's data offset and
    // size.
    const std::vector<uint8_t> good = MakePack(sources, { .level = 0 });
    ASSERT_TRUE(folder.WriteFile("good.kpf", good));
    PackContents contents;
    std::string error;
    ASSERT_TRUE(ReadPackContents(folder.Join("good.kpf"), 0, contents, error));
    // Picks the entry whose data sits further into the file, so cutting the file reaches it first.
    const formats::PackEntry& last = contents.entries.back().dataOffset > contents.entries.front().dataOffset
        ? contents.entries.back()
        : contents.entries.front();
    const auto cutAt = [&](size_t size) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // Cut inside the last entry's repair record (its data whole), and inside its data.
    ASSERT_TRUE(folder.WriteFile("cut-repair.kpf", cutAt(last.dataOffset + last.size + 8 + 3)));
    ASSERT_TRUE(folder.WriteFile("cut-data.kpf", cutAt(last.dataOffset + last.size / 2)));
    const std::string lastName = last.name;

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says; // in the output or the error
    };
    // verify fails both cuts. list accepts the cut repair record and marks the entry as cut, but
    // fails when the data itself runs past the end.
    const std::vector<Case> cases = {
        { { "verify", folder.Join("old.kpf") }, 1, "pack version 0, which the engine refuses" },
        { { "list", folder.Join("old.kpf") }, 1, "pack version 0, which the engine refuses" },
        { { "verify", folder.Join("cut-repair.kpf") }, 1,
            "damaged, cannot be repaired: " + lastName + " (its repair record is cut off)" },
        { { "list", folder.Join("cut-repair.kpf") }, 0, "cut    " + lastName },
        { { "verify", folder.Join("cut-data.kpf") }, 1, "damaged, cannot be repaired: " + lastName },
        { { "list", folder.Join("cut-data.kpf") }, 1, lastName + "  (damaged: its bytes run past the end" },
        { { "verify", folder.Join("good.kpf") }, 0, "2 entries, 2 intact, 0 repairable, 0 damaged" },
    };
    for (const Case& c : cases) {
        const auto result = Ktpack(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << c.arguments[1] << "\n" << result.out
                                           << result.err;
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
            << c.arguments[0] << " " << c.arguments[1] << "\n" << result.out << result.err;
    }
}

TEST(PackToolTest, RefusedInputsAndUsage)
{
    test::TempFolder folder;
    // A UTF-8 emoji has no cp932 form, so create refuses the folder.
    ASSERT_TRUE(folder.WriteFile("emoji/\xF0\x9F\x98\x80.txt", "x"));
    ASSERT_TRUE(folder.WriteFile("capitals/a.txt", "x"));
    // a.txt and A.txt would be one name to the engine, which ignores capitals, so create refuses
    // them.
    ASSERT_TRUE(folder.WriteFile("capitals/A.txt", "y"));
    ASSERT_TRUE(folder.WriteFile("plain.txt", "not a pack"));
    // Inputs that cannot be used give status 1. Bad usage gives status 2: no command, a missing
    // argument, level 10, an unknown command or an unknown option. Each case writes something to
    // err.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        { { "create", folder.Join("e.kpf"), folder.Join("emoji") }, 1 },
        { { "create", folder.Join("c.kpf"), folder.Join("capitals") }, 1 },
        { { "create", folder.Join("m.kpf"), folder.Join("missing") }, 1 },
        { { "list", folder.Join("plain.txt") }, 1 },
        { { "verify", folder.Join("missing.kpf") }, 1 },
        { {}, 2 },
        { { "create", folder.Join("x.kpf") }, 2 },
        { { "create", folder.Join("x.kpf"), folder.Join("capitals"), "--level=10" }, 2 },
        { { "pack", "x" }, 2 },
        { { "list", "x", "--frobnicate" }, 2 },
    };
    for (const auto& [arguments, status] : cases) {
        const auto result = Ktpack(arguments);
        EXPECT_EQ(result.status, status) << (arguments.empty() ? "" : arguments[0]) << " " << result.err;
        EXPECT_FALSE(result.err.empty());
    }
    // Refused creates leave no pack file behind.
    EXPECT_FALSE(platform::FileExists(folder.Join("e.kpf")));
    EXPECT_FALSE(platform::FileExists(folder.Join("c.kpf")));
}

TEST(PackToolTest, BundleAppendsTheBlockAndANewTrailer)
{
    test::TempFolder folder;
    // Written as 3000 bytes and then stamped. Both the stamped engine and the bundles put the
    // block at offset 3016, 16 bytes past the 3000 written.
    ASSERT_TRUE(folder.WriteFile("engine", std::string(3000, 'E')));
    ASSERT_TRUE(formats::StampExecutableSize(folder.Join("engine")));
    ASSERT_TRUE(folder.WriteFile("src/ktbin/ktc.kbn", "compiled"));
    ASSERT_EQ(Ktpack({ "create", folder.Join("game.kpf"), folder.Join("src") }).status, 0);

    for (const bool screenSaver : { false, true }) {
        std::vector<std::string> arguments
            = { "bundle", folder.Join("engine"), folder.Join("game.kpf"), folder.Join("game") };
        if (screenSaver) {
            arguments.push_back("--screensaver");
        }
        const auto bundled = Ktpack(arguments);
        ASSERT_EQ(bundled.status, 0) << bundled.err;
        formats::AppendedBlock block;
        ASSERT_TRUE(formats::ReadAppendedBlock(folder.Join("game"), block));
        EXPECT_TRUE(block.appendedMode);
        EXPECT_EQ(block.blockOffset, 3016u);
        EXPECT_EQ(block.packOffset, formats::kAppendedPackOffset);
        EXPECT_EQ(block.screenSaverFlag, screenSaver ? 1u : 0u);
        // executableSize covers the whole bundle: 3016 for the engine, 12 for the block, the pack,
        // then a trailer of kTrailerSize bytes.
        EXPECT_EQ(
            block.executableSize, 3016 + 12 + folder.ReadFile("game.kpf").size() + formats::kTrailerSize);
        // The tools read the embedded pack of a bundle too.
        EXPECT_EQ(Ktpack({ "verify", folder.Join("game") }).status, 0);
    }

    formats::AppendedBlock plain;
    ASSERT_TRUE(formats::ReadAppendedBlock(folder.Join("engine"), plain));
    EXPECT_FALSE(plain.appendedMode);
    EXPECT_EQ(plain.blockOffset, 3016u);
    // A file that is already a bundle cannot be bundled again, and a file that is not a pack
    // cannot serve as the pack; both exit 1.
    EXPECT_EQ(
        Ktpack({ "bundle", folder.Join("game"), folder.Join("game.kpf"), folder.Join("twice") }).status, 1);
    EXPECT_EQ(
        Ktpack({ "bundle", folder.Join("engine"), folder.Join("engine"), folder.Join("nopack") }).status, 1);
}

} // namespace
} // namespace kesto::resources
