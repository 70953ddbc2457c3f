/*
 * Tests loading compiled script tables and scripts. The writer library builds game folders and
 * files, ScriptFixture loads them into a headless engine, and the tests check the parsed tables,
 * label lookup, loading and caching of each script, refusal of damaged files, instruction
 * dispatch, pausing and applying declarations. Calls go LoadScriptTables, then LoadScript, then
 * DispatchInstruction, because scripts are parsed against the command definitions the tables
 * bring. Failures are read from the engine's report: the history of error codes, stopFlag, the
 * message and the source location. The last test runs the built program itself on written games.
 */
#include "base/bytes.hpp"
#include "script/script_loader.hpp"

#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "commands/core_commands.hpp"
#include "engine/engine.hpp"
#include "formats/command_catalogue.hpp"
#include "formats/script_key.hpp"
#include "formats/script_writer.hpp"
#include "platform/cp932.hpp"
#include "script/command_table.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"
#include "support/temp_folder.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;

namespace w = formats::writer;

// An engine on the headless backend that reads a temporary game folder, with the core
// handlers and the machine's host but no command families.
struct ScriptFixture {
    // The folder is declared first, so it outlives the engine that reads it as gameFolder.
    test::TempFolder folder;
    std::unique_ptr<platform::Backend> backend;
    std::unique_ptr<engine::Engine> engine;

    ScriptFixture()
    {
        std::string error;
        backend = platform::CreateHeadlessBackend({}, error);
        engine = std::make_unique<engine::Engine>(*backend);
        // Pointing the resources at the engine's report makes file problems show up in errors().
        engine->resources.report = &engine->report;
        engine->resources.gameFolder = folder.path();
        // Core handlers are registered before any table load, so the command table bound during
        // LoadScriptTables already holds them.
        commands::RegisterCoreCommands(engine->vm.scripts);
        commands::InstallMachineHost(*engine);
    }

    // WriteFile replaces one file named the engine's way, with backslashes such as
    // "ktbin\\ktl.kbn". GameFilePath maps that name into the folder.
    bool Write(const w::GameSpec& game) { return test::WriteGameFolder(folder, game); }
    void WriteFile(const std::string& engineName, const w::Bytes& bytes)
    {
        ASSERT_TRUE(folder.WriteFile(test::GameFilePath(engineName), bytes));
    }
    int LoadTables() { return LoadScriptTables(engine->vm); }
    const std::vector<base::ErrorCode>& errors() const { return engine->report.history; }
    // Runs instruction `index` of a loaded script.
    int Run(uint16_t number, int32_t index)
    {
        // Dispatch takes the counter by reference, so a local copy keeps `index` as given. The
        // script must already be loaded, since FindLoadedScript's result is dereferenced directly.
        int32_t counter = index;
        return DispatchInstruction(
            engine->vm, *engine, number, *FindLoadedScript(engine->vm.scripts, number), counter);
    }
};

// `slot` is the command slot, and `line` is the source line a report names, 1 unless given.
w::InstructionSpec Instruction(uint8_t slot, std::vector<w::ArgumentSpec> arguments = {}, int32_t line = 1)
{
    return { slot, std::move(arguments), line };
}

w::GameSpec OneScriptGame(std::vector<w::InstructionSpec> instructions, std::vector<w::LabelSpec> labels = {})
{
    w::GameSpec game;
    // The single script is list entry 0, named "main.kts".
    game.scripts.push_back({ "main.kts", { std::move(instructions) } });
    game.labels = std::move(labels);
    return game;
}

// Four bytes that, appended to `prefix`, give the name the CRC-32 `target`.
std::string ForgeCrc(const std::string& prefix, uint32_t target)
{
    // The standard reflected CRC-32 table for the polynomial 0xEDB88320.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    // Walk back from the wanted register: the top byte of each register names the table entry.
    uint8_t entries[4];
    // The register holds the complement of the final CRC. Each table entry has a distinct top
    // byte, so the register's top byte names the one entry XORed in at each of the four steps. The
    // search works from the last byte back to the first, and shifting left by 8 undoes each step's
    // right shift.
    uint32_t reg = ~target;
    for (int k = 3; k >= 0; --k) {
        for (uint32_t i = 0; i < 256; ++i) {
            if ((table[i] >> 24) == (reg >> 24)) {
                entries[k] = static_cast<uint8_t>(i);
                reg = (reg ^ table[i]) << 8;
                break;
            }
        }
    }
    // Running forward from the prefix's register, each appended byte is reg XOR entry in its low
    // byte, which makes the register index exactly the entries found and end at ~target. This
    // holds when LabelChecksum is CRC-32, as the assertion after the call checks.
    reg = ~w::LabelChecksum(prefix);
    std::string name = prefix;
    for (const uint8_t entry : entries) {
        name += static_cast<char>((reg ^ entry) & 0xFF);
        reg = (reg >> 8) ^ table[entry];
    }
    return name;
}

