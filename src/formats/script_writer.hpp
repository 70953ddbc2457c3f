// Writes the compiled files under ktbin\ from plain records: the command definitions, the
// error texts, the variable-table header, the script list, the variable declarations, the
// label table and the scrambled compiled scripts. Used by the tests and by the compiler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::formats::writer {

using Bytes = std::vector<uint8_t>;

// ---- Expression code ----------------------------------------------------------------------

// Builds postfix expression code: tokens of an operator byte, a 16-bit operand length and
// the operand.
class Expression {
public:
    Expression& Integer(int64_t value); // "L"
    Expression& Real(double value); // "F"
    // "M": the text between two delimiters; a backslash in the text is escaped, and the
    // delimiter is a character the text does not hold.
    Expression& Text(std::string_view cp932);
    Expression& Variable(uint16_t number, uint8_t sigil = 0); // "H"
    Expression& ArrayStart(uint16_t number, uint8_t sigil = 0); // "V"
    Expression& ArrayEnd(); // ")"
    Expression& Reference(uint16_t number, uint8_t sigil = 0); // "v"
    // A one-byte operator: '+', '-', '*', '/', '%', '=', '!', '>', '<', 'Z', 'S', '&', '|',
    // 'A', 'O', '^', 'R', 's', 'i', ','.
    Expression& Operator(char code);
    // Any token, for tests of malformed code.
    Expression& Token(uint8_t code, const Bytes& operand);
    Expression& Token(uint8_t code, const uint8_t* operand, size_t size);

    const Bytes& bytes() const { return bytes_; }
    // The code, taken out of the builder (which is empty afterwards).
    Bytes Take() { return std::move(bytes_); }
    operator const Bytes&() const { return bytes_; }

private:
    Bytes bytes_;
};

// Shorthands for the common single-token expressions.
Bytes IntegerCode(int64_t value);
Bytes TextCode(std::string_view cp932);

// ---- Compiled scripts ---------------------------------------------------------------------

struct ArgumentSpec {
    uint8_t parameterIndex = 0;
    uint8_t evaluatorKind = 1;
    uint8_t attribute = 0;
    Bytes code;
    // A jump target: the length field holds this instruction index and no code is written.
    std::optional<uint32_t> target;
    // Raw 12-byte record, written as is (message identities, damaged records in tests).
    std::optional<std::array<uint8_t, 12>> raw;
};

// A numeric argument (kind 1), a text argument (kind 3) and a jump target.
ArgumentSpec NumberArgument(uint8_t parameterIndex, int64_t value, uint8_t attribute = 0);
ArgumentSpec TextArgument(uint8_t parameterIndex, std::string_view cp932);
ArgumentSpec TargetArgument(uint8_t parameterIndex, uint32_t instruction);

struct InstructionSpec {
    uint8_t slot = 0;
    std::vector<ArgumentSpec> arguments;
    int32_t line = 1;
};

struct ScriptSpec {
    std::vector<InstructionSpec> instructions;
};

// Writes a compiled script's four sections as its instructions come, so that a long script is
// held as its compiled bytes only, never as records. Every argument record is 12 bytes.
class ScriptEncoder {
public:
    static constexpr size_t kRecordSize = 12;

    // Room for a script of about this many instructions, argument records and expression bytes.
    void Reserve(size_t instructions, size_t records, size_t expressionBytes);
    // Appends an instruction; returns its index. `FirstRecord()` is then where its argument
    // records start in the argument section.
    uint32_t Add(uint8_t slot, const std::vector<ArgumentSpec>& arguments, int32_t line);
    size_t FirstRecord() const { return firstRecord_; }
    // Points the jump-target record at `recordOffset` at an instruction.
    void SetTarget(size_t recordOffset, uint32_t instruction);
    uint32_t count() const { return count_; }
    // The whole file (header and scrambled sections); the sections are let go as they are
    // copied, and the encoder is empty afterwards.
    Bytes Finish(const std::array<uint8_t, 4>& key);
    Bytes Finish(); // with the engine's key

private:
    Bytes instructions_;
    Bytes arguments_;
    Bytes expressions_;
    Bytes lines_;
    uint32_t count_ = 0;
    size_t firstRecord_ = 0;
};

// Offsets of the four sections in a compiled script, as the header gives them.
struct ScriptLayout {
    uint32_t instructions = 32;
    uint32_t arguments = 0;
    uint32_t expressions = 0;
    uint32_t lines = 0;
    uint32_t end = 0;
};

// ktbin\ktt%05d.kbn: header, then the instruction, argument, expression and line sections,
// each scrambled with the key.
Bytes BuildScriptFile(const ScriptSpec& script, const std::array<uint8_t, 4>& key);
Bytes BuildScriptFile(const ScriptSpec& script); // with the engine's key
ScriptLayout ReadScriptLayout(const Bytes& file);

