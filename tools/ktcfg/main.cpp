// ktcfg: shows and changes the player's machine settings of a game, the 32 values of
// ktcfg.dat beside the game. The engine starts it as "ktcfg /ktcfg" in the game folder.
// Started without a terminal in a desktop session, it shows the settings in a window of its
// own (settings_window.hpp), since its standard output would reach nobody.
//
// Exit status: 0 done; 1 the folder or ktcfg.dat could not be read or written; 2 a bad
// command line (unknown option, setting or value), in which case nothing is written.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/settings.hpp"
#include "ktcfg/settings_window.hpp"
#include "platform/files.hpp"

namespace {

using kesto::formats::MachineSettingName;
using kesto::formats::MachineSettings;
using Values = std::array<int32_t, MachineSettings::kValueCount>;

// Exit statuses of the tool; 0 means done.
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

// Printed by --help and after the message for an unknown argument.
const char* const kUsage = "usage: ktcfg [--dir=GAME_DIR] [--list] [--window | --no-window]\n"
                           "       ktcfg [--dir=GAME_DIR] [--reset] NAME=VALUE...\n"
                           "       ktcfg [--dir=GAME_DIR] --reset\n"
                           "       ktcfg --help\n";

// A NAME=VALUE that has been checked. `setting` points into the table returned by
// MachineSettingNames, and `value` is the integer of the chosen name.
struct Assignment {
    const MachineSettingName* setting;
    int32_t value;
};

// The parsed command line. Assignments stay as raw text here and are resolved later by
// ParseAssignments.
struct Options {
    std::string folder = ".";
    bool list = false;
    bool reset = false;
    bool help = false;
    bool playerHint = false; // started by the engine with "/ktcfg"
    kesto::ktcfg::WindowChoice window = kesto::ktcfg::WindowChoice::Auto;
    std::string screenshot; // the settings window's first picture, as PNG
    std::vector<std::string> assignments;
};

// Compares with ASCII case folding: only A to Z are lowered, so any other byte must match exactly.
// For example, "Scaling" equals "scaling", while strings of different lengths never match.
bool EqualsFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Linear search of the settings table by name, ignoring case. Returns a pointer into the table, or
// nullptr when no setting has that name.
const MachineSettingName* FindSetting(std::string_view name)
{
    for (const auto& setting : kesto::formats::MachineSettingNames()) {
        if (EqualsFolded(setting.name, name)) {
            return &setting;
        }
    }
    return nullptr;
}

// Returns the name of the choice whose value equals `value`, or nullptr when the value is not one
// of the setting's choices.
const char* ChoiceName(const MachineSettingName& setting, int32_t value)
{
    for (const auto& [name, choiceValue] : setting.choices) {
        if (choiceValue == value) {
            return name;
        }
    }
    return nullptr;
}

// Joins the choice names with ", ", for example "a, b, c"; no choices give an empty string.
std::string ChoiceList(const MachineSettingName& setting)
{
    std::string text;
    for (const auto& choice : setting.choices) {
        if (!text.empty()) {
            text += ", ";
        }
        text += choice.first;
    }
    return text;
}

// The values a file written from scratch holds: every named setting at its default, the
// indices the engine does not read at 0.
Values DefaultValues()
{
    Values values {};
    for (const auto& setting : kesto::formats::MachineSettingNames()) {
        values[setting.index] = setting.defaultValue;
    }
    return values;
}

void PrintHelp()
{
    std::printf("ktcfg: shows and changes the machine settings of a Kesto game (ktcfg.dat).\n\n%s\n", kUsage);
    std::printf("  --dir=GAME_DIR  the game folder holding ktcfg.dat (default: the current folder)\n"
                "  --list          show every setting with its value, its choices and its default\n"
                "  --reset         start from the defaults instead of the values in the file\n"
                "  NAME=VALUE      change a setting; the values the tool does not know are kept\n"
                "  --window        show the settings in a window (the default without a terminal)\n"
                "  --no-window     never open a window: show the settings on standard output\n"
                "  --help          show this text\n\n"
                "Settings:\n");
    // One line per setting, with its choices and the name of its default.
    for (const auto& setting : kesto::formats::MachineSettingNames()) {
        std::printf("  %-21s %s (default %s)\n", setting.name, ChoiceList(setting).c_str(),
            ChoiceName(setting, setting.defaultValue));
    }
    std::printf("\nExit status: 0 done, 1 the folder or ktcfg.dat could not be read or written,\n"
                "2 a bad command line (nothing is written then).\n");
}

// Prints a text as indented lines of at most 80 columns, breaking at blanks.
void PrintWrapped(std::string_view text, int indent)
{
    // Each line holds at most 80 - indent characters, so 74 at an indent of 6. The cut goes at the
    // last blank at or before that width. When there is none, it goes at the first blank, or at
    // the end of the text, so a long word runs past the width rather than being split. Blanks at
    // the start of the next line are skipped.
    constexpr size_t kWidth = 80;
    const size_t room = kWidth - static_cast<size_t>(indent);
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > room) {
            cut = text.rfind(' ', room);
            if (cut == std::string_view::npos || cut == 0) {
                cut = std::min(text.find(' '), text.size());
            }
        }
        std::printf("%*s%.*s\n", indent, "", static_cast<int>(cut), text.data());
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
    }
}

