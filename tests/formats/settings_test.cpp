/*
 * Checks the host's settings sources and the ktcfg tool that edits one of them. Project settings
 * from ktbin\ktcfg.kbn are built by MakeProjectSettingsFile from edited ProjectSettingsFields and
 * parsed by ParseEngineConfiguration. Each case compares the result (0 success, 1 failed check, -1
 * missing file through ReadEngineConfiguration) and the codes reported. Machine settings are the
 * 32 little-endian values of ktcfg.dat read by ReadMachineSettings; values outside the known lists
 * leave the defaults. ProbeWriteAccess is tried on good and bad folders, and the ktcfg binary is
 * run as a child process.
 */
#include "host/configuration.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "base/error_report.hpp"
#include "platform/process.hpp"
#include "resources/file_access.hpp"
#include "support/config_files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::host {
namespace {
using namespace base;
using namespace formats;

using test::MakeMachineSettingsFile;
using test::MakeProjectSettingsFile;
using test::ProjectSettingsFields;
using test::TempFolder;

// The desktop size handed to the parser; a file with width and height both 0 takes it, as in "zero
// size is the desktop".
constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;

// ---------------------------------------------------------------------------------------------
// ktbin\ktcfg.kbn

struct ProjectCase {
    const char* name;
    std::function<void(ProjectSettingsFields&)> edit;
    // 0 on success, 1 when a check fails; expectedCodes is the report history that must result.
    int expectedResult;
    std::vector<base::ErrorCode> expectedCodes;
    // Size, title and texture size are compared only when the parse succeeded, so failing cases
    // leave them at 0.
    int width = 0; // expected on success
    int height = 0;
    std::string title = {};
    int textureWidth = 0;
    int textureHeight = 0;
};

TEST(ProjectSettingsTest, SizeTitleAndModeChecks)
{
    const std::string title128(128, 'a');
    // The expected texture sizes follow one rule: the smallest power of two not below the side, at
    // least 256 and at most 4096. So 640x480 gives 1024x512, 128x16 gives 256x256, 2048x2049 gives
    // 2048x4096, 1920x1080 gives 2048x2048, and 8192 is capped at 4096. Widths run 128 to 8192 and
    // heights 16 to 8192, and a single 0 side fails. Titles hold up to 128 bytes, an empty one
    // becomes " ", and only modes 0 and 1 pass.
    const std::vector<ProjectCase> cases = {
        { "plain", [](auto&) {}, 0, {}, 640, 480, "Kesto", 1024, 512 },
        { "zero size is the desktop", [](auto& f) { f.width = f.height = 0; }, 0, {}, 1920, 1080, "Kesto",
            2048, 2048 },
        { "smallest size", [](auto& f) { f.width = 128, f.height = 16; }, 0, {}, 128, 16, "Kesto", 256, 256 },
        { "largest size", [](auto& f) { f.width = f.height = 8192; }, 0, {}, 8192, 8192, "Kesto", 4096,
            4096 },
        { "texture edge", [](auto& f) { f.width = 2048, f.height = 2049; }, 0, {}, 2048, 2049, "Kesto", 2048,
            4096 },
        { "width 127", [](auto& f) { f.width = 127; }, 1, { 901020 } },
        { "width 8193", [](auto& f) { f.width = 8193; }, 1, { 901020 } },
        { "height 15", [](auto& f) { f.height = 15; }, 1, { 901020 } },
        { "height 8193", [](auto& f) { f.height = 8193; }, 1, { 901020 } },
        { "negative width", [](auto& f) { f.width = -640; }, 1, { 901020 } },
        { "only width zero", [](auto& f) { f.width = 0; }, 1, { 901020 } },
        { "only height zero", [](auto& f) { f.height = 0; }, 1, { 901020 } },
        { "title of 128 bytes", [&](auto& f) { f.title = title128; }, 0, {}, 640, 480, title128, 1024, 512 },
        { "title of 129 bytes", [&](auto& f) { f.title = title128 + "b"; }, 1, { 901000 } },
        { "empty title", [](auto& f) { f.title.clear(); }, 0, {}, 640, 480, " ", 1024, 512 },
        { "two-byte title", [](auto& f) { f.title = "\x83\x65\x83\x58\x83\x67"; }, 0, {}, 640, 480,
            "\x83\x65\x83\x58\x83\x67", 1024, 512 },
        { "frame thread mode 1", [](auto& f) { f.frameThreadMode = 1; }, 0, {}, 640, 480, "Kesto", 1024,
            512 },
        { "frame thread mode 2", [](auto& f) { f.frameThreadMode = 2; }, 1, { 901020 } },
        { "frame thread mode -1", [](auto& f) { f.frameThreadMode = -1; }, 1, { 901020 } },
        // The size is checked before the title, the title before the mode.
        { "bad size and long title", [&](auto& f) { f.width = 100, f.title = title128 + "b"; }, 1,
            { 901020 } },
        { "long title and bad mode", [&](auto& f) { f.title = title128 + "b", f.frameThreadMode = 3; }, 1,
            { 901000 } },
        // Files whose title length runs past their end.
        // A cut file is damaged (900080, naming it), not badly set.
        { "title length past the end", [](auto& f) { f.titleLength = 10; }, 1, { 900080 } },
        { "huge title length", [](auto& f) { f.titleLength = 0xFFFF; }, 1, { 901000 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSettingsFields fields;
        c.edit(fields);
        base::ReportState report;
        formats::ProjectSettings settings;
        const int result = formats::ParseEngineConfiguration(
            settings, MakeProjectSettingsFile(fields), report, kDesktopWidth, kDesktopHeight);
        EXPECT_EQ(result, c.expectedResult);
        // Only the first failed check is reported, so each bad case expects exactly one code.
        EXPECT_EQ(report.history, c.expectedCodes);
        // The stop flag is 1 exactly when a code was reported.
        EXPECT_EQ(report.stopFlag, c.expectedCodes.empty() ? 0 : 1);
        if (result == 0) {
            EXPECT_EQ(settings.width, c.width);
            EXPECT_EQ(settings.height, c.height);
            EXPECT_EQ(settings.title, c.title);
            EXPECT_EQ(settings.gpuTextureWidth, c.textureWidth);
            EXPECT_EQ(settings.gpuTextureHeight, c.textureHeight);
            // The stored mode is true only for an exact 1.
            EXPECT_EQ(settings.frameThreadMode, fields.frameThreadMode == 1);
        }
    }
}

// The switches and both extension orders are stored as read, except that showFlag keeps only its
// low byte.
TEST(ProjectSettingsTest, StoresSwitchesAndExtensionOrders)
{
    ProjectSettingsFields fields;
    // Worked example: 0x100 has a low byte of 0, so the stored flag is 0.
    fields.showFlag = 0x100; // only the low byte counts
    fields.imageExtensionOrder = { 3, 1, 4, 2 };
    fields.soundExtensionOrder = { 2, 1 };
    fields.developmentFlag = 1;
    fields.soundOn = 0;
    fields.resizable = 1;
    fields.caption = 0;
    base::ReportState report;
    formats::ProjectSettings settings;
    ASSERT_EQ(
        formats::ParseEngineConfiguration(settings, MakeProjectSettingsFile(fields), report, 800, 600), 0);
    EXPECT_EQ(settings.showFlag, 0);
    EXPECT_EQ(settings.imageExtensionOrder, (std::array<uint8_t, 4> { 3, 1, 4, 2 }));
    EXPECT_EQ(settings.soundExtensionOrder, (std::array<uint8_t, 2> { 2, 1 }));
    EXPECT_TRUE(settings.developmentFlag);
    EXPECT_FALSE(settings.soundOn);
    EXPECT_TRUE(settings.resizable);
    EXPECT_FALSE(settings.caption);

    // Only an exact 1 is the development flag; a texture size set earlier is kept.
    fields.developmentFlag = 2;
    // The same settings are reused, and a texture size already set is kept. So 512x256 survives,
    // though 800x600 would otherwise give 1024x1024.
    settings.gpuTextureWidth = 512;
    settings.gpuTextureHeight = 256;
    ASSERT_EQ(
        formats::ParseEngineConfiguration(settings, MakeProjectSettingsFile(fields), report, 800, 600), 0);
    EXPECT_FALSE(settings.developmentFlag);
    EXPECT_EQ(settings.gpuTextureWidth, 512);
    EXPECT_EQ(settings.gpuTextureHeight, 256);
}

TEST(ProjectSettingsTest, EveryTruncationIsReportedAsBadData)
{
    ProjectSettingsFields fields;
    fields.title = "A title";
    const std::vector<uint8_t> whole = MakeProjectSettingsFile(fields);
    // Every length short of the whole file, 0 included, must fail the same way.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of exactly `size` bytes, so a sanitizer sees any read past the end.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        base::ReportState report;
        formats::ProjectSettings settings;
        EXPECT_EQ(formats::ParseEngineConfiguration(settings, cut, report, kDesktopWidth, kDesktopHeight), 1);
        // Damaged, and the report names the file instead of a setting.
        EXPECT_EQ(report.history, std::vector<base::ErrorCode> { 900080 });
        // The message names the file in brackets, with the backslash of its stored path.
        EXPECT_NE(report.message.find("[ktbin\\ktcfg.kbn]"), std::string::npos) << report.message;
        EXPECT_EQ(report.stopFlag, 1);
    }
}

TEST(ProjectSettingsTest, ReadsTheFileThroughTheFileAccessLayer)
{
    TempFolder folder;
    base::ReportState report;
    resources::ResourceStore store;
    store.report = &report;
    store.gameFolder = folder.path();

    formats::ProjectSettings settings;
    // A missing file gives -1, distinct from the 1 of a file that fails its checks.
    EXPECT_EQ(host::ReadEngineConfiguration(settings, store, report, kDesktopWidth, kDesktopHeight), -1);
    EXPECT_FALSE(report.history.empty()); // the file access layer tells which file is missing

    ProjectSettingsFields fields;
    fields.width = 800;
    fields.height = 600;
    fields.title = "Demo";
    ASSERT_TRUE(folder.WriteFile("ktbin/ktcfg.kbn", MakeProjectSettingsFile(fields)));
    base::ReportState cleanReport;
    // A fresh report, since the first one still holds the missing-file entry; the store and the
    // call share it.
    store.report = &cleanReport;
    EXPECT_EQ(host::ReadEngineConfiguration(settings, store, cleanReport, kDesktopWidth, kDesktopHeight), 0);
    EXPECT_TRUE(cleanReport.history.empty());
    EXPECT_EQ(settings.width, 800);
    EXPECT_EQ(settings.height, 600);
    EXPECT_EQ(settings.title, "Demo");

    fields.width = 127;
    ASSERT_TRUE(folder.WriteFile("ktbin/ktcfg.kbn", MakeProjectSettingsFile(fields)));
    // The file layer passes the checks' result through: width 127 gives 1 and 901020, as in the
    // parse tests.
    EXPECT_EQ(host::ReadEngineConfiguration(settings, store, cleanReport, kDesktopWidth, kDesktopHeight), 1);
    EXPECT_EQ(cleanReport.history, std::vector<base::ErrorCode> { 901020 });
}

// ---------------------------------------------------------------------------------------------
// ktcfg.dat

auto Applied(const formats::MachineSettings& s)
{
    // Every field that ktcfg.dat can set, packed in one tuple so a single EXPECT_EQ compares them
    // all; filePresent is checked on its own.
    return std::make_tuple(s.movieMode, s.storedFlag1, s.sseAllowed, s.sse2Allowed, s.singleWorker,
        s.exclusiveRequest, s.displayModeSearch, s.scaleMode, s.gpuDrawing, s.drawingQuality,
        s.captionDoubleClickRequest, s.scriptFlag);
}

struct MachineCase {
    const char* name;
    std::optional<std::vector<uint8_t>> file; // nullopt: no file
    // Starts from a default MachineSettings and sets only the fields the file should change.
    std::function<void(formats::MachineSettings&)> expect; // the changes from the defaults
};

std::vector<int32_t> DefaultFile()
{
    // Thirty-two zeros with values 2, 3 and 4 set to 1; the "file of defaults" case expects this
    // to change nothing in a default MachineSettings.
    std::vector<int32_t> values(32, 0);
    values[2] = values[3] = values[4] = 1;
    return values;
}

std::vector<uint8_t> FileWith(std::initializer_list<std::pair<int, int32_t>> changes)
{
    auto values = DefaultFile();
    for (auto [index, value] : changes) {
        values[index] = value;
    }
    return MakeMachineSettingsFile(values);
}

TEST(MachineSettingsTest, AppliesTheListedValues)
{
    // Mappings the cases trace: value 7 of 0, 1, 2, 3 gives scaleMode 1, 2, 3, 0. Value 8 of 1
    // gives quality 2 on the GPU, while 2 and 3 draw on the CPU with quality 1 and 0. Value 4 of 0
    // gives a single worker. An empty file leaves scaleMode at its default, so that default equals
    // what a 0 at value 7 gives.
    const std::vector<MachineCase> cases = {
        { "no file", std::nullopt, [](auto&) {} },
        { "file of defaults", FileWith({}), [](auto&) {} },
        { "scaling fit", FileWith({ { 7, 0 } }), [](auto& s) { s.scaleMode = 1; } },
        { "scaling cover", FileWith({ { 7, 1 } }), [](auto& s) { s.scaleMode = 2; } },
        { "scaling stretch", FileWith({ { 7, 2 } }), [](auto& s) { s.scaleMode = 3; } },
        { "scaling none", FileWith({ { 7, 3 } }), [](auto& s) { s.scaleMode = 0; } },
        { "gpu quality 2", FileWith({ { 8, 1 } }), [](auto& s) { s.drawingQuality = 2; } },
        { "cpu bilinear", FileWith({ { 8, 2 } }),
            [](auto& s) { s.gpuDrawing = false, s.drawingQuality = 1; } },
        { "cpu nearest", FileWith({ { 8, 3 } }),
            [](auto& s) { s.gpuDrawing = false, s.drawingQuality = 0; } },
        { "single worker", FileWith({ { 4, 0 } }), [](auto& s) { s.singleWorker = true; } },
        { "every switch flipped",
            FileWith({ { 0, 1 }, { 1, 1 }, { 2, 0 }, { 3, 0 }, { 5, 1 }, { 6, 1 }, { 9, 1 }, { 10, 1 },
                { 13, 1 } }),
            [](auto& s) {
                s.movieMode = 1, s.storedFlag1 = 1, s.sseAllowed = false, s.sse2Allowed = false;
                s.exclusiveRequest = true, s.displayModeSearch = false, s.captionDoubleClickRequest = true;
                s.scriptFlag = 1;
            } },
        { "values outside the lists change nothing",
            FileWith({ { 0, 2 }, { 1, -1 }, { 2, 2 }, { 3, -1 }, { 4, 7 }, { 5, 2 }, { 6, 9 }, { 7, 4 },
                { 8, -1 }, { 9, 2 }, { 10, 3 } }),
            [](auto&) {} },
        { "large values", FileWith({ { 7, INT32_MIN }, { 8, INT32_MAX } }), [](auto&) {} },
        // A short file reads as zeros: SSE2 off, one worker, and the zero choices elsewhere.
        { "short file", MakeMachineSettingsFile({ 1, 1, 1 }),
            [](auto& s) {
                // Values 0 to 2 are given, so movieMode and storedFlag1 become 1 and SSE stays on,
                // while values 3 (SSE2) and 4 (workers) read as 0.
                s.movieMode = 1, s.storedFlag1 = 1, s.sse2Allowed = false, s.singleWorker = true;
            } },
        { "empty file", std::vector<uint8_t> {},
            [](auto& s) { s.sseAllowed = false, s.sse2Allowed = false, s.singleWorker = true; } },
        // The third value is cut off after its first byte (1, SSE on): it counts as missing, so 0.
        { "value cut inside", std::vector<uint8_t> { 0, 0, 0, 0, 1, 0, 0, 0, 1, 0 },
            [](auto& s) {
                // Bytes 0-3 give value 0 = 0 and bytes 4-7 give value 1 = 1. The two bytes left
                // make no whole value, so value 2 reads as 0 and SSE goes off.
                s.storedFlag1 = 1, s.sseAllowed = false, s.sse2Allowed = false, s.singleWorker = true;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.file) {
            ASSERT_TRUE(folder.WriteFile("ktcfg.dat", *c.file));
        }
        formats::MachineSettings settings;
        // ReadMachineSettings returns nothing to check; its outcome is in settings, filePresent
        // included.
        formats::ReadMachineSettings(settings, folder.path());
        formats::MachineSettings expected;
        c.expect(expected);
        EXPECT_EQ(Applied(settings), Applied(expected));
        // A file counts as present even when it is empty or short.
        EXPECT_EQ(settings.filePresent, c.file.has_value());
    }
}

TEST(MachineSettingsTest, FileLayoutIsExactlyThirtyTwoLittleEndianValues)
{
    TempFolder folder;
    std::array<int32_t, MachineSettings::kValueCount> values {};
    // Worked bytes: 0x01020304 is stored as 04 03 02 01 and -2 as FE FF FF FF; 32 values of 4
    // bytes make 128 bytes in all.
    values[0] = 0x01020304;
    values[31] = -2;
    const std::string path = folder.Join("ktcfg.dat");
    ASSERT_TRUE(formats::SaveMachineSettingsFile(path, values));
    const auto bytes = folder.ReadFile("ktcfg.dat");
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t> { 4, 3, 2, 1 }));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
        (std::vector<uint8_t> { 0xFE, 0xFF, 0xFF, 0xFF }));

