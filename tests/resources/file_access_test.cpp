/*
 * Tests the resource lookup and read path against a temporary game folder. LocateFile chooses
 * among loose files, packs, compiler memory files and the preload cache. FindMediaFile adds image
 * or sound extensions in a configured order before searching the sources. ReadResourceFile returns
 * the bytes, rebuilds damaged pack blocks or reports a failure code. Tests that read call
 * OpenPacks after writing their files, since pack lookups go through the directory that call
 * fills. Helpers patch pack bytes in place to damage entries, or build a bundled executable and
 * point the store at its embedded pack.
 */
#include "resources/file_access.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/appended_block.hpp"
#include "formats/exe_trailer.hpp"
#include "platform/files.hpp"
#include "resources/pack_fixture.hpp"

namespace kesto::resources {
namespace {
using namespace base;
using namespace formats;

// The entry of a pack file by name, as the tools read it.
formats::PackEntry EntryOf(const std::string& hostPath, std::string_view name, uint64_t base = 0)
{
    // EXPECT rather than ASSERT: a failed read leaves the entry list empty, so the loop finds
    // nothing and the failure below is added as well.
    PackContents contents;
    std::string error;
    EXPECT_TRUE(ReadPackContents(hostPath, base, contents, error)) << error;
    for (const auto& entry : contents.entries) {
        // Names are compared exactly, so the caller passes the name in the pack's own form,
        // separators and capitals as stored.
        if (entry.name == name) {
            return entry;
        }
    }
    // A missing name fails the test but still returns a default entry, so the caller keeps running
    // and its later checks fail instead.
    ADD_FAILURE() << "no entry " << name;
    return {};
}

void Patch(const std::string& hostPath, uint64_t offset, std::vector<uint8_t> bytes)
{
    // Rewrites the whole file: it reads it, overwrites the bytes at offset, and writes it back, so
    // the file keeps its size.
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(hostPath, file));
    // Keeps the copy inside the file. As an ASSERT in a void helper, it only leaves this function,
    // and the caller goes on with the file untouched.
    ASSERT_LE(offset + bytes.size(), file.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    ASSERT_TRUE(platform::WriteWholeFile(hostPath, file.data(), file.size()));
}

// Flips a few bytes inside 1024-byte block `block` of an entry's stored bytes.
void DamageBlock(const std::string& hostPath, const formats::PackEntry& entry, uint32_t block)
{
    // The four bytes land at offsets 17 to 20 of the block, all inside it; for block 3 that is
    // dataOffset + 3089.
    Patch(hostPath, entry.dataOffset + block * formats::kRepairBlockSize + 17, { 0xDE, 0xAD, 0xBE, 0xEF });
}

// A bundled executable in the game folder: a stand-in engine (any bytes with its size in the
// trailer), the block and the pack, switched on the way start-up does.
void MakeAppended(GameFolder& game, const std::vector<formats::PackSource>& sources)
{
    ASSERT_TRUE(game.folder.WriteFile("engine", std::string(5000, 'E')));
    ASSERT_TRUE(formats::StampExecutableSize(game.folder.Join("engine")));
    ASSERT_TRUE(game.folder.WriteFile("game.kpf", MakePack(sources)));
    std::string error;
    ASSERT_TRUE(formats::BundleGame(
        game.folder.Join("engine"), game.folder.Join("game.kpf"), game.folder.Join("game"), false, error))
        << error;
    // Deleting the separate pack leaves the bundle as the only copy, so any packed read that
    // succeeds came from the embedded pack.
    ASSERT_TRUE(platform::RemoveFile(game.folder.Join("game.kpf")));
    formats::AppendedBlock block;
    // The offsets given to the store are read back from the bundle, not computed, so the test
    // follows whatever layout BundleGame wrote.
    ASSERT_TRUE(formats::ReadAppendedBlock(game.folder.Join("game"), block));
    ASSERT_TRUE(block.appendedMode);
    game.store.appendedMode = true;
    game.store.distributionMode = true;
    game.store.executablePath = game.folder.Join("game");
    game.store.appendedBlockOffset = block.blockOffset;
    game.store.appendedPackOffset = block.packOffset;
}

TEST(LocateFileTest, SourceOrderInNormalAndAppendedMode)
{
    // The request is lower case with a backslash, while the loose file below is written as
    // KtBin/KTC.kbn, so loose lookup ignores capitals and maps the separator.
    const std::string name = "ktbin\\ktc.kbn";
    for (const bool appended : { false, true }) {
        GameFolder game;
        if (appended) {
            MakeAppended(game, { { name, Bytes("packed") } });
        } else {
            game.WritePack("data.kpf", { { name, Bytes("packed") } });
        }
        game.WriteLoose("KtBin/KTC.kbn", "loose");
        ASSERT_EQ(OpenPacks(game.store), 0);
        // Normal mode prefers the loose file over the pack. Appended mode prefers the embedded
        // pack, so the same loose file is passed over.
        EXPECT_EQ(game.Read(name), appended ? "packed" : "loose") << appended;

        // A compiler memory file beats both, even when stored under an upper-case name.
        game.store.compilerMemoryFiles.push_back({ "KTBIN\\KTC.KBN", Bytes("compiler") });
        EXPECT_EQ(game.Read(name), "compiler");
        // The preload cache wins over every other source: LocateFile returns 4 for it, and the
        // record gets the group the file was added to.
        ASSERT_TRUE(AddPreloadRecord(game.store, 2, name, kFileUnknown, Bytes("preloaded")));
        ResourceData record;
        EXPECT_EQ(LocateFile(game.store, record, name, true), 4);
        EXPECT_EQ(record.preloadGroup, 2);
        EXPECT_EQ(game.Read(name), "preloaded");
        // None of these lookups reports an error.
        EXPECT_TRUE(game.Codes().empty());
    }
}

TEST(LocateFileTest, TypeFromTheExtensionOrThePackEntry)
{
    GameFolder game;
    game.WriteLoose("bg/sky.JPG", "jpeg");
    game.WriteLoose("bg/x.psd", "psd");
    game.WriteLoose("readme.txt", "text");
    game.WritePack("data.kpf", { { "se\\hit.wav", Bytes("wave") } });
    ASSERT_EQ(OpenPacks(game.store), 0);
    // Each case gives the name, whether to detect the type, LocateFile's result (0 none, 1 loose,
    // 2 pack) and the type. A loose file is typed only with detection on, matched without regard
    // to capitals (sky.JPG gives kFileJpg), and .txt stays unknown. A pack entry carries its type
    // even with detection off.
    const std::vector<std::tuple<const char*, bool, int, uint8_t>> cases = {
        { "bg\\sky.jpg", true, 1, kFileJpg },
        { "bg\\sky.jpg", false, 1, kFileUnknown },
        { "bg\\x.psd", true, 1, kFilePsd },
        { "readme.txt", true, 1, kFileUnknown },
        { "se\\hit.wav", false, 2, kFileWav },
        { "bg", true, 0, kFileUnknown }, // a folder is no file
        { "missing.png", true, 0, kFileUnknown },
    };
    for (const auto& [name, detect, source, type] : cases) {
        ResourceData record;
        EXPECT_EQ(LocateFile(game.store, record, name, detect), source) << name;
        EXPECT_EQ(record.type, type) << name;
    }
}

TEST(FindMediaFileTest, ExtensionOrderDecidesBeforeSourceOrder)
{
    // One search: requested name, imageExtensionOrder, FindMediaFile's result, the name found, its
    // source and its type.
    struct Case {
        const char* requested;
        std::array<uint8_t, 4> order;
        int expected;
        const char* found;
        ResourceSource source;
        uint8_t type = kFilePng;
    };
    // With the order starting at 1, the pack's png is found; starting at 2, the loose bmp. 0 and 9
    // are passed over, so {0, 9, 3, 1} still reaches the png, while {3, 4, 0, 0} finds neither and
    // returns 1. An extension in the request is kept as is, but .psd is followed by the order's
    // extensions. Leading and inner . and .. segments are resolved and never climb above the
    // folder.
    const std::vector<Case> cases = {
        { "bg\\title", { 1, 2, 3, 4 }, 0, "bg\\title.png", ResourceSource::Pack },
        { "BG/Title", { 2, 1, 3, 4 }, 0, "bg\\title.bmp", ResourceSource::Loose, kFileBmp },
        { "bg/title", { 0, 9, 3, 1 }, 0, "bg\\title.png", ResourceSource::Pack },
        { "bg/title", { 3, 4, 0, 0 }, 1, "", ResourceSource::None },
        { "BG\\TITLE.BMP", { 1, 2, 3, 4 }, 0, "bg\\title.bmp", ResourceSource::Loose, kFileBmp },
        { "bg\\title.gif", { 1, 2, 3, 4 }, 1, "", ResourceSource::None }, // an extension is searched as is
        { "./sys/../bg/title", { 1, 2, 3, 4 }, 0, "bg\\title.png", ResourceSource::Pack },
        { "../../bg/title", { 1, 2, 3, 4 }, 0, "bg\\title.png", ResourceSource::Pack },
        { "bg/layer.psd", { 1, 2, 3, 4 }, 0, "bg\\layer.psd.png", ResourceSource::Loose },
    };
    GameFolder game;
    game.WritePack("data.kpf", { { "bg\\title.png", Bytes("png") } });
    game.WriteLoose("bg/title.bmp", "bmp");
    game.WriteLoose("bg/layer.psd.png", "psd-named png");
    ASSERT_EQ(OpenPacks(game.store), 0);
    for (const auto& c : cases) {
        // The order is changed per case on the same store, so the packs are opened only once.
        game.store.imageExtensionOrder = c.order;
        ResourceData record;
        std::string found;
        EXPECT_EQ(FindMediaFile(game.store, record, found, c.requested, kMediaImage), c.expected)
            << c.requested;
        EXPECT_EQ(record.source, c.source) << c.requested;
        if (c.expected == 0) {
            EXPECT_EQ(found, c.found) << c.requested;
            EXPECT_EQ(record.type, c.type) << c.requested;
            // The located record is read without searching again.
            EXPECT_EQ(ReadResourceFile(game.store, record, found, true, false), 0) << c.requested;
        }
    }
    EXPECT_TRUE(game.Codes().empty());
}

TEST(FindMediaFileTest, SoundsAndUnknownKinds)
{
    GameFolder game;
    game.WriteLoose("bgm/theme.wav", "wave");
    game.WriteLoose("bgm/theme.ogg.png", "not a sound");
    ASSERT_EQ(OpenPacks(game.store), 0);
    ResourceData record;
    std::string found;
    // With the default sound order, theme.wav is found and typed as wave.
    EXPECT_EQ(FindMediaFile(game.store, record, found, "bgm/theme", kMediaSound), 0);
    EXPECT_EQ(found, "bgm\\theme.wav");
    EXPECT_EQ(record.type, kFileWav);
    // An order of {1, 0} finds nothing for either request. theme.ogg keeps its extension, unlike a
    // .psd image, so theme.ogg.png is not found.
    game.store.soundExtensionOrder = { 1, 0 };
    EXPECT_EQ(FindMediaFile(game.store, record, found, "bgm/theme", kMediaSound), 1);
    EXPECT_EQ(FindMediaFile(game.store, record, found, "bgm/theme.ogg", kMediaSound), 1);
    // An unrecognised media kind, 2, gives -1, which differs from the result 1 for a plain miss.
    EXPECT_EQ(FindMediaFile(game.store, record, found, "bgm/theme", 2), -1);
}

TEST(ReadResourceFileTest, LooseFiles)
{
    GameFolder game;
    game.WriteLoose("empty.dat", "");
    ASSERT_EQ(OpenPacks(game.store), 0);
    ResourceData record;
    // An empty loose file is a success with size 0 and no data, not a failure.
    ASSERT_EQ(ReadResourceFile(game.store, record, "empty.dat", true, true), 0);
    EXPECT_EQ(record.size, 0);
    EXPECT_TRUE(record.data.empty());
    EXPECT_EQ(record.source, ResourceSource::Loose);

    // With the first flag off, a missing file returns -1 silently; with it on, the same miss
    // reports 104060.
    EXPECT_EQ(ReadResourceFile(game.store, record, "missing.dat", false, true), -1);
    EXPECT_TRUE(game.Codes().empty());
    EXPECT_EQ(ReadResourceFile(game.store, record, "missing.dat", true, true), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 104060 });
}

TEST(ReadResourceFileTest, UnreadableIsToldApartFromMissing)
{
    GameFolder game;
    game.WriteLoose("folder.dat/inside.txt", "x");
    game.WriteLoose("locked/inside.dat", "x");
    game.WriteLoose("closed.dat", "x");
    ASSERT_EQ(OpenPacks(game.store), 0);
    // Permissions bind only a process without the right to pass them by.
    const bool permissionsBind = ::geteuid() != 0;
    if (permissionsBind) {
        // Mode 0 on the folder blocks reaching the file inside it, and on the file it blocks
        // opening it.
        ASSERT_EQ(::chmod(game.folder.Join("locked").c_str(), 0), 0);
        ASSERT_EQ(::chmod(game.folder.Join("closed.dat").c_str(), 0), 0);
    }
    struct Case {
        const char* name;
        base::ErrorCode code;
    };
    // A miss, even in a folder that does not exist, reports 104060. Anything present but
    // unreadable, including a folder where a file is wanted, reports 104010.
    std::vector<Case> cases = {
        { "missing.dat", 104060 },
        { "nowhere\\missing.dat", 104060 },
        { "folder.dat", 104010 }, // a folder where a file is wanted
    };
    if (permissionsBind) {
        cases.push_back({ "locked\\inside.dat", 104010 });
        cases.push_back({ "closed.dat", 104010 });
    }
    for (const Case& c : cases) {
        ResourceData record;
        EXPECT_EQ(ReadResourceFile(game.store, record, c.name, true, true), -1) << c.name;
        EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { c.code }) << c.name;
        // Clearing the history limits each case's expectation to exactly its own code.
        game.report.history.clear();
    }
    if (permissionsBind) {
        ::chmod(game.folder.Join("locked").c_str(), 0755);
    }
}

