/*
 * Reads and writes the offset of a data block appended to an executable. The offset is held as an
 * 8-byte magic followed by a little-endian 32-bit value, in one of two places: a trailer at the
 * very end of the file, or a record in the resource section found through the ELF section headers.
 * Both begin with the magic bytes of kBlankResourceRecord. ReadAppendedBlockOffset prefers a
 * non-zero value from the section and falls back to the trailer. StampExecutableSize appends a
 * trailer when the file does not already end in one holding its own size, then copies the same
 * value into the section when the program has one.
 */
#include "formats/exe_trailer.hpp"
#include "base/bytes.hpp"

#include <cstring>

#include "formats/elf_sections.hpp"
#include "platform/files.hpp"

namespace kesto::formats {
namespace {

constexpr size_t kMagicSize = 8;

bool HasMagic(const uint8_t* record)
{
    // Only the first 8 bytes are compared, so a record matches whatever offset it currently holds.
    return std::memcmp(record, kBlankResourceRecord.bytes, kMagicSize) == 0;
}

// The file offset of the record in the resource section, checked to hold the magic.
bool FindResourceRecord(platform::File& file, int64_t& recordOffset)
{
    const int64_t size = file.Size();
    if (size < 0) {
        return false;
    }
    const ByteReader read = [&file](uint64_t offset, void* out, size_t count) {
        // Offsets above INT64_MAX are refused here because Seek takes a signed 64-bit offset.
        return offset <= INT64_MAX && file.Seek(static_cast<int64_t>(offset)) && file.ReadExact(out, count);
    };
    const auto section = FindElfSection(read, static_cast<uint64_t>(size), kResourceSectionName);
    uint8_t record[kResourceRecordSize];
    // The section must be large enough for a whole record and must start with the magic; otherwise
    // the file is treated as having no record.
    if (!section || section->size < kResourceRecordSize || !read(section->fileOffset, record, sizeof record)
        || !HasMagic(record)) {
        return false;
    }
    recordOffset = static_cast<int64_t>(section->fileOffset);
    return true;
}

} // namespace

bool ReadExecutableTrailer(const std::string& hostPath, uint32_t& offset)
{
    // The offset is cleared first, so every failure path leaves it at 0.
    offset = 0;
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    uint8_t trailer[kTrailerSize];
    // A negative size from a failed Size() call is also smaller than kTrailerSize, so it fails
    // here.
    if (size < kTrailerSize || !file.Seek(size - kTrailerSize) || !file.ReadExact(trailer, sizeof trailer)) {
        return false;
    }
    if (!HasMagic(trailer)) {
        return false;
    }
    offset = base::ReadLe32(trailer + kMagicSize);
    return true;
}

bool AppendExecutableTrailer(const std::string& hostPath, uint32_t offset)
{
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::ReadWrite) || !file.Seek(file.Size())) {
        return false;
    }
    // The trailer is the blank record with its offset bytes patched, so it carries the same magic
    // that HasMagic checks.
    ResourceRecordBytes trailer = kBlankResourceRecord;
    base::StoreLe32(trailer.bytes + kMagicSize, offset);
    return file.Write(trailer.bytes, sizeof trailer.bytes);
}

bool ReadResourceSection(const std::string& hostPath, uint32_t& offset)
{
    offset = 0;
    platform::File file;
    int64_t recordOffset = 0;
    uint8_t value[4];
    if (!file.Open(hostPath, platform::File::Mode::Read) || !FindResourceRecord(file, recordOffset)
        || !file.Seek(recordOffset + kMagicSize) || !file.ReadExact(value, sizeof value)) {
        return false;
    }
    offset = base::ReadLe32(value);
    return true;
}

bool WriteResourceSection(const std::string& hostPath, uint32_t offset)
{
    platform::File file;
    int64_t recordOffset = 0;
    uint8_t value[4];
    base::StoreLe32(value, offset);
    return file.Open(hostPath, platform::File::Mode::ReadWrite) && FindResourceRecord(file, recordOffset)
        && file.Seek(recordOffset + kMagicSize) && file.Write(value, sizeof value);
}

uint32_t ReadAppendedBlockOffset(const std::string& hostPath)
{
    uint32_t offset = 0;
    // A section value of 0 counts as unset; if the trailer is then missing too,
    // ReadExecutableTrailer leaves the offset at 0.
    if (ReadResourceSection(hostPath, offset) && offset != 0) {
        return offset;
    }
    ReadExecutableTrailer(hostPath, offset);
    return offset;
}

bool StampExecutableSize(const std::string& hostPath)
{
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    file.Close();
    uint32_t offset = 0;
    uint32_t stampedSize = static_cast<uint32_t>(size);
    // If the file already ends in a trailer holding its own size, nothing is appended. Otherwise a
    // 1000-byte file gets a trailer stamped with 1000 + kTrailerSize, the size it has once the
    // trailer is written.
    if (!ReadExecutableTrailer(hostPath, offset) || offset != size) {
        stampedSize = static_cast<uint32_t>(size + kTrailerSize);
        if (!AppendExecutableTrailer(hostPath, stampedSize)) {
            return false;
        }
    }
    uint32_t sectionOffset = 0;
    // The section is written only when the program carries a resource record; a program without
    // one still counts as stamped.
    if (ReadResourceSection(hostPath, sectionOffset)) {
        return WriteResourceSection(hostPath, stampedSize);
    }
    return true;
}

} // namespace kesto::formats
