/*
 * Builds save files from per-slot staged images and reads single slots back. StageSlot compresses
 * a payload into an image that carries a small header with the kind and both lengths.
 * BuildSaveFile merges the staged images into the old file's records and rewrites the header
 * directory of record offsets. WriteSaveSlots replaces the file atomically and empties the slots
 * only after that succeeds, so a failed write leaves them staged. ParseSaveSlot checks one
 * record's sizes before inflating it, and the Append and Estimate helpers encode payload values
 * and guess record sizes.
 */
#include "savedata/save_data.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/bytes.hpp"
#include "platform/cp932.hpp"
#include "platform/file_operations.hpp"
#include "platform/files.hpp"

namespace kesto::savedata {
namespace {

bool EndsWithFolded(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size()
        && platform::EqualsFolded(text.substr(text.size() - suffix.size()), suffix);
}

// Trail bytes of double-byte characters are skipped, so a trail byte equal to a backslash is not
// taken as a separator.
bool HasSeparator(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (platform::IsLeadByte(byte)) {
            ++i;
        } else if (byte == '\\') {
            return true;
        }
    }
    return false;
}

// A record is the slot number as four little-endian bytes followed by the image.
void AppendRecord(std::vector<uint8_t>& out, int slot, const std::vector<uint8_t>& image)
{
    base::AppendLe32(out, static_cast<uint32_t>(slot));
    out.insert(out.end(), image.begin(), image.end());
}

// The largest payload a record can describe: a layer of 8192 x 8192 or 40000000 value bytes.
constexpr uint64_t kMaxPayload = 8ull + formats::kSaveLayerBlockSize + 8192ull * 8192ull * 4ull;

} // namespace

// Folding and slash conversion come before the checks, so "a/b" is reported as a folder. The
// suffix test is case-folded, so "GAME.SD" gets no second ".sd".
SaveNameStatus PrepareSaveName(std::string_view name, std::string& prepared)
{
    prepared.assign(name);
    platform::FoldFileName(prepared);
    platform::SlashesToBackslashes(prepared);
    if (prepared.size() > kMaxSaveNameBytes) {
        return SaveNameStatus::kTooLong;
    }
    if (HasSeparator(prepared)) {
        return SaveNameStatus::kFolder;
    }
    if (!EndsWithFolded(prepared, ".sd")) {
        prepared += ".sd";
    }
    return SaveNameStatus::kOk;
}

size_t EstimateLayerRecord(int32_t width, int32_t height)
{
    // For example, 640 x 480 gives 640 * 4 * 480 + 1556 = 1230356.
    return static_cast<size_t>(width) * 4 * static_cast<size_t>(height) + 1556;
}

size_t EstimateArrayRecord(size_t dimensionCount, size_t valueBytes)
{
    // For example, two dimensions and 800 value bytes give 20 + 8 + 4 + 800 = 832.
    return 20 + 4 * dimensionCount + 4 + valueBytes;
}

size_t EstimateElementRecord(uint8_t type, size_t textLength)
{
    // Types 1 and 2 give 32, type 3 gives the text length plus 28, and any other type gives 20.
    switch (type) {
    case 1:
    case 2:
        return 32;
    case 3:
        return textLength + 28;
    default:
        return 20;
    }
}

StageStatus StageSlot(
    SaveSlots& slots, int slot, uint8_t kind, std::span<const uint8_t> payload, size_t estimate)
{
    if (slot < 1 || slot > formats::kSaveSlotCount) {
        return StageStatus::kBadSlot;
    }
    std::vector<uint8_t>& image = slots.images[static_cast<size_t>(slot - 1)];
    // A slot can be staged once; it stays taken until ReleaseSlots empties it.
    if (!image.empty()) {
        return StageStatus::kSlotInUse;
    }
    uLongf compressedLength = compressBound(static_cast<uLong>(payload.size()));
    std::vector<uint8_t> buffer;
    // Reserves at least 1.5 times the estimate, and never less than the worst-case compressed size
    // that the buffer is first resized to.
    buffer.reserve(
        std::max<size_t>(estimate + estimate / 2, formats::kSaveImageHeaderSize + compressedLength));
    buffer.resize(formats::kSaveImageHeaderSize + compressedLength);
    // Payloads over 32 bits are refused because the header stores the length in 32 bits. Level 1
    // is zlib's fastest compression.
    if (payload.size() > UINT32_MAX
        || compress2(buffer.data() + formats::kSaveImageHeaderSize, &compressedLength, payload.data(),
               static_cast<uLong>(payload.size()), 1)
            != Z_OK) {
        return StageStatus::kCompressFailed;
    }
    // Shrinks the buffer to the actual compressed size that compress2 wrote back.
    buffer.resize(formats::kSaveImageHeaderSize + compressedLength);
    // Header bytes: the kind, then 1, then two zero bytes, then the compressed and the
    // uncompressed length as little-endian 32-bit values.
    buffer[0] = kind;
    buffer[1] = 1;
    buffer[2] = 0;
    buffer[3] = 0;
    base::StoreLe32(buffer.data() + 4, static_cast<uint32_t>(compressedLength));
    base::StoreLe32(buffer.data() + 8, static_cast<uint32_t>(payload.size()));
    image = std::move(buffer);
    return StageStatus::kOk;
}