TEST(ReadResourceFileTest, MemoryStoresHandOutCopies)
{
    GameFolder game;
    ASSERT_EQ(OpenPacks(game.store), 0);
    game.store.compilerMemoryFiles.push_back({ "ktbin\\ktt00000.kbn", Bytes("script") });
    ResourceData record;
    ASSERT_EQ(ReadResourceFile(game.store, record, "ktbin\\ktt00000.kbn", true, true), 0);
    // Writing into the returned bytes leaves the memory file unchanged, so the record holds its
    // own copy.
    record.data[0] = 'S';
    EXPECT_EQ(Text(game.store.compilerMemoryFiles[0].bytes), "script");

    // A record replaced in the cache between the search and the read is found again.
    ASSERT_TRUE(AddPreloadRecord(game.store, 0, "a.png", kFilePng, Bytes("a")));
    ASSERT_TRUE(AddPreloadRecord(game.store, 0, "b.png", kFilePng, Bytes("b")));
    std::string found;
    // The search stores the cache position in the record: 0 here.
    ASSERT_EQ(FindMediaFile(game.store, record, found, "a", kMediaImage), 0);
    EXPECT_EQ(record.preloadIndex, 0);
    // Adding a.png again replaces the cached record. The later read with search off returns the
    // replacement's bytes, not those seen at search time.
    ASSERT_TRUE(AddPreloadRecord(game.store, 0, "a.png", kFilePng, Bytes("a again")));
    ASSERT_EQ(ReadResourceFile(game.store, record, found, true, false), 0);
    EXPECT_EQ(Text(record.data), "a again");
    // Group 4 is refused, while groups 0 and 2 are accepted above.
    EXPECT_FALSE(AddPreloadRecord(game.store, 4, "x", 0, {}));
}

