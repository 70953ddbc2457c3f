/*
 * Tests the pack reader. It checks the name-length table and its copy in the format notes, and
 * update pack naming. It checks how OpenPacks walks the game folder and one pac level, and how it
 * merges base and update packs into one directory. It checks how OpenPacks refuses bad versions,
 * duplicate names, too many entries or packs, and malformed tables. Each test writes packs into a
 * fresh GameFolder, calls OpenPacks, then checks the store's fields, the reported codes, and what
 * reading names returns. Refusals are checked through the return value and through the report
 * state: code history, stop flag and message.
 */
#include "resources/pack_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "resources/pack_fixture.hpp"

namespace kesto::resources {
namespace {
using namespace formats;

// Two different names with one CRC-32 (found by a birthday search over random names).
constexpr const char* kCollidingA = "se\\xs4ibwwl.ogg";
constexpr const char* kCollidingB = "se\\adwoqc8j.ogg";

TEST(PackFormatTest, NameLengthTableIsASelfInversePermutationAndDocumented)
{
    // The checks below: every byte value appears exactly once, so the table is a permutation;
    // applying it twice gives back the index; and it is not the identity.
    const auto& table = NameLengthTable();
    std::vector<int> seen(256, 0);
    for (int i = 0; i < 256; ++i) {
        ++seen[table[i]];
        EXPECT_EQ(table[table[i]], i) << i;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
    EXPECT_NE(table[5], 5) << "the table should not be the identity";
    // Every length from 0 to 255 survives encoding and then decoding.
    for (int length = 0; length < 256; ++length) {
        EXPECT_EQ(DecodeNameLength(EncodeNameLength(static_cast<uint8_t>(length))), length);
    }

    // Third-party pack writers copy the table from the format notes; they must stay true.
    std::string root = KESTO_TEST_DATA_DIR;
    // The notes are found from the test data folder, whose path is cut at its last /tests/, so
    // /x/tests/data becomes /x.
    root.resize(root.rfind("/tests/"));
    const std::string docs = root + "/docs/formats.md";
    std::ifstream in(docs);
    ASSERT_TRUE(in) << docs;
    std::string line;
    // The line must read NameLengthTable = followed by all 256 values in decimal and table order,
    // each preceded by one space.
    std::string expected = "NameLengthTable =";
    for (const uint8_t value : table) {
        expected += " " + std::to_string(value);
    }
    bool found = false;
    while (std::getline(in, line)) {
        // Every matching line is compared, not just the first, so a stale second copy also fails.
        if (line.rfind("NameLengthTable =", 0) == 0) {
            EXPECT_EQ(line, expected);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no NameLengthTable line in " << docs;
}

TEST(PackFormatTest, UpdatePackNames)
{
    // Only update1 to update9 with the .kpf extension count, capitals ignored. 0, two digits, no
    // digit, a prefix or another extension are refused.
    const std::vector<std::pair<const char*, int>> cases = {
        { "update1.kpf", 1 },
        { "UPDATE3.KPF", 3 },
        { "Update9.Kpf", 9 },
        { "update0.kpf", 0 },
        { "update10.kpf", 0 },
        { "update.kpf", 0 },
        { "xupdate1.kpf", 0 },
        { "update1.kpx", 0 },
    };
    for (const auto& [name, expected] : cases) {
        int number = 0;
        // number is used only when the name is accepted, so a refused name counts as 0.
        EXPECT_EQ(IsUpdatePackFileName(name, number) ? number : 0, expected) << name;
    }
}

TEST(OpenPacksTest, EmptyGameFolderHasAnEmptyDirectory)
{
    GameFolder game;
    game.WriteLoose("ktbin/ktc.kbn", "loose");
    ASSERT_EQ(OpenPacks(game.store), 0);
    // With no pack at all, OpenPacks still succeeds with an empty directory, FindPackEntry returns
    // 0, and reads fall back to loose files.
    EXPECT_EQ(game.store.directory.Size(), 0u);
    PackLookup lookup;
    EXPECT_EQ(FindPackEntry(game.store, "ktbin\\ktc.kbn", lookup), 0);
    EXPECT_EQ(game.Read("ktbin\\ktc.kbn"), "loose");
    EXPECT_FALSE(game.store.distributionMode);
    EXPECT_TRUE(game.Codes().empty());
}

TEST(OpenPacksTest, FolderWalkFindsGameFolderAndPacPacksWhateverTheirCapitals)
{
    GameFolder game;
    game.WritePack("Base.KPF", { { "a.txt", Bytes("in base") } });
    game.WritePack("PAC/more.kpf", { { "b.txt", Bytes("in pac") } });
    game.WritePack("pac/pac/deep.kpf", { { "c.txt", Bytes("too deep") } });
    game.WritePack("other/elsewhere.kpf", { { "d.txt", Bytes("other folder") } });
    game.WritePack("UPDATE3.KPF", { { "a.txt", Bytes("in update 3") } });
    game.WriteLoose("notapack.kpf", "just text with the extension");
    game.WriteLoose("x.kpf.bak", "not even the extension");
    // Packs in the game folder and one pac level down count, whatever their capitals. A deeper
    // pac/pac, another folder, a .kpf that is not a pack and a .kpf.bak do not, and the non-pack
    // is skipped without a report.
    ASSERT_EQ(OpenPacks(game.store), 0);
    EXPECT_TRUE(game.Codes().empty());
    ASSERT_EQ(game.store.packs.size(), 3u);
    EXPECT_EQ(game.store.packs[0].path, ".\\base.kpf");
    EXPECT_EQ(game.store.packs[1].path, ".\\pac\\more.kpf");
    EXPECT_EQ(game.store.packs[2].path, ".\\update3.kpf");
    EXPECT_EQ(game.store.updatePacks[2].path, ".\\update3.kpf");
    // totalEntries counts entries over all packs, so a.txt in both base and update3 counts twice.
    EXPECT_EQ(game.store.totalEntries, 3u);

    // The update pack's a.txt hides the base one; c.txt and d.txt, from folders not walked, are
    // misses (-1).
    EXPECT_EQ(game.Read("a.txt"), "in update 3");
    EXPECT_EQ(game.Read("b.txt"), "in pac");
    EXPECT_EQ(game.Read("c.txt"), "<-1>");
    EXPECT_EQ(game.Read("d.txt"), "<-1>");
}

TEST(OpenPacksTest, UpdatePacksOverrideInNumberOrder)
{
    GameFolder game;
    game.WritePack("base.kpf",
        { { "only-base.txt", Bytes("base") }, { "base-and-2.txt", Bytes("base") },
            { "all.txt", Bytes("base") } });
    game.WritePack("update5.kpf", { { "2-and-5.txt", Bytes("update5") }, { "all.txt", Bytes("update5") } });
    game.WritePack("pac/update2.kpf",
        { { "base-and-2.txt", Bytes("update2") }, { "2-and-5.txt", Bytes("update2") },
            { "ALL.TXT", Bytes("update2") } });
    // update2 sits in pac and still counts. An update pack overrides base, and a higher number
    // overrides a lower one, whichever folder holds it. ALL.TXT in update2 names the same entry as
    // all.txt.
    ASSERT_EQ(OpenPacks(game.store), 0);
    EXPECT_TRUE(game.Codes().empty());
    // For all.txt, base is overridden by update2, and update2 in turn by update5.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "only-base.txt", "base" },
        { "base-and-2.txt", "update2" },
        { "2-and-5.txt", "update5" },
        { "all.txt", "update5" },
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(game.Read(name), expected) << name;
    }
}

TEST(OpenPacksTest, SameNameInTwoBasePacksStopsStartUp)
{
    GameFolder game;
    game.WritePack("a.kpf", { { "ktbin\\ktc.kbn", Bytes("one") } });
    game.WritePack("b.kpf", { { "x.txt", Bytes("x") }, { "ktbin\\ktc.kbn", Bytes("two") } });
    // The name appears in two base packs, as the second entry in one of them, and start-up fails
    // with 104150.
    EXPECT_EQ(OpenPacks(game.store), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104150 });
    // The duplicate is reported without stopping; the failed start-up ends the run.
    EXPECT_EQ(game.report.stopFlag, 0);
    // The message includes the duplicated name.
    EXPECT_NE(game.report.message.find("ktbin\\ktc.kbn"), std::string::npos);
}

TEST(OpenPacksTest, TwoNamesWithOneCrcStayFindable)
{
    // If the two names stopped sharing a CRC-32, this test would no longer exercise a collision,
    // so the ASSERT guards the constants.
    ASSERT_EQ(Crc32(std::string_view(kCollidingA)), Crc32(std::string_view(kCollidingB)));
    // The names are tried in one pack and split over two packs. Each must read its own bytes, and
    // neither is reported as a duplicate.
    for (const bool samePack : { true, false }) {
        GameFolder game;
        if (samePack) {
            game.WritePack("se.kpf", { { kCollidingA, Bytes("A") }, { kCollidingB, Bytes("B") } });
        } else {
            game.WritePack("se1.kpf", { { kCollidingA, Bytes("A") } });
            game.WritePack("se2.kpf", { { kCollidingB, Bytes("B") } });
        }
        ASSERT_EQ(OpenPacks(game.store), 0) << samePack;
        EXPECT_EQ(game.Read(kCollidingA), "A") << samePack;
        EXPECT_EQ(game.Read(kCollidingB), "B") << samePack;
        EXPECT_TRUE(game.Codes().empty());
    }
}

TEST(OpenPacksTest, LookupHashesTheNameAsGiven)
{
    GameFolder game;
    game.WritePack("data.kpf", { { "BG\\Title.PNG", Bytes("picture") } });
    ASSERT_EQ(OpenPacks(game.store), 0);
    PackLookup lookup;
    // The directory keeps the name lower case, and lookup hashes exactly the string passed. Lower
    // case finds it, returning 2 with type and pack index, while the original capitals return 0.
    ASSERT_EQ(FindPackEntry(game.store, "bg\\title.png", lookup), 2);
    EXPECT_EQ(lookup.fileType, kFilePng);
    EXPECT_EQ(lookup.packIndex, 0);
    EXPECT_EQ(FindPackEntry(game.store, "BG\\Title.PNG", lookup), 0);
}

TEST(OpenPacksTest, VersionsFrom234AreAccepted)
{
    // Versions 233 and 0 are refused; 234 and above are accepted.
    const std::vector<std::pair<uint32_t, int>> cases
        = { { 233, -1 }, { 0, -1 }, { 234, 0 }, { 470, 0 }, { 999, 0 } };
    for (const auto& [version, expected] : cases) {
        GameFolder game;
        game.WritePack("data.kpf", { { "a.txt", Bytes("a") } }, { .version = version });
        EXPECT_EQ(OpenPacks(game.store), expected) << version;
        if (expected == 0) {
            EXPECT_EQ(game.Read("a.txt"), "a") << version;
            EXPECT_TRUE(game.Codes().empty()) << version;
        } else {
            // A refused base pack reports 104120, sets the stop flag to 1 and fails start-up.
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104120 }) << version;
            EXPECT_EQ(game.report.stopFlag, 1);
        }
    }
}

TEST(OpenPacksTest, RefusedUpdatePackIsLeftOutAndStartUpGoesOn)
{
    GameFolder game;
    game.WritePack("data.kpf", { { "a.txt", Bytes("base") } });
    game.WritePack("update1.kpf", { { "a.txt", Bytes("old format") } }, { .version = 100 });
    game.WritePack("update2.kpf", { { "b.txt", Bytes("update 2") } });
    // A refused update pack is reported the same way, stop flag included, but OpenPacks still
    // returns 0 and its entries are simply absent. a.txt stays the base one, while update2 is
    // still used.
    ASSERT_EQ(OpenPacks(game.store), 0);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104120 });
    EXPECT_EQ(game.report.stopFlag, 1);
    EXPECT_EQ(game.Read("a.txt"), "base");
    EXPECT_EQ(game.Read("b.txt"), "update 2");
}

