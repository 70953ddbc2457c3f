/*
 * Builds test configuration files as bytes: the project settings come from the writer library,
 * while the machine settings are packed here as little-endian 32-bit words, one per value.
 */
#include "support/config_files.hpp"

namespace kesto::test {
namespace {

// Writes the four bytes lowest first; `out` must already hold offset + 4 bytes, so 0x01020304
// becomes 04 03 02 01.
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
    return formats::writer::BuildProjectSettingsFile(fields);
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
