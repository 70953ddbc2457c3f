// Writers for the configuration files, so tests can build ktbin/ktcfg.kbn and ktcfg.dat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesto::test {

// The fields of ktbin\ktcfg.kbn as the compiler tool writes them.
struct ProjectSettingsFields {
    int32_t width = 640;
    int32_t height = 480;
    int32_t showFlag = 1;
    std::array<uint8_t, 4> imageExtensionOrder { 1, 2, 3, 4 };
    std::array<uint8_t, 2> soundExtensionOrder { 1, 2 };
    int32_t frameThreadMode = 0;
    int32_t developmentFlag = 0;
    int32_t soundOn = 1;
    int32_t resizable = 0;
    int32_t caption = 1;
    std::string title = "Kesto"; // cp932 bytes
    // Written in place of title.size() when set, for files whose length field lies.
    std::optional<uint16_t> titleLength;
};

// The bytes of ktbin\ktcfg.kbn: a 16-byte header, the fields, the 2-byte title length and the title.
std::vector<uint8_t> MakeProjectSettingsFile(const ProjectSettingsFields& fields);

// The bytes of ktcfg.dat: the values as little-endian 32-bit integers (any count, so tests can
// write short files).
std::vector<uint8_t> MakeMachineSettingsFile(const std::vector<int32_t>& values);

} // namespace kesto::test