TEST(ReadResourceFileTest, FullPreloadGroupDropsItsOldestRecord)
{
    ResourceStore store;
    // The loop runs to the capacity inclusive, one record more than fits. With a capacity of 512
    // it adds f0 to f512, and the group drops its oldest, f0, to keep 512.
    for (int i = 0; i <= kPreloadGroupCapacity; ++i) {
        ASSERT_TRUE(AddPreloadRecord(store, 1, "f" + std::to_string(i), 0, Bytes("x")));
    }
    ASSERT_EQ(store.preload.groups[1].size(), static_cast<size_t>(kPreloadGroupCapacity));
    EXPECT_EQ(store.preload.groups[1].front().name, "f1");
    EXPECT_EQ(store.preload.groups[1].back().name, "f512");
}

// Damage to pack entries: what the reader returns, reports and traces.
struct DamageCase {
    const char* name;
    formats::PackWriteOptions options;
    // Called with the pack's host path and the target entry as read before damage, so its offsets
    // come from the intact table.
    std::function<void(const std::string& pack, const formats::PackEntry& entry)> damage;
    // ReadResourceFile's result.
    int expected;
    std::vector<base::ErrorCode> codes;
    // Whether a repair is expected, which the loop checks through the trace lines the repair
    // emits.
    bool repaired;
};

