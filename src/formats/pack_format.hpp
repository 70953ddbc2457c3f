// The pack archive format (.kpf): header, entry records, the name-length permutation, the
// repair record that follows each entry's stored bytes, and the checksums. Shared by the
// engine's reader and the ktpack tool, so both always agree on every byte.
//
// All integers are little-endian. docs/formats.md describes the layout for tool authors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace kesto::formats {

constexpr uint32_t kPackVersion = 470;
constexpr uint32_t kOldestPackVersion = 234;
constexpr size_t kPackHeaderSize = 32;
// Hash, stored length, type, compression, size, stored size, data offset, checksum.
constexpr size_t kPackEntryFixedSize = 23;
constexpr uint32_t kRepairBlockSize = 1024;
constexpr size_t kMaxPackNameLength = 255;

enum PackCompression : uint8_t {
    kStored = 0,
    kDeflated = 1, // one zlib stream in the compress/uncompress format
};

// The first 32 bytes of a pack; bytes 16-31 are reserved.
struct PackHeader {
    uint32_t version = kPackVersion;
    uint32_t entryCount = 0;
    uint32_t tableSize = 0;
};

// One record of the entry table, decoded.
struct PackEntry {
    uint32_t nameHash = 0;
    std::string name; // cp932, '\' separators, as stored (not folded)
    uint8_t fileType = 0;
    uint8_t compression = kStored;
    uint32_t size = 0; // bytes after unpacking
    uint32_t storedSize = 0; // bytes in the pack
    uint32_t dataOffset = 0; // from the start of the pack
    uint32_t checksum = 0; // Adler-32 of the stored bytes
    uint32_t recordOffset = 0; // offset of the record inside the entry table
    uint8_t storedLength = 0; // the length byte as stored

    // Positions from the start of the pack, as the directory and the file access layer use them.
    uint32_t LengthBytePosition() const { return static_cast<uint32_t>(kPackHeaderSize) + recordOffset + 4; }
    uint32_t CompressionBytePosition() const
    {
        return LengthBytePosition() + 1 + static_cast<uint32_t>(name.size()) + 1;
    }
};

// Follows an entry's stored bytes. Parity length 0 means no repair data (and nothing else of
// the record is present); the writer always uses 1024 otherwise.
struct RepairRecord {
    uint32_t parityLength = 0;
    uint32_t blockCount = 0;
    std::vector<uint16_t> blockCrcs;
    std::vector<uint8_t> parity;
};

// The name-length permutation shared by the engine and the pack writer. A stored length byte s
// decodes as NameLengthTable()[255 - s]. The table is its own inverse.
const std::array<uint8_t, 256>& NameLengthTable();
uint8_t DecodeNameLength(uint8_t stored);
uint8_t EncodeNameLength(uint8_t length);

// zlib's CRC-32 and Adler-32 (initial value 1).
uint32_t Crc32(std::span<const uint8_t> bytes);
uint32_t Crc32(std::string_view text);
uint32_t Adler32(std::span<const uint8_t> bytes);

// The directory hash of an entry name: CRC-32 over the name folded to lower case.
uint32_t PackNameHash(std::string_view name);

// FileType from a name's extension: .bmp 1, .png 2, .jpg 3, .gif 4, .psd 7, .wav 5, .ogg 6,
// anything else 0 (case ignored).
uint8_t FileTypeFromName(std::string_view name);

// True for "update1" ... "update9" followed by ".kpf" (case ignored), the override packs.
// Returns the digit through `number`.
bool IsUpdatePackFileName(std::string_view fileName, int& number);

// True when the bytes start with the magic "KPF" and a NUL.
bool HasPackMagic(std::span<const uint8_t> bytes);
// Reads the header fields; false when fewer than 32 bytes are given or the magic is wrong.
bool DecodePackHeader(std::span<const uint8_t> bytes, PackHeader& header);
void EncodePackHeader(const PackHeader& header, std::vector<uint8_t>& out);

enum class TableError {
    None,
    RecordPastTable, // a record's fixed part runs past the end of the table
    NamePastTable, // a record's name (its decoded length) runs past the end of the table
};
// Decodes the record at `offset` of the entry table; on success `next` is the offset of the
// following record.
TableError DecodePackEntry(std::span<const uint8_t> table, size_t offset, PackEntry& entry, size_t& next);
// Appends one record; the name must be at most 255 bytes.
void EncodePackEntry(const PackEntry& entry, std::vector<uint8_t>& out);

// Builds the repair record of stored bytes: 16-bit block CRCs and the XOR parity of the blocks.
RepairRecord BuildRepairRecord(std::span<const uint8_t> stored);
void EncodeRepairRecord(const RepairRecord& record, std::vector<uint8_t>& out);
// Bytes a record of `length` stored bytes occupies (4 without repair data).
size_t RepairRecordSize(uint32_t length, bool withRepair);

// Mends one damaged 1024-byte block of `bytes` from the parity. Returns 0 when the bytes are
// intact, 1 when they were repaired (and now match `expected`), -1 when they cannot be.
int RepairBlocks(std::span<uint8_t> bytes, const RepairRecord& record, uint32_t expected);

} // namespace kesto::formats
