// The engine keeps the appended-block offset in an ELF section of its own: finding it through
// the section headers, reading and writing it in place, and the trailer of older builds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/bytes.hpp"
#include "formats/elf_sections.hpp"
#include "formats/exe_trailer.hpp"
#include "platform/files.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::formats {
namespace {

// A small ELF64 file: the header, then the section names, a 16-byte record section, and
// the section headers ([0] none, [1] .shstrtab, [2] .kesto_res, [3] an empty .bss).
struct ElfImage {
    static constexpr size_t kNames = 64;
    static constexpr size_t kRecord = 128;
    static constexpr size_t kTable = 192;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kTable + 4 * 64, 0);

    ElfImage()
    {
        std::memcpy(bytes.data(),
            "\x7F"
            "ELF\x02\x01\x01",
            7);
        base::StoreLe32(&bytes[0x28], kTable); // e_shoff (the high half stays 0)
        base::StoreLe16(&bytes[0x3A], 64);
        base::StoreLe16(&bytes[0x3C], 4);
        base::StoreLe16(&bytes[0x3E], 1);
        const char names[] = "\0.shstrtab\0.kesto_res\0.bss";
        std::memcpy(&bytes[kNames], names, sizeof names);
        std::memcpy(&bytes[kRecord], kBlankResourceRecord.bytes, kResourceRecordSize);
        Section(1, 1, 3, kNames, sizeof names);
        Section(2, 11, 1, kRecord, kResourceRecordSize);
        Section(3, 22, 8, kRecord, 4096);
    }
    void Section(int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size)
    {
        uint8_t* header = &bytes[kTable + index * 64];
        base::StoreLe32(header, name);
        base::StoreLe32(header + 4, type);
        base::StoreLe32(header + 24, static_cast<uint32_t>(offset));
        base::StoreLe32(header + 28, static_cast<uint32_t>(offset >> 32));
        base::StoreLe32(header + 32, static_cast<uint32_t>(size));
    }
    std::optional<ElfSection> Find(std::string_view name) const
    {
        const ByteReader read = [this](uint64_t offset, void* out, size_t size) {
            if (offset > bytes.size() || size > bytes.size() - offset) {
                ADD_FAILURE() << "read outside the file at " << offset;
                return false;
            }
            std::memcpy(out, &bytes[offset], size);
            return true;
        };
        return FindElfSection(read, bytes.size(), name);
    }
};

TEST(ElfSectionsTest, FindsANamedSectionAndRefusesDamagedHeaders)
{
    const ElfImage good;
    const auto found = good.Find(".kesto_res");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileOffset, ElfImage::kRecord);
    EXPECT_EQ(found->size, 16u);
    // A prefix of a name, a longer name and a section without file bytes are not it.
    EXPECT_FALSE(good.Find(".kesto"));
    EXPECT_FALSE(good.Find(".kesto_res2"));
    EXPECT_FALSE(good.Find(".bss"));

    struct Case {
        const char* name;
        void (*damage)(ElfImage&);
    };
    const Case cases[] = {
        { "not ELF", [](ElfImage& e) { e.bytes[1] = 'X'; } },
        { "32-bit", [](ElfImage& e) { e.bytes[4] = 1; } },
        { "big-endian", [](ElfImage& e) { e.bytes[5] = 2; } },
        { "headers past the end", [](ElfImage& e) { base::StoreLe32(&e.bytes[0x28], 0xFFFFFF00u); } },
        { "headers cut short", [](ElfImage& e) { e.bytes.resize(ElfImage::kTable + 3 * 64); } },
        { "odd header size", [](ElfImage& e) { base::StoreLe16(&e.bytes[0x3A], 40); } },
        { "names index too big", [](ElfImage& e) { base::StoreLe16(&e.bytes[0x3E], 4); } },
        { "names past the end", [](ElfImage& e) { e.Section(1, 1, 3, 1 << 20, 27); } },
        { "name outside the names", [](ElfImage& e) { e.Section(2, 5000, 1, ElfImage::kRecord, 16); } },
        { "name running off the names", [](ElfImage& e) { e.Section(1, 1, 3, ElfImage::kNames, 15); } },
        { "section past the end", [](ElfImage& e) { e.Section(2, 11, 1, 0xFFFFFFFFFFFFFFF0ull, 32); } },
        { "huge count in section 0",
            [](ElfImage& e) {
                base::StoreLe16(&e.bytes[0x3C], 0);
                e.Section(0, 0, 0, 0, 0xFFFFFFFF);
            } },
        { "file shorter than a header", [](ElfImage& e) { e.bytes.resize(40); } },
    };
    for (const auto& c : cases) {
        ElfImage image;
        c.damage(image);
        EXPECT_FALSE(image.Find(".kesto_res")) << c.name;
    }

    // Many sections: the count and the names index come from section 0.
    ElfImage extended;
    base::StoreLe16(&extended.bytes[0x3C], 0);
    base::StoreLe16(&extended.bytes[0x3E], 0xFFFF);
    uint8_t* first = &extended.bytes[ElfImage::kTable];
    base::StoreLe32(first + 32, 4);
    base::StoreLe32(first + 40, 1);
    EXPECT_TRUE(extended.Find(".kesto_res"));
}