    // Bytes after the 32 values are not read.
    auto longer = bytes;
    // Seventy-two trailing bytes of 0x55 must not change the loaded values.
    longer.resize(200, 0x55);
    ASSERT_TRUE(folder.WriteFile("ktcfg.dat", longer));
    std::array<int32_t, MachineSettings::kValueCount> loaded {};
    ASSERT_TRUE(formats::LoadMachineSettingsFile(path, loaded));
    EXPECT_EQ(loaded, values);
    // A missing file makes the load return false.
    EXPECT_FALSE(formats::LoadMachineSettingsFile(folder.Join("missing.dat"), loaded));
}

TEST(MachineSettingsTest, FindsTheFileWhateverItsCapitals)
{
    TempFolder folder;
    // Value 7 of 2 maps to scaleMode 3, which shows that the file was read under its upper-case
    // name.
    ASSERT_TRUE(folder.WriteFile("KTCFG.DAT", FileWith({ { 7, 2 } })));
    formats::MachineSettings settings;
    formats::ReadMachineSettings(settings, folder.path());
    EXPECT_TRUE(settings.filePresent);
    EXPECT_EQ(settings.scaleMode, 3);
}

// ---------------------------------------------------------------------------------------------
// Write probe

TEST(WriteProbeTest, WritableFolderLeavesNothingBehindAndMissingFolderFails)
{
    TempFolder folder;
    EXPECT_TRUE(formats::ProbeWriteAccess(folder.path()));
    // A successful probe leaves no ktcfg.ini behind in a folder that had none.
    EXPECT_FALSE(std::filesystem::exists(folder.Join("ktcfg.ini")));
    EXPECT_FALSE(formats::ProbeWriteAccess(folder.Join("no-such-folder")));
    ASSERT_TRUE(folder.WriteFile("plain-file", std::string_view("x")));
    // A path to a plain file fails just as a missing folder does.
    EXPECT_FALSE(formats::ProbeWriteAccess(folder.Join("plain-file")));

    // A ktcfg.ini of the player's own survives the probe.
    ASSERT_TRUE(folder.WriteFile("ktcfg.ini", std::string_view("[mine]\n")));
    EXPECT_TRUE(formats::ProbeWriteAccess(folder.path()));
    const auto kept = folder.ReadFile("ktcfg.ini");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "[mine]\n");
    EXPECT_FALSE(std::filesystem::exists(folder.Join("ktcfg.ini.probe")));
}

