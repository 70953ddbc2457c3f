/*
 * Derives a four-byte key from the zlib CRC-32 of fixed text, caches it, and XORs byte runs with
 * it.
 */
#include "formats/script_key.hpp"

#include <zlib.h>

namespace kesto::formats {

std::array<uint8_t, 4> DeriveScriptKey()
{
    // Starting from crc32's initial value; the length leaves out the terminating NUL.
    const uint32_t crc = static_cast<uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(kScriptKeyText), sizeof kScriptKeyText - 1));
    return { static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
        static_cast<uint8_t>(crc) };
}

const std::array<uint8_t, 4>& ScriptKey()
{
    static const std::array<uint8_t, 4> key = DeriveScriptKey();
    return key;
}

void ScrambleSection(uint8_t* bytes, size_t length, const std::array<uint8_t, 4>& key)
{
    for (size_t k = 0; k < length; ++k) {
        // Because XOR undoes itself, the same call scrambles and unscrambles a section.
        bytes[k] ^= key[k & 3];
    }
}

} // namespace kesto::formats