// The file name of script n: "ktbin\ktt00012.kbn".
std::string ScriptFileName(int number);
// Whether a file name (without folder) is that of a compiled script: "ktt" + five digits + ".kbn".
bool IsScriptFileName(std::string_view name);

// ---- Tables -------------------------------------------------------------------------------

struct ParameterEntry {
    std::string name;
    uint8_t form = 0;
    uint8_t check = 0;
};
struct CommandEntry {
    std::string name;
    std::vector<ParameterEntry> parameters;
};

// The entries of every slot 0-99 from the command catalogue.
std::vector<CommandEntry> CatalogueCommandEntries();
// The cause texts of the C run time's error numbers 0-36 (cp932).
std::vector<std::string> DefaultCauseTexts();
// KeyAliasTable: entries 0-7 the mouse and any-key entries 0-7, entries 8-124 the 117
// keyboard keys in ascending order of their key numbers, the rest 0.
std::array<uint8_t, 256> DefaultKeyAliases();

// ktbin\ktc.kbn.
Bytes BuildCommandDefinitionFile(const std::vector<CommandEntry>& commands,
    const std::vector<std::string>& causeTexts, const std::array<uint8_t, 256>& keyAliases);
Bytes BuildCommandDefinitionFile(); // the catalogue with the default texts and aliases

struct ErrorTextEntry {
    int32_t code = 0;
    std::string text; // cp932
};
// The engine's error texts (cp932) for every code it reports beyond the fifteen built in.
const std::vector<ErrorTextEntry>& EngineErrorTexts();
// ktbin\kte.kbn.
Bytes BuildErrorTextFile(const std::vector<ErrorTextEntry>& entries);
Bytes BuildErrorTextFile(); // the engine's texts

// ktbin\ktt.kbn.
constexpr int32_t kVariableFileVersion = 470;
Bytes BuildVariableHeaderFile(
    int32_t highestVariable, int32_t builtinCount, int32_t version = kVariableFileVersion);

struct ScriptListEntry {
    int32_t number = 0;
    std::string sourceName; // cp932
};
// ktbin\ktt_list.kbn.
Bytes BuildScriptListFile(const std::vector<ScriptListEntry>& entries);

struct DeclarationSpec {
    uint8_t scope = 1; // 1 global, 2 owned by `owner`
    uint16_t owner = 0;
    uint16_t variable = 0;
    uint8_t type = 1; // 1 integer, 2 real, 3 text
    std::vector<uint32_t> dimensions;
    int64_t integerValue = 0;
    double realValue = 0.0;
    Bytes textCode; // type 3: expression code evaluated as a text
};
// ktbin\ktv.kbn.
Bytes BuildDeclarationFile(const std::vector<DeclarationSpec>& declarations);

struct LabelSpec {
    std::string name; // cp932
    int32_t instruction = 0;
    uint16_t script = 0;
    uint8_t blockDepth = 0;
    uint8_t loopDepth = 0;
};
// CRC-32 (zlib's) of a label name.
uint32_t LabelChecksum(std::string_view name);
// ktbin\ktl.kbn: the labels sorted by the top byte of their checksum (stable, so labels of
// one bucket keep the given order), and the bucket table; an empty bucket holds the label
// count, so a lookup in it ends at once.
Bytes BuildLabelFile(const std::vector<LabelSpec>& labels);

// ---- Project settings ----------------------------------------------------------------------

// The fields of ktbin\ktcfg.kbn.
struct ProjectSettingsSpec {
    int32_t width = 640;
    int32_t height = 480;
    int32_t showFlag = 1;
    // Image codes 1 ".png", 2 ".bmp", 3 ".jpg", 4 ".gif"; sound codes 1 ".ogg", 2 ".wav".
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

// ktbin\ktcfg.kbn: a 16-byte header, the fields, the 2-byte title length and the title.
Bytes BuildProjectSettingsFile(const ProjectSettingsSpec& settings);

// ---- A whole ktbin\ ------------------------------------------------------------------------

struct GameScript {
    std::string sourceName; // cp932
    ScriptSpec script;
    // The finished file, when the script was encoded as it was compiled; `script` is then empty.
    Bytes file {};
};

struct GameSpec {
    int32_t highestVariable = 1999;
    int32_t builtinCount = 0;
    int32_t version = kVariableFileVersion;
    std::vector<GameScript> scripts; // script n is scripts[n]
    std::vector<DeclarationSpec> declarations;
    std::vector<LabelSpec> labels;
};

struct GameFile {
    std::string name; // relative, '\' separators: "ktbin\ktc.kbn"
    Bytes bytes;
};

// Every compiled file of a game: ktc, kte, ktt, ktt_list, ktv, ktl and one ktt%05d per script.
std::vector<GameFile> BuildGameFiles(const GameSpec& game);
// The same, taking the finished script files over instead of copying them.
std::vector<GameFile> BuildGameFiles(GameSpec&& game);

} // namespace kesto::formats::writer
