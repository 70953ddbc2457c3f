/*
 * Serializes compiled-game data into little-endian byte vectors: expression code, compiled scripts
 * and the table files, then gathers them into the named file list of a whole ktbin folder.
 * Expression builds the token streams that argument specs carry. ScriptEncoder appends each
 * instruction to four growing sections, and Finish joins them behind a 32-byte header, scrambling
 * each section with the script key. Every table builder except the variable header starts with the
 * same 8-byte tag. BuildGameFiles names script n by its index, the same number the script list
 * records for it.
 */
#include "formats/script_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/command_catalogue.hpp"
#include "formats/script_key.hpp"
#include "platform/cp932.hpp"

namespace kesto::formats::writer {
namespace {

void PutU8(Bytes& out, uint8_t value)
{
    out.push_back(value);
}

void PutU16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Least significant byte first: 0x01020304 appends 04 03 02 01.
void PutU32(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutU64(Bytes& out, uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Unterminated text is used where a length is written beside it, as in the script list and label
// entries.
void PutText(Bytes& out, std::string_view text, bool terminate)
{
    out.insert(out.end(), text.begin(), text.end());
    if (terminate) {
        out.push_back(0);
    }
}

// The header every table file starts with: an 8-byte tag the engine does not read.
void PutTag(Bytes& out)
{
    static constexpr char kTag[8] = { 'K', 'E', 'S', 'T', 'O', 0, 1, 0 };
    out.insert(out.end(), kTag, kTag + 8);
}

} // namespace

// ---- Expression code ----------------------------------------------------------------------

Expression& Expression::Token(uint8_t code, const Bytes& operand)
{
    return Token(code, operand.data(), operand.size());
}

// A null operand with size 0 writes just the code and a zero length, three bytes in all, as
// ArrayEnd and Operator do.
Expression& Expression::Token(uint8_t code, const uint8_t* operand, size_t size)
{
    bytes_.push_back(code);
    PutU16(bytes_, static_cast<uint16_t>(size));
    bytes_.insert(bytes_.end(), operand, operand + size);
    return *this;
}

Expression& Expression::Integer(int64_t value)
{
    // Two's complement bytes, least significant first: -1 becomes eight 0xFF bytes.
    uint8_t operand[8];
    for (int i = 0; i < 8; ++i) {
        operand[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return Token('L', operand, sizeof operand);
}

Expression& Expression::Real(double value)
{
    uint64_t bits = 0;
    // memcpy takes the double's bit pattern without breaking aliasing rules; the bytes then go out
    // in the same order as Integer's.
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t operand[8];
    for (int i = 0; i < 8; ++i) {
        operand[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return Token('F', operand, sizeof operand);
}

Expression& Expression::Text(std::string_view cp932)
{
    // A delimiter ends the literal even after a backslash, so it must not occur in the text.
    static constexpr std::string_view kDelimiters = "\"'`|#~^$@!?;:";
    // Takes the first candidate absent from the text, so any text without '"' gets '"'.
    char delimiter = '"';
    for (const char candidate : kDelimiters) {
        if (cp932.find(candidate) == std::string_view::npos) {
            delimiter = candidate;
            break;
        }
    }
    // The operand is written in place and its length filled in after it.
    bytes_.push_back('M');
    const size_t lengthAt = bytes_.size();
    // Placeholder length, overwritten once the operand is complete.
    PutU16(bytes_, 0);
    const size_t start = bytes_.size();
    bytes_.push_back(static_cast<uint8_t>(delimiter));
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto byte = static_cast<uint8_t>(cp932[i]);
        // A lead byte and its trail byte are copied as a pair, so a trail byte equal to a
        // backslash is not doubled; a lead byte in last position is handled as a single byte.
        if (platform::IsLeadByte(byte) && i + 1 < cp932.size()) {
            bytes_.push_back(byte);
            bytes_.push_back(static_cast<uint8_t>(cp932[++i]));
            continue;
        }
        if (byte == '\\') {
            bytes_.push_back('\\');
        }
        bytes_.push_back(byte);
    }
    bytes_.push_back(static_cast<uint8_t>(delimiter));
    // The length counts both delimiters and the escapes: the text a\b gives delimiter, a, two
    // backslashes, b, delimiter, so 6.
    const auto length = static_cast<uint16_t>(bytes_.size() - start);
    bytes_[lengthAt] = static_cast<uint8_t>(length);
    bytes_[lengthAt + 1] = static_cast<uint8_t>(length >> 8);
    return *this;
}

Expression& Expression::Variable(uint16_t number, uint8_t sigil)
{
    // Operand: the sigil byte, then the variable number least significant byte first; ArrayStart
    // and Reference use the same layout.
    const uint8_t operand[3] = { sigil, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8) };
    return Token('H', operand, sizeof operand);
}
Expression& Expression::ArrayStart(uint16_t number, uint8_t sigil)
{
    const uint8_t operand[3] = { sigil, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8) };
    return Token('V', operand, sizeof operand);
}
Expression& Expression::ArrayEnd()
{
    return Token(')', nullptr, 0);
}
Expression& Expression::Reference(uint16_t number, uint8_t sigil)
{
    const uint8_t operand[3] = { sigil, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8) };
    return Token('v', operand, sizeof operand);
}
Expression& Expression::Operator(char code)
{
    return Token(static_cast<uint8_t>(code), nullptr, 0);
}

Bytes IntegerCode(int64_t value)
{
    return Expression().Integer(value).bytes();
}
Bytes TextCode(std::string_view cp932)
{
    return Expression().Text(cp932).bytes();
}

// ---- Compiled scripts ---------------------------------------------------------------------

ArgumentSpec NumberArgument(uint8_t parameterIndex, int64_t value, uint8_t attribute)
{
    ArgumentSpec argument;
    argument.parameterIndex = parameterIndex;
    // Kind 1 marks a numeric argument; only this helper sets the attribute, and TextArgument
    // leaves it 0.
    argument.evaluatorKind = 1;
    argument.attribute = attribute;
    argument.code = IntegerCode(value);
    return argument;
}

ArgumentSpec TextArgument(uint8_t parameterIndex, std::string_view cp932)
{
    ArgumentSpec argument;
    argument.parameterIndex = parameterIndex;
    argument.evaluatorKind = 3;
    argument.code = TextCode(cp932);
    return argument;
}

ArgumentSpec TargetArgument(uint8_t parameterIndex, uint32_t instruction)
{
    ArgumentSpec argument;
    argument.parameterIndex = parameterIndex;
    // With target set, Add writes the instruction index in the length field and zero in the offset
    // field, and writes no expression code.
    argument.evaluatorKind = 0;
    argument.target = instruction;
    return argument;
}

void ScriptEncoder::Reserve(size_t instructions, size_t records, size_t expressionBytes)
{
    // Each instruction takes 4 bytes in the instruction section and 4 in the line section, hence
    // the factor 4.
    instructions_.reserve(instructions * 4);
    lines_.reserve(instructions * 4);
    arguments_.reserve(records * kRecordSize);
    expressions_.reserve(expressionBytes);
}

uint32_t ScriptEncoder::Add(uint8_t slot, const std::vector<ArgumentSpec>& arguments, int32_t line)
{
    // Instruction entry: slot, argument count in one byte, two zero bytes.
    PutU8(instructions_, slot);
    PutU8(instructions_, static_cast<uint8_t>(arguments.size()));
    PutU16(instructions_, 0);
    PutU32(lines_, static_cast<uint32_t>(line));
    // This is a byte offset, not a record index. Each argument record is 12 bytes, so argument i
    // starts at FirstRecord() + 12 * i, the offset SetTarget expects.
    firstRecord_ = arguments_.size();
    for (const auto& argument : arguments) {
        // A raw record takes precedence over both target and code.
        if (argument.raw) {
            arguments_.insert(arguments_.end(), argument.raw->begin(), argument.raw->end());
            continue;
        }
        PutU8(arguments_, argument.parameterIndex);
        PutU8(arguments_, 0);
        PutU8(arguments_, argument.evaluatorKind);
        PutU8(arguments_, argument.attribute);
        if (argument.target) {
            PutU32(arguments_, *argument.target);
            PutU32(arguments_, 0);
            continue;
        }
        // Code record: expression length and its offset in the expression section. The offset is
        // read before the code is appended, so the first expression sits at offset 0.
        PutU32(arguments_, static_cast<uint32_t>(argument.code.size()));
        PutU32(arguments_, static_cast<uint32_t>(expressions_.size()));
        expressions_.insert(expressions_.end(), argument.code.begin(), argument.code.end());
    }
    // Returns the count before this instruction, so the first instruction is 0.
    return count_++;
}

void ScriptEncoder::SetTarget(size_t recordOffset, uint32_t instruction)
{
    // The length field, four bytes into the record.
    for (int i = 0; i < 4; ++i) {
        // Example: instruction 5 with recordOffset 24 writes 05 00 00 00 into bytes 28 to 31 of
        // the argument section.
        arguments_[recordOffset + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(instruction >> (8 * i));
    }
}

Bytes ScriptEncoder::Finish(const std::array<uint8_t, 4>& key)
{
    Bytes file;
    // 32 is the header: tag 8, count 4, four section sizes 16, trailing zero 4.
    file.reserve(32 + instructions_.size() + arguments_.size() + expressions_.size() + lines_.size());
    PutTag(file);
    PutU32(file, count_);
    // XOR keeps lengths, so sizes taken before scrambling are those of the scrambled sections.
    for (const Bytes* section : { &instructions_, &arguments_, &expressions_, &lines_ }) {
        PutU32(file, static_cast<uint32_t>(section->size()));
    }
    PutU32(file, 0);
    for (Bytes* section : { &instructions_, &arguments_, &expressions_, &lines_ }) {
        // Each section is scrambled on its own, so the key index restarts at 0 at every section
        // start. Sections are changed in place, which is why each is released right after it is
        // copied.
        ScrambleSection(section->data(), section->size(), key);
        file.insert(file.end(), section->begin(), section->end());
        // Swapping with an empty vector frees the capacity, which clear() would keep.
        Bytes().swap(*section);
    }
    // Resetting the counters lets the same encoder start a new script.
    count_ = 0;
    firstRecord_ = 0;
    return file;
}

Bytes ScriptEncoder::Finish()
{
    return Finish(ScriptKey());
}

Bytes BuildScriptFile(const ScriptSpec& script, const std::array<uint8_t, 4>& key)
{
    ScriptEncoder encoder;
    for (const auto& instruction : script.instructions) {
        // Add's returned indices are not used here, so every jump target must already be in the
        // specs.
        encoder.Add(instruction.slot, instruction.arguments, instruction.line);
    }
    return encoder.Finish(key);
}

Bytes BuildScriptFile(const ScriptSpec& script)
{
    return BuildScriptFile(script, ScriptKey());
}

ScriptLayout ReadScriptLayout(const Bytes& file)
{
    ScriptLayout layout;
    // A file shorter than the header gives the default layout: instructions at 32 and every other
    // offset 0.
    if (file.size() < 32) {
        return layout;
    }
    // The top byte is widened to uint32 before the shift by 24, because the promoted int cannot
    // hold a set top bit.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(
            file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24);
    };
    // Each section starts where the previous one ends, using the sizes at header offsets 12, 16,
    // 20 and 24. Sizes 8, 24, 5 and 8 give offsets 32, 40, 64 and 69, and end 77.
    layout.arguments = layout.instructions + u32(12);
    layout.expressions = layout.arguments + u32(16);
    layout.lines = layout.expressions + u32(20);
    layout.end = layout.lines + u32(24);
    return layout;
}

std::string ScriptFileName(int number)
{
    char name[32];
    // Zero-padded to five digits: 12 gives ktt00012.
    std::snprintf(name, sizeof name, "ktbin\\ktt%05d.kbn", number);
    return name;
}

bool IsScriptFileName(std::string_view name)
{
    // Exactly 12 characters, checked without a folder. Numbers of more than five digits, which
    // ScriptFileName can produce, do not match.
    return name.size() == 12 && name.substr(0, 3) == "ktt" && name.substr(8) == ".kbn"
        && std::all_of(name.begin() + 3, name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Tables -------------------------------------------------------------------------------

std::vector<CommandEntry> CatalogueCommandEntries()
{
    std::vector<CommandEntry> entries;
    for (const auto& command : CommandCatalogue()) {
        CommandEntry entry;
        entry.name = command.name;
        for (const auto& parameter : command.parameters) {
            // Copies only name, form and check of each catalogue parameter.
            entry.parameters.push_back({ parameter.name, parameter.form, parameter.check });
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> DefaultCauseTexts()
{
    // Indexed by the error number of the C run time.
    static const char* const kTexts[] = { "エラーはありません", "操作は許可されていません",
        "ファイルまたはディレクトリが存在しません", "プロセスが存在しません",
        "システムコールが中断されました", "入出力エラーです", "デバイスまたはアドレスが存在しません",
        "引数リストが長すぎます", "実行形式エラーです", "ファイル記述子が不正です", "子プロセスがありません",
        "リソースが一時的に利用できません", "メモリが足りません", "アクセスが拒否されました",
        "アドレスが不正です", "ブロックデバイスが必要です", "デバイスまたはリソースが使用中です",
        "ファイルが存在します", "デバイスをまたぐリンクです", "デバイスが存在しません",
        "ディレクトリではありません", "ディレクトリです", "引数が不正です",
        "システムで開いているファイルが多すぎます", "開いているファイルが多すぎます",
        "デバイスに対する不適切な入出力制御です", "テキストファイルが使用中です", "ファイルが大きすぎます",
        "デバイスに空き領域がありません", "不正なシークです", "読み込み専用ファイルシステムです",
        "リンクが多すぎます", "パイプが壊れています", "数値引数が関数の定義域外です", "結果が大きすぎます",
        "リソースのデッドロックを回避しました", "ファイル名が長すぎます" };
    // The count is pinned at 37 to match the fixed loop in BuildCommandDefinitionFile; each call
    // converts every text to cp932 anew.
    static_assert(sizeof kTexts / sizeof kTexts[0] == 37);
    std::vector<std::string> texts;
    for (const char* text : kTexts) {
        texts.push_back(platform::Utf8ToCp932(text));
    }
    return texts;
}

std::array<uint8_t, 256> DefaultKeyAliases()
{
    std::array<uint8_t, 256> aliases {};
    size_t next = 0;
    for (int key = 0; key <= 7; ++key) {
        // Entries 0-7 map to themselves.
        aliases[next++] = static_cast<uint8_t>(key);
    }
    // The keyboard keys the frame's input sampling keeps up to date.
    static constexpr int kRanges[][2]
        = { { 8, 9 }, { 13, 13 }, { 16, 19 }, { 27, 27 }, { 32, 40 }, { 44, 57 }, { 65, 90 }, { 96, 135 },
              { 144, 145 }, { 160, 165 }, { 186, 192 }, { 219, 222 }, { 226, 226 } };
    // The 13 ranges hold 117 keys, so entries 8-124 are filled and next never passes 125. The
    // value-initialized array leaves the rest 0.
    for (const auto& range : kRanges) {
        for (int key = range[0]; key <= range[1]; ++key) {
            aliases[next++] = static_cast<uint8_t>(key);
        }
    }
    return aliases;
}

Bytes BuildCommandDefinitionFile(const std::vector<CommandEntry>& commands,
    const std::vector<std::string>& causeTexts, const std::array<uint8_t, 256>& keyAliases)
{
    Bytes file;
    PutTag(file);
    PutU32(file, static_cast<uint32_t>(commands.size()));
    PutU32(file, 0);
    for (const auto& command : commands) {
        PutText(file, command.name, true);
        // The parameter count is written in one byte, before that many name, form and check
        // triples.
        PutU8(file, static_cast<uint8_t>(command.parameters.size()));
        for (const auto& parameter : command.parameters) {
            PutText(file, parameter.name, true);
            PutU8(file, parameter.form);
            PutU8(file, parameter.check);
        }
    }
    // Exactly 37 cause texts are written. A missing one becomes an empty string, a lone 0 byte,
    // and any beyond 37 are dropped.
    for (size_t i = 0; i < 37; ++i) {
        PutText(file, i < causeTexts.size() ? causeTexts[i] : std::string(), true);
    }
    // All 256 alias bytes close the file, with no count before them.
    file.insert(file.end(), keyAliases.begin(), keyAliases.end());
    return file;
}

Bytes BuildCommandDefinitionFile()
{
    return BuildCommandDefinitionFile(CatalogueCommandEntries(), DefaultCauseTexts(), DefaultKeyAliases());
}

Bytes BuildErrorTextFile(const std::vector<ErrorTextEntry>& entries)
{
    Bytes file;
    PutTag(file);
    PutU32(file, static_cast<uint32_t>(entries.size()));
    PutU32(file, 0);
    for (const auto& entry : entries) {
        // Each entry is the code as 4 bytes, then the NUL-terminated text.
        PutU32(file, static_cast<uint32_t>(entry.code));
        PutText(file, entry.text, true);
    }
    return file;
}

Bytes BuildErrorTextFile()
{
    return BuildErrorTextFile(EngineErrorTexts());
}

Bytes BuildVariableHeaderFile(int32_t highestVariable, int32_t builtinCount, int32_t version)
{
    Bytes file;
    // No PutTag here: the file is four 32-bit words, 16 bytes.
    PutU32(file, 0x4B545456); // a tag, not read
    PutU32(file, static_cast<uint32_t>(version));
    PutU32(file, static_cast<uint32_t>(highestVariable));
    PutU32(file, static_cast<uint32_t>(builtinCount));
    return file;
}

Bytes BuildScriptListFile(const std::vector<ScriptListEntry>& entries)
{
    Bytes file;
    PutTag(file);
    // The count follows the tag directly, with no zero word as the other tables have.
    PutU32(file, static_cast<uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        PutU32(file, static_cast<uint32_t>(entry.number));
        // The name length comes before the unterminated name, then 16 zero bytes end each entry.
        PutU32(file, static_cast<uint32_t>(entry.sourceName.size()));
        PutText(file, entry.sourceName, false);
        file.insert(file.end(), 16, 0);
    }
    return file;
}

Bytes BuildDeclarationFile(const std::vector<DeclarationSpec>& declarations)
{
    Bytes file;
    PutTag(file);
    PutU16(file, static_cast<uint16_t>(declarations.size()));
    for (const auto& declaration : declarations) {
        PutU8(file, declaration.scope);
        PutU16(file, declaration.owner);
        PutU16(file, declaration.variable);
        PutU8(file, declaration.type);
        // The dimension count is written in one byte, then each size as 4 bytes.
        PutU8(file, static_cast<uint8_t>(declaration.dimensions.size()));
        for (const uint32_t size : declaration.dimensions) {
            PutU32(file, size);
        }
        // Types 1 and 2 write an 8-byte value, and type 3 writes a 16-bit length plus its
        // expression code. Any other type writes no value.
        switch (declaration.type) {
        case 1:
            PutU64(file, static_cast<uint64_t>(declaration.integerValue));
            break;
        case 2: {
            uint64_t bits = 0;
            std::memcpy(&bits, &declaration.realValue, sizeof bits);
            PutU64(file, bits);
            break;
        }
        case 3:
            PutU16(file, static_cast<uint16_t>(declaration.textCode.size()));
            file.insert(file.end(), declaration.textCode.begin(), declaration.textCode.end());
            break;
        default:
            break;
        }
    }
    return file;
}

uint32_t LabelChecksum(std::string_view name)
{
    // Same zlib CRC-32 as the script key, over the raw name bytes with no terminator.
    return static_cast<uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
}

Bytes BuildLabelFile(const std::vector<LabelSpec>& labels)
{
    // Bucket by bucket, each in the given order.
    std::vector<LabelSpec> sorted;
    sorted.reserve(labels.size());
    // One pass over all labels per top byte, 256 in all, so labels of one bucket keep their given
    // order.
    for (uint32_t top = 0; top < 256; ++top) {
        for (const auto& label : labels) {
            if (LabelChecksum(label.name) >> 24 == top) {
                sorted.push_back(label);
            }
        }
    }
    std::array<uint32_t, 256> buckets;
    // Every bucket starts at the label count, and walking backwards leaves each used bucket at its
    // first label. Top bytes 3, 3 and 7 give buckets[3] = 0 and buckets[7] = 2, and all others 3.
    buckets.fill(static_cast<uint32_t>(sorted.size()));
    for (size_t i = sorted.size(); i-- > 0;) {
        buckets[LabelChecksum(sorted[i].name) >> 24] = static_cast<uint32_t>(i);
    }
    Bytes file;
    PutTag(file);
    PutU32(file, static_cast<uint32_t>(sorted.size()));
    for (const uint32_t bucket : buckets) {
        PutU32(file, bucket);
    }
    for (const auto& label : sorted) {
        // Entry: name length in one byte, name, checksum, instruction, script number, block depth,
        // loop depth.
        PutU8(file, static_cast<uint8_t>(label.name.size()));
        PutText(file, label.name, false);
        PutU32(file, LabelChecksum(label.name));
        PutU32(file, static_cast<uint32_t>(label.instruction));
        PutU16(file, label.script);
        PutU8(file, label.blockDepth);
        PutU8(file, label.loopDepth);
    }
    return file;
}

namespace {
// ktc, kte, ktt, ktt_list, ktv and ktl.
std::vector<GameFile> TableFiles(const GameSpec& game)
{
    std::vector<GameFile> files;
    files.push_back({ "ktbin\\ktc.kbn", BuildCommandDefinitionFile() });
    files.push_back({ "ktbin\\kte.kbn", BuildErrorTextFile() });
    files.push_back(
        { "ktbin\\ktt.kbn", BuildVariableHeaderFile(game.highestVariable, game.builtinCount, game.version) });
    std::vector<ScriptListEntry> list;
    // List numbers are indices into game.scripts, the same n that names each script file in
    // BuildGameFiles.
    for (size_t n = 0; n < game.scripts.size(); ++n) {
        list.push_back({ static_cast<int32_t>(n), game.scripts[n].sourceName });
    }
    files.push_back({ "ktbin\\ktt_list.kbn", BuildScriptListFile(list) });
    files.push_back({ "ktbin\\ktv.kbn", BuildDeclarationFile(game.declarations) });
    files.push_back({ "ktbin\\ktl.kbn", BuildLabelFile(game.labels) });
    return files;
}
} // namespace

std::vector<GameFile> BuildGameFiles(const GameSpec& game)
{
    std::vector<GameFile> files = TableFiles(game);
    for (size_t n = 0; n < game.scripts.size(); ++n) {
        const GameScript& script = game.scripts[n];
        // A non-empty prebuilt file is used as is; otherwise the spec is encoded with the engine's
        // key.
        files.push_back({ ScriptFileName(static_cast<int>(n)),
            script.file.empty() ? BuildScriptFile(script.script) : script.file });
    }
    return files;
}

std::vector<GameFile> BuildGameFiles(GameSpec&& game)
{
    // TableFiles only reads the spec, and it runs before any script file is moved out.
    std::vector<GameFile> files = TableFiles(game);
    for (size_t n = 0; n < game.scripts.size(); ++n) {
        GameScript& script = game.scripts[n];
        files.push_back({ ScriptFileName(static_cast<int>(n)),
            script.file.empty() ? BuildScriptFile(script.script) : std::move(script.file) });
        // Clearing leaves the moved-from vector in a known empty state.
        script.file.clear();
    }
    return files;
}

} // namespace kesto::formats::writer
