/*
 * Loads the compiled tables and script files into the machine. Each table file is read whole
 * through the resource store, parsed by a Parse function that fills ScriptSystem and describes any
 * damage as a cp932 text, and wrapped by a Load function that turns the parse result into an
 * engine error report. LoadScriptTables runs those loads in a fixed order and stops at the first
 * failure. Script files load on demand through LoadScript: ParseScript checks the header and
 * sections, passes each section through ScrambleSection and fills the per-instruction tables;
 * ResolveLabels then rewrites constant label records in the image, and PredecodeScript builds
 * tokens, integer trees, Assign plans and the loop-body counts that RunFusedLoop reads. Names,
 * texts, records and expression code held as raw pointers point into the kept images, so those
 * vectors must not be replaced or resized while the tables are in use.
 */
#include "script/script_loader.hpp"
#include "base/bytes.hpp"
#include "base/error_codes.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/error_report.hpp"
#include "formats/command_catalogue.hpp"
#include "formats/command_numbers.hpp"
#include "formats/script_key.hpp"
#include "platform/cp932.hpp"
#include "resources/file_access.hpp"
#include "script/command_table.hpp"
#include "script/evaluator.hpp"
#include "script/fused_loops.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"

namespace kesto::script {
namespace {

// Names of the table files as the resource store is asked for them; script files are named by
// ScriptFileName instead.
constexpr const char* kErrorTextFile = "ktbin\\kte.kbn";
constexpr const char* kDefinitionFile = "ktbin\\ktc.kbn";
constexpr const char* kVariableHeaderFile = "ktbin\\ktt.kbn";
constexpr const char* kScriptListFile = "ktbin\\ktt_list.kbn";
constexpr const char* kDeclarationFile = "ktbin\\ktv.kbn";
constexpr const char* kLabelFile = "ktbin\\ktl.kbn";
// Eight bytes not read here, the instruction count at byte 8, then four 32-bit section lengths at
// bytes 12, 16, 20 and 24.
constexpr size_t kScriptHeaderSize = 32;
// Eight leading bytes, the 32-bit label count, then 256 bucket starts of four bytes each, as
// ParseLabels reads them.
constexpr size_t kLabelHeaderSize = 12 + 256 * 4;
// Script number (4), name length (4) and 16 trailing bytes; the name itself adds its length on
// top.
constexpr size_t kListEntryFixedSize = 24;
// Name length byte (1), checksum (4), instruction (4), script (2), block depth (1) and loop depth
// (1); the name adds its length on top.
constexpr size_t kLabelEntryFixedSize = 13;

// What is wrong with a file, as the error text shows it (cp932), from a UTF-8 format.
std::string Problem(const char* utf8Format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, utf8Format);
    // Output that does not fit is cut to 511 bytes plus the NUL before it is converted.
    std::vsnprintf(buffer, sizeof buffer, utf8Format, args);
    va_end(args);
    return platform::Utf8ToCp932(buffer);
}

// Reads little-endian fields and texts from a file image; once a read would pass the end the
// reader stays failed and every later read gives 0.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t position)
        : bytes_(bytes)
        , position_(position)
    {
        // A start past the end leaves the reader failed from the outset, so remaining() and every
        // read then give 0.
        ok_ = position <= bytes.size();
    }

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    // Zero once failed, so a count bound built on it rejects any nonzero count.
    size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }

    bool Need(size_t count)
    {
        // While ok_ holds, position_ never passes the end, so this subtraction cannot wrap; once
        // failed, position_ stops moving.
        if (!ok_ || bytes_.size() - position_ < count) {
            ok_ = false;
        }
        return ok_;
    }
    uint8_t U8() { return Need(1) ? bytes_[position_++] : 0; }
    uint16_t U16()
    {
        if (!Need(2)) {
            return 0;
        }
        const uint16_t value = base::ReadLe16(bytes_.data() + position_);
        position_ += 2;
        return value;
    }
    uint32_t U32()
    {
        if (!Need(4)) {
            return 0;
        }
        const uint32_t value = base::ReadLe32(bytes_.data() + position_);
        position_ += 4;
        return value;
    }
    uint64_t U64()
    {
        // The low word is read in its own statement because the order in which the operands of |
        // are evaluated is unspecified.
        const uint64_t low = U32();
        return low | static_cast<uint64_t>(U32()) << 32;
    }
    // A NUL-terminated text inside the image; null when no NUL comes before the end.
    const char* Text()
    {
        if (!ok_) {
            return nullptr;
        }
        // Searches only from the position to the end; the returned pointer points into the image
        // and lasts as long as that vector is unchanged.
        const void* nul = std::memchr(bytes_.data() + position_, 0, bytes_.size() - position_);
        if (nul == nullptr) {
            ok_ = false;
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(bytes_.data() + position_);
        // Moves just past the NUL: a text "ab" whose NUL sits at position 12, read from position
        // 10, leaves the position at 13.
        position_ = static_cast<const uint8_t*>(nul) - bytes_.data() + 1;
        return text;
    }
    // Returns a pointer into the image, not a copy; null, with the reader failed, when fewer than
    // `count` bytes remain.
    const uint8_t* Skip(size_t count)
    {
        if (!Need(count)) {
            return nullptr;
        }
        const uint8_t* at = bytes_.data() + position_;
        position_ += count;
        return at;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_;
    bool ok_ = true;
};

uint32_t Crc32(const char* bytes, size_t length)
{
    // The zlib CRC-32 starting from its initial value; the length is narrowed to zlib's uInt.
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

// Reads a compiled file whole. Returns 0, or the file access layer's failure (already
// reported, apart from a missing file when `report` is off).
int ReadCompiledFile(Machine& machine, const char* name, bool report, std::vector<uint8_t>& bytes)
{
    resources::ResourceData record;
    const int result = resources::ReadResourceFile(machine.resources, record, name, report, true);
    // On success the resource's data moves into `bytes`; on failure `bytes` is left as it was.
    if (result == 0) {
        bytes = std::move(record.data);
    }
    return result;
}

// Whether the command of a slot reads its argument records through the evaluator, so that
// each must name one of its parameters and an evaluated one must lie in the expression
// section. No-op and unassigned slots never look at them, and the message end command keeps
// the message's identity in its first record.
bool EvaluatesRecords(int slot)
{
    // Indexes the catalogue by slot, so callers pass only slots below kCommandSlots, as
    // ParseScript checks first.
    const formats::SlotRole role = formats::CommandCatalogue()[static_cast<size_t>(slot)].role;
    return (role == formats::SlotRole::Command || role == formats::SlotRole::EvaluateOnly)
        && slot != formats::slot::kMessageEnd;
}

std::string ScriptFileName(uint32_t number)
{
    char name[32];
    // Five digits with leading zeros: number 42 gives ktbin\ktt00042.kbn; LoadScript masks numbers
    // to 16 bits, so five digits always suffice.
    std::snprintf(name, sizeof name, "ktbin\\ktt%05u.kbn", number);
    return name;
}

// Resolves constant label names of slots 28 and 29 with the evaluator in load mode.
void ResolveLabels(Machine& machine, LoadedScript& script)
{
    std::string text;
    // Gives the label's index, or -1 when the record lies outside the section, is not constant,
    // fails to evaluate or names no label.
    auto resolve = [&](const ArgumentRecord& record) -> int32_t {
        // The definitions may not call the label a text, so the record's place is checked here.
        if (static_cast<uint64_t>(record.offset) + record.length > script.expressionLength) {
            return -1;
        }
        // Cleared before each evaluation so that a flag left by an earlier record cannot reject
        // this one.
        machine.evaluator.notConstant = false;
        text.clear();
        EvaluateText(machine, 3, text, script.expressions + record.offset, record.length);
        if (machine.evaluator.notConstant || EvaluationFailed(machine.evaluator)) {
            return -1;
        }
        return FindLabel(machine.scripts, text);
    };
    // Load mode brackets the whole pass and is switched off again after the last instruction.
    SetLoadMode(machine, true);
    for (int32_t i = 0; i < script.instructionCount; ++i) {
        const auto index = static_cast<size_t>(i);
        const int count = script.argumentCounts[index];
        uint8_t* records = script.arguments[index];
        // Goto resolves only its first record: bytes 4 to 7 receive the label plus
        // kResolvedLabelMark, low byte first; a label that is not found leaves the record as it
        // was.
        if (script.slots[index] == formats::slot::kGoto && count > 0) {
            const int32_t label = resolve(DecodeArgumentRecord(records));
            if (label >= 0) {
                const uint32_t marked = static_cast<uint32_t>(label) + kResolvedLabelMark;
                for (int k = 0; k < 4; ++k) {
                    records[4 + k] = static_cast<uint8_t>(marked >> (8 * k));
                }
            }
        } else if (script.slots[index] == formats::slot::kCall) {
            // Call resolves every record whose first byte is kCallLabel; other records are
            // skipped.
            for (int r = 0; r < count; ++r) {
                uint8_t* record = records + static_cast<size_t>(r) * kArgumentRecordSize;
                if (record[0] != formats::parameter::kCallLabel) {
                    continue;
                }
                const ArgumentRecord decoded = DecodeArgumentRecord(record);
                // The record is decoded before bytes 2 and 3 are cleared, so the evaluation sees
                // the original; a label left unresolved keeps 0 there.
                record[2] = record[3] = 0;
                const int32_t label = resolve(decoded);
                // Label index 0, and indexes beyond 16 bits, stay to be looked up at run time.
                if (label > 0 && label <= 0xFFFF) {
                    // Stored low byte first: label 300 writes 0x2C into byte 2 and 0x01 into byte
                    // 3.
                    record[2] = static_cast<uint8_t>(label);
                    record[3] = static_cast<uint8_t>(label >> 8);
                }
            }
        }
    }
    SetLoadMode(machine, false);
}

} // namespace

void ReportDamagedFile(Machine& machine, std::string_view fileName, std::string_view problem)
{
    // The file name and the problem text fill the report's two inserts.
    base::ReportError(machine.report, base::kDamagedCompiledFile, 1, { fileName, problem });
}

// ---- ktbin\kte.kbn ------------------------------------------------------------------------

int LoadErrorTexts(Machine& machine)
{
    std::vector<uint8_t> bytes;
    if (ReadCompiledFile(machine, kErrorTextFile, true, bytes) != 0) {
        return 1;
    }
    // The table takes the bytes; a failure here cannot use the file's own texts.
    if (base::LoadErrorTextTable(machine.report.table, std::move(bytes)) != 0) {
        // The file's own texts are what is broken, so the report uses a built-in text.
        base::ReportError(machine.report, base::kFileUnreadable, 1, { kErrorTextFile });
        return 1;
    }
    return 0;
}

// ---- ktbin\ktc.kbn ------------------------------------------------------------------------

int ParseCommandDefinitions(ScriptSystem& scripts, std::vector<uint8_t> bytes, std::string& problem)
{
    // The image is kept because definition names, parameter names and cause texts are pointers
    // into it; the Reader reads this kept copy, not the moved-from argument.
    scripts.definitionImage = std::move(bytes);
    scripts.commands = {};
    scripts.commandCount = 0;
    scripts.causeTexts.fill("");
    scripts.keyAliases.fill(0);
    // Clears the pointer tables on failure; commandCount stays 0 and keyAliases stay zero because
    // both are set only after every read has succeeded.
    auto fail = [&](std::string text) {
        problem = std::move(text);
        scripts.commands = {};
        scripts.causeTexts.fill("");
        return -1;
    };
    // Fields start at byte 8: the command count, then a word that is read only so that the length
    // check covers it.
    Reader reader(scripts.definitionImage, 8);
    const auto count = static_cast<int32_t>(reader.U32());
    reader.U32();
    if (!reader.ok()) {
        return fail(Problem("ファイルが短すぎます。"));
    }
    // A count of 0 is accepted and leaves every definition empty; counts above kCommandSlots would
    // overrun `commands`.
    if (count < 0 || count > formats::kCommandSlots) {
        return fail(Problem("コマンド数 %d が 0 ～ %d の範囲外です。", count, formats::kCommandSlots));
    }
    for (int slot = 0; slot < count; ++slot) {
        CommandDefinition& definition = scripts.commands[static_cast<size_t>(slot)];
        // Null when the name has no NUL; the ok() check after the next read catches that, since a
        // failure sticks.
        definition.name = reader.Text();
        const uint8_t parameterCount = reader.U8();
        if (!reader.ok()) {
            return fail(Problem("コマンド %d の定義がファイルの終わりを超えています。", slot));
        }
        if (parameterCount > kMaxParameters) {
            return fail(Problem(
                "コマンド %d の引数の数 %d が %d を超えています。", slot, parameterCount, kMaxParameters));
        }
        for (int k = 0; k < parameterCount; ++k) {
            const char* name = reader.Text();
            const uint8_t form = reader.U8();
            const uint8_t check = reader.U8();
            if (!reader.ok()) {
                return fail(
                    Problem("コマンド %d の引数 %d の定義がファイルの終わりを超えています。", slot, k));
            }
            // Check kinds 0 to 27 are accepted; larger ones fail the whole file.
            if (check > 27) {
                return fail(Problem("コマンド %d の引数 %d の検査の種類 %d が不明です。", slot, k, check));
            }
            // The names are pointers into definitionImage; the three vectors grow together, one
            // entry per parameter.
            definition.parameterNames.push_back(name);
            definition.valueForms.push_back(form);
            definition.checkKinds.push_back(check);
        }
    }
    // A text that fails to read leaves the reader failed, which the ok() check after Skip reports.
    for (auto& text : scripts.causeTexts) {
        text = reader.Text();
    }
    const uint8_t* aliases = reader.Skip(kKeyAliasCount);
    if (!reader.ok()) {
        return fail(Problem("エラー原因の文字列またはキーの対応表がファイルの終わりを超えています。"));
    }
    std::memcpy(scripts.keyAliases.data(), aliases, kKeyAliasCount);
    // Set last, so a command count other than 0 means every definition and table above was read.
    scripts.commandCount = count;
    return 0;
}

int LoadCommandDefinitions(Machine& machine)
{
    std::vector<uint8_t> bytes;
    if (ReadCompiledFile(machine, kDefinitionFile, true, bytes) != 0) {
        return 1;
    }
    std::string problem;
    if (ParseCommandDefinitions(machine.scripts, std::move(bytes), problem) != 0) {
        ReportDamagedFile(machine, kDefinitionFile, problem);
        return 1;
    }
    // Binds the command table only after a complete parse; ParseScript later reads commandTable to
    // fill handler set 1.
    BindCommandTable(machine.scripts);
    return 0;
}

// ---- ktbin\ktt.kbn ------------------------------------------------------------------------

int ParseVariableHeader(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem)
{
    // Fields start at byte 4: the version, the highest variable number and the built-in count.
    Reader reader(bytes, 4);
    const auto version = static_cast<int32_t>(reader.U32());
    const auto highest = static_cast<int32_t>(reader.U32());
    const auto builtinCount = static_cast<int32_t>(reader.U32());
    if (!reader.ok()) {
        problem = Problem("ファイルが短すぎます。");
        return -1;
    }
    // A version mismatch gives -2 with no problem text; LoadVariableHeader reports it as a version
    // mismatch instead of as damage.
    if (version != 470) {
        return -2;
    }
    if (highest < 0) {
        problem = Problem("最大の変数番号 %d が負の値です。", highest);
        return -1;
    }
    scripts.highestVariable = highest;
    // The built-in count is stored without a range check.
    scripts.builtinCount = builtinCount;
    return 0;
}

int LoadVariableHeader(Machine& machine)
{
    std::vector<uint8_t> bytes;
    if (ReadCompiledFile(machine, kVariableHeaderFile, true, bytes) != 0) {
        return 1;
    }
    std::string problem;
    const int result = ParseVariableHeader(machine.scripts, bytes, problem);
    if (result == -2) {
        base::ReportError(machine.report, base::kScriptVersionMismatch, 1);
        return 1;
    }
    if (result != 0) {
        ReportDamagedFile(machine, kVariableHeaderFile, problem);
        return 1;
    }
    // The variable table is sized from the highest number; any nonzero result becomes 1.
    return AllocateVariableTable(machine, machine.scripts.highestVariable) == 0 ? 0 : 1;
}

// ---- ktbin\ktt_list.kbn -------------------------------------------------------------------

int ParseScriptList(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem)
{
    // Cleared first, so a failed parse always leaves an empty list.
    scripts.scripts.clear();
    Reader reader(bytes, 8);
    const auto count = static_cast<int32_t>(reader.U32());
    if (!reader.ok()) {
        problem = Problem("ファイルが短すぎます。");
        return -1;
    }
    // Script numbers are 16-bit, and every entry takes at least its fixed part of the file.
    if (count < 0 || count > 65536 || static_cast<size_t>(count) > reader.remaining() / kListEntryFixedSize) {
        problem = Problem("スクリプト数 %d がファイルの大きさと合いません。", count);
        return -1;
    }
    scripts.scripts.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Each entry: number, name length, the name's bytes and 16 bytes that are skipped; a
        // length past the end makes Skip fail.
        const uint32_t number = reader.U32();
        const uint32_t length = reader.U32();
        const uint8_t* name = reader.Skip(length);
        reader.Skip(16);
        if (!reader.ok()) {
            problem = Problem("スクリプト一覧の項目 %d がファイルの終わりを超えています。", i);
            scripts.scripts.clear();
            return -1;
        }
        // Numbers index the list, so each must be below the count; a duplicate number overwrites
        // the earlier name, and entries never named keep an empty name.
        if (number >= static_cast<uint32_t>(count)) {
            scripts.scripts.clear();
            return -2;
        }
        // The name is copied, so the list does not depend on `bytes` after the parse.
        scripts.scripts[number].sourceName.assign(reinterpret_cast<const char*>(name), length);
    }
    return 0;
}