TEST(WriteProbeTest, UnwritableFolderIsReadOnly)
{
    TempFolder folder;
    namespace fs = std::filesystem;
    // Leaves the owner only read and search permission, replacing all others.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // Some users (root) write into such a folder anyway; then the probe cannot fail here.
    {
        std::ofstream attempt(folder.Join("attempt"));
        if (attempt) {
            attempt.close();
            fs::remove(folder.Join("attempt"));
            // Skipping avoids a failure that would say nothing about the probe.
            GTEST_SKIP() << "this user can write into a read-only folder";
        }
    }
    EXPECT_FALSE(formats::ProbeWriteAccess(folder.path()));
}

// ---------------------------------------------------------------------------------------------
// The ktcfg tool

std::string KtcfgPath()
{
    // The tool is built beside the tests and found through KESTO_BINARY_DIR.
    return std::string(KESTO_BINARY_DIR) + "/ktcfg";
}

int RunKtcfg(std::vector<std::string> arguments, std::string& output)
{
    // The tool path becomes the first argument; the exit status comes back, and the printed text
    // goes into output.
    arguments.insert(arguments.begin(), KtcfgPath());
    return platform::RunAndCapture(arguments, output);
}

std::array<int32_t, MachineSettings::kValueCount> LoadValues(const TempFolder& folder)
{
    std::array<int32_t, MachineSettings::kValueCount> values {};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(formats::LoadMachineSettingsFile(folder.Join("ktcfg.dat"), values));
    return values;
}

