// A game folder for the resource tests: packs written by the pack writer that ktpack uses, loose
// files, and a resource store that reports into its own report state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/error_report.hpp"
#include "formats/pack_writer.hpp"
#include "platform/cp932.hpp"
#include "resources/file_access.hpp"
#include "support/temp_folder.hpp"

namespace kesto::resources {

inline std::vector<uint8_t> Bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// cp932 bytes of a UTF-8 literal.
inline std::string Sjis(std::string_view utf8)
{
    return platform::Utf8ToCp932(utf8);
}

// Bytes that compress poorly, so stored and compressed entries span several repair blocks.
inline std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

inline std::vector<uint8_t> MakePack(
    const std::vector<formats::PackSource>& sources, formats::PackWriteOptions options = {})
{
    std::vector<uint8_t> pack;
    std::string error;
    EXPECT_TRUE(formats::BuildPack(sources, options, pack, error)) << error;
    return pack;
}

struct GameFolder {
    test::TempFolder folder;
    base::ReportState report;
    ResourceStore store;

    GameFolder()
    {
        store.report = &report;
        store.gameFolder = folder.path();
    }

    void WritePack(std::string_view relative, const std::vector<formats::PackSource>& sources,
        formats::PackWriteOptions options = {})
    {
        ASSERT_TRUE(folder.WriteFile(relative, MakePack(sources, options)));
    }

    void WriteLoose(std::string_view relative, std::string_view text)
    {
        ASSERT_TRUE(folder.WriteFile(relative, text));
    }

    const std::vector<base::ErrorCode>& Codes() const { return report.history; }

    // Reads a name with search on; the text read, or "<-N>" for a failure N.
    std::string Read(std::string_view name)
    {
        ResourceData record;
        const int result = ReadResourceFile(store, record, name, true, true);
        if (result != 0) {
            return "<" + std::to_string(result) + ">";
        }
        EXPECT_EQ(record.size, static_cast<int32_t>(record.data.size()));
        return Text(record.data);
    }
};

} // namespace kesto::resources
