// Save files as bytes: the layout a write produces (new, appended, rewritten in place), frozen
// images of whole files, and the reader's answers to damaged files.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "formats/save_file.hpp"
#include "platform/files.hpp"
#include "savedata/save_data.hpp"
#include "support/temp_folder.hpp"

namespace kesto::savedata {
namespace {

using Bytes = std::vector<uint8_t>;

// Payload for one integer: a head with kind 1 and declared length 8, then the value.
Bytes IntegerPayload(int64_t value)
{
    Bytes payload;
    formats::AppendSavedVariableHead(payload, 1, {}, 8);
    AppendIntegerValues(payload, std::span<const int64_t>(&value, 1));
    return payload;
}

Bytes TextPayload(const std::string& text)
{
    Bytes payload;
    // Kind 3 with a declared length 4 more than the text's size.
    formats::AppendSavedVariableHead(payload, 3, {}, static_cast<uint32_t>(4 + text.size()));
    AppendTextValues(payload, std::span<const std::string>(&text, 1));
    return payload;
}

// ASSERT inside a void helper only returns from the helper; the calling test carries on after a
// failure.
void Stage(SaveSlots& slots, int slot, const Bytes& payload)
{
    ASSERT_EQ(StageSlot(slots, slot, formats::kSaveKindVariable, payload, 32), StageStatus::kOk);
}

// A non-empty old file is passed with the flag set, so the build updates it instead of starting
// fresh. EXPECT lets the test go on and inspect out.
Bytes Build(const SaveSlots& slots, const Bytes& old = {})
{
    Bytes out;
    EXPECT_EQ(BuildSaveFile(slots, old, !old.empty(), out).status, SaveWriteResult::Status::kOk);
    return out;
}

uint32_t Entry(const Bytes& file, int slot)
{
    // Slot k's directory entry is the 4-byte offset at index k-1; 0 means the slot has no record.
    return base::ReadLe32(file.data() + formats::kSaveDirectoryOffset + 4 * (slot - 1));
}

uint32_t Count(const Bytes& file)
{
    return base::ReadLe32(file.data() + formats::kSaveCountOffset);
}

// The payload the file holds for a slot, decompressed.
Bytes PayloadOf(const Bytes& file, int slot)
{
    formats::SaveRecordView record;
    EXPECT_TRUE(formats::ReadSaveRecord(file, Entry(file, slot), record));
    EXPECT_EQ(record.slot, static_cast<uint32_t>(slot));
    Bytes payload(record.uncompressedLength);
    // uncompress needs the expected size in length, which it overwrites with the size actually
    // produced.
    uLongf length = record.uncompressedLength;
    EXPECT_EQ(uncompress(payload.data(), &length, record.compressed.data(), record.compressed.size()), Z_OK);
    return payload;
}

TEST(SaveFile, NewFileLayout)
{
    SaveSlots slots;
    Stage(slots, 5, IntegerPayload(42));
    const Bytes file = Build(slots);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KTSD");
    // The header holds the magic, the version 312, the record count and the slot count 1024.
    // Records start at 4112 = 16 + 4 * 1024.
    EXPECT_EQ(base::ReadLe32(file.data() + 4), 312u);
    EXPECT_EQ(Count(file), 1u);
    EXPECT_EQ(base::ReadLe32(file.data() + 12), 1024u);
    EXPECT_EQ(Entry(file, 5), 4112u);
    for (int k = 1; k <= 1024; ++k) {
        if (k != 5) {
            ASSERT_EQ(Entry(file, k), 0u) << k;
        }
    }
    // Slot number, kind 0, the byte 1, two zero bytes, lengths, payload.
    EXPECT_EQ(base::ReadLe32(file.data() + 4112), 5u);
    // Byte 4116 is the kind, 0 for a variable record. It is followed by the byte 1 and two zeros.
    EXPECT_EQ(file[4116], 0);
    EXPECT_EQ(file[4117], 1);
    // Uncompressed length at +12 is 20, the size of IntegerPayload; the compressed length at +8
    // plus the 16-byte record head gives the file size.
    EXPECT_EQ(base::ReadLe32(file.data() + 4124), 20u);
    EXPECT_EQ(file.size(), 4112u + 16u + base::ReadLe32(file.data() + 4120));
    EXPECT_EQ(PayloadOf(file, 5), IntegerPayload(42));

    SaveSlots two;
    Stage(two, 1, TextPayload("first"));
    Stage(two, 2, IntegerPayload(7));
    const Bytes pair = Build(two);
    EXPECT_EQ(Count(pair), 2u);
    EXPECT_EQ(Entry(pair, 1), 4112u);
    // images[k-1] holds slot k's record after its 4-byte slot number, so each record takes 4 +
    // image size bytes.
    EXPECT_EQ(Entry(pair, 2), 4112u + 4u + two.images[0].size());
}

// Records from a build of the format as it stands: any change to the layout or the
// compression shows here. Slot 5 holds the integer 42, slot 1 the text "first", both
// compressed at level 1.
const Bytes kFrozenSlot5Record
    = { 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x78,
          0x01, 0x63, 0x64, 0x80, 0x00, 0x0E, 0x20, 0xA5, 0x05, 0x65, 0x03, 0x00, 0x01, 0xD8, 0x00, 0x34 };
const Bytes kFrozenSlot1Record = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00,
    0x15, 0x00, 0x00, 0x00, 0x78, 0x01, 0x63, 0x66, 0x80, 0x00, 0x4E, 0x20, 0xC5, 0x0A, 0xC4, 0x69, 0x99,
    0x45, 0xC5, 0x25, 0x00, 0x07, 0x48, 0x02, 0x3A };

// A whole file: header, directory and the records in the order given.
Bytes FrozenFile(const std::vector<const Bytes*>& records)
{
    Bytes file = { 'K', 'T', 'S', 'D', 0x38, 0x01, 0, 0 };
    base::AppendLe32(file, static_cast<uint32_t>(records.size()));
    base::AppendLe32(file, 1024);
    file.resize(formats::kSaveRecordsOffset, 0);
    for (const Bytes* record : records) {
        const uint32_t slot = base::ReadLe32(record->data());
        // Directory entries start at byte 16; each records the offset where its record is about to
        // be appended.
        base::StoreLe32(file.data() + 16 + 4 * (slot - 1), static_cast<uint32_t>(file.size()));
        file.insert(file.end(), record->begin(), record->end());
    }
    return file;
}

TEST(SaveFile, WritesTheFrozenImage)
{
    SaveSlots slots;
    Stage(slots, 5, IntegerPayload(42));
    // The writer's output must match the frozen file byte for byte.
    EXPECT_EQ(Build(slots), FrozenFile({ &kFrozenSlot5Record }));
}

TEST(SaveFile, ReadsTheFrozenImage)
{
    test::TempFolder folder;
    // The records are stored with slot 1 first, so the reader has to follow directory offsets
    // rather than rely on slot order.
    const Bytes frozen = FrozenFile({ &kFrozenSlot1Record, &kFrozenSlot5Record });
    ASSERT_TRUE(folder.WriteFile("old.sd", frozen));
    const SaveLoadResult five = ReadSaveSlot(folder.Join("old.sd"), 5);
    ASSERT_EQ(five.status, SaveLoadResult::Status::kOk);
    EXPECT_EQ(five.payload, IntegerPayload(42));
    const SaveLoadResult one = ReadSaveSlot(folder.Join("old.sd"), 1);
    ASSERT_EQ(one.status, SaveLoadResult::Status::kOk);
    EXPECT_EQ(one.payload, TextPayload("first"));
    // Slot 2 has a zero entry, which reads as no record rather than an error.
    EXPECT_EQ(ReadSaveSlot(folder.Join("old.sd"), 2).status, SaveLoadResult::Status::kNoRecord);
}

TEST(SaveFile, ReplacesRecordsInPlaceAndAppendsTheRest)
{
    SaveSlots first;
    Stage(first, 1, IntegerPayload(1));
    Stage(first, 2, TextPayload("two"));
    Stage(first, 3, IntegerPayload(3));
    const Bytes old = Build(first);

    // Slot 2 grows; slot 9 is new. Slot 1 keeps its place, slot 3 moves behind the longer
    // record, slot 9 goes to the end, and the count grows by the one appended record only.
    SaveSlots again;
    Stage(again, 2, TextPayload(std::string(300, 'x')));
    Stage(again, 9, IntegerPayload(9));
    const Bytes file = Build(again, old);
    // Three old records plus one appended gives 4; rewriting slot 2 does not add to the count.
    EXPECT_EQ(Count(file), 4u);
    EXPECT_EQ(Entry(file, 1), Entry(old, 1));
    EXPECT_EQ(Entry(file, 2), Entry(old, 2));
    // Slot 3's record is unchanged (first.images[2]) but moves to right after the longer slot 2
    // record.
    EXPECT_EQ(Entry(file, 3), Entry(file, 2) + 4 + again.images[1].size());
    EXPECT_EQ(Entry(file, 9), Entry(file, 3) + 4 + first.images[2].size());
    EXPECT_EQ(file.size(), Entry(file, 9) + 4 + again.images[8].size());
    EXPECT_EQ(PayloadOf(file, 1), IntegerPayload(1));
    EXPECT_EQ(PayloadOf(file, 2), TextPayload(std::string(300, 'x')));
    EXPECT_EQ(PayloadOf(file, 3), IntegerPayload(3));
    EXPECT_EQ(PayloadOf(file, 9), IntegerPayload(9));
}

TEST(SaveFile, AppendsNewSlotsAtTheEnd)
{
    SaveSlots first;
    Stage(first, 4, IntegerPayload(4));
    const Bytes old = Build(first);
    SaveSlots more;
    Stage(more, 7, TextPayload("seven"));
    Stage(more, 2, IntegerPayload(2));
    const Bytes file = Build(more, old);
    EXPECT_EQ(Count(file), 3u);
    // Old records are kept byte for byte and new ones go after them.
    EXPECT_TRUE(std::equal(
        old.begin() + formats::kSaveRecordsOffset, old.end(), file.begin() + formats::kSaveRecordsOffset));
    EXPECT_EQ(Entry(file, 4), 4112u);
    // Slot 2 comes before slot 7 even though 7 was staged first, so appended records follow slot
    // order.
    EXPECT_EQ(Entry(file, 2), old.size());
    EXPECT_EQ(Entry(file, 7), old.size() + 4 + more.images[1].size());
    EXPECT_EQ(PayloadOf(file, 7), TextPayload("seven"));
}

TEST(SaveFile, RefusesForeignAndDamagedFiles)
{
    SaveSlots slots;
    Stage(slots, 1, IntegerPayload(1));
    Bytes good = Build(slots);
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    Bytes wrongVersion = good;
    // 0x39 changes the low byte of the version from 312 to 313.
    wrongVersion[4] = 0x39;
    // 100 bytes cannot hold the header and directory, and the writer reports this as a bad magic.
    Bytes shortHeader(good.begin(), good.begin() + 100);
    Bytes countTooHigh = good;
    // A count of 2 with only one record stored is reported as damage.
    base::StoreLe32(countTooHigh.data() + 8, 2);
    struct Case {
        const char* what;
        const Bytes& file;
        SaveWriteResult::Status write;
    };
    const Case cases[] = {
        { "magic", wrongMagic, SaveWriteResult::Status::kBadMagic },
        { "version", wrongVersion, SaveWriteResult::Status::kBadVersion },
        { "short header", shortHeader, SaveWriteResult::Status::kBadMagic },
        { "record past the end", countTooHigh, SaveWriteResult::Status::kDamaged },
    };
    SaveSlots replace;
    Stage(replace, 1, IntegerPayload(5));
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(BuildSaveFile(replace, c.file, true, out).status, c.write) << c.what;
    }