// A label name whose checksum has 0 as its top byte.
std::string NameOfTopByteZero()
{
    // Tries "L0", "L1" and so on until a checksum's top byte is 0. The loop has no other exit.
    for (int i = 0;; ++i) {
        const std::string name = "L" + std::to_string(i);
        if (w::LabelChecksum(name) >> 24 == 0) {
            return name;
        }
    }
}

TEST(ScriptTables, WriterFilesLoadBack)
{
    ScriptFixture f;
    w::GameSpec game = OneScriptGame({});
    // With highestVariable 1500 the table gets 1501 records, for variables 0 through 1500.
    game.highestVariable = 1500;
    game.builtinCount = 7;
    ASSERT_TRUE(f.Write(game));
    ASSERT_EQ(f.LoadTables(), 0) << testing::PrintToString(f.errors());
    const auto& scripts = f.engine->vm.scripts;
    EXPECT_TRUE(f.errors().empty());
    // The definitions file must reproduce the catalogue: the slot count, and for every command its
    // name and each parameter's name, value form and check kind.
    EXPECT_EQ(scripts.commandCount, formats::kCommandSlots);
    for (const auto& command : formats::CommandCatalogue()) {
        const auto& definition = scripts.commands[static_cast<size_t>(command.slot)];
        EXPECT_STREQ(definition.name, command.name.c_str());
        ASSERT_EQ(definition.valueForms.size(), command.parameters.size()) << command.name;
        for (size_t k = 0; k < command.parameters.size(); ++k) {
            EXPECT_STREQ(definition.parameterNames[k], command.parameters[k].name.c_str());
            EXPECT_EQ(definition.valueForms[k], command.parameters[k].form);
            EXPECT_EQ(definition.checkKinds[k], command.parameters[k].check);
        }
    }
    // Cause texts are stored in CP932, so they are converted to UTF-8 before comparing.
    EXPECT_EQ(platform::Cp932ToUtf8(scripts.causeTexts[2]), "ファイルまたはディレクトリが存在しません");
    EXPECT_EQ(scripts.keyAliases, w::DefaultKeyAliases());
    // The aliases must equal DefaultKeyAliases. Two entries are pinned: 8 to itself, and 124 to
    // 226.
    EXPECT_EQ(scripts.keyAliases[8], 8);
    EXPECT_EQ(scripts.keyAliases[124], 226);
    EXPECT_EQ(scripts.highestVariable, 1500);
    EXPECT_EQ(scripts.builtinCount, 7);
    EXPECT_EQ(f.engine->vm.variables.records.size(), 1501u);
    ASSERT_EQ(scripts.scripts.size(), 1u);
    EXPECT_EQ(scripts.scripts[0].sourceName, "main.kts");
    // Loading the tables lists scripts but loads none of them, so the entry's script stays empty
    // until LoadScript.
    EXPECT_FALSE(scripts.scripts[0].script);
    // Every slot is bound: unassigned ones to the unknown-command handler.
    for (const auto handler : scripts.commandTable) {
        EXPECT_NE(handler, nullptr);
    }
    EXPECT_EQ(scripts.commandTable[24], commands::UnknownCommand);
    EXPECT_EQ(scripts.commandTable[9], commands::NoOperation);
    EXPECT_EQ(scripts.commandTable[0], commands::EvaluateOnly);
    EXPECT_EQ(scripts.commandTable[1], commands::CommandNotAvailable);
}