TEST(KtcfgToolTest, SetsValuesByNameAndKeepsTheOthers)
{
    TempFolder folder;
    const std::string dir = "--dir=" + folder.path();
    std::string output;

    // Names map onto values: scaling=stretch writes 2 at value 7, and drawing-method=cpu-nearest
    // writes 3 at value 8.
    ASSERT_EQ(RunKtcfg({ dir, "scaling=stretch", "drawing-method=cpu-nearest" }, output), 0) << output;
    EXPECT_EQ(folder.ReadFile("ktcfg.dat").size(), 128u);
    auto values = LoadValues(folder);
    EXPECT_EQ(values[7], 2);
    EXPECT_EQ(values[8], 3);
    EXPECT_EQ(values[2], 1); // the other settings start at their defaults
    EXPECT_EQ(values[4], 1);
    formats::MachineSettings settings;
    formats::ReadMachineSettings(settings, folder.path());
    EXPECT_EQ(settings.scaleMode, 3);
    EXPECT_FALSE(settings.gpuDrawing);
    EXPECT_EQ(settings.drawingQuality, 0);

    // Values the tool has no name for survive a change, and a short file is completed.
    std::vector<int32_t> mine(20, 0);
    // A file of twenty values, so the tool must complete it to 32 while keeping values 1 and 19.
    mine[1] = 1;
    mine[4] = 9;
    mine[19] = 77;
    ASSERT_TRUE(folder.WriteFile("ktcfg.dat", MakeMachineSettingsFile(mine)));
    // SSE=off writes 0 at value 2, and worker-threads=one writes 0 at value 4 over the 9 there.
    ASSERT_EQ(RunKtcfg({ dir, "SSE=off", "worker-threads=one" }, output), 0) << output;
    values = LoadValues(folder);
    EXPECT_EQ(folder.ReadFile("ktcfg.dat").size(), 128u);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[19], 77);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[4], 0);

    // --reset writes the defaults back, dropping the values kept above.
    ASSERT_EQ(RunKtcfg({ dir, "--reset" }, output), 0) << output;
    values = LoadValues(folder);
    std::array<int32_t, MachineSettings::kValueCount> defaults {};
    defaults[2] = defaults[3] = defaults[4] = 1;
    EXPECT_EQ(values, defaults);
}

