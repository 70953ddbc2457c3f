/*
 * Turns an error code into a message, records it and shows it. Report clears the previous
 * location. When asked, it prefixes a header with the script file and line supplied by the state's
 * currentLocation callback. It then takes the code's text, filling placeholders and cutting the
 * whole message to 1023 bytes. Lookup tries the built-in cp932 texts, then the table loaded by
 * LoadErrorTextTable, then a fallback. The message is stored in the ReportState, the code is
 * appended to its history, and one line goes to stderr. The dialog opens only while
 * state.dialogShown is unset. Its Edit answer starts an editor with a command line built from a
 * table of known editors.
 */
#include "base/error_report.hpp"

#include "base/error_codes.hpp"
#include "base/licence_notice.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace kesto::base {
namespace {

// The text is UTF-8 here; Texts() converts it to cp932 before any use.
struct BuiltInText {
    ErrorCode code;
    const char* utf8;
};

// Texts that the engine always uses for these codes, even when ktbin\kte.kbn has its own:
// they can arise before or while the data files are read.
const BuiltInText kBuiltInTexts[] = {
    { kLicenceNotice, kLicenceNoticeText },
    { kOutOfMemory, "メモリ不足です。" },
    { kFileUnreadable, "[%s]ファイルを\n読み込めませんでした。" },
    { kNoMemoryForFile, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。" },
    { kFileMissing, "[%s]ファイルが\n存在しません。" },
    { kDamagedPackEntry, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s" },
    { kTooManyFolders, "フォルダの数が多すぎます。" },
    { kFoldersTooDeep, "フォルダの階層が深すぎます。" },
    { kPackVersionMismatch, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]" },
    { kTooManyPacks, "パックファイルを同時に扱えるのは %d 個までです。" },
    { kTooManyPackEntries, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。" },
    { kDuplicatePackEntry, "パックファイル内のファイル\n[%s]が\n重複しています。" },
    { kInflateFailed, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。" },
    { kInflateBufferShort, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。" },
    { kPackOpenFailed, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。" },
    // The settings file is read before ktbin\kte.kbn.
    { kTitleTooLong, "[内部エラー]\n\nタイトルが128バイトを超えています。" },
    { kBadConfiguration, "[内部エラー]\n\n画面サイズまたは表示モードの設定が正しくありません。" },
    // The engine's own faults: a game's ktbin\kte.kbn, written by any compiler, need not
    // know them.
    { kCommandNotAvailable, "[%s]命令は、このバージョンのエンジンではまだ使用できません。" },
    { kDamagedCompiledFile, "[内部エラー]\n\n[%s]ファイルが壊れています。\n\n%s" },
    { kInstructionOutOfRange, "[内部エラー]\n\n実行位置 %d がスクリプトの範囲外です。(命令数 %d)" },
};

// Used for any code that is neither built in nor in the loaded table.
const char* const kFallbackText
    = "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
// Filled with the file name, then the line, by FormatReportText in Report.
const char* const kLocationHeader = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";

constexpr size_t kBuiltInCount = sizeof kBuiltInTexts / sizeof kBuiltInTexts[0];

// The built-in texts converted to cp932 once.
struct Cp932Texts {
    // Same index as kBuiltInTexts, so an index from BuiltInIndex picks the converted text.
    std::string builtIn[kBuiltInCount];
    std::string fallback;
    std::string locationHeader;
};

const Cp932Texts& Texts()
{
    // A function-local static is built on the first call and lives to the end of the program. The
    // c_str() pointers that LookupErrorText returns therefore stay valid.
    static const Cp932Texts texts = [] {
        Cp932Texts t;
        for (size_t i = 0; i < kBuiltInCount; ++i) {
            t.builtIn[i] = platform::Utf8ToCp932(kBuiltInTexts[i].utf8);
        }
        t.fallback = platform::Utf8ToCp932(kFallbackText);
        t.locationHeader = platform::Utf8ToCp932(kLocationHeader);
        return t;
    }();
    return texts;
}

// Linear search over the built-in table; -1 when the code has none.
int BuiltInIndex(ErrorCode code)
{
    for (size_t i = 0; i < kBuiltInCount; ++i) {
        if (kBuiltInTexts[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Cuts text at limit bytes without leaving half a two-byte character.
void CutAt(std::string& text, size_t limit)
{
    // With limit 3, "A\x82\x60\x82\x61" keeps 3 bytes ("A" and one full-width letter). With limit
    // 2 the two-byte step would reach 3, so the loop stops and only "A" is kept.
    if (text.size() <= limit) {
        return;
    }
    size_t end = 0;
    while (end < limit) {
        const size_t step
            = platform::IsLeadByte(static_cast<uint8_t>(text[end])) && end + 1 < text.size() ? 2 : 1;
        if (end + step > limit) {
            break;
        }
        end += step;
    }
    text.resize(end);
}

// Used only for the stderr log. Converting to UTF-8 and turning line breaks into spaces keeps each
// report on one log line.
std::string OneLine(std::string_view cp932)
{
    std::string line = platform::Cp932ToUtf8(cp932);
    for (auto& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

// Nothing happens when no program is associated with the file. The program's bare file name
// selects the editor row, and its full path becomes argv[0].
void LaunchAssociatedEditor(const std::string& hostPath, int line)
{
    const std::string program = platform::FindAssociatedProgram(hostPath);
    if (program.empty()) {
        return;
    }
    const std::string name = program.substr(platform::FileNameStart(program));
    // The parameters are built as one string and then split, so the quotes that the table places
    // around the path group a path with blanks into one argument instead of being passed on
    // literally.
    auto argv = SplitParameterText(BuildEditorParameters(name, hostPath, line));
    argv.insert(argv.begin(), program);
    platform::StartDetached(argv);
}

// dialogShown is set before anything else, so later reports on the same state show no second
// dialog. This holds even when no dialogs are attached.
void ShowDialog(ReportState& state)
{
    if (state.dialogShown) {
        return;
    }
    state.dialogShown = true;
    if (state.showCursor) {
        state.showCursor();
    }
    if (!state.dialogs) {
        return;
    }
    // Edit is offered only with permission and is enabled only when Report recorded a script file.
    const bool editShown = state.editPermission;
    const bool editEnabled = state.locationFile.has_value();
    // Edit starts the editor and leaves the dialog open; only Exit ends it.
    while (state.dialogs->ErrorDialog(state.caption, state.message, editShown, editEnabled)
        == platform::DialogAnswer::Edit) {
        // Without this, an Edit answer with no recorded file would dereference the empty
        // locationFile below, and the loop would keep reopening the dialog.
        if (!editShown || !editEnabled) {
            break;
        }
        // The path is resolved against the engine folder on every Edit, so each press starts a
        // fresh editor on the same file and line.
        const std::string path = platform::HostPathForWrite(state.engineFolder, *state.locationFile);
        // A launchEditor callback on the state replaces the lookup of the associated program.
        if (state.launchEditor) {
            state.launchEditor(path, state.locationLine);
        } else {
            LaunchAssociatedEditor(path, state.locationLine);
        }
    }
}

void Report(
    ReportState& state, ErrorCode code, uint8_t stop, std::span<const ReportArg> args, bool withLocation)
{
    state.locationFile.reset();
    state.locationLine = 1;
    std::string message;
    ScriptLocation location;
    // The header is added only when asked for, when a callback is set and when that callback
    // reports a location.
    if (withLocation && state.currentLocation && state.currentLocation(location)) {
        // The file name goes in literally: a '%' in it must not act as a placeholder.
        const ReportArg headerArgs[] = { ReportArg(location.file), ReportArg(location.line) };
        // No cut here; the whole message, header included, is cut once below.
        message = FormatReportText(Texts().locationHeader, headerArgs, SIZE_MAX);
        state.locationFile = location.file;
        state.locationLine = location.line;
    }
    state.stopFlag = stop;
    // The licence notice is shown whole and as written: the libraries' own texts may not be
    // cut to the message buffer, and a '%' in them is no placeholder.
    if (code == kLicenceNotice) {
        message += LookupErrorText(state, code);
    } else {
        message += FormatReportText(LookupErrorText(state, code), args, SIZE_MAX);
        // 1023 bytes for header and text together, never splitting a two-byte character.
        CutAt(message, 1023);
    }
    state.message = message;
    // Every reported code is recorded, including those that show no dialog.
    state.history.push_back(code);
    std::fprintf(stderr, "kesto: error %d: %s\n", code, OneLine(message).c_str());
    ShowDialog(state);
}

// order lists the arguments that fill format's conversions, one letter per conversion.
struct EditorRow {
    const char* program;
    const char* format;
    const char* order; // q quote, p path, l line
};

// The editors known by program name, with how each is told the line. The last row serves
// any other program.
const EditorRow kEditorArgumentTable[] = {
    { "apsaly.exe", " /j%d %s", "lp" },
    { "EmEditor.exe", " %c%s%c /l %d", "qpql" },
    { "Ginnie.exe", " %c%s%c /r%d", "qpql" },
    { "GinnieFE.exe", " %c%s%c /r%d", "qpql" },
    { "Jcref.exe", " %c%s%c /r%d", "qpql" },
    { "JmEdit2.exe", " %c%s%c/%d", "qpql" },
    { "K2Editor.exe", " %s /j%d", "pl" },
    { "MIW.exe", " %c%s+%d%c", "qplq" },
    { "oseditor2.exe", " /j%d %s", "lp" },
    { "otbedit.exe", " %s /r%d", "pl" },
    { "QXW32.exe", " -J%d %c%s%c", "lqpq" },
    { "tepa.exe", " /j%d %c%s%c", "lqpq" },
    { "TeraPad.exe", " /jl=%d %s", "lp" },
    { "whinny.exe", " %c%s/%d%c", "qplq" },
    { "WZEDITOR.exe", " %s /j%d", "pl" },
    { "sakura.exe", " %c%s%c -Y=%d", "qpql" },
    { "hidemaru.exe", " /j%d %c%s%c", "lqpq" },
    // Editors of Linux desktops.
    { "gedit", " +%d %c%s%c", "lqpq" },
    { "gnome-text-editor", " +%d %c%s%c", "lqpq" },
    { "xed", " +%d %c%s%c", "lqpq" },
    { "pluma", " +%d %c%s%c", "lqpq" },
    { "kate", " -l %d %c%s%c", "lqpq" },
    { "kwrite", " -l %d %c%s%c", "lqpq" },
    { "geany", " -l %d %c%s%c", "lqpq" },
    { "mousepad", " --line=%d %c%s%c", "lqpq" },
    { "code", " -g %c%s:%d%c", "qplq" },
    { "codium", " -g %c%s:%d%c", "qplq" },
    { "subl", " %c%s:%d%c", "qplq" },
    { "gvim", " +%d %c%s%c", "lqpq" },
    { "vim", " +%d %c%s%c", "lqpq" },
    { "nvim", " +%d %c%s%c", "lqpq" },
    { "emacs", " +%d %c%s%c", "lqpq" },
    { "emacsclient", " +%d %c%s%c", "lqpq" },
    { "nano", " +%d %c%s%c", "lqpq" },
    { nullptr, " %s", "p" },
};

} // namespace

namespace {

// Larger widths and precisions read as this.
constexpr size_t kWidestField = size_t { 1 } << 24;

// A conversion's format with its width and precision held to what can still show
// before the result is cut at `limit` bytes: a precision beyond limit + 1 and a width beyond
// limit + 1 + the longest content only add zeros or padding past the cut, so the cut result is
// the same. `content` bounds the converted value's own length (a text's length, or the room of
// a number's digits and sign).
std::string FieldSpec(std::string spec, bool hasWidth, size_t width, bool hasPrecision, size_t precision,
    size_t content, size_t limit)
{
    // Clamping keeps limit + 1 + longest from wrapping: with limit = SIZE_MAX, limit + 1 would
    // wrap to 0.
    limit = std::min(limit, kWidestField);
    // Limit 1023 and precision 5000 give 1024.
    const size_t shownPrecision = std::min(precision, limit + 1);
    if (hasWidth) {
        // A number's precision adds zeros to its length, so it counts toward the longest content.
        // Content 32, no precision, limit 1023 and width 99999 give min(99999, 1024 + 32) = 1056.
        const size_t longest = std::min(content, kWidestField) + (hasPrecision ? shownPrecision : 0);
        spec += std::to_string(std::min(width, limit + 1 + longest));
    }
    if (hasPrecision) {
        spec += '.';
        spec += std::to_string(shownPrecision);
    }
    return spec;
}

} // namespace

// Missing arguments read as 0 or an empty text, and extra arguments are ignored. The result never
// exceeds limit bytes.
std::string FormatReportText(std::string_view format, std::span<const ReportArg> args, size_t limit)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A lead byte and the byte after it are copied as a unit, so that byte is never parsed as
        // the start of a conversion.
        if (platform::IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < format.size()) {
            out += c;
            out += format[++i];
            continue;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        // One conversion: flags, width, precision, length, then the letter.
        const size_t start = i;
        size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) {
            spec += format[j++];
        }
        // Width and precision are read here and written into the conversion again below,
        // held to what can still show before the cut (see FieldSpec): a damaged text cannot make
        // one conversion build a huge string. Digits and dots after the precision are skipped.
        const auto number = [&]() {
            size_t value = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
                // Saturates at kWidestField, so a long digit run cannot overflow size_t.
                value = std::min<size_t>(kWidestField, value * 10 + static_cast<size_t>(format[j++] - '0'));
            }
            return value;
        };
        // Tested before number() consumes the digits. A '*' is not read as a width: it becomes the
        // conversion letter and is copied as written.
        const bool hasWidth = j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]));
        const size_t width = number();
        bool hasPrecision = false;
        size_t precision = 0;
        if (j < format.size() && format[j] == '.') {
            ++j;
            hasPrecision = true;
            precision = number();
        }
        // In "%5.3.2d" the trailing ".2" is dropped.
        while (
            j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '.')) {
            ++j;
        }
        // Length modifiers are dropped; the number case adds its own "ll".
        while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) {
            ++j;
        }
        // The "I64" size prefix is skipped the same way.
        if (j + 2 < format.size() && format.substr(j, 3) == "I64") {
            j += 3;
        }
        // An unfinished conversion at the end is copied literally: "100%" stays "100%".
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char conversion = format[j];
        i = j;
        // "%%" takes no argument, whatever flags or width came before it.
        if (conversion == '%') {
            out += '%';
            continue;
        }
        const ReportArg* arg = next < args.size() ? &args[next] : nullptr;
        ++next;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            int64_t value = 0;
            if (arg) {
                // A text argument is read in base 10 up to its first non-digit: "12ab" gives 12
                // and "" gives 0.
                value = arg->kind == ReportArg::Kind::Number ? arg->number
                                                             : std::strtoll(arg->text.c_str(), nullptr, 10);
            }
            const std::string numberSpec
                = FieldSpec(spec, hasWidth, width, hasPrecision, precision, 32, limit) + "ll" + conversion;
            // Measured first, then written into a buffer sized to the length plus the NUL, which
            // resize drops.
            const int length = std::snprintf(nullptr, 0, numberSpec.c_str(), static_cast<long long>(value));
            std::string formatted(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
            std::snprintf(
                formatted.data(), formatted.size(), numberSpec.c_str(), static_cast<long long>(value));
            formatted.resize(static_cast<size_t>(std::max(length, 0)));
            out += formatted;
            break;
        }
        case 'c':
            if (arg) {
                // A number gives its low byte; a text gives its first byte, or a space when it is
                // empty. Flags and width are not applied to %c.
                out += arg->kind == ReportArg::Kind::Number ? static_cast<char>(arg->number)
                                                            : (arg->text.empty() ? ' ' : arg->text[0]);
            }
            break;
        case 's': {
            const std::string text = !arg            ? std::string()
                : arg->kind == ReportArg::Kind::Text ? arg->text
                                                     : std::to_string(arg->number);
            if (spec.size() == 1 && !hasWidth && !hasPrecision) {
                out += text;
            } else {
                // Width and precision as printf has them.
                const std::string textSpec
                    = FieldSpec(spec, hasWidth, width, hasPrecision, precision, text.size(), limit) + 's';
                const int length = std::snprintf(nullptr, 0, textSpec.c_str(), text.c_str());
                std::string formatted(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
                std::snprintf(formatted.data(), formatted.size(), textSpec.c_str(), text.c_str());
                formatted.resize(static_cast<size_t>(std::max(length, 0)));
                out += formatted;
            }
            break;
        }
        default:
            // Not a conversion this engine knows: keep the text as written.
            out.append(format.substr(start, j + 1 - start));
            // An unknown conversion gives back the argument it had taken, so "%y" uses none.
            --next;
            break;
        }
        // Formatting stops once the output runs more than 8 bytes past the limit, since CutAt
        // removes everything beyond it anyway.
        if (out.size() > limit && out.size() - limit > 8) {
            break;
        }
    }
    CutAt(out, limit);
    return out;
}

// The layout is a 16-byte header with a signed little-endian count at offset 8. From offset 16
// come entries of a 4-byte code and a NUL-terminated text. It returns 0, or -1 with the table
// emptied. texts point into image, so they stay valid only while this table's image is neither
// changed nor destroyed.
int LoadErrorTextTable(ErrorTextTable& table, std::vector<uint8_t> bytes)
{
    table = ErrorTextTable {};
    if (bytes.size() < 16) {
        return -1;
    }
    // Built as a signed value, so a set high bit reads as negative and is refused. Bytes 03 00 00
    // 00 give 3.
    const int32_t count = static_cast<int32_t>(
        bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (static_cast<uint32_t>(bytes[11]) << 24));
    // codes and texts are written for each index below count, so count may not exceed kMaxEntries.
    if (count < 0 || count > ErrorTextTable::kMaxEntries) {
        return -1;
    }
    // A NUL after the image keeps the last text terminated even when the file's is missing;
    // the check below still refuses such a file.
    table.image = std::move(bytes);
    const size_t size = table.image.size();
    // The NUL is appended before any pointer into image is taken, because push_back may move the
    // buffer.
    table.image.push_back(0);
    size_t pos = 16;
    for (int i = 0; i < count; ++i) {
        // Each entry needs four bytes for its code.
        if (pos + 4 > size) {
            table = ErrorTextTable {};
            return -1;
        }
        const uint8_t* p = &table.image[pos];
        const ErrorCode code
            = static_cast<ErrorCode>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
        pos += 4;
        size_t end = pos;
        while (end < size && table.image[end] != 0) {
            ++end;
        }
        // The text's NUL must lie within the file's own bytes. size excludes the appended NUL, so
        // a missing terminator fails here.
        if (end >= size) {
            table = ErrorTextTable {};
            return -1;
        }
        table.codes[i] = code;
        table.texts[i] = reinterpret_cast<const char*>(&table.image[pos]);
        pos = end + 1;
    }
    // count is set only after every entry has been checked, so a failed load leaves it 0. Bytes
    // after the last entry are ignored.
    table.count = count;
    return 0;
}

bool IsBuiltInErrorCode(ErrorCode code)
{
    return BuiltInIndex(code) >= 0;
}

// Built-in texts win even when the loaded table has the code. Within the table the first entry
// with the code is used.
const char* LookupErrorText(const ReportState& state, ErrorCode code)
{
    if (const int index = BuiltInIndex(code); index >= 0) {
        return Texts().builtIn[index].c_str();
    }
    for (int i = 0; i < state.table.count; ++i) {
        if (state.table.codes[i] == code) {
            return state.table.texts[i];
        }
    }
    return Texts().fallback.c_str();
}

// Reports without a location header.
void ReportError(ReportState& state, ErrorCode code, uint8_t stop, std::initializer_list<ReportArg> args)
{
    Report(state, code, stop, std::span<const ReportArg>(args.begin(), args.size()), false);
}

// Reports with the script location header when one is available.
void ReportScriptError(
    ReportState& state, ErrorCode code, uint8_t stop, std::initializer_list<ReportArg> args)
{
    Report(state, code, stop, std::span<const ReportArg>(args.begin(), args.size()), true);
}

void ReportError(ReportState& state, ErrorCode code, uint8_t stop, std::span<const ReportArg> args)
{
    Report(state, code, stop, args, false);
}

void ReportScriptError(ReportState& state, ErrorCode code, uint8_t stop, std::span<const ReportArg> args)
{
    Report(state, code, stop, args, true);
}

// Always logged to stderr and formatted with the same 1023-byte cut as reports. A box is shown
// only when dialogs is non-null. Nothing is recorded in any ReportState.
void ShowSystemMessage(platform::Dialogs* dialogs, std::string_view caption, std::string_view format,
    std::initializer_list<ReportArg> args)
{
    const std::string text
        = FormatReportText(format, std::span<const ReportArg>(args.begin(), args.size()), 1023);
    std::fprintf(stderr, "kesto: message: %s%s%s\n", OneLine(caption).c_str(), caption.empty() ? "" : ": ",
        OneLine(text).c_str());
    if (dialogs) {
        dialogs->MessageBox(caption, text);
    }
}

std::string BuildEditorParameters(std::string_view programFileName, std::string_view path, int line)
{
    const EditorRow* row
        = &kEditorArgumentTable[sizeof kEditorArgumentTable / sizeof kEditorArgumentTable[0] - 1];
    for (const auto& candidate : kEditorArgumentTable) {
        if (candidate.program && platform::EqualsFolded(candidate.program, programFileName)) {
            row = &candidate;
            break;
        }
    }
    std::vector<ReportArg> args;
    for (const char* o = row->order; *o; ++o) {
        switch (*o) {
        case 'q':
            // The quote is passed as a number so that %c emits it as a character.
            args.emplace_back(static_cast<int>('"'));
            break;
        case 'p':
            args.emplace_back(path);
            break;
        // Any other letter, which is 'l' in the table, supplies the line.
        default:
            args.emplace_back(line);
            break;
        }
    }
    // No cut, so a long path is kept whole.
    return FormatReportText(row->format, args, SIZE_MAX);
}

// Blanks and tabs outside quotes separate arguments, and runs of them collapse. Quotes are dropped
// and only toggle grouping, so "" yields an empty argument. Backslashes have no special meaning. `
// "C:\My Files\a.txt" /l 12` gives C:\My Files\a.txt, /l and 12.
std::vector<std::string> SplitParameterText(std::string_view parameters)
{
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    bool started = false;
    for (const char c : parameters) {
        if (c == '"') {
            inQuotes = !inQuotes;
            started = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (started) {
                args.push_back(std::move(current));
                current.clear();
                started = false;
            }
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        args.push_back(std::move(current));
    }
    return args;
}

} // namespace kesto::base