// Each case writes a full valid game, then damages or removes one file, so that file alone decides
// the outcome. LoadTables returns 1 in every case.
TEST(ScriptTables, FailuresStopStartUpWithTheirCode)
{
    struct Case {
        const char* name;
        std::string file;
        w::Bytes bytes;
        bool remove;
        std::vector<base::ErrorCode> expected;
    };
    w::Bytes tooManyCommands = w::BuildCommandDefinitionFile();
    // Byte 8 set to 101 must be refused as damage.
    tooManyCommands[8] = 101;
    w::Bytes shortDefinitions = w::BuildCommandDefinitionFile();
    shortDefinitions.resize(shortDefinitions.size() - 1); // one key alias short
    w::Bytes endlessName = w::BuildCommandDefinitionFile();
    // Cutting to 20 bytes leaves the first name's terminator outside the file.
    endlessName.resize(20); // the first command name has no NUL
    w::DeclarationSpec tooHigh;
    tooHigh.variable = 2000;
    w::DeclarationSpec tooManyDimensions;
    tooManyDimensions.dimensions.assign(9, 1);
    w::Bytes cutList = w::BuildScriptListFile({ { 0, "abc.kts" } });
    // Dropping the last 17 bytes leaves the single list entry incomplete.
    cutList.resize(cutList.size() - 17);
    w::Bytes truncatedDeclaration = w::BuildDeclarationFile({ w::DeclarationSpec {} });
    // A default declaration one byte short.
    truncatedDeclaration.pop_back();
    w::Bytes hugeLabelCount = w::BuildLabelFile({ { "A", 0, 0, 0, 0 } });
    // Byte 11 set to 0x7F gives the label count the case names, far more than the file's entries.
    hugeLabelCount[11] = 0x7F;
    // The expected codes differ by file and fault. The one case with an empty list is the removed
    // label file: it records no code and leaves stopFlag 0, though LoadTables still returns 1.
    const Case cases[] = {
        { "version 469", "ktbin\\ktt.kbn", w::BuildVariableHeaderFile(1999, 0, 469), false, { 105000 } },
        { "short variable header", "ktbin\\ktt.kbn", w::Bytes(10, 0), false, { base::kDamagedCompiledFile } },
        { "101 commands", "ktbin\\ktc.kbn", tooManyCommands, false, { base::kDamagedCompiledFile } },
        { "key aliases cut", "ktbin\\ktc.kbn", shortDefinitions, false, { base::kDamagedCompiledFile } },
        { "unterminated name", "ktbin\\ktc.kbn", endlessName, false, { base::kDamagedCompiledFile } },
        { "no definitions", "ktbin\\ktc.kbn", {}, true, { 104060 } },
        { "error texts damaged", "ktbin\\kte.kbn", w::Bytes(12, 0), false, { 104010 } },
        { "script number 1 of 1", "ktbin\\ktt_list.kbn", w::BuildScriptListFile({ { 1, "a.kts" } }), false,
            { 901030 } },
        { "script list cut", "ktbin\\ktt_list.kbn", cutList, false, { base::kDamagedCompiledFile } },
        { "variable above the table", "ktbin\\ktv.kbn", w::BuildDeclarationFile({ tooHigh }), false,
            { 900070 } },
        { "nine dimensions", "ktbin\\ktv.kbn", w::BuildDeclarationFile({ tooManyDimensions }), false,
            { base::kDamagedCompiledFile } },
        { "declaration cut", "ktbin\\ktv.kbn", truncatedDeclaration, false, { base::kDamagedCompiledFile } },
        { "label count beyond the file", "ktbin\\ktl.kbn", hugeLabelCount, false,
            { base::kDamagedCompiledFile } },
        { "no labels", "ktbin\\ktl.kbn", {}, true, {} },
    };
    for (const auto& c : cases) {
        ScriptFixture f;
        ASSERT_TRUE(f.Write(OneScriptGame({})));
        if (c.remove) {
            // std::remove needs the host path, so the engine-style name goes through GameFilePath
            // and Join.
            ASSERT_EQ(std::remove(f.folder.Join(test::GameFilePath(c.file)).c_str()), 0) << c.name;
        } else {
            f.WriteFile(c.file, c.bytes);
        }
        EXPECT_EQ(f.LoadTables(), 1) << c.name;
        EXPECT_EQ(f.errors(), c.expected) << c.name;
        // stopFlag is 1 exactly when a code was recorded.
        EXPECT_EQ(f.engine->report.stopFlag, c.expected.empty() ? 0 : 1) << c.name;
    }
}

