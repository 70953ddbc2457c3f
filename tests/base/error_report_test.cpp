/*
 * Tests the error-report service against a fake dialog backend and hand-built error-text files.
 * RecordingDialogs stands in for the platform dialogs: it logs every error dialog and system
 * message and answers from a queue. ErrorTextFile builds the binary table that LoadErrorTextTable
 * reads. ReportFixture installs both into a ReportState before each test. The tests cover text
 * lookup order, the script-location header, the single shown report, the 1023-byte cut,
 * printf-style formatting, table validation, the editor button, and system messages.
 */
#include <gtest/gtest.h>

#include <optional>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace kesto::script {
namespace {
using namespace base;

// Records every dialog and answers from a list (Exit when it runs out).
class RecordingDialogs : public platform::Dialogs {
public:
    // One error dialog as it was shown, including whether the edit button was visible and whether
    // it was enabled.
    struct Shown {
        std::string caption;
        std::string text;
        bool editShown;
        bool editEnabled;
    };
    std::vector<Shown> shown;
    std::vector<platform::DialogAnswer> answers;
    std::vector<std::string> messages;

    void MessageBox(std::string_view caption, std::string_view text) override
    {
        messages.push_back(std::string(caption) + "|" + std::string(text));
    }
    // Logs the dialog, then pops the front of `answers`. Exit is returned once the queue is empty,
    // so a test that queues nothing still ends its dialog loop.
    platform::DialogAnswer ErrorDialog(
        std::string_view caption, std::string_view text, bool editShown, bool editEnabled) override
    {
        shown.push_back({ std::string(caption), std::string(text), editShown, editEnabled });
        if (answers.empty()) {
            return platform::DialogAnswer::Exit;
        }
        const auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Layout: a 16-byte header whose bytes 8-11 hold the entry count in little-endian order, then per
// entry a 4-byte little-endian code, the text and a NUL. `count` overrides the header so it can
// disagree with the entries; e.g. one entry with count 2 gives a file that claims a second entry
// it lacks.
std::vector<uint8_t> ErrorTextFile(
    const std::vector<std::pair<base::ErrorCode, std::string>>& entries, std::optional<int> count = {})
{
    std::vector<uint8_t> bytes(16, 0);
    const int n = count.value_or(static_cast<int>(entries.size()));
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    for (const auto& [code, text] : entries) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(code >> (8 * i)));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

std::string Cp932(const char* utf8)
{
    return platform::Utf8ToCp932(utf8);
}

struct ReportFixture : ::testing::Test {
    RecordingDialogs dialogs;
    base::ReportState state;
    void SetUp() override
    {
        state.dialogs = &dialogs;
        // Code 500000 appears twice, so TextPrecedence can check that the first entry wins over
        // the later "second".
        ASSERT_EQ(base::LoadErrorTextTable(state.table,
                      ErrorTextFile({ { 104060, "file text for 104060" }, { 500000, "five %d %s" },
                          { 500000, "second" } })),
            0);
    }
};

TEST_F(ReportFixture, TextPrecedence)
{
    struct Case {
        base::ErrorCode code;
        std::string expected;
    };
    const Case cases[] = {
        // A built-in code keeps its own text even when the file has one.
        { 104060, Cp932("[%s]ファイルが\n存在しません。") },
        // The first entry of the file wins.
        { 500000, "five %d %s" },
        // Unknown codes get the fallback.
        { 123456,
            Cp932("[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。") },
        // The engine's own faults have their texts built in, so a game's error texts need
        // not know them.
        { 900060, Cp932("[%s]命令は、このバージョンのエンジンではまだ使用できません。") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupErrorText(state, c.code), c.expected) << c.code;
    }
    // A state with no loaded table gives the fallback even for 500000, which the fixture's table
    // does define.
    base::ReportState empty;
    EXPECT_EQ(std::string(LookupErrorText(empty, 500000)), cases[2].expected);
}

// The notice carries each library's licence text whole, as kept in docs/licences/, and the
// dialog shows all of it: the message buffer's limit does not cut it.
TEST_F(ReportFixture, LicenceNoticeReachesTheDialogWhole)
{
    // The stop argument is 1 here; only the notice text and the dialog are checked.
    base::ReportError(state, 100000, 1);
    const std::string notice = LookupErrorText(state, 100000);
    EXPECT_EQ(state.message, notice);
    EXPECT_EQ(notice.rfind(Cp932("■ライセンスについて"), 0), 0u);
    EXPECT_EQ(dialogs.shown.back().text, notice);
    const std::string licences = std::string(KESTO_TEST_DATA_DIR) + "/../../docs/licences/";
    for (const char* library : { "zlib", "libpng", "libjpeg-turbo", "SDL2", "FreeType", "fontconfig" }) {
        std::vector<uint8_t> text;
        ASSERT_TRUE(platform::ReadWholeFile(licences + library + ".txt", text)) << library;
        // Each of the six texts is over 1000 bytes, so the notice is far past the 1023-byte cut
        // that other messages get.
        ASSERT_GT(text.size(), 1000u) << library;
        const std::string whole
            = Cp932("●") + library + "\n" + platform::Utf8ToCp932(std::string(text.begin(), text.end()));
        EXPECT_NE(notice.find(whole), std::string::npos) << library;
    }
}

TEST_F(ReportFixture, HeaderOnlyWithAScriptLocation)
{
    bool executing = false;
    // The location callback fills in the location and returns whether a script is executing;
    // `executing` switches this per call.
    state.currentLocation = [&](base::ScriptLocation& location) {
        location = { "main%s.txt", 12 };
        return executing;
    };
    const std::string header = Cp932("[対象ファイル]\nmain%s.txt\n\n[場所]\n12 行目\n\n[内容]\n\n");

    // No script is executing, so no header is added and no location is recorded.
    base::ReportScriptError(state, 500000, 0, { 7, "x" });
    EXPECT_EQ(state.message, "five 7 x");
    EXPECT_FALSE(state.locationFile);

    executing = true;
    // A fresh state: the first report already used up `state`, and only the first report of a
    // state is shown.
    base::ReportState second;
    second.table = state.table;
    second.currentLocation = state.currentLocation;
    base::ReportScriptError(second, 500000, 0, { 7, "x" });
    // The file name is taken literally: its "%s" is not a placeholder.
    EXPECT_EQ(second.message, header + "five 7 x");
    EXPECT_EQ(second.locationFile.value_or(""), "main%s.txt");
    EXPECT_EQ(second.locationLine, 12);

    base::ReportState plain;
    plain.currentLocation = state.currentLocation;
    // ReportError, unlike ReportScriptError, adds no header even though a location is available.
    base::ReportError(plain, 123456, 1);
    EXPECT_FALSE(plain.locationFile);
    EXPECT_EQ(plain.message.find(Cp932("[対象ファイル]")), std::string::npos);
}

TEST_F(ReportFixture, OnlyTheFirstReportIsShownButEveryStopApplies)
{
    // stopFlag follows each call's stop argument (0, then 1, then 0), while only the first call
    // shows a dialog. `history` keeps all three codes in order.
    base::ReportError(state, 104060, 0, { "a.png" });
    EXPECT_EQ(state.stopFlag, 0);
    base::ReportError(state, 104010, 1, { "b.png" });
    EXPECT_EQ(state.stopFlag, 1);
    base::ReportError(state, 104010, 0, { "c.png" });
    EXPECT_EQ(state.stopFlag, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, Cp932("[a.png]ファイルが\n存在しません。"));
    EXPECT_EQ(dialogs.shown[0].caption, "KESTO Debug Info.");
    EXPECT_EQ(state.history, (std::vector<base::ErrorCode> { 104060, 104010, 104010 }));
}

TEST_F(ReportFixture, MessagesAreCutAt1023BytesOnACharacterBoundary)
{
    // With 1100 'n' bytes the message would be longer than 1023 bytes, so it is cut to exactly
    // 1023.
    base::ReportError(state, 104060, 1, { std::string(1100, 'n') });
    EXPECT_EQ(state.message.size(), 1023u);
    // A run of two-byte characters is never cut in half.
    base::ReportState other;
    std::string wide;
    for (int i = 0; i < 600; ++i) {
        wide += "\x82\xA0";
    }
    // The message is "[x" followed by 1200 bytes of two-byte pairs. 2 + 2×510 = 1022 bytes fit;
    // the 1023rd byte would start a pair, so the cut falls at 1022.
    base::ReportError(other, 104060, 1, { "x" + wide });
    EXPECT_EQ(other.message.size(), 1022u);
}

TEST(ReportText, FormattingNeverReadsWhatWasNotPassed)
{
    struct Case {
        const char* format;
        std::vector<base::ReportArg> args;
        std::string expected;
    };
    // Formatting takes arguments by position and converts between text and number; missing ones
    // print as empty or 0, and an unknown or trailing '%' is copied as it stands.
    const std::vector<Case> cases = {
        { "%s and %d", { "a", 5 }, "a and 5" },
        { "%s %s %s %d", { "only" }, "only   0" }, // missing values print as nothing or 0
        { "%d", { "42" }, "42" }, // a text given for a number
        { "%s", { 17 }, "17" }, // a number given for a text
        { "100%% %5d|%-3s|%x", { 12, "ab", 255 }, "100%    12|ab |ff" },
        { "%I64d %ld", { int64_t(1) << 40, 3 }, "1099511627776 3" },
        { "%c%s%c", { 34, "p", 34 }, "\"p\"" },
        { "tail %", {}, "tail %" },
        { "%q stays", { 1 }, "%q stays" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::FormatReportText(c.format, c.args), c.expected) << c.format;
    }
}

// A damaged error text may ask for any width or precision: the result is what printf would
// give, cut at the limit, built without the padding that the cut drops.
TEST(ReportText, HugeWidthsAndPrecisionsGiveTheCutResultAtOnce)
{
    struct Case {
        const char* format;
        std::vector<base::ReportArg> args;
        std::string expected;
    };
    // 1023 is the output limit; each expected result is the printf result cut to that length.
    const std::string spaces(1023, ' ');
    const std::string zeros(1023, '0');
    // The last case shows that a second precision (".9") after ".2" does not change the result:
    // width 5 and precision 2 give "   07".
    const std::vector<Case> cases = {
        { "%2000000000d", { 5 }, spaces },
        { "%-2000000000d|", { 5 }, "5" + spaces.substr(1) },
        { "%.2000000000d", { -5 }, "-" + zeros.substr(1) },
        { "%99999999999999999999999s", { "abc" }, spaces },
        { "%-1030s", { "abc" }, "abc" + spaces.substr(3) },
        { "%1020s", { "abc" }, spaces.substr(0, 1017) + "abc" },
        { "%1030.2s", { "abc" }, spaces },
        { "%.2000000000s|", { "abc" }, "abc|" },
        { "%000000000000001635203882s", { "abc" }, spaces },
        { "%5.2.9d|", { 7 }, "   07|" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::FormatReportText(c.format, c.args), c.expected) << c.format;
    }
}

TEST(ReportText, MalformedErrorTextFilesAreRefused)
{
    base::ErrorTextTable table;
    std::vector<uint8_t> missingNul = ErrorTextFile({ { 1, "abc" } });
    missingNul.pop_back();
    // Each bad file must return -1 and leave the table empty (count 0). This is checked after
    // every case, even though the same table object is reused.
    const std::vector<std::vector<uint8_t>> bad = {
        { 1, 2, 3 }, // shorter than the header
        ErrorTextFile({ { 1, "a" } }, 2), // count larger than the entries
        ErrorTextFile({}, 257), // more than 256 entries
        ErrorTextFile({}, -1),
        missingNul,
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(base::LoadErrorTextTable(table, bad[i]), -1) << "case " << i;
        EXPECT_EQ(table.count, 0);
    }
    // An entry with empty text is accepted. `texts` follows the file's entry order, so texts[1] is
    // the second entry.
    EXPECT_EQ(base::LoadErrorTextTable(table, ErrorTextFile({ { 1, "" }, { 2, "b" } })), 0);
    EXPECT_EQ(table.count, 2);
    EXPECT_STREQ(table.texts[1], "b");
}

TEST(ErrorDialog, EditStartsTheEditorAndKeepsTheDialogOpen)
{
    RecordingDialogs dialogs;
    // Each Edit answer launches the editor and shows the dialog again; the final Exit ends the
    // loop. That gives three dialogs and two launches.
    dialogs.answers
        = { platform::DialogAnswer::Edit, platform::DialogAnswer::Edit, platform::DialogAnswer::Exit };
    base::ReportState state;
    state.dialogs = &dialogs;
    state.editPermission = true;
    state.engineFolder = "/games/demo";
    state.currentLocation = [](base::ScriptLocation& location) {
        location = { "src\\main.kts", 42 };
        return true;
    };
    std::vector<std::pair<std::string, int>> launched;
    state.launchEditor = [&](const std::string& path, int line) { launched.emplace_back(path, line); };

    base::ReportScriptError(state, 123456, 1);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_TRUE(dialogs.shown[0].editShown && dialogs.shown[0].editEnabled);
    ASSERT_EQ(launched.size(), 2u);
    // The editor path joins engineFolder with the script path and turns its backslash into a
    // slash; the line number is passed unchanged.
    EXPECT_EQ(launched[0], (std::pair<std::string, int> { "/games/demo/src/main.kts", 42 }));
}

TEST(ErrorDialog, EditNeedsThePermissionAndALocation)
{
    struct Case {
        bool permission;
        bool location;
        bool editShown;
        bool editEnabled;
    };
    // Rows are permission, location, expected edit shown, expected enabled. The permission
    // controls whether the button is shown, and the location controls whether it is enabled; the
    // editor starts only when both hold.
    const Case cases[]
        = { { false, true, false, true }, { true, false, true, false }, { true, true, true, true } };
    for (const auto& c : cases) {
        RecordingDialogs dialogs;
        dialogs.answers = { platform::DialogAnswer::Edit };
        base::ReportState state;
        state.dialogs = &dialogs;
        state.editPermission = c.permission;
        state.currentLocation = [&](base::ScriptLocation& location) {
            location = { "a.kts", 1 };
            return c.location;
        };
        int launches = 0;
        state.launchEditor = [&](const std::string&, int) { ++launches; };
        base::ReportScriptError(state, 1, 1);
        EXPECT_EQ(dialogs.shown[0].editShown, c.editShown);
        EXPECT_EQ(dialogs.shown[0].editEnabled, c.editEnabled);
        EXPECT_EQ(launches, c.editShown && c.editEnabled ? 1 : 0);
    }
}

TEST(ErrorDialog, EditorParameters)
{
    struct Case {
        const char* program;
        std::string expected;
    };
    // Program names are matched without regard to case. Each known editor gets its own argument
    // form for path and line; an unknown one gets the bare path after a space.
    const Case cases[] = {
        { "SAKURA.EXE", " \"/g/a b.kts\" -Y=12" }, // case is ignored
        { "TeraPad.exe", " /jl=12 /g/a b.kts" }, { "MIW.exe", " \"/g/a b.kts+12\"" },
        { "gedit", " +12 \"/g/a b.kts\"" }, { "code", " -g \"/g/a b.kts:12\"" },
        { "unknown-editor", " /g/a b.kts" }, // the last row: the bare path
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::BuildEditorParameters(c.program, "/g/a b.kts", 12), c.expected) << c.program;
    }
    // SplitParameterText splits on spaces, keeps a quoted run as one argument and drops its
    // quotes.
    EXPECT_EQ(
        base::SplitParameterText(" +12 \"/g/a b.kts\""), (std::vector<std::string> { "+12", "/g/a b.kts" }));
    EXPECT_EQ(base::SplitParameterText(" -g \"/g/a b.kts:12\""),
        (std::vector<std::string> { "-g", "/g/a b.kts:12" }));
}

TEST(SystemMessage, FormatsAndLeavesTheReportStateAlone)
{
    RecordingDialogs dialogs;
    // An empty caption is passed on as it is. System messages go through MessageBox only, so no
    // error dialog is recorded.
    base::ShowSystemMessage(&dialogs, "", "FS");
    base::ShowSystemMessage(&dialogs, "caption", "%d items", { 3 });
    EXPECT_EQ(dialogs.messages, (std::vector<std::string> { "|FS", "caption|3 items" }));
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace
} // namespace kesto::script
