/*
 * Implements the pack format's shared pieces: the name-length permutation, the zlib checksums,
 * name hashing and file types, header and entry-record coding, and the repair record.
 * DecodePackEntry decodes one record and returns the offset of the next one, so a reader walks the
 * table by feeding each `next` back in. The writer builds a repair record from an entry's stored
 * bytes. RepairBlocks later receives those bytes with that record, checks the Adler-32 first and
 * uses the parity only on a mismatch.
 */
#include "formats/pack_format.hpp"

#include <zlib.h>

#include <cstring>

#include "platform/cp932.hpp"

namespace kesto::formats {
namespace {

// Every value whose bit 6 is clear trades places with value ^ 0x2D (the exchange keeps bit 6,
// so the pairs never overlap); values with bit 6 set map to themselves. The result is a
// permutation that is its own inverse, which lets the writer encode with the same table.
std::array<uint8_t, 256> BuildNameLengthTable()
{
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        // For example, 0x00 and 0x2D swap places, while 0x41 maps to itself.
        table[i] = static_cast<uint8_t>((i & 0x40) == 0 ? i ^ 0x2D : i);
    }
    return table;
}

// Only the text's capitals are lowered, so callers pass the suffix already in lower case.
bool EndsWithFolded(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

const std::array<uint8_t, 256>& NameLengthTable()
{
    // Initialised once, on the first call, even when several threads call at the same time.
    static const std::array<uint8_t, 256> table = BuildNameLengthTable();
    return table;
}

uint8_t DecodeNameLength(uint8_t stored)
{
    // The index is reversed before the table lookup. For example, a stored 255 reads table[0] =
    // 0x2D, a 45-byte name.
    return NameLengthTable()[255 - stored];
}

uint8_t EncodeNameLength(uint8_t length)
{
    // The inverse of DecodeNameLength: length 45 gives 255 - table[45] = 255 - 0 = 255.
    return static_cast<uint8_t>(255 - NameLengthTable()[length]);
}

uint32_t Crc32(std::span<const uint8_t> bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; feed large spans in pieces.
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t Crc32(std::string_view text)
{
    return Crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

uint32_t Adler32(std::span<const uint8_t> bytes)
{
    // Adler-32 starts from 1, so an empty span returns 1. Large spans are fed in pieces, as in
    // Crc32.
    uLong sum = adler32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
        sum = adler32(sum, bytes.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<uint32_t>(sum);
}

uint32_t PackNameHash(std::string_view name)
{
    // Folded on a copy, so the caller's name keeps its case. Names that differ only in letter case
    // get the same hash.
    std::string folded(name);
    platform::FoldFileName(folded);
    return Crc32(folded);
}

uint8_t FileTypeFromName(std::string_view name)
{
    // Checked in order, and the first match wins. The numbers are the stored fileType values.
    static constexpr std::pair<const char*, uint8_t> kExtensions[] = {
        { ".bmp", 1 },
        { ".png", 2 },
        { ".jpg", 3 },
        { ".gif", 4 },
        { ".psd", 7 },
        { ".wav", 5 },
        { ".ogg", 6 },
    };
    for (const auto& [extension, type] : kExtensions) {
        if (EndsWithFolded(name, extension)) {
            return type;
        }
    }
    return 0;
}

bool IsUpdatePackFileName(std::string_view fileName, int& number)
{
    // Exactly 11 characters: a 6-letter prefix, one digit and a 4-character extension. For
    // example, Update3.KPF gives 3.
    if (fileName.size() != 11 || !EndsWithFolded(fileName, ".kpf")) {
        return false;
    }
    if (!EndsWithFolded(fileName.substr(0, 6), "update")) {
        return false;
    }
    const char digit = fileName[6];
    // Only the digits 1 to 9 are accepted, so update0.kpf is rejected.
    if (digit < '1' || digit > '9') {
        return false;
    }
    number = digit - '0';
    return true;
}

bool HasPackMagic(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "KPF\0", 4) == 0;
}

bool DecodePackHeader(std::span<const uint8_t> bytes, PackHeader& header)
{
    // The version is returned as read and is not compared against kOldestPackVersion or
    // kPackVersion here.
    if (bytes.size() < kPackHeaderSize || !HasPackMagic(bytes)) {
        return false;
    }
    header.version = base::ReadLe32(bytes.data() + 4);
    header.entryCount = base::ReadLe32(bytes.data() + 8);
    header.tableSize = base::ReadLe32(bytes.data() + 12);
    return true;
}

void EncodePackHeader(const PackHeader& header, std::vector<uint8_t>& out)
{
    // The magic, three 32-bit fields and 16 zero bytes make up the 32-byte header.
    out.insert(out.end(), { 'K', 'P', 'F', 0 });
    base::AppendLe32(out, header.version);
    base::AppendLe32(out, header.entryCount);
    base::AppendLe32(out, header.tableSize);
    out.insert(out.end(), 16, 0);
}

TableError DecodePackEntry(std::span<const uint8_t> table, size_t offset, PackEntry& entry, size_t& next)
{
    // The subtraction follows the offset test, so an offset past the table cannot wrap the
    // remaining size.
    if (offset > table.size() || table.size() - offset < kPackEntryFixedSize) {
        return TableError::RecordPastTable;
    }
    const uint8_t* record = table.data() + offset;
    // The name length is decoded and checked against the table before any name byte is read.
    const size_t length = DecodeNameLength(record[4]);
    if (table.size() - offset < kPackEntryFixedSize + length) {
        return TableError::NamePastTable;
    }
    entry.nameHash = base::ReadLe32(record);
    entry.storedLength = record[4];
    entry.name.resize(length);
    for (size_t i = 0; i < length; ++i) {
        // Each name byte is stored bitwise complemented. EncodePackEntry applies the same
        // complement.
        entry.name[i] = static_cast<char>(~record[5 + i]);
    }
    const uint8_t* tail = record + 5 + length;
    entry.fileType = tail[0];
    entry.compression = tail[1];
    entry.size = base::ReadLe32(tail + 2);
    entry.storedSize = base::ReadLe32(tail + 6);
    entry.dataOffset = base::ReadLe32(tail + 10);
    entry.checksum = base::ReadLe32(tail + 14);
    entry.recordOffset = static_cast<uint32_t>(offset);
    // The fixed part is 4 hash + 1 length + 18 tail bytes = 23. For example, a 10-byte name at
    // offset 0 gives next = 33.
    next = offset + kPackEntryFixedSize + length;
    return TableError::None;
}

void EncodePackEntry(const PackEntry& entry, std::vector<uint8_t>& out)
{
    base::AppendLe32(out, entry.nameHash);
    // The size is cut to 8 bits, so a name over 255 bytes would store a wrong length. WritePack
    // rejects such names first.
    out.push_back(EncodeNameLength(static_cast<uint8_t>(entry.name.size())));
    for (const char c : entry.name) {
        out.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    }
    out.push_back(entry.fileType);
    out.push_back(entry.compression);
    base::AppendLe32(out, entry.size);
    base::AppendLe32(out, entry.storedSize);
    base::AppendLe32(out, entry.dataOffset);
    base::AppendLe32(out, entry.checksum);
}

RepairRecord BuildRepairRecord(std::span<const uint8_t> stored)
{
    RepairRecord record;
    record.parityLength = kRepairBlockSize;
    // Ceiling division: 2500 stored bytes give 3 blocks, the last one 452 bytes long. Empty input
    // gives 0 blocks and all-zero parity.
    record.blockCount = static_cast<uint32_t>((stored.size() + kRepairBlockSize - 1) / kRepairBlockSize);
    record.parity.assign(kRepairBlockSize, 0);
    record.blockCrcs.reserve(record.blockCount);
    for (uint32_t j = 0; j < record.blockCount; ++j) {
        const size_t start = static_cast<size_t>(j) * kRepairBlockSize;
        const auto block = stored.subspan(start, std::min<size_t>(kRepairBlockSize, stored.size() - start));
        // Only the low 16 bits of each block's CRC-32 are kept.
        record.blockCrcs.push_back(static_cast<uint16_t>(Crc32(block)));
        for (size_t k = 0; k < block.size(); ++k) {
            // A short last block XORs only into the first parity bytes, as if it were padded with
            // zeros.
            record.parity[k] ^= block[k];
        }
    }
    return record;
}

void EncodeRepairRecord(const RepairRecord& record, std::vector<uint8_t>& out)
{
    base::AppendLe32(out, record.parityLength);
    // With a parity length of 0, the record is just those 4 zero bytes, matching RepairRecordSize
    // without repair.
    if (record.parityLength == 0) {
        return;
    }
    base::AppendLe32(out, record.blockCount);
    for (const uint16_t crc : record.blockCrcs) {
        base::AppendLe16(out, crc);
    }
    out.insert(out.end(), record.parity.begin(), record.parity.end());
}

size_t RepairRecordSize(uint32_t length, bool withRepair)
{
    if (!withRepair) {
        return 4;
    }
    // For example, 2500 bytes give 3 blocks: 4 parity length + 4 block count + 6 CRC bytes + 1024
    // parity = 1038.
    const size_t blocks = (static_cast<size_t>(length) + kRepairBlockSize - 1) / kRepairBlockSize;
    return 8 + 2 * blocks + kRepairBlockSize;
}

int RepairBlocks(std::span<uint8_t> bytes, const RepairRecord& record, uint32_t expected)
{
    // Intact bytes return before the record is examined, so no record is needed for them.
    if (Adler32(bytes) == expected) {
        return 0;
    }
    const size_t length = bytes.size();
    const size_t blocks = (length + kRepairBlockSize - 1) / kRepairBlockSize;
    // A record that does not describe exactly these bytes cannot mend them.
    if (record.parityLength != kRepairBlockSize || record.blockCount != blocks
        || record.blockCrcs.size() != blocks || record.parity.size() != kRepairBlockSize) {
        return -1;
    }
    // X is the XOR of the blocks as they were found; it decides which bytes to rewrite and is
    // taken once, before any block changes. `current` follows the rewrites, so a rewritten byte
    // is the parity with every other block's present byte taken out.
    std::array<uint8_t, kRepairBlockSize> x {};
    for (size_t j = 0; j < blocks; ++j) {
        const size_t start = j * kRepairBlockSize;
        const size_t end = std::min(length, start + kRepairBlockSize);
        for (size_t k = 0; start + k < end; ++k) {
            x[k] ^= bytes[start + k];
        }
    }
    std::array<uint8_t, kRepairBlockSize> current = x;
    for (size_t j = 0; j < blocks; ++j) {
        const size_t start = j * kRepairBlockSize;
        const size_t blockLength = std::min<size_t>(kRepairBlockSize, length - start);
        if (static_cast<uint16_t>(Crc32(bytes.subspan(start, blockLength))) == record.blockCrcs[j]) {
            continue;
        }
        for (size_t k = 0; k < blockLength; ++k) {
            // Positions where the XOR of the found blocks already equals the parity are left as
            // they are.
            if (record.parity[k] == x[k]) {
                continue;
            }
            // `others` is the XOR of every other block's present byte at position k. The parity
            // XOR `others` is the byte this block needs for the XOR to equal the parity again.
            const uint8_t others = current[k] ^ bytes[start + k];
            const uint8_t mended = record.parity[k] ^ others;
            current[k] = others ^ mended;
            bytes[start + k] = mended;
        }
    }
    // Success is judged only by the final Adler-32. If the rewrites did not restore it, the result
    // is -1 and the bytes keep the rewrites.
    return Adler32(bytes) == expected ? 1 : -1;
}

} // namespace kesto::formats