int LoadScriptList(Machine& machine)
{
    std::vector<uint8_t> bytes;
    if (ReadCompiledFile(machine, kScriptListFile, true, bytes) != 0) {
        return 1;
    }
    std::string problem;
    const int result = ParseScriptList(machine.scripts, bytes, problem);
    if (result == -2) {
        base::ReportError(machine.report, base::kScriptNumberOutOfRange, 1);
        return 1;
    }
    if (result != 0) {
        ReportDamagedFile(machine, kScriptListFile, problem);
        return 1;
    }
    return 0;
}

// ---- ktbin\ktv.kbn ------------------------------------------------------------------------

int ParseVariableDeclarations(ScriptSystem& scripts, std::vector<uint8_t> bytes, std::string& problem)
{
    // The image is kept because a text declaration's code is a pointer into it.
    scripts.declarationImage = std::move(bytes);
    scripts.declarations.clear();
    auto fail = [&](int result, std::string text) {
        problem = std::move(text);
        scripts.declarations.clear();
        return result;
    };
    Reader reader(scripts.declarationImage, 8);
    // The declaration count is 16 bits at byte 8, so at most 65535 declarations.
    const uint16_t count = reader.U16();
    if (!reader.ok()) {
        return fail(-1, Problem("ファイルが短すぎます。"));
    }
    scripts.declarations.reserve(count);
    for (int i = 0; i < count; ++i) {
        VariableDeclaration declaration;
        declaration.scope = reader.U8();
        declaration.owner = reader.U16();
        declaration.variable = reader.U16();
        declaration.type = reader.U8();
        const uint8_t dimensionCount = reader.U8();
        // Checked only while reads succeed; a failed read gives 0 and is reported as running past
        // the end after the value.
        if (reader.ok() && dimensionCount > kMaxDimensions) {
            return fail(-1,
                Problem("変数宣言 %d の次元数 %d が %d を超えています。", i, dimensionCount, kMaxDimensions));
        }
        for (int d = 0; d < dimensionCount; ++d) {
            declaration.dimensions.push_back(reader.U32());
        }
        // Type 1 carries an 8-byte integer, type 2 the 8-byte bits of a real, type 3 a 16-bit
        // length and that many code bytes inside the image; other types carry no value.
        switch (declaration.type) {
        case 1:
            declaration.integerValue = static_cast<int64_t>(reader.U64());
            break;
        case 2: {
            const uint64_t bits = reader.U64();
            // The bit pattern is copied unchanged into the real.
            std::memcpy(&declaration.realValue, &bits, sizeof bits);
            break;
        }
        case 3:
            declaration.textCodeLength = reader.U16();
            declaration.textCode = reader.Skip(declaration.textCodeLength);
            break;
        default:
            break;
        }
        if (!reader.ok()) {
            return fail(-1, Problem("変数宣言 %d がファイルの終わりを超えています。", i));
        }
        // Checked against the header's highest number, so ParseVariableHeader must run first; a
        // variable above it gives -2, which the Load function reports as a number outside the
        // table.
        if (scripts.highestVariable < 0 || declaration.variable > scripts.highestVariable) {
            return fail(-2, {});
        }
        scripts.declarations.push_back(std::move(declaration));
    }
    return 0;
}

