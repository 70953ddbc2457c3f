#include "support/config_files.hpp"

namespace kesto::test {
namespace {

void PutLe32(std::vector<uint8_t>& out, size_t offset, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

} // namespace

std::vector<uint8_t> MakeProjectSettingsFile(const ProjectSettingsFields& fields)
{
    std::vector<uint8_t> bytes(66, 0);
    // The header is the compiler tool's; the engine skips it.
    const char header[] = "KTCFG kesto 1.0";
    for (size_t i = 0; i < 16 && header[i]; ++i) {
        bytes[i] = static_cast<uint8_t>(header[i]);
    }
    PutLe32(bytes, 16, fields.width);
    PutLe32(bytes, 20, fields.height);
    PutLe32(bytes, 24, fields.showFlag);
    for (size_t i = 0; i < 4; ++i) {
        bytes[28 + i] = fields.imageExtensionOrder[i];
    }
    bytes[36] = fields.soundExtensionOrder[0];
    bytes[37] = fields.soundExtensionOrder[1];
    PutLe32(bytes, 40, fields.frameThreadMode);
    PutLe32(bytes, 44, fields.developmentFlag);
    PutLe32(bytes, 48, fields.soundOn);
    PutLe32(bytes, 52, fields.resizable);
    PutLe32(bytes, 56, fields.caption);
    const uint16_t length = fields.titleLength.value_or(static_cast<uint16_t>(fields.title.size()));
    bytes[64] = static_cast<uint8_t>(length);
    bytes[65] = static_cast<uint8_t>(length >> 8);
    bytes.insert(bytes.end(), fields.title.begin(), fields.title.end());
    return bytes;
}

std::vector<uint8_t> MakeMachineSettingsFile(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        PutLe32(bytes, 4 * i, values[i]);
    }
    return bytes;
}

} // namespace kesto::test