TEST(ScriptTables, LabelLookup)
{
    // A name whose checksum has top byte 0, while bucket 0 of the file says otherwise.
    const std::string zeroTop = NameOfTopByteZero();
    // Two names of one checksum; the forged bytes must not hold a NUL, since names compare as texts.
    std::string twin;
    // Each try takes a new prefix, and the loop ends at the first result that is non-empty and
    // free of NUL bytes.
    for (int i = 0; twin.empty() || twin.find('\0') != std::string::npos; ++i) {
        twin = ForgeCrc("twin" + std::to_string(i), w::LabelChecksum("SYSTEM_START"));
    }
    ASSERT_EQ(w::LabelChecksum(twin), w::LabelChecksum("SYSTEM_START"));
    const std::vector<w::LabelSpec> labels = {
        { "other", 1, 0, 0, 0 },
        { twin, 2, 0, 0, 0 },
        { "SYSTEM_START", 3, 0, 1, 2 },
        { "SYSTEM_START", 4, 0, 0, 0 }, // the later of two equal names is never found
        { zeroTop, 5, 0, 0, 0 },
    };
    ScriptFixture f;
    ASSERT_TRUE(f.Write(OneScriptGame({}, labels)));
    w::Bytes file = w::BuildLabelFile(labels);
    // Byte 12 is bucket 0. Overwriting it checks that zeroTop is still found.
    file[12] = 0xEE; // bucket 0: the engine forces it to 0
    f.WriteFile("ktbin\\ktl.kbn", file);
    ASSERT_EQ(f.LoadTables(), 0);
    const auto& scripts = f.engine->vm.scripts;
    // All five labels are kept, the duplicate SYSTEM_START included.
    ASSERT_EQ(scripts.labels.size(), labels.size());
    struct Case {
        std::string name;
        int32_t instruction; // of the label found; -1 none
    };
    const Case cases[] = {
        { zeroTop, 5 },
        { twin, 2 },
        { "SYSTEM_START", 3 },
        { "other", 1 },
        { "SYSTEM", -1 },
        { "system_start", -1 },
        { "", -1 },
    };
    // FindLabel returns an index or -1. The cases show the match is exact: "system_start", the
    // prefix "SYSTEM" and "" are not found. twin, whose checksum equals SYSTEM_START's, finds its
    // own label, so equal checksums alone do not decide a match.
    for (const auto& c : cases) {
        const int32_t index = FindLabel(scripts, c.name);
        if (c.instruction < 0) {
            EXPECT_EQ(index, -1) << c.name;
            continue;
        }
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(scripts.labels[static_cast<size_t>(index)].instruction, c.instruction) << c.name;
    }
    // blockDepth and loopDepth come from the last two fields of the label's spec, here 1 and 2.
    const Label& start = scripts.labels[static_cast<size_t>(FindLabel(scripts, "SYSTEM_START", 12))];
    EXPECT_EQ(start.blockDepth, 1);
    EXPECT_EQ(start.loopDepth, 2);
}

TEST(ScriptLoading, LoadsOnceBindsHandlersAndArguments)
{
    ScriptFixture f;
    w::ArgumentSpec message;
    // A raw 12-byte record goes into the file as given, with no expression behind it.
    message.raw
        = std::array<uint8_t, 12> { 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC };
    w::GameSpec game = OneScriptGame({
        Instruction(0, { w::NumberArgument(0, 5), w::TextArgument(1, "abc") }, 10),
        Instruction(86, { w::NumberArgument(0, 1) }, 11),
        Instruction(64, { message }, 12), // the message identity is not an expression
        Instruction(
            30, { w::NumberArgument(0, 1), w::TargetArgument(1, 0), w::TargetArgument(2, 99999) }, 13),
    });
    game.scripts.push_back({ "empty.kts", {} });
    ASSERT_TRUE(f.Write(game));
    ASSERT_EQ(f.LoadTables(), 0);
    ASSERT_EQ(LoadScript(f.engine->vm, 0), 1) << testing::PrintToString(f.errors());
    // The second load comes from the cache, so scriptFileReads stays at 1.
    ASSERT_EQ(LoadScript(f.engine->vm, 0), 1);
    EXPECT_EQ(f.engine->vm.scripts.scriptFileReads, 1);
    // The cache answers even when the file has gone since.
    ASSERT_EQ(std::remove(f.folder.Join("ktbin/ktt00000.kbn").c_str()), 0);
    EXPECT_EQ(LoadScript(f.engine->vm, 0), 1);
    // 0x10000 is cut to 16 bits and names script 0.
    EXPECT_EQ(LoadScript(f.engine->vm, 0x10000), 1); // taken as 16 bits

    const LoadedScript& script = *FindLoadedScript(f.engine->vm.scripts, 0);
    ASSERT_EQ(script.instructionCount, 4);
    EXPECT_EQ(script.argumentCounts, (std::vector<uint8_t> { 2, 1, 1, 3 }));
    // Records are 12 bytes, and instructions' records are contiguous. Instruction 0 has two
    // records, so instruction 1 starts 24 bytes later. Instruction 1 has one, so instruction 2
    // starts 12 bytes after that.
    EXPECT_EQ(script.arguments[1], script.arguments[0] + 24);
    EXPECT_EQ(script.arguments[2], script.arguments[1] + 12);
    // The raw record is kept byte for byte.
    EXPECT_EQ(script.arguments[2][0], 0xF1);
    // Instruction 0's second record, at +12, points into the expression area by offset and length.
    // Its code must equal the writer's code for "abc".
    const ArgumentRecord text = DecodeArgumentRecord(script.arguments[0] + 12);
    EXPECT_EQ(text.parameterIndex, 1);
    EXPECT_EQ(text.evaluatorKind, 3);
    EXPECT_EQ(std::memcmp(script.expressions + text.offset, w::TextCode("abc").data(), text.length), 0);
    // The third record of instruction 3, at +24, keeps the target argument's 99999 in its length
    // field.
    EXPECT_EQ(DecodeArgumentRecord(script.arguments[3] + 24).length, 99999u);
    for (int i = 0; i < 4; ++i) {
        // Table 0 holds PauseStub for every instruction, and table 1 the real handlers: slot 0
        // gets EvaluateOnly and slot 64 gets CommandNotAvailable.
        EXPECT_EQ(script.handlers[0][static_cast<size_t>(i)], commands::PauseStub);
        EXPECT_EQ(SourceLine(script, i), 10 + i);
    }
    EXPECT_EQ(script.handlers[1][0], commands::EvaluateOnly);
    EXPECT_EQ(script.handlers[1][1], commands::CommandNotAvailable);

    // A script of no instructions loads and is empty.
    ASSERT_EQ(LoadScript(f.engine->vm, 1), 1);
    EXPECT_EQ(FindLoadedScript(f.engine->vm.scripts, 1)->instructionCount, 0);
    // Numbers beyond the list and missing files load nothing, without a message.
    EXPECT_EQ(LoadScript(f.engine->vm, 2), 0);
    // Growing the list to four makes script 3 a listed number with no file behind it.
    f.engine->vm.scripts.scripts.resize(4);
    EXPECT_EQ(LoadScript(f.engine->vm, 3), 0);
    EXPECT_TRUE(f.errors().empty()) << testing::PrintToString(f.errors());
}