    test::TempFolder folder;
    Bytes truncated = good;
    // Cutting 3 bytes leaves the record shorter than its stated compressed length.
    truncated.resize(good.size() - 3);
    Bytes garbled = good;
    // 4112 + 18 is the third byte of slot 1's compressed stream, just past the 16-byte record
    // head.
    garbled[4112 + 18] ^= 0xFF;
    Bytes huge = good;
    // An absurd uncompressed length at +12 is refused as out of memory instead of being allocated.
    base::StoreLe32(huge.data() + 4112 + 12, 0xFFFFFFF0u);
    struct ReadCase {
        const char* what;
        Bytes file;
        SaveLoadResult::Status status;
    };
    const ReadCase reads[] = {
        { "magic", wrongMagic, SaveLoadResult::Status::kBadMagic },
        { "version", wrongVersion, SaveLoadResult::Status::kBadVersion },
        { "truncated record", truncated, SaveLoadResult::Status::kLoadError },
        { "garbled stream", garbled, SaveLoadResult::Status::kLoadError },
        { "absurd length", huge, SaveLoadResult::Status::kNoMemory },
    };
    for (const ReadCase& c : reads) {
        ASSERT_TRUE(folder.WriteFile("x.sd", c.file));
        EXPECT_EQ(ReadSaveSlot(folder.Join("x.sd"), 1).status, c.status) << c.what;
    }
    EXPECT_EQ(ReadSaveSlot(folder.Join("absent.sd"), 1).status, SaveLoadResult::Status::kMissing);
}