int UsedSlotCount(const SaveSlots& slots)
{
    int count = 0;
    for (const auto& image : slots.images) {
        count += image.empty() ? 0 : 1;
    }
    return count;
}

void ReleaseSlots(SaveSlots& slots)
{
    for (auto& image : slots.images) {
        // Swapping with an empty vector frees the memory, which clear() would keep.
        std::vector<uint8_t>().swap(image);
    }
}

SaveWriteResult BuildSaveFile(
    const SaveSlots& slots, std::span<const uint8_t> old, bool exists, std::vector<uint8_t>& out)
{
    using Status = SaveWriteResult::Status;
    out.clear();
    formats::SaveFileHeader header;
    // For a new file the header area is reserved with zeros, and staged slots are appended in slot
    // order with their offsets recorded.
    if (!exists) {
        out.resize(formats::kSaveRecordsOffset);
        for (int k = 1; k <= formats::kSaveSlotCount; ++k) {
            const auto& image = slots.images[static_cast<size_t>(k - 1)];
            if (!image.empty()) {
                header.directory[static_cast<size_t>(k - 1)] = static_cast<uint32_t>(out.size());
                ++header.recordCount;
                AppendRecord(out, k, image);
            }
        }
    } else {
        switch (formats::ParseSaveHeader(old, header)) {
        case formats::SaveHeaderStatus::kBadMagic:
            return { Status::kBadMagic };
        case formats::SaveHeaderStatus::kBadVersion:
            return { Status::kBadVersion };
        case formats::SaveHeaderStatus::kOk:
            break;
        }
        bool replacing = false;
        for (int k = 1; k <= formats::kSaveSlotCount; ++k) {
            // A full rewrite is needed only if some staged slot already has a record in the old
            // file.
            replacing = replacing
                || (!slots.images[static_cast<size_t>(k - 1)].empty()
                    && header.directory[static_cast<size_t>(k - 1)] != 0);
        }
        std::vector<bool> written(formats::kSaveSlotCount, false);
        if (!replacing) {
            // Without replacements the old bytes are kept whole; new records go after them and
            // only the header is rewritten.
            out.assign(old.begin(), old.end());
        } else {
            std::vector<formats::SaveRecordView> records;
            if (!formats::WalkSaveRecords(old, header, records)) {
                return { Status::kDamaged };
            }
            // For a rewrite the records are copied in file order: the first record of a staged
            // slot gives way to the new image, and every other record is copied unchanged.
            out.assign(old.begin(), old.begin() + formats::kSaveRecordsOffset);
            for (const auto& record : records) {
                const bool inRange
                    = record.slot >= 1 && record.slot <= static_cast<uint32_t>(formats::kSaveSlotCount);
                const size_t index = inRange ? record.slot - 1 : 0;
                const uint32_t offset = static_cast<uint32_t>(out.size());
                if (inRange && !written[index] && !slots.images[index].empty()) {
                    AppendRecord(out, static_cast<int>(record.slot), slots.images[index]);
                    written[index] = true;
                } else {
                    // `image` starts after the 4-byte slot number, and `size` counts from the slot
                    // number, so the copy covers the whole record.
                    const uint8_t* begin = record.image.data() - 4;
                    out.insert(out.end(), begin, begin + record.size);
                }
                // Each in-range slot's directory entry ends up with the offset of its last record
                // in file order.
                if (inRange) {
                    header.directory[index] = offset;
                }
            }
        }
        // Staged slots that had no record yet are appended last and counted as new records.
        for (int k = 1; k <= formats::kSaveSlotCount; ++k) {
            const size_t index = static_cast<size_t>(k - 1);
            if (!slots.images[index].empty() && !written[index]) {
                header.directory[index] = static_cast<uint32_t>(out.size());
                ++header.recordCount;
                AppendRecord(out, k, slots.images[index]);
            }
        }
    }
    // Offsets are 32-bit: a file that would outgrow them is refused rather than written wrong.
    if (out.size() > UINT32_MAX) {
        return { Status::kCreateFailed, EFBIG };
    }
    std::vector<uint8_t> head;
    formats::AppendSaveHeader(head, header);
    // The new header overwrites the first bytes of `out`, which always begins with the header
    // area.
    std::memcpy(out.data(), head.data(), head.size());
    return { Status::kOk };
}