TEST(ScriptLoading, ConstantLabelsAreResolvedAtLoad)
{
    ScriptFixture f;
    // The label of top byte 0 comes first in the file: index 0, which a call cannot keep resolved.
    const std::string first = NameOfTopByteZero();
    w::ArgumentSpec fromVariable;
    fromVariable.parameterIndex = 0;
    fromVariable.evaluatorKind = 3;
    // An expression that reads variable 1000 is not constant, so its label cannot be resolved at
    // load.
    fromVariable.code = w::Expression().Variable(1000).bytes();
    w::ArgumentSpec joined = w::TextArgument(0, "ta");
    // "ta" + "rget" is joined at load into "target", so it resolves like the literal.
    joined.code = w::Expression().Text("ta").Text("rget").Operator('+').bytes();
    ASSERT_TRUE(f.Write(OneScriptGame(
        {
            Instruction(28, { w::TextArgument(0, "target") }),
            Instruction(28, { fromVariable }),
            Instruction(28, { w::TextArgument(0, "missing") }),
            Instruction(
                29, { w::NumberArgument(1, 7), w::TextArgument(0, "target"), w::TextArgument(0, first) }),
            Instruction(29, { fromVariable }),
            Instruction(28, { joined }),
        },
        { { "target", 3, 0, 0, 0 }, { first, 0, 0, 0, 0 } })));
    ASSERT_EQ(f.LoadTables(), 0);
    ASSERT_EQ(LoadScript(f.engine->vm, 0), 1);
    EXPECT_TRUE(f.errors().empty()) << testing::PrintToString(f.errors());
    const auto& scripts = f.engine->vm.scripts;
    const LoadedScript& script = *FindLoadedScript(f.engine->vm.scripts, 0);
    const auto target = static_cast<uint32_t>(FindLabel(scripts, "target"));
    ASSERT_EQ(FindLabel(scripts, first), 0);
    auto record = [&](int instruction, int r) {
        return DecodeArgumentRecord(script.arguments[static_cast<size_t>(instruction)] + 12 * r);
    };
    // A resolved record's length becomes kResolvedLabelMark plus the label index. Any length below
    // the mark is unresolved.
    EXPECT_EQ(record(0, 0).length, kResolvedLabelMark + target);
    EXPECT_LT(record(1, 0).length, kResolvedLabelMark); // a variable is not constant
    EXPECT_LT(record(2, 0).length, kResolvedLabelMark); // unknown: looked up when it runs
    EXPECT_EQ(record(5, 0).length, kResolvedLabelMark + target);
    // The call keeps the label index in bytes 2-3; index 0 and non-constant names stay 0.
    EXPECT_EQ(record(3, 0).evaluatorKind, 1);
    // The index is little-endian in bytes 2-3 of the call's second record. For the third record
    // (label index 0) and for the variable name, those bytes stay 0.
    EXPECT_EQ(base::ReadLe16(script.arguments[3] + 12 + 2), target);
    EXPECT_EQ(base::ReadLe16(script.arguments[3] + 24 + 2), 0);
    EXPECT_EQ(base::ReadLe16(script.arguments[4] + 2), 0);
    // Load mode is switched off again once the script has loaded.
    EXPECT_FALSE(f.engine->vm.evaluator.loadMode);
}