TEST(SaveFile, WriteKeepsTheOldFileWhenItFailsAndReleasesSlotsWhenItWorks)
{
    test::TempFolder folder;
    const Bytes foreign = { 'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e' };
    ASSERT_TRUE(folder.WriteFile("save/other.sd", foreign));
    SaveSlots slots;
    Stage(slots, 3, IntegerPayload(3));
    // A file that is not a save is refused before anything is written: its bytes stay the same and
    // the staged slot is kept.
    EXPECT_EQ(WriteSaveSlots(slots, folder.Join("save"), folder.Join("save/other.sd")).status,
        SaveWriteResult::Status::kBadMagic);
    EXPECT_EQ(folder.ReadFile("save/other.sd"), foreign);
    EXPECT_EQ(UsedSlotCount(slots), 1);

    // The missing folders are created. On success the staged slots are released and only the final
    // file remains in the folder.
    EXPECT_EQ(WriteSaveSlots(slots, folder.Join("new/deeper"), folder.Join("new/deeper/game.sd")).status,
        SaveWriteResult::Status::kOk);
    EXPECT_EQ(UsedSlotCount(slots), 0);
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListFolder(folder.Join("new/deeper"), entries));
    ASSERT_EQ(entries.size(), 1u) << "no temporary file stays behind";
    EXPECT_EQ(entries[0].name, "game.sd");
}