int LoadVariableDeclarations(Machine& machine)
{
    std::vector<uint8_t> bytes;
    if (ReadCompiledFile(machine, kDeclarationFile, true, bytes) != 0) {
        return 1;
    }
    std::string problem;
    const int result = ParseVariableDeclarations(machine.scripts, std::move(bytes), problem);
    if (result == -2) {
        base::ReportError(machine.report, base::kVariableNumberOutOfTable, 1);
        return 1;
    }
    if (result != 0) {
        ReportDamagedFile(machine, kDeclarationFile, problem);
        return 1;
    }
    return 0;
}

int ApplyDeclarations(Machine& machine, uint8_t scope, uint16_t owner)
{
    // Scope 1 applies every declaration of that scope, whatever its owner; scope 2 applies only
    // those whose owner is the given script number. With no applier set, nothing is applied.
    auto& scripts = machine.scripts;
    if (scripts.applyDeclaration == nullptr) {
        return 0;
    }
    for (const auto& declaration : scripts.declarations) {
        if (declaration.scope != scope || (scope == 2 && declaration.owner != owner)) {
            continue;
        }
        if (scripts.applyDeclaration(machine, declaration) != 0) {
            // Stops at the first failing declaration; those applied before it stay applied.
            return -1;
        }
    }
    return 0;
}