TEST(ScriptLoading, DamagedScriptsAreReportedAndNeverReadOutside)
{
    // A script that uses every section.
    const w::ScriptSpec good = { {
        Instruction(0, { w::NumberArgument(0, 5), w::TextArgument(1, "abc") }),
        Instruction(28, { w::TextArgument(0, "somewhere") }),
        Instruction(29, { w::TextArgument(0, "somewhere"), w::NumberArgument(1, 1) }),
        Instruction(86, { w::NumberArgument(0, 1) }),
    } };
    const w::Bytes file = w::BuildScriptFile(good);
    const w::ScriptLayout layout = w::ReadScriptLayout(file);
    // The sections end exactly at the file's end, so every truncation below removes section data.
    ASSERT_EQ(layout.end, file.size());

    ScriptFixture f;
    ASSERT_TRUE(f.Write(OneScriptGame({})));
    ASSERT_EQ(f.LoadTables(), 0);
    const ScriptSystem& scripts = f.engine->vm.scripts;

    // Every truncation of the file is refused before anything is read (ASan watches).
    for (size_t size = 0; size < file.size(); ++size) {
        LoadedScript script;
        std::string problem;
        EXPECT_EQ(
            ParseScript(scripts, w::Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)),
                script, problem),
            -1)
            << size;
        EXPECT_FALSE(problem.empty());
    }

    // Scrambled fields: the byte at `at` of the file, XOR the key where the section is scrambled.
    const auto& key = formats::ScriptKey();
    struct Patch {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes; // plain bytes, scrambled here when inside a section
    };
    const size_t args = layout.arguments;
    // Field positions used: the instruction count at 8, the section lengths at 20, slot and
    // argument count at bytes 12 and 13 of the first instruction record, and the length (+4) and
    // offset (+8) of the first argument record. +12 is the second record's parameter index, and
    // the third record's expression length is at +24 + 4.
    const Patch patches[] = {
        { "negative instruction count", 8, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "instruction count beyond its section", 8, { 5, 0, 0, 0 } },
        { "section lengths beyond the file", 20, { 0xF0, 0xFF, 0xFF, 0xFF } },
        { "slot 100", layout.instructions + 12, { 100 } },
        { "arguments beyond their section", layout.instructions + 13, { 9 } },
        { "expression offset outside", args + 8, { 0x00, 0x10, 0, 0 } },
        { "expression length outside", args + 4, { 0xFF, 0xFF, 0xFF, 0x7F } },
        { "parameter not in the definition", args + 12, { 2 } },
        { "label expression outside", args + 24 + 4, { 0xFF, 0, 0, 0 } },
    };
    for (const auto& patch : patches) {
        w::Bytes damaged = file;
        for (size_t k = 0; k < patch.bytes.size(); ++k) {
            const size_t at = patch.at + k;
            // Starts are tried from lines down to instructions, and the first at or below `at` is
            // taken. That is the enclosing section when the sections lie in the order
            // instructions, arguments, expressions, lines. For example, args + 13 uses key[13 %
            // 4], that is key[1].
            const uint8_t mask = at >= 32
                ? key[(at -
                          [&] {
                              for (const size_t start : { layout.lines, layout.expressions, layout.arguments,
                                       layout.instructions }) {
                                  if (at >= start) {
                                      return start;
                                  }
                              }
                              return size_t { 0 };
                          }())
                    % 4]
                : 0;
            damaged[at] = static_cast<uint8_t>(patch.bytes[k] ^ mask);
        }
        LoadedScript script;
        std::string problem;
        EXPECT_EQ(ParseScript(scripts, damaged, script, problem), -1) << patch.name;
        EXPECT_FALSE(problem.empty()) << patch.name;
    }

    // Through LoadScript: a clear report naming the file, once, and no script to run.
    f.WriteFile("ktbin\\ktt00000.kbn", w::Bytes(file.begin(), file.begin() + 40));
    EXPECT_EQ(LoadScript(f.engine->vm, 0), 0);
    // A second try also loads nothing, and the history still holds a single code.
    EXPECT_EQ(LoadScript(f.engine->vm, 0), 0);
    EXPECT_EQ(f.errors(), std::vector<base::ErrorCode> { base::kDamagedCompiledFile });
    EXPECT_NE(f.engine->report.message.find("ktbin\\ktt00000.kbn"), std::string::npos);
    EXPECT_EQ(FindLoadedScript(f.engine->vm.scripts, 0), nullptr);
}

