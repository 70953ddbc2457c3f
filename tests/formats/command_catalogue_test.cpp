/*
 * Checks the command catalogue against itself and against the files generated from it. Every slot
 * from 0 up to kCommandSlots must hold a uniquely named command whose parameters fit within
 * kMaxParameters and can be found again by name. Chosen slots and parameters must have the role,
 * index, form and check listed here. Two tests compare docs/commands.md and docs/formats.md, read
 * relative to KESTO_TEST_DATA_DIR, with what the code produces; the last builds the engine's
 * error-text file and formats one report.
 */
#include "formats/command_catalogue.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/error_report.hpp"
#include "formats/script_key.hpp"
#include "formats/script_writer.hpp"
#include "platform/cp932.hpp"
#include "script/script_system.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;

TEST(CommandCatalogue, EverySlotHasAUniqueNameAndWellFormedParameters)
{
    std::set<std::string> names;
    // The catalogue is indexed by slot, so entry i must say slot i.
    for (int slot = 0; slot < formats::kCommandSlots; ++slot) {
        const auto& command = formats::CommandCatalogue()[static_cast<size_t>(slot)];
        EXPECT_EQ(command.slot, slot);
        EXPECT_FALSE(command.name.empty()) << slot;
        // insert returns false in second place when the name was already taken, which flags a
        // duplicate.
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_LE(command.parameters.size(), static_cast<size_t>(kMaxParameters)) << command.name;
        std::set<std::string> parameterNames;
        for (const auto& parameter : command.parameters) {
            EXPECT_TRUE(parameterNames.insert(parameter.name).second)
                << command.name << " " << parameter.name;
            EXPECT_LE(parameter.check, 27) << command.name << " " << parameter.name;
            // Only numbers are checked: a text or code pointer would be checked by a stale value.
            if (parameter.form != kFormNumber) {
                EXPECT_EQ(parameter.check, 0) << command.name << " " << parameter.name;
            }
        }
        // Lookup by name must give the slot back, which only holds while names stay unique.
        EXPECT_EQ(formats::FindCatalogueCommand(command.name), slot);
    }
}

TEST(CommandCatalogue, SlotRolesAndParameterIndexesFollowTheCommands)
{
    const std::set<int> evaluateOnly = { 0, 14, 52, 53, 54, 59, 71, 83 };
    const std::set<int> noOperation = { 9, 37, 60, 63, 65, 66, 67 };
    const std::set<int> unassigned = { 24, 25, 26, 27, 45, 68, 95, 96, 97, 98, 99 };
    // A slot named in none of the three sets must be an ordinary Command.
    for (const auto& command : formats::CommandCatalogue()) {
        const formats::SlotRole expected = evaluateOnly.count(command.slot) ? formats::SlotRole::EvaluateOnly
            : noOperation.count(command.slot)                               ? formats::SlotRole::NoOperation
            : unassigned.count(command.slot)                                ? formats::SlotRole::Unassigned
                                                                            : formats::SlotRole::Command;
        EXPECT_EQ(command.role, expected) << command.slot;
    }

    struct Case {
        int slot;
        const char* parameter;
        int index;
        uint8_t form;
        uint8_t check;
    };
    // An index is the position in the slot's parameter list, not a count of used parameters:
    // Switch98 at 99 means slot 13 carries at least 100 entries.
    const Case cases[] = {
        { 1, "LayerPath", 0, kFormText, 0 },
        { 1, "ImageFile", 29, kFormText, 0 },
        { 1, "BlendMode", 36, kFormNumber, 10 },
        { 1, "ExtraValue", 38, kFormNumber, 0 },
        { 2, "Param", 4, kFormUnevaluated, 0 },
        { 2, "GpuPaste", 52, kFormNumber, 0 },
        { 4, "Result", 20, kFormNumber, 0 },
        { 21, "FaceNumber", 1, kFormNumber, 2 },
        { 28, "Label", 0, kFormText, 0 },
        { 29, "Text10", 30, kFormText, 0 },
        { 30, "BlockEnd", 2, kFormNone, 0 },
        { 39, "Value", 1, kFormUnevaluated, 0 },
        { 46, "X", 1, kFormUnevaluated, 0 },
        { 46, "Y", 2, kFormUnevaluated, 0 },
        { 46, "Text", 3, kFormUnevaluated, 0 },
        { 46, "Crc32", 21, kFormNumber, 0 },
        { 69, "Slot", 1, kFormNumber, 15 },
        { 72, "Volume", 10, kFormNumber, 11 },
        { 74, "Result", 22, kFormNumber, 0 },
        { 77, "StartLabel", 34, kFormText, 0 },
        { 77, "Rerun", 37, kFormNumber, 0 },
        { 87, "Window", 0, kFormNumber, 27 },
        { 87, "Resizable", 25, kFormNumber, 0 },
        { 13, "Switch98", 99, kFormNumber, 0 },
    };
    for (const auto& c : cases) {
        const int index = formats::FindCatalogueParameter(c.slot, c.parameter);
        // ASSERT rather than EXPECT, because the index found is used to subscript the list on the
        // next line.
        ASSERT_EQ(index, c.index) << c.slot << " " << c.parameter;
        const auto& parameter
            = formats::CommandCatalogue()[static_cast<size_t>(c.slot)].parameters[static_cast<size_t>(index)];
        EXPECT_EQ(parameter.form, c.form) << c.parameter;
        EXPECT_EQ(parameter.check, c.check) << c.parameter;
    }
    // The layer command reads positions 1-39; places it does not read keep their index.
    EXPECT_EQ(formats::CommandCatalogue()[1].parameters.size(), 39u);
    // Entry 32 stays in the list, marked unused, so BlendMode keeps index 36 and ExtraValue keeps
    // 38.
    EXPECT_TRUE(formats::CommandCatalogue()[1].parameters[32].unused);
}

