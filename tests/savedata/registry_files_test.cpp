/*
 * Tests lookups in registry export text. FindRegistryValue searches one export for a key and value
 * name; HasRegistryRoot checks the root name; RegistryFilesIn and ReadRegistryValue search the
 * .reg files of a folder, where b.reg's values override a.reg's. The cases cover escaped strings,
 * dword and hex values, continued hex lines, default values, UTF-16 files, removals and a length
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "savedata/registry_files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::savedata {
namespace {

// @ names the key's default value, and a backslash escapes quotes and backslashes. dword:00000041
// reads back as "A". The hex list 48,49,00,4a reads as "HI", stopping at the 00. A trailing
// backslash continues a hex list onto the next line, giving "AAB".
constexpr std::string_view kExport = "REGEDIT4\r\n"
                                     "\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Demo]\r\n"
                                     "@=\"default text\"\r\n"
                                     "\"Name\"=\"a \\\"quoted\\\" \\\\ value\"\r\n"
                                     "\"Count\"=dword:00000041\r\n"
                                     "\"Blob\"=hex:48,49,00,4a\r\n"
                                     "\"Long\"=hex:41,41,\\\r\n"
                                     "  42\r\n"
                                     "\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                                     "\"Name\"=\"other\"\r\n";

TEST(RegistryFiles, Values)
{
    struct Case {
        const char* key;
        const char* name;
        bool found;
        std::string value;
    };
    const Case cases[] = {
        { "HKEY_CURRENT_USER\\Software\\Demo", "", true, "default text" },
        { "HKEY_CURRENT_USER\\Software\\Demo", "Name", true, "a \"quoted\" \\ value" },
        // Key and value names are matched without regard to capitals, as the registry does.
        { "hkey_current_user\\software\\demo", "name", true, "a \"quoted\" \\ value" },
        { "HKEY_CURRENT_USER\\Software\\Demo", "Count", true, "A" },
        { "HKEY_CURRENT_USER\\Software\\Demo", "Blob", true, "HI" },
        { "HKEY_CURRENT_USER\\Software\\Demo", "Long", true, "AAB" },
        { "HKEY_CURRENT_USER\\Software\\Other", "Name", true, "other" },
        { "HKEY_CURRENT_USER\\Software\\Demo", "Missing", false, "" },
        { "HKEY_CURRENT_USER\\Software", "Name", false, "" },
    };
    for (const Case& c : cases) {
        std::string value;
        bool found = false;
        // The return value must equal c.found; the value is only compared when the lookup
        // succeeds.
        EXPECT_EQ(FindRegistryValue(kExport, c.key, c.name, value, found), c.found) << c.key << " " << c.name;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
}

TEST(RegistryFiles, RootsAreExact)
{
    EXPECT_TRUE(HasRegistryRoot("HKEY_CURRENT_USER\\Software"));
    EXPECT_TRUE(HasRegistryRoot("HKEY_LOCAL_MACHINE\\x"));
    // The root must be spelled in capitals and be followed by a backslash and more of the path.
    EXPECT_FALSE(HasRegistryRoot("hkey_current_user\\Software"));
    EXPECT_FALSE(HasRegistryRoot("HKEY_CURRENT_USER"));
    EXPECT_FALSE(HasRegistryRoot("HKCU\\Software"));
}

TEST(RegistryFiles, LaterFilesWinAndUtf16FilesRead)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("a.reg", std::string(kExport)));
    // An editor's newer export: UTF-16 with a byte-order mark; a value removed with "-".
    const std::string text
        = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Demo]\r\n"
          "\"Name\"=\"newer\"\r\n\"Count\"=-\r\n";
    // Builds UTF-16LE as the byte-order mark FF FE followed by each ASCII byte with a zero high
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    ASSERT_TRUE(folder.WriteFile("b.reg", utf16));
    ASSERT_TRUE(
        folder.WriteFile("c.txt", std::string("[HKEY_CURRENT_USER\\Software\\Demo]\n\"Name\"=\"no\"\n")));
    // c.txt holds a section too but is not counted, so only the two .reg files are listed.
    const auto files = RegistryFilesIn(folder.path());
    ASSERT_EQ(files.size(), 2u);
    std::string value;
    EXPECT_TRUE(ReadRegistryValue(files, "HKEY_CURRENT_USER\\Software\\Demo", "Name", value));
    EXPECT_EQ(value, "newer");
    // "Count"=- removes the value, so the lookup fails and clears value even though a.reg still
    // defines Count.
    EXPECT_FALSE(ReadRegistryValue(files, "HKEY_CURRENT_USER\\Software\\Demo", "Count", value));
    EXPECT_EQ(value, "");
    // Longer than 1024 bytes reads as a failure.
    ASSERT_TRUE(folder.WriteFile("d.reg",
        "[HKEY_USERS\\Big]\r\n\"V\"=\"" + std::string(1025, 'v') + "\"\r\n\"W\"=\"" + std::string(1024, 'w')
            + "\"\r\n"));
    const auto more = RegistryFilesIn(folder.path());
    // A 1025-byte value fails while a 1024-byte one reads, which puts the limit at 1024 bytes.
    EXPECT_FALSE(ReadRegistryValue(more, "HKEY_USERS\\Big", "V", value));
    EXPECT_TRUE(ReadRegistryValue(more, "HKEY_USERS\\Big", "W", value));
}

} // namespace
} // namespace kesto::savedata