TEST(ScriptExecution, SlotHandlersReportWhenReached)
{
    ScriptFixture f;
    ASSERT_TRUE(f.Write(OneScriptGame({
        Instruction(24, {}, 3),
        Instruction(0, { w::NumberArgument(0, 1) }, 4),
        Instruction(9, { w::NumberArgument(0, 1) }, 5),
        Instruction(1, { w::TextArgument(0, "bg") }, 6),
        Instruction(0, { w::ArgumentSpec { 0, 1, 0, w::Expression().Token('@', {}).bytes(), {}, {} } }, 7),
    })));
    ASSERT_EQ(f.LoadTables(), 0);
    ASSERT_EQ(LoadScript(f.engine->vm, 0), 1);
    EXPECT_TRUE(f.errors().empty()); // unassigned slots load without a word

    // Slots 0 and 9 return 0 and report nothing. Slot 24 returns -1, records 900050 and sets
    // stopFlag.
    EXPECT_EQ(f.Run(0, 1), 0);
    EXPECT_EQ(f.Run(0, 2), 0);
    EXPECT_TRUE(f.errors().empty());
    EXPECT_EQ(f.Run(0, 0), -1);
    EXPECT_EQ(f.errors(), std::vector<base::ErrorCode> { 900050 });
    EXPECT_EQ(f.engine->report.stopFlag, 1);

    // A command whose subsystem is not there yet says which, at its source line.
    EXPECT_EQ(f.Run(0, 3), -1);
    EXPECT_EQ(f.errors().back(), base::kCommandNotAvailable);
    EXPECT_NE(f.engine->report.message.find("[LayerSet]"), std::string::npos) << f.engine->report.message;
    EXPECT_EQ(f.engine->report.locationFile, std::optional<std::string>("main.kts"));
    EXPECT_EQ(f.engine->report.locationLine, 6);

    // Evaluation failures end the evaluate-only command with -1.
    EXPECT_EQ(f.Run(0, 4), -1);
    EXPECT_EQ(f.errors().back(), 900030);

    // The program counter is checked against the instruction count.
    LoadedScript& script = *FindLoadedScript(f.engine->vm.scripts, 0);
    // 5 is one past the last of the five instructions. -1 and 1000000 are out of range too, and
    // each gives -1 with kInstructionOutOfRange.
    for (const int32_t counter : { 5, -1, 1000000 }) {
        int32_t pc = counter;
        EXPECT_EQ(DispatchInstruction(f.engine->vm, *f.engine, 0, script, pc), -1);
        EXPECT_EQ(f.errors().back(), base::kInstructionOutOfRange);
    }
    // A registered handler takes its slot when the table is bound.
    RegisterCommandHandler(f.engine->vm.scripts, 1, [](engine::Engine&) { return 7; });
    RegisterCommandHandler(f.engine->vm.scripts, 24, [](engine::Engine&) { return 7; });
    BindCommandTable(f.engine->vm.scripts);
    EXPECT_EQ(f.engine->vm.scripts.commandTable[1](*f.engine), 7);
    EXPECT_EQ(f.engine->vm.scripts.commandTable[24], commands::UnknownCommand);
}

// Counts calls of the captureless pauseStep lambda, which cannot capture a local.
int gPauseSteps = 0;