TEST(CommandCatalogue, DocumentationMatchesTheCatalogue)
{
    const std::string path
        = (std::filesystem::path(KESTO_TEST_DATA_DIR) / "../../docs/commands.md").string();
    const std::string expected = formats::RenderCommandReference();
    // With KESTO_UPDATE_DOCS set, the rendered text is first written over the file, so the
    // comparison below passes and the file is regenerated. Binary mode keeps the newlines byte for
    // byte.
    if (std::getenv("KESTO_UPDATE_DOCS")) {
        std::ofstream(path, std::ios::binary) << expected;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream actual;
    actual << in.rdbuf();
    // EXPECT_TRUE on == prints only the hint on failure, not both whole documents.
    EXPECT_TRUE(actual.str() == expected) << "docs/commands.md is out of step with the command catalogue; "
                                             "regenerate it with KESTO_UPDATE_DOCS=1";
}

TEST(ScriptKey, FormatsDocumentationGivesTheDerivedKey)
{
    const auto key = formats::DeriveScriptKey();
    char line[64];
    // %02X writes each of the four key bytes as two upper-case hex digits, matching the documented
    // line.
    std::snprintf(line, sizeof line, "ScriptKey = %02X %02X %02X %02X", key[0], key[1], key[2], key[3]);
    const std::string path
        = (std::filesystem::path(KESTO_TEST_DATA_DIR) / "../../docs/formats.md").string();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Wrapped in newlines, so the line must stand alone in the document.
    EXPECT_NE(text.str().find(std::string("\n") + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(formats::ScriptKey(), key);
}

TEST(EngineErrorTexts, EveryTextSurvivesCp932AndFitsTheTable)
{
    const auto& texts = writer::EngineErrorTexts();
    std::set<int32_t> codes;
    for (const auto& entry : texts) {
        // Codes must be unique, and none may be a built-in code.
        EXPECT_TRUE(codes.insert(entry.code).second) << entry.code;
        EXPECT_FALSE(base::IsBuiltInErrorCode(entry.code)) << entry.code;
        // A character without a cp932 form would come back changed.
        EXPECT_EQ(platform::Utf8ToCp932(platform::Cp932ToUtf8(entry.text)), entry.text) << entry.code;
        EXPECT_EQ(entry.text.find('?'), std::string::npos) << entry.code;
    }
    base::ErrorTextTable table;
    // A result of 0 means the built file loaded; its count must then equal the number of texts.
    ASSERT_EQ(base::LoadErrorTextTable(table, writer::BuildErrorTextFile()), 0);
    EXPECT_EQ(table.count, static_cast<int>(texts.size()));
    // A range error shows the low half of the value and skips the high half.
    const base::ReportArg args[] = { "LayerSet", "Opacity", 300, 0, 0, 256 };
    // Worked example: 300 fills the value, the 0 after it is the skipped high half, and 0 and 256
    // become the range.
    const std::string shown = platform::Cp932ToUtf8(base::FormatReportText(texts[17].text, args));
    // Checked after use, which ties the formatting above to code 101000 and not merely to position
    // 17.
    ASSERT_EQ(texts[17].code, 101000);
    EXPECT_EQ(
        shown, "[LayerSet]命令の[Opacity]引数の値(300)が範囲外です。\n\n指定できる範囲は 0 ～ 256 です。");
}

} // namespace
} // namespace kesto::script