// ---- ktbin\ktl.kbn ------------------------------------------------------------------------

int ParseLabels(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem)
{
    // Cleared first, so a failed parse leaves no labels and every bucket at 0.
    scripts.labels.clear();
    scripts.labelBuckets.fill(0);
    Reader reader(bytes, 8);
    const auto count = static_cast<int32_t>(reader.U32());
    // 256 bucket starts, one for each top byte of a checksum.
    for (auto& bucket : scripts.labelBuckets) {
        bucket = reader.U32();
    }
    if (!reader.ok()) {
        problem = Problem("ファイルが短すぎます。");
        return -1;
    }
    // 130 bytes left after the buckets allow at most 130 / 13 = 10 labels, so a larger count is
    // rejected before the reserve.
    if (count < 0 || static_cast<size_t>(count) > reader.remaining() / kLabelEntryFixedSize) {
        problem = Problem("ラベル数 %d がファイルの大きさと合いません。", count);
        return -1;
    }
    // Labels of top byte 0 come first in the file.
    scripts.labelBuckets[0] = 0;
    scripts.labels.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Label label;
        // The name length is one byte, so label names are at most 255 bytes.
        const uint8_t length = reader.U8();
        const uint8_t* name = reader.Skip(length);
        label.checksum = reader.U32();
        label.instruction = static_cast<int32_t>(reader.U32());
        label.script = reader.U16();
        label.blockDepth = reader.U8();
        label.loopDepth = reader.U8();
        if (!reader.ok()) {
            problem = Problem("ラベル %d がファイルの終わりを超えています。", i);
            scripts.labels.clear();
            return -1;
        }
        // The name is copied out of the file image.
        label.name.assign(reinterpret_cast<const char*>(name), length);
        scripts.labels.push_back(std::move(label));
    }
    return 0;
}