TEST(ReadResourceFileTest, DamagedEntriesAreRepairedOrReported)
{
    // Noise and text: it compresses, and both forms span several repair blocks.
    std::vector<uint8_t> content = NoiseBytes(6000, 7);
    // 6000 noise bytes, then numbered text lines up to 26000 bytes in all: 25 full 1024-byte
    // blocks and a last block of 400.
    for (int i = 0; content.size() < 26000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the scenario\n";
        content.insert(content.end(), line.begin(), line.end());
    }
    // The last line may run past 26000, so cutting back sets the size to exactly 26000.
    content.resize(26000);
    // Level 0 stores the entry as is and level 9 deflates it; the ASSERT in the loop confirms
    // which form was written.
    const formats::PackWriteOptions stored { .level = 0 };
    const formats::PackWriteOptions compressed { .level = 9 };
    // One damaged block, stored or compressed, is rebuilt from the repair data. Two damaged
    // blocks, missing repair data or a wrong parity length fail with -2 and 104100.
    const std::vector<DamageCase> cases = {
        { "intact", stored, [](auto&, auto&) {}, 0, {}, false },
        { "one stored block", stored, [](auto& p, auto& e) { DamageBlock(p, e, 1); }, 0, {}, true },
        { "the short last block", stored, [](auto& p, auto& e) { Patch(p, e.dataOffset + 25999, { 0 }); }, 0,
            {}, true },
        { "two stored blocks", stored,
            [](auto& p, auto& e) {
                DamageBlock(p, e, 0);
                DamageBlock(p, e, 3);
            },
            -2, { 104100 }, false },
        { "no repair data", { .level = 0, .repair = false }, [](auto& p, auto& e) { DamageBlock(p, e, 2); },
            -2, { 104100 }, false },
        { "parity length other than 1024", stored,
            [](auto& p, auto& e) {
                DamageBlock(p, e, 2);
                // The four bytes right after the stored data become 0x00 0x08 0 0, which is 2048
                // read little-endian, and the reader refuses that value.
                Patch(p, e.dataOffset + e.storedSize, { 0x00, 0x08, 0, 0 });
            },
            -2, { 104100 }, false },
        { "one compressed block", compressed, [](auto& p, auto& e) { DamageBlock(p, e, 2); }, 0, {}, true },
        { "two compressed blocks", compressed,
            [](auto& p, auto& e) {
                DamageBlock(p, e, 0);
                DamageBlock(p, e, 4);
            },
            -2, { 104100 }, false },
        { "unknown compression", stored,
            [](auto& p, auto& e) { Patch(p, e.CompressionBytePosition(), { 2 }); }, -3, { 901040 }, false },
        { "data offset past the file", stored,
            [](auto& p, auto& e) {
                // Nine bytes past the compression byte, 0xF0 0xFF 0 0 sets the value to 65520,
                // beyond the end of this pack.
                Patch(p, e.CompressionBytePosition() + 9, { 0xF0, 0xFF, 0, 0 });
            },
            -2, { 104100 }, false },
        { "size past the file", stored,
            [](auto& p, auto& e) {
                // One byte past the compression byte, 0 0 0 0x10 makes the value 0x10000000, far
                // beyond the file.
                Patch(p, e.CompressionBytePosition() + 1, { 0, 0, 0, 0x10 });
            },
            -2, { 104100 }, false },
        { "unpacks to more than its size", compressed,
            [](auto& p, auto& e) {
                // Sets the recorded size to 0x1310, which is 4880, so inflating the 26000 bytes
                // overruns it and reports 900040.
                Patch(p, e.CompressionBytePosition() + 1, { 0x10, 0x13, 0, 0 });
            },
            -2, { 900040 }, false },
        { "recorded size no stream can reach", compressed,
            [](auto& p, auto& e) {
                // 0x70000000 bytes is more than this entry's stream can produce, and the read
                // reports it as damage, 104100.
                Patch(p, e.CompressionBytePosition() + 1, { 0, 0, 0, 0x70 });
            },
            -2, { 104100 }, false },
    };
    for (const auto& c : cases) {
        GameFolder game;
        std::vector<std::string> traced;
        // Collects the store's trace lines so a repair can be checked.
        game.store.trace = [&](std::string_view text) { traced.emplace_back(text); };
        game.WritePack(
            "data.kpf", { { "other.txt", Bytes("other") }, { "bg\\noise.bmp", content } }, c.options);
        const std::string pack = game.folder.Join("data.kpf");
        // Offsets are read from the intact pack, before the damage changes anything.
        const formats::PackEntry entry = EntryOf(pack, "bg\\noise.bmp");
        ASSERT_EQ(entry.compression, c.options.level == 0 ? formats::kStored : formats::kDeflated) << c.name;
        c.damage(pack, entry);
        // Damage to one entry's data or fields never stops OpenPacks; it shows only when the entry
        // is read.
        ASSERT_EQ(OpenPacks(game.store), 0) << c.name;
        ResourceData record;
        EXPECT_EQ(ReadResourceFile(game.store, record, "bg\\noise.bmp", true, true), c.expected) << c.name;
        EXPECT_EQ(game.Codes(), c.codes) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(record.data, content) << c.name;
            EXPECT_EQ(record.size, 26000) << c.name;
        }
        if (c.repaired) {
            // A repair leaves exactly two trace lines, the first beginning with the entry name in
            // brackets.
            ASSERT_EQ(traced.size(), 2u) << c.name;
            EXPECT_EQ(traced[0].rfind("[bg\\noise.bmp] ", 0), 0u) << c.name;
        }
        // The other entry in the same pack stays readable whatever happened to this one.
        EXPECT_EQ(game.Read("other.txt"), "other") << c.name;
    }
}

TEST(ReadResourceFileTest, PackRemovedAfterStartUp)
{
    GameFolder game;
    game.WritePack("data.kpf", { { "a.txt", Bytes("a") } });
    ASSERT_EQ(OpenPacks(game.store), 0);
    // Removing the pack after OpenPacks leaves its entries in the directory but their bytes gone.
    ASSERT_TRUE(platform::RemoveFile(game.folder.Join("data.kpf")));
    ResourceData record;
    // LocateFile returns -2, and the read turns that into -1 with code 901040.
    EXPECT_EQ(LocateFile(game.store, record, "a.txt", false), -2);
    EXPECT_EQ(ReadResourceFile(game.store, record, "a.txt", true, true), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 901040 });
}

} // namespace
} // namespace kesto::resources
