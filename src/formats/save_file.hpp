// The save-data file: a header with a directory of 1024 slot offsets, then records back to
// back, each a slot number and a record image whose payload is one zlib stream. The engine
// writes and reads it; the readers here check every offset and length against the bytes at
// hand, so a damaged or foreign file is refused, never read past.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kesto::formats {

inline constexpr uint8_t kSaveMagic[4] = { 'K', 'T', 'S', 'D' };
constexpr uint32_t kSaveVersion = 312;
constexpr int kSaveSlotCount = 1024;
constexpr uint32_t kSaveCountOffset = 8;
constexpr uint32_t kSaveDirectoryOffset = 16;
constexpr uint32_t kSaveRecordsOffset = kSaveDirectoryOffset + 4 * kSaveSlotCount; // 4112
// A record image (what a slot holds): kind, the byte 1, two zero bytes, compressed length,
// uncompressed length, then the compressed payload. In the file it follows the slot number.
constexpr uint32_t kSaveImageHeaderSize = 12;
constexpr uint32_t kSaveRecordHeaderSize = 4 + kSaveImageHeaderSize;
constexpr uint8_t kSaveKindVariable = 0;
constexpr uint8_t kSaveKindLayer = 1;

// Layer payload: the marker, the pixel byte count, a parameter block holding the width and
// height, then the pixels.
constexpr uint32_t kSaveLayerMarker = 1536;
constexpr uint32_t kSaveLayerBlockSize = 1536;
constexpr uint32_t kSaveLayerWidthOffset = 112;
constexpr uint32_t kSaveLayerHeightOffset = 116;
constexpr uint32_t kSaveLayerHeaderSize = 8 + kSaveLayerBlockSize;

// Variable payload: type, dimension count, the sizes, the byte length of the values, values.
constexpr uint32_t kSaveMaxDimensions = 8;
constexpr uint32_t kSaveMaxValueBytes = 40000000;

enum class SaveHeaderStatus { kOk, kBadMagic, kBadVersion };

struct SaveFileHeader {
    uint32_t recordCount = 0;
    std::array<uint32_t, kSaveSlotCount> directory {};
};

// Checks magic and version and reads the count and directory. A file too short for its
// header counts as a foreign file (kBadMagic).
SaveHeaderStatus ParseSaveHeader(std::span<const uint8_t> file, SaveFileHeader& header);

// The 4112 header bytes for a record count and directory.
void AppendSaveHeader(std::vector<uint8_t>& out, const SaveFileHeader& header);

struct SaveRecordView {
    uint32_t slot = 0;
    uint8_t kind = 0;
    uint32_t uncompressedLength = 0;
    std::span<const uint8_t> compressed;
    // The whole record image (without the slot number) and the record's full size in the file.
    std::span<const uint8_t> image;
    uint32_t size = 0;
};

// The record that begins at `offset`; false when its header or payload runs past the file.
bool ReadSaveRecord(std::span<const uint8_t> file, uint32_t offset, SaveRecordView& record);

// The records in file order from offset 4112, as many as the header counts; false when one of
// them runs past the end of the file.
bool WalkSaveRecords(
    std::span<const uint8_t> file, const SaveFileHeader& header, std::vector<SaveRecordView>& records);

struct SavedLayer {
    int32_t width = 0;
    int32_t height = 0;
    std::span<const uint8_t> pixels; // width * height * 4 bytes
};
enum class SavedLayerStatus { kOk, kBadMarker, kBadSize };
SavedLayerStatus ParseSavedLayer(std::span<const uint8_t> payload, SavedLayer& layer);

// The head of a layer payload; the caller appends the pixels. Only the width and height of the
// parameter block are ever read back; the rest of the block is zero.
void AppendSavedLayerHead(std::vector<uint8_t>& out, int32_t width, int32_t height);

struct SavedVariable {
    uint32_t type = 0;
    uint32_t dimensionCount = 0;
    std::array<uint32_t, kSaveMaxDimensions> dimensions {};
    uint32_t byteLength = 0;
    std::span<const uint8_t> values; // byteLength bytes, present in full when kOk
};
enum class SavedVariableStatus { kOk, kBadDimensions, kTooLong, kTruncated };
// Reads type first (so a caller can compare it before anything else is checked), then the
// dimension count (0-8), the sizes, the byte length (at most 40000000) and the values.
SavedVariableStatus ParseSavedVariable(std::span<const uint8_t> payload, SavedVariable& variable);
// Just the type, 0 when the payload is shorter than 4 bytes.
uint32_t SavedVariableType(std::span<const uint8_t> payload);

// Type, dimension count and sizes, and the byte length; the caller appends the values.
void AppendSavedVariableHead(
    std::vector<uint8_t>& out, uint32_t type, std::span<const uint32_t> dimensions, uint32_t byteLength);

} // namespace kesto::formats