int LoadLabels(Machine& machine)
{
    std::vector<uint8_t> bytes;
    // A missing label file fails start-up without a message of its own.
    if (ReadCompiledFile(machine, kLabelFile, false, bytes) != 0) {
        return 1;
    }
    std::string problem;
    if (ParseLabels(machine.scripts, bytes, problem) != 0) {
        ReportDamagedFile(machine, kLabelFile, problem);
        return 1;
    }
    return 0;
}

int32_t FindLabel(const ScriptSystem& scripts, const char* name, size_t length)
{
    // The checksum covers all `length` bytes, while the comparison below stops at the first NUL in
    // `name`.
    const uint32_t checksum = Crc32(name, length);
    const auto count = static_cast<uint32_t>(scripts.labels.size());
    // The bucket is chosen by the checksum's top byte: a checksum of 0x3A10FFEE starts at
    // labelBuckets[0x3A]. A start at or past the end, including every start on an empty list,
    // gives -1.
    const uint32_t first = scripts.labelBuckets[checksum >> 24];
    if (first >= count) {
        return -1;
    }
    // Names compare as NUL-terminated texts.
    const std::string_view wanted(name, strnlen(name, length));
    // The scan goes on past the bucket's end: a bucket's labels are only known to start here.
    for (uint32_t i = first; i < count; ++i) {
        const Label& label = scripts.labels[i];
        // A label is found only when both the checksum and the name up to its first NUL match;
        // equal checksums with different names go on scanning.
        if (label.checksum == checksum && std::string_view(label.name.c_str()) == wanted) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// ---- all tables ---------------------------------------------------------------------------

int LoadScriptTables(Machine& machine)
{
    // The report asks for the location only when it reports, so the executing script's state at
    // that moment decides; no current script, or a number outside the list, gives no location.
    machine.report.currentLocation = [&machine](base::ScriptLocation& location) {
        const ExecutionState& execution = machine.scripts.execution;
        if (execution.script == nullptr || execution.scriptNumber >= machine.scripts.scripts.size()) {
            return false;
        }
        location.file = machine.scripts.scripts[execution.scriptNumber].sourceName;
        location.line = SourceLine(*execution.script, execution.instructionIndex);
        return true;
    };
    // The order matters: error texts come first so that later failures have texts, definitions
    // bind the command table before scripts are parsed, the header sets the highest number that
    // declarations are checked against, and scope 1 declarations are applied after the variable
    // table exists.
    if (LoadErrorTexts(machine) != 0 || LoadCommandDefinitions(machine) != 0
        || LoadVariableHeader(machine) != 0 || LoadScriptList(machine) != 0
        || LoadVariableDeclarations(machine) != 0 || ApplyDeclarations(machine, 1, 0) != 0
        || LoadLabels(machine) != 0) {
        return 1;
    }
    return 0;
}

// ---- ktbin\ktt%05d.kbn --------------------------------------------------------------------

int ParseScript(
    const ScriptSystem& scripts, std::vector<uint8_t> bytes, LoadedScript& script, std::string& problem)
{
    // Reset first, so a failed parse leaves an empty script.
    script = LoadedScript();
    if (bytes.size() < kScriptHeaderSize) {
        problem = Problem("ファイルが短すぎます。");
        return -1;
    }
    // Sections follow the header in order: instructions, argument records, expression code and
    // lines.
    const auto count = static_cast<int32_t>(base::ReadLe32(bytes.data() + 8));
    const uint64_t lengths[4] = { base::ReadLe32(bytes.data() + 12), base::ReadLe32(bytes.data() + 16),
        base::ReadLe32(bytes.data() + 20), base::ReadLe32(bytes.data() + 24) };
    if (count < 0) {
        problem = Problem("命令数 %d が負の値です。", count);
        return -1;
    }
    // Four 32-bit lengths summed in 64 bits cannot wrap.
    const uint64_t total = kScriptHeaderSize + lengths[0] + lengths[1] + lengths[2] + lengths[3];
    if (total > bytes.size()) {
        problem = Problem("各セクションの長さの合計(%llu)がファイルの大きさ(%zu)を超えています。",
            static_cast<unsigned long long>(total), bytes.size());
        return -1;
    }
    // Every instruction takes four bytes in both the instruction and line sections: a count of 10
    // needs at least 40 bytes in each.
    if (4 * static_cast<uint64_t>(count) > lengths[0] || 4 * static_cast<uint64_t>(count) > lengths[3]) {
        problem = Problem("命令数 %d に対して命令セクションまたは行セクションが短すぎます。", count);
        return -1;
    }
    // The image moves in before section pointers are taken, so they point into script.image and
    // last as long as it is not reallocated.
    script.image = std::move(bytes);
    uint8_t* base = script.image.data();
    uint8_t* sections[4];
    size_t at = kScriptHeaderSize;
    for (int s = 0; s < 4; ++s) {
        sections[s] = base + at;
        // Each section is passed in place through ScrambleSection with the script key before
        // anything in it is read.
        formats::ScrambleSection(sections[s], static_cast<size_t>(lengths[s]), formats::ScriptKey());
        at += static_cast<size_t>(lengths[s]);
    }
    script.instructionCount = count;
    script.expressions = sections[2];
    script.expressionLength = static_cast<uint32_t>(lengths[2]);
    script.lines = sections[3];
    const auto size = static_cast<size_t>(count);
    script.slots.resize(size);
    script.argumentCounts.resize(size);
    script.arguments.resize(size);
    // Handler set 0 is the pause stub for every instruction; set 1 gets each instruction's command
    // below.
    script.handlers[0].assign(size, scripts.coreHandlers.pauseStub);
    script.handlers[1].resize(size);
    uint64_t argumentPosition = 0;
    for (size_t i = 0; i < size; ++i) {
        // Byte 0 of each instruction is its slot and byte 1 its argument count; bytes 2 and 3 are
        // not read here.
        const uint8_t slot = sections[0][4 * i];
        const uint8_t argumentCount = sections[0][4 * i + 1];
        if (slot >= formats::kCommandSlots) {
            problem = Problem("命令 %zu のコマンド番号 %d が範囲外です。", i, slot);
            return -1;
        }
        // Each instruction's records follow the previous instruction's; the end is computed in 64
        // bits before the bound check.
        if (argumentPosition + kArgumentRecordSize * static_cast<uint64_t>(argumentCount) > lengths[1]) {
            problem = Problem("命令 %zu の引数が引数セクションの終わりを超えています。", i);
            return -1;
        }
        uint8_t* records = sections[1] + argumentPosition;
        argumentPosition += kArgumentRecordSize * static_cast<uint64_t>(argumentCount);
        // Records are checked only for slots whose command reads them through the evaluator.
        if (EvaluatesRecords(slot)) {
            const CommandDefinition& definition = scripts.commands[slot];
            for (int r = 0; r < argumentCount; ++r) {
                const ArgumentRecord record
                    = DecodeArgumentRecord(records + static_cast<size_t>(r) * kArgumentRecordSize);
                if (record.parameterIndex >= definition.valueForms.size()) {
                    problem = Problem("命令 %zu の引数 %d の引数番号 %d はコマンド %d の定義にありません。",
                        i, r, record.parameterIndex, slot);
                    return -1;
                }
                // Only forms up to kFormUnevaluated hold expression code, so only those must lie
                // inside the expression section.
                if (definition.valueForms[record.parameterIndex] <= kFormUnevaluated
                    && static_cast<uint64_t>(record.offset) + record.length > lengths[2]) {
                    problem = Problem("命令 %zu の引数 %d の式が式セクションの外を指しています。", i, r);
                    return -1;
                }
            }
        }
        script.slots[i] = slot;
        script.argumentCounts[i] = argumentCount;
        script.arguments[i] = records;
        // A slot with no bound command runs the unknown-command handler.
        script.handlers[1][i]
            = scripts.commandTable[slot] ? scripts.commandTable[slot] : scripts.coreHandlers.unknownCommand;
    }
    return 0;
}

void PredecodeScript(const ScriptSystem& scripts, LoadedScript& script)
{
    script.decodedArguments.clear();
    script.firstArgument.clear();
    script.tokens.clear();
    script.integerTree = {};
    script.assignPlanOf.clear();
    script.assignPlans.clear();
    script.loopBodies.clear();
    // A negative instruction count is treated as zero.
    const auto count = static_cast<size_t>(std::max(script.instructionCount, 0));
    // Tables shorter than the count leave every predecoded table empty.
    if (script.argumentCounts.size() < count || script.arguments.size() < count
        || script.slots.size() < count) {
        return;
    }
    // Token ranges are kept as indexes until `tokens` stops growing.
    struct Range {
        size_t first = 0;
        size_t count = 0;
        bool valid = false;
    };
    std::vector<Range> ranges;
    // Damaged records may point many times at the same long code; beyond a few times the
    // section's own size, records are left to the original walk.
    const uint64_t budget = 4 * static_cast<uint64_t>(script.expressionLength) + 65536;
    uint64_t decodedBytes = 0;
    // count + 1 entries, so the arguments of instruction i are those from firstArgument[i] up to
    // firstArgument[i + 1].
    script.firstArgument.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        script.firstArgument.push_back(static_cast<uint32_t>(script.decodedArguments.size()));
        const uint8_t slot = script.slots[i];
        const CommandDefinition& definition = scripts.commands[slot];
        const bool evaluates = EvaluatesRecords(slot);
        for (int r = 0; r < script.argumentCounts[i]; ++r) {
            const ArgumentRecord record
                = DecodeArgumentRecord(script.arguments[i] + static_cast<size_t>(r) * kArgumentRecordSize);
            DecodedArgument argument;
            argument.parameterIndex = record.parameterIndex;
            argument.evaluatorKind = record.evaluatorKind;
            argument.attribute = record.attribute;
            argument.length = record.length;
            argument.offset = record.offset;
            const auto parameter = static_cast<size_t>(record.parameterIndex);
            // A parameter index beyond the definition gets kFormNone and check kind 0.
            argument.form = parameter < definition.valueForms.size() ? definition.valueForms[parameter]
                                                                     : uint8_t { kFormNone };
            argument.checkKind
                = parameter < definition.checkKinds.size() ? definition.checkKinds[parameter] : 0;
            // The code as the argument pass clamps it into the section.
            const uint32_t offset = script.expressions ? std::min(record.offset, script.expressionLength) : 0;
            const uint32_t length
                = script.expressions ? std::min(record.length, script.expressionLength - offset) : 0;
            argument.code = script.expressions ? script.expressions + offset : nullptr;
            argument.codeLength = length;
            Range range;
            // Only records whose code needed no clamping are decoded; the others keep only their
            // clamped code and no decoded range.
            if (evaluates && argument.form <= kFormUnevaluated && offset == record.offset
                && length == record.length && decodedBytes + length <= budget) {
                decodedBytes += length;
                range.first = script.tokens.size();
                // DecodeExpression appends to `tokens` and gives how many tokens it appended.
                range.count = DecodeExpression(argument.code, length, script.tokens);
                range.valid = true;
            }
            ranges.push_back(range);
            script.decodedArguments.push_back(argument);
        }
    }
    script.firstArgument.push_back(static_cast<uint32_t>(script.decodedArguments.size()));
    const DecodedToken* tokens = script.tokens.data();
    for (size_t k = 0; k < ranges.size(); ++k) {
        if (ranges[k].valid) {
            DecodedCode& decoded = script.decodedArguments[k].decoded;
            decoded.begin = tokens + ranges[k].first;
            decoded.end = decoded.begin + ranges[k].count;
            decoded.valid = true;
            // Each decoded argument records whether its code is integer-only and the root of its
            // integer tree.
            decoded.integerOnly = IsIntegerOnly(decoded.begin, decoded.end);
            script.decodedArguments[k].integerRoot
                = BuildIntegerTree(decoded.begin, decoded.end, script.integerTree);
        }
    }
    script.assignPlanOf.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        // Only Assigns with exactly two records can get a plan; the target and value may come in
        // either order.
        if (script.slots[i] != formats::slot::kAssign
            || script.firstArgument[i + 1] - script.firstArgument[i] != 2) {
            continue;
        }
        const DecodedArgument* target = &script.decodedArguments[script.firstArgument[i]];
        const DecodedArgument* value = target + 1;
        if (target->parameterIndex != formats::parameter::kAssignTarget) {
            std::swap(target, value);
        }
        // A plan needs both codes integer-only, no check kinds, and an integer numeric mode for
        // the value.
        if (target->parameterIndex != formats::parameter::kAssignTarget
            || value->parameterIndex != formats::parameter::kAssignValue || !target->decoded.integerOnly
            || !value->decoded.integerOnly || target->checkKind != 0 || value->checkKind != 0
            || NumericMode(value->evaluatorKind) != kModeInteger) {
            continue;
        }
        AssignPlan plan;
        const DecodedCode& named = target->decoded;
        // A target of one stored-variable token also records that variable in the plan; other
        // targets keep the default.
        if (named.end - named.begin == 1
            && (named.begin->kind == TokenKind::kVariableReference
                || named.begin->kind == TokenKind::kVariableValue)
            && named.begin->variable >= kFirstStoredVariable) {
            plan.variable = named.begin->variable;
        }
        plan.target = target->decoded;
        // The target record's attribute is taken as the Assign's operator.
        plan.op = target->attribute;
        plan.valueRoot = value->integerRoot;
        plan.value = value->decoded;
        script.assignPlanOf[i] = static_cast<int32_t>(script.assignPlans.size());
        script.assignPlans.push_back(plan);
    }
    // The Assigns with a plan that a LoopEnd follows, counted back from it.
    script.loopBodies.assign(count, 0);
    // Runs from the last instruction back to the second. With planned Assigns at 4 and 5 and a
    // LoopEnd at 6, loopBodies[5] becomes 1 and loopBodies[4] becomes 2; an Assign one place
    // before a count of kMaxFusedBody, and every Assign before it, stays 0.
    for (size_t i = count; i-- > 1;) {
        if (script.assignPlanOf[i - 1] < 0) {
            continue;
        }
        if (script.slots[i] == formats::slot::kLoopEnd) {
            script.loopBodies[i - 1] = 1;
        } else if (script.loopBodies[i] != 0 && script.loopBodies[i] < kMaxFusedBody) {
            script.loopBodies[i - 1] = static_cast<uint8_t>(script.loopBodies[i] + 1);
        }
    }
}