TEST(ScriptExecution, PauseStubWaitsWhileInactiveThenRunsTheRealHandler)
{
    ScriptFixture f;
    ASSERT_TRUE(f.Write(OneScriptGame({ Instruction(9), Instruction(9) })));
    RegisterCommandHandler(f.engine->vm.scripts, 9, nullptr);
    ASSERT_EQ(f.LoadTables(), 0);
    ASSERT_EQ(LoadScript(f.engine->vm, 0), 1);
    f.engine->run.runWhileInactive = false;
    // Pausing is on and running while inactive is off, so the stub must call pauseStep until
    // inactivePause clears, here after three steps, and then return 0.
    f.engine->loop.inactivePause = true;
    gPauseSteps = 0;
    // The window becomes active at the third step.
    f.engine->loop.pauseStep = [](engine::Engine& engine) {
        if (++gPauseSteps == 3) {
            engine.loop.inactivePause = false;
        }
    };
    EXPECT_EQ(f.Run(0, 0), 0);
    EXPECT_EQ(gPauseSteps, 3);

    // The run ending meanwhile ends the task's turn without running the instruction.
    f.engine->loop.inactivePause = true;
    f.engine->loop.pauseStep = [](engine::Engine& engine) { engine.report.stopFlag = 1; };
    LoadedScript& script = *FindLoadedScript(f.engine->vm.scripts, 0);
    // The real handler of instruction 1 returns 42, which shows whether it ran.
    script.handlers[1][1] = [](engine::Engine&) { return 42; };
    // pauseStep sets stopFlag, so the stub returns 1 and the handler never runs.
    EXPECT_EQ(f.Run(0, 1), 1);
    // Running while inactive skips the stub.
    f.engine->run.runWhileInactive = true;
    EXPECT_EQ(f.Run(0, 1), 42);
}

// Records the scope and variable of each applyDeclaration call, in order.
std::vector<std::pair<uint8_t, uint16_t>> gApplied;

TEST(ScriptLoading, DeclarationsApplyGloballyOnceAndLocallyPerLoad)
{
    ScriptFixture f;
    w::GameSpec game = OneScriptGame({});
    game.scripts.push_back({ "second.kts", {} });
    w::DeclarationSpec global;
    global.variable = 1000;
    w::DeclarationSpec local = global;
    // Scope 2 with owner 1 belongs to script 1, and `other` with owner 0 belongs to script 0.
    local.scope = 2;
    local.owner = 1;
    local.variable = 1001;
    local.type = 3;
    local.dimensions = { 2, 3 };
    local.textCode = w::TextCode("x");
    w::DeclarationSpec other = local;
    other.owner = 0;
    other.variable = 1002;
    game.declarations = { global, local, other };
    ASSERT_TRUE(f.Write(game));
    gApplied.clear();
    f.engine->vm.scripts.applyDeclaration = [](Machine&, const VariableDeclaration& declaration) {
        gApplied.emplace_back(declaration.scope, declaration.variable);
        return 0;
    };
    ASSERT_EQ(f.LoadTables(), 0);
    // Loading the tables applies only the scope-1 declaration.
    EXPECT_EQ(gApplied, (std::vector<std::pair<uint8_t, uint16_t>> { { 1, 1000 } }));
    ASSERT_EQ(f.engine->vm.scripts.declarations.size(), 3u);
    const VariableDeclaration& parsed = f.engine->vm.scripts.declarations[1];
    EXPECT_EQ(parsed.dimensions, (std::vector<uint32_t> { 2, 3 }));
    ASSERT_EQ(parsed.textCodeLength, w::TextCode("x").size());
    EXPECT_EQ(std::memcmp(parsed.textCode, w::TextCode("x").data(), parsed.textCodeLength), 0);
    ASSERT_EQ(LoadScript(f.engine->vm, 1), 1);
    ASSERT_EQ(LoadScript(f.engine->vm, 1), 1);
    // Script 1's declaration is applied once, because the second load comes from the cache. Script
    // 0 is never loaded, so its declaration is never applied.
    EXPECT_EQ(gApplied, (std::vector<std::pair<uint8_t, uint16_t>> { { 1, 1000 }, { 2, 1001 } }));
}

// The engine itself on a game folder the writer made.
TEST(ScriptTables, EngineStartsOnWrittenGames)
{
    struct Case {
        const char* name;
        int32_t version;
        const char* errors;
    };
    const Case cases[] = {
        { "current version", 470, "\"errors\": []" },
        { "version 469", 469, "105000" },
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        // The start task waits longer than the run lasts.
        w::GameSpec game = OneScriptGame(
            { Instruction(86, { w::NumberArgument(0, 100000) }) }, { { "SYSTEM_START", 0, 0, 0, 0 } });
        game.version = c.version;
        ASSERT_TRUE(test::WriteGameFolder(folder, game));
        const auto result = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "--frames=10",
                                                 "--dump=" + folder.Join("dump.json"), folder.path() },
            60);
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.output;
        const auto bytes = folder.ReadFile("dump.json");
        const std::string dump(bytes.begin(), bytes.end());
        // Both versions must exit with status 0. The dump holds an empty error list for 470, and
        // the code 105000 for 469.
        EXPECT_NE(dump.find(c.errors), std::string::npos) << c.name << "\n" << dump << result.output;
    }
}

} // namespace
} // namespace kesto::script