TEST(ElfSectionsTest, OffsetLivesInTheSectionAndFallsBackToTheTrailer)
{
    test::TempFolder folder;
    const std::string path = folder.Join("engine");
    ASSERT_TRUE(folder.WriteFile("engine", ElfImage().bytes));
    uint32_t offset = 7;
    EXPECT_TRUE(ReadResourceSection(path, offset));
    EXPECT_EQ(offset, 0u);

    // Stamping a build writes its size into both places.
    ASSERT_TRUE(StampExecutableSize(path));
    const uint32_t size = static_cast<uint32_t>(folder.ReadFile("engine").size());
    ASSERT_TRUE(ReadResourceSection(path, offset));
    EXPECT_EQ(offset, size);
    ASSERT_TRUE(ReadExecutableTrailer(path, offset));
    EXPECT_EQ(offset, size);

    // Once the trailer is gone (stripping drops it) the section still tells.
    std::vector<uint8_t> stripped = folder.ReadFile("engine");
    stripped.resize(stripped.size() - kTrailerSize);
    ASSERT_TRUE(folder.WriteFile("engine", stripped));
    EXPECT_FALSE(ReadExecutableTrailer(path, offset));
    EXPECT_EQ(ReadAppendedBlockOffset(path), size);

    // An engine built before the section existed, or a section never stamped: the trailer.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> unstamped = ElfImage().bytes;
    std::vector<uint8_t> older(3000, 'E');
    for (auto& c : { Case { "unstamped section", unstamped }, Case { "no section", older } }) {
        ASSERT_TRUE(folder.WriteFile("old", c.bytes));
        ASSERT_TRUE(AppendExecutableTrailer(folder.Join("old"), 1234));
        EXPECT_EQ(ReadAppendedBlockOffset(folder.Join("old")), 1234u) << c.name;
        EXPECT_EQ(WriteResourceSection(folder.Join("old"), 99), c.bytes == unstamped) << c.name;
    }
    ASSERT_TRUE(folder.WriteFile("none", std::vector<uint8_t>(3000, 'E')));
    EXPECT_EQ(ReadAppendedBlockOffset(folder.Join("none")), 0u);
}

TEST(ElfSectionsTest, TheBuiltEngineCarriesItsSizeInItsSection)
{
    const std::string engine = test::BuiltProgram("kesto");
    uint32_t offset = 0;
    ASSERT_TRUE(ReadResourceSection(engine, offset));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(engine, bytes));
    EXPECT_EQ(offset, bytes.size());
    // The tools carry no record: only the engine has an appended block to look for.
    EXPECT_FALSE(ReadResourceSection(test::BuiltProgram("ktcfg"), offset));
}

} // namespace
} // namespace kesto::formats
