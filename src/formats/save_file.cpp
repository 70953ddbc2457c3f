/*
 * Parses and writes save files: a header with magic, version, record count and a directory of slot
 * offsets, followed by records laid end to end. A reader calls ParseSaveHeader and then
 * WalkSaveRecords. The walk starts at kSaveRecordsOffset and moves from record to record by each
 * record's size. Record, layer and variable views are spans into the caller's bytes, so those
 * bytes must outlive them. The Append functions write the matching heads.
 */
#include "formats/save_file.hpp"

#include <cstring>

#include "base/bytes.hpp"

namespace kesto::formats {

SaveHeaderStatus ParseSaveHeader(std::span<const uint8_t> file, SaveFileHeader& header)
{
    // A file that passes magic and version but is shorter than kSaveRecordsOffset also gets
    // kBadMagic, from the later check.
    if (file.size() < 8 || std::memcmp(file.data(), kSaveMagic, 4) != 0) {
        return SaveHeaderStatus::kBadMagic;
    }
    if (base::ReadLe32(file.data() + 4) != kSaveVersion) {
        return SaveHeaderStatus::kBadVersion;
    }
    if (file.size() < kSaveRecordsOffset) {
        return SaveHeaderStatus::kBadMagic;
    }
    header.recordCount = base::ReadLe32(file.data() + kSaveCountOffset);
    for (int k = 0; k < kSaveSlotCount; ++k) {
        header.directory[static_cast<size_t>(k)] = base::ReadLe32(file.data() + kSaveDirectoryOffset + 4 * k);
    }
    return SaveHeaderStatus::kOk;
}

void AppendSaveHeader(std::vector<uint8_t>& out, const SaveFileHeader& header)
{
    out.insert(out.end(), kSaveMagic, kSaveMagic + 4);
    base::AppendLe32(out, kSaveVersion);
    base::AppendLe32(out, header.recordCount);
    base::AppendLe32(out, kSaveSlotCount);
    for (uint32_t offset : header.directory) {
        base::AppendLe32(out, offset);
    }
}

bool ReadSaveRecord(std::span<const uint8_t> file, uint32_t offset, SaveRecordView& record)
{
    const uint64_t start = offset;
    // The start is held in 64 bits, so an offset plus the header size cannot wrap.
    if (start + kSaveRecordHeaderSize > file.size()) {
        return false;
    }
    const uint8_t* at = file.data() + start;
    // Slot, kind, the byte 1, two zero bytes, compressed length, uncompressed length.
    const uint32_t compressedLength = base::ReadLe32(at + 8);
    // The end comes from the record's own compressed length and is checked against the file before
    // any span is made.
    const uint64_t end = start + kSaveRecordHeaderSize + compressedLength;
    if (end > file.size()) {
        return false;
    }
    record.slot = base::ReadLe32(at);
    record.kind = at[4];
    record.uncompressedLength = base::ReadLe32(at + 12);
    record.compressed = file.subspan(static_cast<size_t>(start + kSaveRecordHeaderSize), compressedLength);
    // The image starts after the 4-byte slot and covers kSaveImageHeaderSize header bytes plus the
    // compressed bytes.
    record.image = file.subspan(static_cast<size_t>(start + 4), kSaveImageHeaderSize + compressedLength);
    record.size = kSaveRecordHeaderSize + compressedLength;
    return true;
}

bool WalkSaveRecords(
    std::span<const uint8_t> file, const SaveFileHeader& header, std::vector<SaveRecordView>& records)
{
    records.clear();
    uint64_t offset = kSaveRecordsOffset;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        SaveRecordView record;
        // The offset is kept in 64 bits and refused above 32 bits before narrowing. Any bad record
        // fails the whole walk, leaving the records read before it.
        if (offset > UINT32_MAX || !ReadSaveRecord(file, static_cast<uint32_t>(offset), record)) {
            return false;
        }
        records.push_back(record);
        offset += record.size;
    }
    return true;
}