// A value that is not a choice is shown as the default's name plus the raw number, following the
// wording that the engine ignores it.
void PrintSettings(const std::string& path, bool filePresent, const Values& values)
{
    std::printf("Machine settings in %s%s\n\n", path.c_str(),
        filePresent ? "" : " (no file yet: the defaults apply)");
    for (const auto& setting : kesto::formats::MachineSettingNames()) {
        const int32_t value = values[setting.index];
        const char* current = ChoiceName(setting, value);
        const char* fallback = ChoiceName(setting, setting.defaultValue);
        if (current) {
            std::printf("  %-21s = %s\n", setting.name, current);
        } else {
            std::printf("  %-21s = %s (the file holds %d, which the engine ignores)\n", setting.name,
                fallback, static_cast<int>(value));
        }
        std::printf("      choices: %s; default %s\n", ChoiceList(setting).c_str(), fallback);
        PrintWrapped(setting.description, 6);
    }
}

// Returns 0, or the exit status of a bad command line.
int ParseArguments(int argc, char** argv, Options& options)
{
    // Arguments are read in order, and a later --dir or --window/--no-window replaces an earlier
    // one. Any argument that does not start with '-' and contains '=' counts as an assignment.
    // "/ktcfg" is matched ignoring case. Anything else stops parsing at once with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--reset") {
            options.reset = true;
        } else if (arg == "--window") {
            options.window = kesto::ktcfg::WindowChoice::Always;
        } else if (arg == "--no-window") {
            options.window = kesto::ktcfg::WindowChoice::Never;
        } else if (arg.starts_with("--screenshot=")) {
            options.screenshot = std::string(arg.substr(13));
        } else if (EqualsFolded(arg, "/ktcfg")) {
            options.playerHint = true;
        } else if (arg.starts_with("--dir=")) {
            options.folder = std::string(arg.substr(6));
        } else if (arg == "--dir") {
            // A trailing "--dir" with no folder after it leaves the folder empty, and the check
            // after the loop turns that into a usage error.
            options.folder = i + 1 < argc ? argv[++i] : "";
        } else if (!arg.starts_with("-") && arg.find('=') != std::string_view::npos) {
            options.assignments.emplace_back(arg);
        } else {
            std::fprintf(stderr, "ktcfg: unknown argument '%s'\n%s", argv[i], kUsage);
            return kExitUsage;
        }
    }
    // Also catches "--dir=" given with nothing after it.
    if (options.folder.empty()) {
        std::fprintf(stderr, "ktcfg: --dir needs a folder\n");
        return kExitUsage;
    }
    return 0;
}

