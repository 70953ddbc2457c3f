/*
 * Locates a named section in an ELF64 little-endian file through a caller-supplied reader. It
 * reads the 64-byte file header and takes the section header table's offset, the entry count and
 * the index of the names section, looking in section 0 when those fields use the extended form. It
 * then reads each 64-byte section header in turn and compares that section's name, taken from the
 * names section, with the wanted name plus its NUL. Each offset and size is checked with InFile
 * before it is used, and any failed read or check gives no section.
 */
#include "formats/elf_sections.hpp"

#include <cstring>
#include <string>

#include "base/bytes.hpp"

namespace kesto::formats {
namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint32_t kNoBits = 8; // SHT_NOBITS: the section takes no room in the file
constexpr uint16_t kExtendedIndex = 0xFFFF; // SHN_XINDEX: the real index is in section 0
// More section headers than any real executable has; a count above it is taken for damage.
constexpr uint64_t kMaxSections = 1 << 16;

// The check is written as a subtraction so offset + size cannot overflow; with fileSize 100 and
// offset 90, a size of 10 fits and a size of 11 does not.
bool InFile(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

bool ReadSectionHeader(const ByteReader& read, uint64_t tableOffset, uint64_t index, SectionHeader& header)
{
    uint8_t bytes[kSectionHeaderSize];
    if (!read(tableOffset + index * kSectionHeaderSize, bytes, sizeof bytes)) {
        return false;
    }
    header.name = base::ReadLe32(bytes);
    header.type = base::ReadLe32(bytes + 4);
    // Only the fields needed are decoded: name at 0, type at 4, file offset at 24, size at 32 and
    // link at 40.
    header.offset = base::ReadLe64(bytes + 24);
    header.size = base::ReadLe64(bytes + 32);
    header.link = base::ReadLe32(bytes + 40);
    return true;
}

} // namespace

std::optional<ElfSection> FindElfSection(const ByteReader& read, uint64_t fileSize, std::string_view name)
{
    uint8_t header[kHeaderSize];
    if (fileSize < kHeaderSize || !read(0, header, sizeof header)
        || std::memcmp(header,
               "\x7F"
               "ELF",
               4)
            != 0
        || header[4] != kClass64 || header[5] != kLittleEndian) {
        return std::nullopt;
    }
    // These offsets are the standard ELF64 header fields e_shoff, e_shentsize, e_shnum and
    // e_shstrndx.
    const uint64_t tableOffset = base::ReadLe64(header + 0x28);
    const uint16_t entrySize = base::ReadLe16(header + 0x3A);
    uint64_t count = base::ReadLe16(header + 0x3C);
    uint32_t namesIndex = base::ReadLe16(header + 0x3E);
    if (tableOffset == 0 || entrySize != kSectionHeaderSize
        || !InFile(tableOffset, kSectionHeaderSize, fileSize)) {
        return std::nullopt;
    }
    // Files with very many sections keep the count and the names index in section 0.
    if (count == 0 || namesIndex == kExtendedIndex) {
        SectionHeader first;
        if (!ReadSectionHeader(read, tableOffset, 0, first)) {
            return std::nullopt;
        }
        if (count == 0) {
            count = first.size;
        }
        if (namesIndex == kExtendedIndex) {
            namesIndex = first.link;
        }
    }
    // The count is capped at 65536 before multiplying, which keeps count * 64 far from overflow.
    if (count > kMaxSections || !InFile(tableOffset, count * kSectionHeaderSize, fileSize)
        || namesIndex >= count) {
        return std::nullopt;
    }
    SectionHeader names;
    // A names section with no bytes in the file cannot hold names, so the search gives up.
    if (!ReadSectionHeader(read, tableOffset, namesIndex, names) || names.type == kNoBits
        || !InFile(names.offset, names.size, fileSize)) {
        return std::nullopt;
    }
    // A name is compared with one byte more than its length, so the terminating NUL must match too.
    std::string wanted(name);
    // Reading one byte past the name means ".kesto_res" (10 bytes) reads 11, and a section named
    // ".kesto_res2" differs at the eleventh byte, '2' against NUL.
    std::string candidate(wanted.size() + 1, '\0');
    for (uint64_t i = 0; i < count; ++i) {
        SectionHeader section;
        if (!ReadSectionHeader(read, tableOffset, i, section)) {
            return std::nullopt;
        }
        // Sections whose name offset leaves fewer than name + 1 bytes in the names section are
        // skipped rather than read past its end.
        if (section.type == kNoBits || section.name >= names.size
            || names.size - section.name < candidate.size()) {
            continue;
        }
        if (!read(names.offset + section.name, candidate.data(), candidate.size())) {
            return std::nullopt;
        }
        if (std::memcmp(candidate.data(), wanted.c_str(), candidate.size()) != 0) {
            continue;
        }
        // The first section whose name matches decides the result: if it lies outside the file,
        // nothing is returned and later sections are not searched.
        if (!InFile(section.offset, section.size, fileSize)) {
            return std::nullopt;
        }
        return ElfSection { section.offset, section.size };
    }
    return std::nullopt;
}

} // namespace kesto::formats
