// Where an engine executable keeps the offset of a data block appended to it. A plain engine
// build carries its own size there; a bundled game carries the size of the engine part, so
// the two differ and the block is found.
//
// The offset lives in a 16-byte record: the 8 bytes "KT_RES\0\xC9" (0xC9 = 201), the 32-bit
// little-endian offset, 4 zero bytes. The engine holds the record in an ELF section of its
// own (kResourceSectionName), which stripping keeps because the section is loaded with the
// program. Engines built before the section existed carry the record as a trailer, the last
// 16 bytes of the file; stripping drops that trailer, so it is only read when the section is
// absent or still holds 0.
#pragma once

#include <cstdint>
#include <string>

namespace kesto::formats {

constexpr int kTrailerSize = 16;
constexpr int kResourceRecordSize = 16;
constexpr char kResourceSectionName[] = ".kesto_res";

// The record as the engine is compiled with it: the magic and offset 0, for the stamping
// step to fill in.
struct ResourceRecordBytes {
    uint8_t bytes[kResourceRecordSize];
};
constexpr ResourceRecordBytes kBlankResourceRecord = { { 'K', 'T', '_', 'R', 'E', 'S', '\0', 0xC9 } };

// False when the file cannot be read or carries no trailer (offset is then 0).
bool ReadExecutableTrailer(const std::string& hostPath, uint32_t& offset);
// Appends a trailer holding `offset` to the file.
bool AppendExecutableTrailer(const std::string& hostPath, uint32_t offset);

// False when the file has no resource section holding the record (offset is then 0).
bool ReadResourceSection(const std::string& hostPath, uint32_t& offset);
// Writes `offset` into the resource section in place; false when there is none.
bool WriteResourceSection(const std::string& hostPath, uint32_t offset);

// The offset as start-up and the tools read it: the resource section's, else the trailer's;
// 0 when neither is there.
uint32_t ReadAppendedBlockOffset(const std::string& hostPath);

// Makes sure a plain build carries its own size: appends a trailer holding the file's size
// after the append (unless the file already ends with exactly that trailer), and writes the
// same size into the resource section when the build has one.
bool StampExecutableSize(const std::string& hostPath);

} // namespace kesto::formats