TEST(SaveFile, NameRules)
{
    struct Case {
        std::string name;
        SaveNameStatus status;
        const char* prepared;
    };
    const Case cases[] = {
        { "GAME", SaveNameStatus::kOk, "game.sd" },
        { "Slot.SD", SaveNameStatus::kOk, "slot.sd" },
        { std::string(32, 'a'), SaveNameStatus::kOk, nullptr },
        { std::string(33, 'a'), SaveNameStatus::kTooLong, nullptr },
        { "save/game", SaveNameStatus::kFolder, nullptr },
        { "a\\b", SaveNameStatus::kFolder, nullptr },
        // The second byte of a two-byte character is not a separator.
        { "\x83\x5C", SaveNameStatus::kOk, "\x83\x5C.sd" },
    };
    for (const Case& c : cases) {
        std::string prepared;
        EXPECT_EQ(PrepareSaveName(c.name, prepared), c.status) << c.name;
        if (c.prepared != nullptr) {
            EXPECT_EQ(prepared, c.prepared);
        }
    }
}

TEST(SaveFile, StagingNeverOverwritesASlot)
{
    SaveSlots slots;
    Stage(slots, 8, IntegerPayload(1));
    const Bytes before = slots.images[7];
    // A staged slot refuses a second payload and keeps its first image. Slots 0 and 1025 fall
    // outside 1 to 1024.
    EXPECT_EQ(StageSlot(slots, 8, 0, IntegerPayload(2), 32), StageStatus::kSlotInUse);
    EXPECT_EQ(slots.images[7], before);
    EXPECT_EQ(StageSlot(slots, 0, 0, IntegerPayload(2), 32), StageStatus::kBadSlot);
    EXPECT_EQ(StageSlot(slots, 1025, 0, IntegerPayload(2), 32), StageStatus::kBadSlot);
}

} // namespace
} // namespace kesto::savedata
