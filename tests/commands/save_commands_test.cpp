// Save data through compiled scripts played in the headless engine: the files the commands
// write, what loading gives back, every refusal, and a save file that survives the engine
// being killed while it rewrites the file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "formats/save_file.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/game_folder.hpp"

namespace kesto::test {
namespace {

using Values = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Compiles and plays `body` under SYSTEM_START after the declarations.
void Play(GameFolder& game, const std::string& declarations, const std::string& body)
{
    // ASSERT_TRUE inside this void helper returns only from Play, so the calling test keeps
    // running and its later expectations also report; the message carries both the compiler
    // diagnostics and the engine's output.
    ASSERT_TRUE(game.Play(declarations, body)) << game.run.diagnostics << game.run.result.output;
}

// Returns the directory word of a 1-based slot; the tests compare it with record offsets such as
// 4112.
uint32_t Entry(const Bytes& file, int slot)
{
    // Slot n's word sits 4 * (n - 1) bytes past the directory start, so slot 1 is at the start
    // itself and slot 5 is 16 bytes in.
    return base::ReadLe32(file.data() + formats::kSaveDirectoryOffset + 4 * (slot - 1));
}

TEST(SaveCommands, FilesTheCommandsWrite)
{
    GameFolder game;
    // Only the first and last commands name a file: the middle two stage slots 1 and 2 without
    // writing, and the last, with no slot, writes them into "pair".
    Play(game, "global int score = 42\nglobal text name = \"hero\"",
        "    SaveData FileName = \"SLOTS\", Slot = 5, Variable = score\n"
        "    SaveData Slot = 1, Variable = name\n"
        "    SaveData Slot = 2, Variable = score\n"
        "    SaveData FileName = \"pair\"\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    // The name is lower-cased and given ".sd"; slot 5 (entry 4) is the first record.
    const Bytes slots = game.folder.ReadFile("save/slots.sd");
    ASSERT_GE(slots.size(), formats::kSaveRecordsOffset);
    // The little-endian word at byte 8 counts the records; "SLOTS" holds only slot 5, so one.
    EXPECT_EQ(base::ReadLe32(slots.data() + 8), 1u);
    EXPECT_EQ(Entry(slots, 5), 4112u);
    // Only the lower-cased name exists, so reading the upper-case one gives no bytes.
    EXPECT_TRUE(game.folder.ReadFile("save/SLOTS.sd").empty());
    // Two slots staged by two commands and written by a third.
    const Bytes pair = game.folder.ReadFile("save/pair.sd");
    ASSERT_GE(pair.size(), formats::kSaveRecordsOffset);
    EXPECT_EQ(base::ReadLe32(pair.data() + 8), 2u);
    EXPECT_EQ(Entry(pair, 1), 4112u);
    // The first record's length is the word 8 bytes into it, plus 12.
    const uint32_t firstImage = 12 + base::ReadLe32(pair.data() + 4112 + 8);
    // Slot 2's record follows the first record and 4 more bytes: 4112 + 4 + (12 + length).
    EXPECT_EQ(Entry(pair, 2), 4112u + 4u + firstImage);
    // After the write, the dump's staged list is empty.
    EXPECT_NE(game.run.dump.find("\"save_slots\": {\"staged\": []"), std::string::npos)
        << "writing releases the slots";
}

TEST(SaveCommands, LoadingGivesBackWhatWasSaved)
{
    GameFolder game;
    // ints[0][0] is given 9000000000, beyond 32 bits, so its return shows the saved integers keep
    // their full width.
    Play(game,
        "global int ints[2][3]\nglobal real reals[4]\nglobal text texts[3]\nglobal int one = 0\n"
        "global int intsBack[2][3]\nglobal real realsBack[4]\nglobal text textsBack[3]\nglobal text word = "
        "\"\"\n"
        "global int replaced = 0\nglobal int appended = 0",
        "    ints[1][2] = -7; ints[0][0] = 9000000000\n"
        "    reals[3] = 2.5\n"
        "    texts[0] = \"あい\"; texts[2] = \"end\"\n"
        "    SaveData Slot = 1, Variable = ints\n"
        "    SaveData Slot = 2, Variable = reals\n"
        "    SaveData Slot = 3, Variable = texts\n"
        "    SaveData Slot = 4, Variable = texts[2]\n"
        "    SaveData FileName = \"all\", Slot = 5, Variable = ints[1][2]\n"
        // A later save of slot 5 to the same file replaces its record; slots 6 and 7 append.
        "    one = 11\n"
        "    SaveData Slot = 5, Variable = one\n"
        "    SaveData Slot = 6, Variable = one\n"
        "    SaveData FileName = \"all\", Slot = 7, Variable = reals[3]\n"
        "    LoadData FileName = \"all\", Slot = 1, Variable = intsBack\n"
        "    LoadData FileName = \"all\", Slot = 2, Variable = realsBack\n"
        "    LoadData FileName = \"all\", Slot = 3, Variable = textsBack\n"
        "    LoadData FileName = \"all\", Slot = 4, Variable = word\n"
        "    LoadData FileName = \"all\", Slot = 5, Variable = replaced\n"
        "    LoadData FileName = \"ALL.SD\", Slot = 6, Variable = appended\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    // The 2 x 3 array comes back flattened row by row: ints[0][0] first and ints[1][2], the -7,
    // last.
    EXPECT_EQ(game.run.Values("intsBack"), (Values { "9000000000", "0", "0", "0", "0", "-7" }));
    EXPECT_EQ(game.run.Values("realsBack"), (Values { "0", "0", "0", "2.5" }));
    EXPECT_EQ(game.run.Values("textsBack"), (Values { "あい", "", "end" }));
    EXPECT_EQ(game.run.Value("word"), "end");
    // Slots 1 to 6 were staged and then written by the slot 7 command, so slot 5 holds its second
    // value, 11, not -7.
    EXPECT_EQ(game.run.Value("replaced"), "11");
    // "ALL.SD" loads the same file that was saved as "all".
    EXPECT_EQ(game.run.Value("appended"), "11");
}

TEST(SaveCommands, LayerImagesRoundTrip)
{
    GameFolder game;
    // A 3 x 2 picture of our own BMP writer's making, loaded, saved and loaded elsewhere.
    const Bytes bmp = { 'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,
        1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
        7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0 };
    // The picture must be in the game folder before the script loads it by name.
    ASSERT_TRUE(game.folder.WriteFile("pic.bmp", bmp));
    Play(game, "global int width = 0\nglobal int height = 0",
        "    LayerSet LayerPath = \"pic\", ImageFile = \"pic.bmp\", Order = 1\n"
        "    LayerSet LayerPath = \"other\", ImageFile = \"pic.bmp\", Order = 2\n"
        "    SaveData FileName = \"shot\", Slot = 1, LayerPath = \"pic\"\n"
        "    LoadData FileName = \"shot\", Slot = 1, LayerPath = \"other\"\n"
        "    LayerInfo LayerPath = \"other\", Width, Result = width\n"
        "    LayerInfo LayerPath = \"other\", Height, Result = height\n"
        "    FileCommand FileA = \"copy\", LayerPath = \"other\", Bmp = 1\n");
    EXPECT_EQ(game.run.Errors(), Values {}) << game.run.result.output;
    // "other" takes the saved layer's size, 3 x 2, from the loaded slot.
    EXPECT_EQ(game.run.Value("width"), "3");
    EXPECT_EQ(game.run.Value("height"), "2");
    // Written back out as BMP, the reloaded layer gives the very bytes the test wrote.
    EXPECT_EQ(game.folder.ReadFile("copy.bmp"), bmp);
}

TEST(SaveCommands, Refusals)
{
    // One refusal scenario: its script body, the complete list of error codes it must report
    // (empty for an accepted case), and an optional variable to check afterwards.
    struct Case {
        const char* what;
        const char* body;
        Values errors;
        const char* check; // a variable ...
        const char* value; // ... and its value afterwards
    };
    // The 32- and 33-byte names mark the edge between an accepted and a refused file name.
    const Case cases[] = {
        { "slot not in the file",
            "SaveData FileName = \"f\", Slot = 1, Variable = n\n    LoadData FileName = \"f\", Slot = 2, "
            "Variable = n",
            { "102110" }, nullptr, nullptr },
        { "missing file", "LoadData FileName = \"none\", Slot = 2, Variable = n", { "102100" }, nullptr,
            nullptr },
        { "33-byte name", "SaveData FileName = \"abcdefghijklmnopqrstuvwxyz0123456\", Slot = 1", { "102160" },
            nullptr, nullptr },
        { "32-byte name", "SaveData FileName = \"abcdefghijklmnopqrstuvwxyz012345\", Slot = 1", {}, nullptr,
            nullptr },
        { "folder in the name", "SaveData FileName = \"save/game\", Slot = 1", { "102150" }, nullptr,
            nullptr },
        { "integer into text",
            "SaveData FileName = \"f\", Slot = 1, Variable = n\n    LoadData FileName = \"f\", Slot = 1, "
            "Variable = t",
            { "102120" }, "t", "keep" },
        { "element into array",
            "SaveData FileName = \"f\", Slot = 1, Variable = n\n    LoadData FileName = \"f\", Slot = 1, "
            "Variable = a",
            { "108080" }, nullptr, nullptr },
        { "array into other shape",
            "SaveData FileName = \"f\", Slot = 1, Variable = a\n    LoadData FileName = \"f\", Slot = 1, "
            "Variable = b",
            { "108090" }, nullptr, nullptr },
        { "variable into layer",
            "SaveData FileName = \"f\", Slot = 1, Variable = n\n    LayerSet LayerPath = \"x\", ImageFile = "
            "\"\", Order = 1\n"
            "    LoadData FileName = \"f\", Slot = 1, LayerPath = \"x\"",
            { "108100" }, nullptr, nullptr },
        { "missing layer", "SaveData FileName = \"f\", Slot = 1, LayerPath = \"nowhere\"", { "101250" },
            nullptr, nullptr },
        { "used slot keeps its contents",
            "SaveData Slot = 3, Variable = n\n    n = 99\n    SaveData Slot = 3, Variable = n", { "102170" },
            nullptr, nullptr },
        { "foreign file",
            "FileCommand FileA = \"save/x.sd\", Folder = \"save\", CreateFolder\n"
            "    SaveData FileName = \"x\", Slot = 1, Variable = n",
            {}, nullptr, nullptr },
    };
    // Each case plays in its own fresh game folder, so no save file or staged slot carries over
    // between cases.
    for (const Case& c : cases) {
        GameFolder game;
        // Only the body's first line gets its indentation here; a multi-line body carries its own
        // four spaces after each line break.
        Play(game, "global int n = 5\nglobal text t = \"keep\"\nglobal int a[2]\nglobal int b[3]",
            std::string("    ") + c.body);
        // The whole error list must match, so an accepted case fails if it reports anything.
        EXPECT_EQ(game.run.Errors(), c.errors) << c.what << ": " << game.run.result.output;
        if (c.check != nullptr) {
            // In "integer into text" the refused load leaves t as "keep".
            EXPECT_EQ(game.run.Value(c.check), c.value) << c.what;
        }
    }
}

TEST(SaveCommands, StagedSlotsShowInTheDumpAndClear)
{
    GameFolder staged;
    Play(staged, "global int n = 5",
        "    SaveData Slot = 3, Variable = n\n    SaveData Slot = 1024, Variable = n\n");
    EXPECT_NE(staged.run.dump.find("\"staged\": [{\"slot\": 3, \"bytes\": "), std::string::npos)
        << staged.run.dump;
    EXPECT_NE(staged.run.dump.find("{\"slot\": 1024, "), std::string::npos);
    GameFolder cleared;
    // SaveSlotsClear drops the staged slot, so the dump shows an empty list.
    Play(cleared, "global int n = 5", "    SaveData Slot = 3, Variable = n\n    SaveSlotsClear\n");
    EXPECT_NE(cleared.run.dump.find("\"staged\": []"), std::string::npos);
}

// A save file that is checked whole: header, directory, record walk and the payload of
// slot 1, an integer array whose elements all equal the pass that wrote them plus their index.
bool SaveFileIntact(const Bytes& file, int64_t& pass)
{
    formats::SaveFileHeader header;
    std::vector<formats::SaveRecordView> records;
    // A file that parses but holds more or fewer than one record counts as damaged.
    if (formats::ParseSaveHeader(file, header) != formats::SaveHeaderStatus::kOk
        || !formats::WalkSaveRecords(file, header, records) || records.size() != 1) {
        return false;
    }
    formats::SaveRecordView record;
    // The record is read through the first directory entry, the one for slot 1.
    if (!formats::ReadSaveRecord(file, header.directory[0], record)) {
        return false;
    }
    // The buffer is sized from the record's own uncompressed length; uncompress rewrites length
    // with the bytes it actually produced.
    Bytes payload(record.uncompressedLength);
    uLongf length = record.uncompressedLength;
    if (uncompress(payload.data(), &length, record.compressed.data(), record.compressed.size()) != Z_OK) {
        return false;
    }
    formats::SavedVariable saved;
    if (formats::ParseSavedVariable(payload, saved) != formats::SavedVariableStatus::kOk
        || saved.byteLength != 8 * 20000) {
        return false;
    }
    // Element 0 holds the pass itself, since the script stores pass + 0 there.
    pass = static_cast<int64_t>(base::ReadLe64(saved.values.data()));
    for (uint32_t i = 1; i < 20000; ++i) {
        // Every later element must be the pass plus its index; with pass 3, element 19999 must
        // read 20002.
        if (static_cast<int64_t>(base::ReadLe64(saved.values.data() + 8 * i)) != pass + i) {
            return false;
        }
    }
    // All checks passed; pass now holds the pass that wrote the file.
    return true;
}

TEST(SaveCommands, KillingTheEngineWhileItRewritesLeavesTheFileWhole)
{
    GameFolder game;
    // The script never ends: each pass refills all 20000 elements, saves them to slot 1 of "loop"
    // and waits a frame, so the file is rewritten every frame.
    ASSERT_TRUE(game.Compile("global int big[20000]\nglobal int pass = 0\nSYSTEM_START:\n"
                             "    loop\n"
                             "        pass += 1\n"
                             "        repeat 20000\n"
                             "            big[LoopCounter - 1] = pass + LoopCounter - 1\n"
                             "        end\n"
                             "        SaveData FileName = \"loop\", Slot = 1, Variable = big\n"
                             "        Wait Frames = 1\n"
                             "    end\n"))
        << game.run.diagnostics;
    // A fixed seed makes the kill moments the same on every run.
    std::mt19937 random(17);
    int64_t lastPass = 0;
    // Four rounds, each with a new engine killed at a different moment.
    for (int round = 0; round < 4; ++round) {
        platform::Process engine;
        ASSERT_TRUE(engine.Start(game.Arguments(100000000)));
        // Wait for the first complete file, then kill at a random moment of the rewriting.
        for (int i = 0; i < 400 && game.folder.ReadFile("save/loop.sd").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Then waits 50 to 249 ms, long enough for several rewrites, before the kill lands
        // mid-rewrite.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
        engine.Kill();
        int64_t pass = 0;
        // Whatever moment the kill hit, the file must read back whole with one consistent pass.
        ASSERT_TRUE(SaveFileIntact(game.folder.ReadFile("save/loop.sd"), pass)) << "round " << round;
        // At least one pass completed, so the file never holds the zero-filled array.
        EXPECT_GE(pass, 1);
        // The next engine starts from pass 1 again and rewrites the same file.
        lastPass = pass;
    }
    EXPECT_GE(lastPass, 1);
}

} // namespace
} // namespace kesto::test
