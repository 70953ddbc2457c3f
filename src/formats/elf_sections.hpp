// Finds a named section of an ELF64 little-endian executable through its section headers.
// Every header field is checked against the file before it is followed, so a damaged or
// foreign file only ever gives "not found".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kesto::formats {

// Reads `size` bytes at `offset` into `out`; false when they are not all there.
using ByteReader = std::function<bool(uint64_t offset, void* out, size_t size)>;

struct ElfSection {
    uint64_t fileOffset = 0;
    uint64_t size = 0;
};

// The section called `name` whose bytes lie in the file (a section that occupies no file
// space, such as .bss, does not count). Nothing when the file is not ELF64 little-endian,
// holds no such section, or a header points outside the file.
std::optional<ElfSection> FindElfSection(const ByteReader& read, uint64_t fileSize, std::string_view name);

} // namespace kesto::formats