TEST(KtcfgToolTest, BadArgumentsChangeNothing)
{
    TempFolder folder;
    const std::string dir = "--dir=" + folder.path();
    std::string output;
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {
        { { dir, "no-such-setting=on" } },
        { { dir, "scaling=huge" } },
        { { dir, "scaling=fit", "scaling=" } }, // the good one is not written either
        { { dir, "--frobnicate" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Exit status 2 for every bad argument and no file created, so a good setting given before
        // a bad one is dropped too.
        EXPECT_EQ(RunKtcfg(c.arguments, output), 2);
        EXPECT_FALSE(std::filesystem::exists(folder.Join("ktcfg.dat")));
    }
    // Eight values, shorter than the 32 a write produces, so any write would change the file.
    const auto before = MakeMachineSettingsFile({ 0, 0, 1, 1, 0, 0, 0, 3 });
    ASSERT_TRUE(folder.WriteFile("ktcfg.dat", before));
    EXPECT_EQ(RunKtcfg({ dir, "drawing-method=gpu", "nonsense=1" }, output), 2);
    // An existing file is left byte for byte unchanged when the arguments fail.
    EXPECT_EQ(folder.ReadFile("ktcfg.dat"), before);
}

TEST(KtcfgToolTest, ListingShowsValuesWithoutWriting)
{
    TempFolder folder;
    std::string output;
    // --list prints every named setting and writes no file.
    ASSERT_EQ(RunKtcfg({ "--dir=" + folder.path(), "--list" }, output), 0);
    for (const auto& setting : MachineSettingNames()) {
        EXPECT_NE(output.find(setting.name), std::string::npos) << setting.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Join("ktcfg.dat")));

    ASSERT_TRUE(folder.WriteFile("ktcfg.dat", FileWith({ { 7, 1 } })));
    ASSERT_EQ(RunKtcfg({ "--dir=" + folder.path(), "--list" }, output), 0);
    // Value 7 of 1 is shown by its name, cover.
    EXPECT_NE(output.find("= cover"), std::string::npos) << output;

    // The engine starts the tool as "ktcfg /ktcfg" in the game folder. Without a terminal it
    // would open its settings window in a desktop session; without one it shows text.
    platform::Process process;
    // With DISPLAY and WAYLAND_DISPLAY empty there is no desktop session, so the tool takes its
    // text path and must exit with 0.
    ASSERT_TRUE(process.Start(
        { KtcfgPath(), "/ktcfg" }, folder.path(), { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" } }));
    EXPECT_EQ(process.Wait(), 0);
    // Started the way the engine starts it, the tool leaves the file as it was.
    EXPECT_EQ(folder.ReadFile("ktcfg.dat"), FileWith({ { 7, 1 } }));
}

} // namespace
} // namespace kesto::host