SaveWriteResult WriteSaveSlots(
    SaveSlots& slots, const std::string& folderHostPath, const std::string& fileHostPath)
{
    std::vector<uint8_t> old;
    // An existing file is read whole and changed; for a new file only its folder is created.
    const bool exists = platform::FileExists(fileHostPath);
    if (exists) {
        if (!platform::ReadWholeFile(fileHostPath, old)) {
            // EIO stands in when the failing call left errno at zero.
            return { SaveWriteResult::Status::kCreateFailed, errno != 0 ? errno : EIO };
        }
    } else if (!platform::MakeFolders(folderHostPath)) {
        return { SaveWriteResult::Status::kCreateFailed, errno != 0 ? errno : EIO };
    }
    std::vector<uint8_t> out;
    SaveWriteResult result = BuildSaveFile(slots, old, exists, out);
    if (result.status != SaveWriteResult::Status::kOk) {
        return result;
    }
    if (const int error = platform::ReplaceFileAtomically(fileHostPath, out.data(), out.size()); error != 0) {
        return { SaveWriteResult::Status::kCreateFailed, error };
    }
    // Slots are emptied only after the file has been replaced.
    ReleaseSlots(slots);
    return result;
}

SaveLoadResult ReadSaveSlot(const std::string& fileHostPath, int slot)
{
    std::vector<uint8_t> file;
    // A missing file and an unreadable one both report kMissing.
    if (!platform::FileExists(fileHostPath) || !platform::ReadWholeFile(fileHostPath, file)) {
        SaveLoadResult result;
        result.status = SaveLoadResult::Status::kMissing;
        return result;
    }
    return ParseSaveSlot(file, slot);
}

SaveLoadResult ParseSaveSlot(std::span<const uint8_t> file, int slot)
{
    using Status = SaveLoadResult::Status;
    SaveLoadResult result;
    formats::SaveFileHeader header;
    switch (formats::ParseSaveHeader(file, header)) {
    case formats::SaveHeaderStatus::kBadMagic:
        result.status = Status::kBadMagic;
        return result;
    case formats::SaveHeaderStatus::kBadVersion:
        result.status = Status::kBadVersion;
        return result;
    case formats::SaveHeaderStatus::kOk:
        break;
    }
    // Offset 0 would point into the header, so 0 means the slot has no record.
    if (slot < 1 || slot > formats::kSaveSlotCount || header.directory[static_cast<size_t>(slot - 1)] == 0) {
        result.status = Status::kNoRecord;
        return result;
    }
    formats::SaveRecordView record;
    if (!formats::ReadSaveRecord(file, header.directory[static_cast<size_t>(slot - 1)], record)) {
        result.status = Status::kLoadError;
        return result;
    }
    // A length over the largest possible payload is reported as kNoMemory, before any buffer is
    // allocated.
    if (record.uncompressedLength > kMaxPayload) {
        result.status = Status::kNoMemory;
        return result;
    }
    // zlib expands at most about 1032 to 1: a length beyond that is damage, and is refused
    // before a buffer of that size is asked for.
    if (record.uncompressedLength / 1032 > record.compressed.size() + 1) {
        result.status = Status::kLoadError;
        return result;
    }
    result.kind = record.kind;
    try {
        result.payload.resize(record.uncompressedLength);
    } catch (const std::bad_alloc&) {
        result.status = Status::kNoMemory;
        return result;
    }
    // The inflated size must match the stored length exactly; a shorter result is treated as a
    // load error.
    uLongf length = record.uncompressedLength;
    const int z = uncompress(result.payload.data(), &length, record.compressed.data(),
        static_cast<uLong>(record.compressed.size()));
    if (z != Z_OK || length != record.uncompressedLength) {
        result.payload.clear();
        result.status = Status::kLoadError;
        return result;
    }
    return result;
}

void AppendIntegerValues(std::vector<uint8_t>& out, std::span<const int64_t> values)
{
    for (int64_t value : values) {
        // Each value is stored as its two's-complement bits, little-endian.
        base::AppendLe64(out, static_cast<uint64_t>(value));
    }
}

void AppendRealValues(std::vector<uint8_t>& out, std::span<const double> values)
{
    for (double value : values) {
        uint64_t bits = 0;
        // The double's bit pattern is copied unchanged, so NaN and signed zero survive the round
        // trip.
        std::memcpy(&bits, &value, sizeof bits);
        base::AppendLe64(out, bits);
    }
}

void AppendTextValues(std::vector<uint8_t>& out, std::span<const std::string> values)
{
    for (const auto& text : values) {
        // Each text is a 4-byte little-endian length followed by its bytes, with no terminator.
        base::AppendLe32(out, static_cast<uint32_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
}

uint32_t TextValueBytes(std::span<const std::string> values)
{
    uint64_t total = 0;
    for (const auto& text : values) {
        total += 4 + text.size();
    }
    // The total is summed in 64 bits and saturates at UINT32_MAX instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

} // namespace kesto::savedata