// Names run from prefix\00000.txt upward with five-digit numbers; the contents are left empty.
std::vector<PackSource> ManyEntries(size_t count, const char* prefix)
{
    std::vector<PackSource> sources(count);
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s\\%05zu.txt", prefix, i);
        sources[i].name = name;
    }
    return sources;
}

TEST(OpenPacksTest, EntryLimitCountsOverAllPacks)
{
    const PackWriteOptions bare { .level = 0, .repair = false };
    // The first pack has 50000 entries. With 49999 more, the total is 99999 and accepted; with
    // 50000 more, it reaches 100000 and is refused.
    for (const size_t second : { 49999u, 50000u }) {
        GameFolder game;
        auto first = ManyEntries(50000, "a");
        // Bytes on the last entry of each pack, read back below, show that reads reach the far end
        // of a large table.
        first.back().bytes = Bytes("last of a");
        game.WritePack("a.kpf", first, bare);
        auto more = ManyEntries(second, "b");
        more.back().bytes = Bytes("last of b");
        game.WritePack("b.kpf", more, bare);
        if (second == 49999) {
            ASSERT_EQ(OpenPacks(game.store), 0);
            EXPECT_EQ(game.store.directory.Size(), 99999u);
            EXPECT_EQ(game.Read("a\\49999.txt"), "last of a");
            // b's last name is 49998 because b has 49999 entries. The other entries are empty and
            // read as "".
            EXPECT_EQ(game.Read("b\\49998.txt"), "last of b");
            EXPECT_EQ(game.Read("b\\00000.txt"), "");
            EXPECT_TRUE(game.Codes().empty());
        } else {
            EXPECT_EQ(OpenPacks(game.store), -1);
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104140 });
            // The message includes 100000.
            EXPECT_NE(game.report.message.find("100000"), std::string::npos);
        }
    }
}

