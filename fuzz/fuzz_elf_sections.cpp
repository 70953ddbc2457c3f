// Feeds damaged executables to the section-header walk that finds the engine's own record:
// the input is the whole file, searched for the section the stamping step writes.
#include <cstdint>
#include <cstring>

#include "formats/elf_sections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto read = [data, size](uint64_t offset, void* out, size_t length) {
        if (offset > size || length > size - offset) {
            return false;
        }
        std::memcpy(out, data + offset, length);
        return true;
    };
    if (const auto section = kesto::formats::FindElfSection(read, size, ".kesto_res")) {
        // A section that is found lies inside the file.
        if (section->fileOffset > size || section->size > size - section->fileOffset) {
            __builtin_trap();
        }
    }
    return 0;
}
