// Error reporting: numbered error codes with texts from ktbin\kte.kbn (those that arise before
// the file is read and the engine's own faults built in), the error dialog shown once per
// process, the stop byte, and plain system messages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::platform {
class Dialogs;
}

namespace kesto::base {

using ErrorCode = int32_t;

// One value for a placeholder of an error text: %s takes text, %d/%u/%x/%c take numbers.
// A value of the other kind is converted, and a missing value prints as nothing, so a
// damaged error-text file can never make formatting read what was not passed.
struct ReportArg {
    enum class Kind { Number, Text };
    Kind kind;
    int64_t number = 0;
    std::string text;

    ReportArg(int value)
        : kind(Kind::Number)
        , number(value)
    {
    }
    ReportArg(int64_t value)
        : kind(Kind::Number)
        , number(value)
    {
    }
    ReportArg(const char* value)
        : kind(Kind::Text)
        , text(value ? value : "")
    {
    }
    ReportArg(std::string_view value)
        : kind(Kind::Text)
        , text(value)
    {
    }
    ReportArg(const std::string& value)
        : kind(Kind::Text)
        , text(value)
    {
    }
};

// Formats a printf-style text with typed values, cutting the result at `limit` bytes (never
// inside a two-byte character).
std::string FormatReportText(std::string_view format, std::span<const ReportArg> args, size_t limit = 1023);

// Codes and texts loaded from ktbin\kte.kbn; the texts point into the kept file image.
struct ErrorTextTable {
    static constexpr int kMaxEntries = 256;
    std::vector<uint8_t> image;
    int count = 0;
    std::array<ErrorCode, kMaxEntries> codes {};
    std::array<const char*, kMaxEntries> texts {};
};

// Fills the table from the bytes of ktbin\kte.kbn. Returns 0, or -1 when the file is
// malformed (too short, a count above 256 or below 0, an entry running past the end); the
// table is left empty then.
int LoadErrorTextTable(ErrorTextTable& table, std::vector<uint8_t> bytes);

// Where the executing instruction comes from; the script engine provides it.
struct ScriptLocation {
    std::string file; // cp932 source-file name
    int line = 1;
};

// Starts the author's editor on a source file (host path) at a line; the host provides it.
using EditorLauncher = std::function<void(const std::string& hostPath, int line)>;

struct ReportState {
    platform::Dialogs* dialogs = nullptr;
    ErrorTextTable table;
    // StopFlag: while set no script instruction runs and the frame loop closes the process.
    uint8_t stopFlag = 0;
    std::string message;
    std::optional<std::string> locationFile;
    int locationLine = 1;
    std::string caption = "KESTO Debug Info.";
    bool dialogShown = false;
    // The development flag of the project settings; without it the dialog has no Edit.
    bool editPermission = false;
    // Host path of the engine's folder, in front of the source name when Edit is pressed.
    std::string engineFolder;
    // Asked for the script location; returns false when no script is executing.
    std::function<bool(ScriptLocation&)> currentLocation;
    // Makes the mouse cursor visible before the dialog opens.
    std::function<void()> showCursor;
    EditorLauncher launchEditor;
    // Every code reported in this process, in order (the headless state dump lists them).
    std::vector<ErrorCode> history;
};

const char* LookupErrorText(const ReportState& state, ErrorCode code);
bool IsBuiltInErrorCode(ErrorCode code);

void ReportError(
    ReportState& state, ErrorCode code, uint8_t stop, std::initializer_list<ReportArg> args = {});
void ReportScriptError(
    ReportState& state, ErrorCode code, uint8_t stop, std::initializer_list<ReportArg> args = {});
void ReportError(ReportState& state, ErrorCode code, uint8_t stop, std::span<const ReportArg> args);
void ReportScriptError(ReportState& state, ErrorCode code, uint8_t stop, std::span<const ReportArg> args);

// A plain system-modal message (device and system failures). It touches neither the stop
// byte nor the report state. Also written to standard error.
void ShowSystemMessage(platform::Dialogs* dialogs, std::string_view caption, std::string_view format,
    std::initializer_list<ReportArg> args = {});

// Editor parameters from the program's file name (case ignored), the source path and line.
std::string BuildEditorParameters(std::string_view programFileName, std::string_view path, int line);
// Splits a parameter text into arguments the way the Windows command line does: blanks
// separate, double quotes group and are removed.
std::vector<std::string> SplitParameterText(std::string_view parameters);

} // namespace kesto::base