SavedLayerStatus ParseSavedLayer(std::span<const uint8_t> payload, SavedLayer& layer)
{
    // The marker is tested before the size, so an unrelated payload reports kBadMarker.
    if (payload.size() < 4 || base::ReadLe32(payload.data()) != kSaveLayerMarker) {
        return SavedLayerStatus::kBadMarker;
    }
    if (payload.size() < kSaveLayerHeaderSize) {
        return SavedLayerStatus::kBadSize;
    }
    const uint32_t byteCount = base::ReadLe32(payload.data() + 4);
    const uint8_t* block = payload.data() + 8;
    const auto width = static_cast<int32_t>(base::ReadLe32(block + kSaveLayerWidthOffset));
    const auto height = static_cast<int32_t>(base::ReadLe32(block + kSaveLayerHeightOffset));
    // Each side must be 1 to 8192 pixels.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        return SavedLayerStatus::kBadSize;
    }
    // For example, 640 x 480 needs 1,228,800 bytes. The declared count must equal this, and the
    // payload must hold it after the header.
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height);
    if (byteCount != pixelBytes || payload.size() - kSaveLayerHeaderSize < pixelBytes) {
        return SavedLayerStatus::kBadSize;
    }
    layer.width = width;
    layer.height = height;
    layer.pixels = payload.subspan(kSaveLayerHeaderSize, static_cast<size_t>(pixelBytes));
    return SavedLayerStatus::kOk;
}

void AppendSavedLayerHead(std::vector<uint8_t>& out, int32_t width, int32_t height)
{
    base::AppendLe32(out, kSaveLayerMarker);
    // Computed in 32 bits. Sides within the parser's 8192 limit give at most 268,435,456 bytes.
    base::AppendLe32(out, static_cast<uint32_t>(width) * 4u * static_cast<uint32_t>(height));
    const size_t block = out.size();
    // The block is zero-filled, and then only width and height are stored in it.
    out.resize(block + kSaveLayerBlockSize, 0);
    base::StoreLe32(out.data() + block + kSaveLayerWidthOffset, static_cast<uint32_t>(width));
    base::StoreLe32(out.data() + block + kSaveLayerHeightOffset, static_cast<uint32_t>(height));
}

uint32_t SavedVariableType(std::span<const uint8_t> payload)
{
    // Payloads under 4 bytes report type 0.
    return payload.size() < 4 ? 0 : base::ReadLe32(payload.data());
}

SavedVariableStatus ParseSavedVariable(std::span<const uint8_t> payload, SavedVariable& variable)
{
    if (payload.size() < 8) {
        return SavedVariableStatus::kTruncated;
    }
    variable.type = base::ReadLe32(payload.data());
    variable.dimensionCount = base::ReadLe32(payload.data() + 4);
    // The count is bounded before it sizes the length check or indexes `dimensions`.
    if (variable.dimensionCount > kSaveMaxDimensions) {
        return SavedVariableStatus::kBadDimensions;
    }
    size_t at = 8;
    // The dimension words and the byte-length word must fit. For example, 2 dimensions need 8 + 8
    // + 4 = 20 bytes.
    if (payload.size() < at + 4 * variable.dimensionCount + 4) {
        return SavedVariableStatus::kTruncated;
    }
    for (uint32_t d = 0; d < variable.dimensionCount; ++d) {
        variable.dimensions[d] = base::ReadLe32(payload.data() + at);
        at += 4;
    }
    variable.byteLength = base::ReadLe32(payload.data() + at);
    at += 4;
    if (variable.byteLength > kSaveMaxValueBytes) {
        return SavedVariableStatus::kTooLong;
    }
    // Written as a subtraction from the remaining size, so a large byteLength cannot overflow the
    // test.
    if (payload.size() - at < variable.byteLength) {
        return SavedVariableStatus::kTruncated;
    }
    variable.values = payload.subspan(at, variable.byteLength);
    return SavedVariableStatus::kOk;
}

void AppendSavedVariableHead(
    std::vector<uint8_t>& out, uint32_t type, std::span<const uint32_t> dimensions, uint32_t byteLength)
{
    // Writes the head that ParseSavedVariable reads. The value bytes themselves are not written
    // here.
    base::AppendLe32(out, type);
    base::AppendLe32(out, static_cast<uint32_t>(dimensions.size()));
    for (uint32_t size : dimensions) {
        base::AppendLe32(out, size);
    }
    base::AppendLe32(out, byteLength);
}

} // namespace kesto::formats