TEST(OpenPacksTest, HundredthPackIsRefused)
{
    // 99 packs open, while a hundredth makes start-up fail with 104130.
    for (const int count : { 99, 100 }) {
        GameFolder game;
        for (int i = 0; i < count; ++i) {
            const std::string name = "p" + std::to_string(i);
            game.WritePack(
                name + ".kpf", { { name + ".txt", Bytes(name) } }, { .level = 0, .repair = false });
        }
        EXPECT_EQ(OpenPacks(game.store), count == 99 ? 0 : -1) << count;
        if (count == 99) {
            EXPECT_EQ(game.Read("p98.txt"), "p98");
            EXPECT_TRUE(game.Codes().empty());
        } else {
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104130 });
        }
    }
}

TEST(OpenPacksTest, DistributionModeFromThePackedProjectSettings)
{
    for (const char* name : { "ktbin\\ktcfg.kbn", "KTBIN\\KtCfg.kbn", "ktbin\\ktcfg.kbn.bak" }) {
        GameFolder game;
        game.WritePack("data.kpf", { { name, Bytes("settings") } });
        ASSERT_EQ(OpenPacks(game.store), 0);
        // Only the exact settings name turns distribution mode on, in any capitals. The size test
        // separates the two 15-byte spellings from the .bak name.
        EXPECT_EQ(game.store.distributionMode, std::string_view(name).size() == 15) << name;
    }
}

