/*
 * Builds the project settings file: a 66-byte block of little-endian fields at fixed offsets,
 * followed by the title bytes. Bytes not written, such as 32-35, 38-39 and 60-63, stay zero.
 */
#include "formats/script_writer.hpp"

namespace kesto::formats::writer {
namespace {

// Overwrites four bytes in place rather than appending, so the buffer must already be large
// enough.
void PutLe32(Bytes& out, size_t offset, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

} // namespace

Bytes BuildProjectSettingsFile(const ProjectSettingsSpec& settings)
{
    Bytes bytes(66, 0);
    // The engine skips the header; it names the writer for people who look at the file.
    static constexpr char kHeader[] = "KTCFG kesto 1.0";
    // Copies at most 16 characters and stops at the terminator, so the rest of the first 16 bytes
    // stays zero.
    for (size_t i = 0; i < 16 && kHeader[i]; ++i) {
        bytes[i] = static_cast<uint8_t>(kHeader[i]);
    }
    PutLe32(bytes, 16, settings.width);
    PutLe32(bytes, 20, settings.height);
    PutLe32(bytes, 24, settings.showFlag);
    for (size_t i = 0; i < 4; ++i) {
        bytes[28 + i] = settings.imageExtensionOrder[i];
    }
    bytes[36] = settings.soundExtensionOrder[0];
    bytes[37] = settings.soundExtensionOrder[1];
    PutLe32(bytes, 40, settings.frameThreadMode);
    PutLe32(bytes, 44, settings.developmentFlag);
    PutLe32(bytes, 48, settings.soundOn);
    PutLe32(bytes, 52, settings.resizable);
    PutLe32(bytes, 56, settings.caption);
    // An explicit titleLength is stored even when it differs from the number of title bytes
    // appended. Otherwise the title's size is stored, cut to 16 bits.
    const uint16_t length = settings.titleLength.value_or(static_cast<uint16_t>(settings.title.size()));
    bytes[64] = static_cast<uint8_t>(length);
    bytes[65] = static_cast<uint8_t>(length >> 8);
    bytes.insert(bytes.end(), settings.title.begin(), settings.title.end());
    return bytes;
}

} // namespace kesto::formats::writer