// Checks every NAME=VALUE before anything is changed, so a bad one leaves the file alone.
int ParseAssignments(const std::vector<std::string>& texts, std::vector<Assignment>& assignments)
{
    for (const auto& text : texts) {
        // Every text here contains '=', because ParseArguments keeps only such arguments. The name
        // is everything before the first '=' and the value is the rest, so "a=b=c" asks for the
        // value "b=c".
        const size_t equals = text.find('=');
        const std::string_view name = std::string_view(text).substr(0, equals);
        const std::string_view valueName = std::string_view(text).substr(equals + 1);
        const MachineSettingName* setting = FindSetting(name);
        if (!setting) {
            std::fprintf(stderr, "ktcfg: unknown setting '%.*s' (ktcfg --list shows them all)\n",
                static_cast<int>(name.size()), name.data());
            return kExitUsage;
        }
        const std::pair<const char*, int32_t>* found = nullptr;
        // The loop does not stop at a match, so if several choice names fold to the same text, the
        // last one is kept.
        for (const auto& choice : setting->choices) {
            if (EqualsFolded(choice.first, valueName)) {
                found = &choice;
            }
        }
        if (!found) {
            std::fprintf(stderr, "ktcfg: '%.*s' is not a value of %s; choices: %s\n",
                static_cast<int>(valueName.size()), valueName.data(), setting->name,
                ChoiceList(*setting).c_str());
            return kExitUsage;
        }
        // Assignments keep their command-line order and are applied in that order, so a later one
        // for the same setting wins.
        assignments.push_back({ setting, found->second });
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Help and the check of every assignment come before any file access, so a bad command line
    // exits with 2 without reading or writing ktcfg.dat.
    if (int status = ParseArguments(argc, argv, options); status != 0) {
        return status;
    }
    if (options.help) {
        PrintHelp();
        return 0;
    }
    std::vector<Assignment> assignments;
    if (int status = ParseAssignments(options.assignments, assignments); status != 0) {
        return status;
    }

    if (!kesto::platform::FolderExists(options.folder)) {
        std::fprintf(stderr, "ktcfg: the game folder '%s' does not exist\n", options.folder.c_str());
        return kExitFileError;
    }
    const std::string path = kesto::formats::MachineSettingsPath(options.folder);
    const bool filePresent = kesto::platform::FileExists(path);
    // Start from the defaults. A file that is present and not reset overwrites them; with --reset
    // the file is never read. The && order means LoadMachineSettingsFile is called only in that
    // one case.
    Values values = DefaultValues();
    if (filePresent && !options.reset && !kesto::formats::LoadMachineSettingsFile(path, values)) {
        std::fprintf(stderr, "ktcfg: cannot read %s\n", path.c_str());
        return kExitFileError;
    }

    // Writing happens for --reset or for any assignment. showOnly means nothing is written and no
    // --list was asked for, and that choice goes to ChooseFrontEnd together with the launch
    // context.
    const bool write = options.reset || !assignments.empty();
    const bool showOnly = !write && !options.list;
    if (kesto::ktcfg::ChooseFrontEnd(options.window, showOnly, kesto::platform::ReadLaunchContext())
        == kesto::ktcfg::FrontEnd::Window) {
        // Only a status of 0 or more from the window ends the tool here; a negative status falls
        // through to the terminal output below.
        if (const int status = kesto::ktcfg::RunSettingsWindow(path, values, options.screenshot);
            status >= 0) {
            return status;
        }
    }
    if (write) {
        for (const auto& assignment : assignments) {
            // Assignments go on top of the loaded values, or on top of the defaults after --reset.
            // Values the tool does not name are kept.
            values[assignment.setting->index] = assignment.value;
        }
        if (!kesto::formats::SaveMachineSettingsFile(path, values)) {
            std::fprintf(stderr, "ktcfg: cannot write %s\n", path.c_str());
            return kExitFileError;
        }
        // Echoed only after the save has succeeded.
        for (const auto& assignment : assignments) {
            std::printf(
                "%s = %s\n", assignment.setting->name, ChoiceName(*assignment.setting, assignment.value));
        }
        if (options.reset) {
            std::printf("Settings not named above are back at their defaults.\n");
        }
        std::printf("Wrote %s\n", path.c_str());
    }

    // With nothing else to do, show the settings, as the engine's "/ktcfg" asks for.
    if (options.list || options.playerHint || !write) {
        if (write) {
            std::printf("\n");
        }
        PrintSettings(path, filePresent || write, values);
    }
    // The hint follows the settings for "/ktcfg" and for a plain run with no --list and nothing
    // written.
    if (options.playerHint || (!options.list && !write)) {
        std::printf("\nTo change a setting, run ktcfg NAME=VALUE in the game folder, for example:\n"
                    "  ktcfg drawing-method=cpu-bilinear scaling=stretch\n"
                    "ktcfg --reset restores the defaults; ktcfg --help tells more.\n");
    }
    return 0;
}