TEST(ScanPackFoldersTest, TooDeepFolderWalkIsReported)
{
    GameFolder game;
    std::string path;
    // The pack lies 33 pac folders down. ScanPackFolders is called directly from . with 40 and
    // refuses the walk with -1 and 104111.
    for (int depth = 1; depth <= 33; ++depth) {
        path += "pac/";
    }
    game.WritePack(path + "deep.kpf", { { "a.txt", Bytes("a") } });
    EXPECT_EQ(ScanPackFolders(game.store, 40, "."), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104111 });
}

// Malformed packs: every one is refused with a report, none crashes the reader.
struct MalformedCase {
    const char* name;
    // Changes a freshly written two-entry pack in memory before it is saved.
    std::function<void(std::vector<uint8_t>&)> damage;
};

// Writes value little-endian: 0x01020304 becomes 04 03 02 01.
void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(OpenPacksTest, MalformedPacksAreRefused)
{
    const std::vector<PackSource> sources
        = { { "first.txt", Bytes("first") }, { "second.txt", Bytes("second") } };
    // End of the entry table: the header, two fixed entry parts, and the names first.txt (9 bytes)
    // and second.txt (10 bytes).
    const size_t tableEnd = kPackHeaderSize + 2 * kPackEntryFixedSize + 9 + 10;
    // The last case reaches the second entry by skipping the header, the first fixed part and its
    // 9-byte name, then writes an encoded 250 four bytes in.
    const std::vector<MalformedCase> cases = {
        { "header cut short", [](auto& p) { p.resize(20); } },
        { "pack cut inside the table", [&](auto& p) { p.resize(tableEnd - 5); } },
        { "table larger than the file", [](auto& p) { PutLe32(p, 12, static_cast<uint32_t>(p.size())); } },
        { "entry count beyond the table", [](auto& p) { PutLe32(p, 8, 3); } },
        { "huge entry count", [](auto& p) { PutLe32(p, 8, 0xFFFFFFF0u); } },
        { "name length past the table",
            [&](auto& p) { p[kPackHeaderSize + kPackEntryFixedSize + 9 + 4] = EncodeNameLength(250); } },
    };
    for (const auto& c : cases) {
        GameFolder game;
        auto pack = MakePack(sources);
        c.damage(pack);
        ASSERT_TRUE(game.folder.WriteFile("data.kpf", pack));
        EXPECT_EQ(OpenPacks(game.store), -1) << c.name;
        ASSERT_EQ(game.Codes().size(), 1u) << c.name;
        // A malformed pack is reported as 104120 or 104140, depending on which check trips first,
        // and always with exactly one code.
        EXPECT_TRUE(game.Codes()[0] == 104120 || game.Codes()[0] == 104140)
            << c.name << " " << game.Codes()[0];
    }
}

} // namespace
} // namespace kesto::resources
