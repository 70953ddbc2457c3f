// Writers for the configuration files, so tests can build ktbin/ktcfg.kbn and ktcfg.dat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/script_writer.hpp"

namespace kesto::test {

// The fields of ktbin\ktcfg.kbn as the compiler tool writes them; the writer library owns the
// format.
using ProjectSettingsFields = formats::writer::ProjectSettingsSpec;

// The bytes of ktbin\ktcfg.kbn: a 16-byte header, the fields, the 2-byte title length and the title.
std::vector<uint8_t> MakeProjectSettingsFile(const ProjectSettingsFields& fields);

// The bytes of ktcfg.dat: the values as little-endian 32-bit integers (any count, so tests can
// write short files).
std::vector<uint8_t> MakeMachineSettingsFile(const std::vector<int32_t>& values);

} // namespace kesto::test