LoadedScript* FindLoadedScript(ScriptSystem& scripts, uint32_t number)
{
    // Only the low 16 bits choose the script: 0x10005 finds script 5.
    number &= 0xFFFF;
    return number < scripts.scripts.size() ? scripts.scripts[number].script.get() : nullptr;
}

int LoadScript(Machine& machine, uint32_t number)
{
    auto& scripts = machine.scripts;
    number &= 0xFFFF;
    if (number >= scripts.scripts.size()) {
        // A number outside the list gives 0 with nothing reported.
        return 0;
    }
    ScriptSlot& slot = scripts.scripts[number];
    if (slot.script) {
        return 1;
    }
    // A script that could not be loaded stays unloaded: a task never runs an empty or partly
    // loaded script, and a damaged file is reported once.
    if (slot.tried) {
        return 0;
    }
    // Marked before the read, so a missing or damaged file is tried once.
    slot.tried = true;
    const std::string fileName = ScriptFileName(number);
    std::vector<uint8_t> bytes;
    // A missing file is not reported here and gives 0.
    if (ReadCompiledFile(machine, fileName.c_str(), false, bytes) != 0) {
        return 0;
    }
    ++scripts.scriptFileReads;
    auto script = std::make_unique<LoadedScript>();
    std::string problem;
    if (ParseScript(scripts, std::move(bytes), *script, problem) != 0) {
        ReportDamagedFile(machine, fileName, problem);
        return 0;
    }
    // Labels are resolved first, so PredecodeScript decodes the rewritten records.
    ResolveLabels(machine, *script);
    PredecodeScript(scripts, *script);
    // Stored only when fully prepared, so FindLoadedScript never returns a partly loaded script.
    slot.script = std::move(script);
    // Declarations owned by this script are applied after it is stored; the load gives 1 whatever
    // they return.
    ApplyDeclarations(machine, 2, static_cast<uint16_t>(number));
    return 1;
}

} // namespace kesto::script
