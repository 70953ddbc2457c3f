/*
 * Reads the project file into settings and a source list, finds sources by walking the project
 * folder, and compiles them into the game's files. BuildProject drives the whole run. It parses
 * the project file if there is one, then takes the listed sources, or every source found on disk
 * when none are listed. It reads each file and hands them to BuildFromSources, which compiles them
 * and appends the settings file. Errors go into the shared Diagnostics instead of stopping the
 * run, so parsing, reading and compiling can all report in one pass.
 */
#include "compiler/project.hpp"

#include <algorithm>
#include <charconv>

#include "compiler/parser.hpp"
#include "platform/files.hpp"

namespace kesto::compiler {
namespace {

// Strips spaces, tabs and carriage returns from both ends; the '\r' lets files with CRLF line
// breaks parse like LF ones.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only A–Z are folded; other bytes, including every byte of a multibyte UTF-8 character, stay as
// they are.
std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// Items of a list written with commas and/or blanks.
std::vector<std::string> SplitList(std::string_view text)
{
    // Runs of separators yield no empty items, so "png, bmp  jpg" gives {"png", "bmp", "jpg"} and
    // empty or blank text gives an empty list.
    std::vector<std::string> items;
    std::string item;
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) {
                items.push_back(item);
                item.clear();
            }
            continue;
        }
        item += c;
    }
    if (!item.empty()) {
        items.push_back(item);
    }
    return items;
}

// The size test is strict, so a name that is only the suffix (".kts") does not count; `suffix`
// must already be lowercase, because only the name side is folded.
bool EndsWithFolded(std::string_view name, std::string_view suffix)
{
    return name.size() > suffix.size() && LowerAscii(name.substr(name.size() - suffix.size())) == suffix;
}

void FindSourcesIn(
    const std::string& folder, const std::string& relative, std::vector<std::string>& found, int depth)
{
    std::vector<platform::DirectoryEntry> entries;
    // The walk stops deeper than 32 levels below the project folder. A folder that cannot be
    // listed is skipped without an error.
    if (depth > 32 || !platform::ListFolder(folder, entries)) {
        return;
    }
    for (const auto& entry : entries) {
        // Skipping every name that begins with '.' drops hidden entries and also "." and "..",
        // which would otherwise recurse forever.
        if (entry.name.empty() || entry.name[0] == '.') {
            continue;
        }
        // Relative paths always use '/', whatever the host separator; only `folder` uses host
        // form.
        const std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.isFolder) {
            // Folded so "KTBIN" or "Save" are skipped too, and only directly under the project
            // folder, since `relative` is empty only there.
            const std::string lower = LowerAscii(entry.name);
            // Compiled output, save data and the tools' folder hold no sources.
            if (relative.empty() && (lower == "ktbin" || lower == "save" || lower == "system")) {
                continue;
            }
            FindSourcesIn(platform::JoinHostPath(folder, entry.name), path, found, depth + 1);
        } else if (EndsWithFolded(entry.name, kSourceExtension)) {
            found.push_back(path);
        }
    }
}

} // namespace

// Settings the file does not mention keep whatever `project` already holds. The function returns
// true only when this call added no errors, counted against `before`.
bool ParseProjectFile(
    std::string_view text, std::string_view fileName, ProjectFile& project, Diagnostics& diagnostics)
{
    auto& settings = project.settings;
    const size_t before = diagnostics.errors.size();
    int lineNumber = 0;
    size_t start = 0;
    // Skips a UTF-8 byte order mark so it does not become part of the first key.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        start = 3;
    }
    // The `<=` lets a last line without a line break be read; the loop ends once that line's `end`
    // reaches the text's size.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Blank and comment-only lines are counted too, so error positions match the file's own
        // line numbers.
        ++lineNumber;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A '#' starts a comment only if no '"' comes before it. With title = "A#1" the quote
        // comes first, so the '#' stays part of the value.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos && line.find('"') > hash) {
            line = line.substr(0, hash);
        }
        line = Trim(line);
        if (line.empty()) {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        const SourcePosition at { lineNumber, 1 };
        auto error = [&](std::string message) { AddError(diagnostics, fileName, at, std::move(message)); };
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error("expected 'key = value'");
            continue;
        }
        // Only the key is case-folded; the value keeps its case for the title.
        const std::string key = LowerAscii(Trim(line.substr(0, equals)));
        std::string_view value = Trim(line.substr(equals + 1));
        // The value must be consumed whole and fit in 32 bits, so "640px" or "3000000000" are
        // errors. On an error `out` keeps its old value.
        auto integer = [&](int32_t& out) {
            int64_t parsed = 0;
            const auto result = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (result.ec != std::errc() || result.ptr != value.data() + value.size() || parsed < INT32_MIN
                || parsed > INT32_MAX) {
                error(key + " needs a whole number");
                return;
            }
            out = static_cast<int32_t>(parsed);
        };
        // Accepts yes/true/on/1 and no/false/off/0 in any case; any other word reports an error
        // and leaves `out` as it was.
        auto flag = [&](int32_t& out) {
            const std::string word = LowerAscii(value);
            if (word == "yes" || word == "true" || word == "on" || word == "1") {
                out = 1;
            } else if (word == "no" || word == "false" || word == "off" || word == "0") {
                out = 0;
            } else {
                error(key + " is yes or no");
            }
        };
        if (key == "title") {
            // One pair of surrounding quotes is optional and removed; quotes inside the title
            // stay.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            std::string bad;
            // The limit is checked on the cp932 bytes, not the UTF-8 ones, since that is the form
            // the title is stored in.
            if (!ToCp932(value, settings.title, bad)) {
                error("the title holds '" + bad + "', which has no Shift-JIS (cp932) form");
            } else if (settings.title.size() > 128) {
                error("the title holds at most 128 bytes in Shift-JIS");
            }
        } else if (key == "width") {
            integer(settings.width);
        } else if (key == "height") {
            integer(settings.height);
        } else if (key == "show_window") {
            flag(settings.showFlag);
        } else if (key == "frame_thread") {
            flag(settings.frameThreadMode);
        } else if (key == "development") {
            flag(settings.developmentFlag);
        } else if (key == "sound") {
            flag(settings.soundOn);
        } else if (key == "resizable") {
            flag(settings.resizable);
        } else if (key == "caption") {
            flag(settings.caption);
        } else if (key == "image_order" || key == "sound_order") {
            const bool image = key == "image_order";
            static const char* const kImage[] = { "png", "bmp", "jpg", "gif" };
            static const char* const kSound[] = { "ogg", "wav" };
            const size_t capacity = image ? 4 : 2;
            std::vector<uint8_t> codes;
            for (const auto& item : SplitList(value)) {
                std::string name = LowerAscii(item);
                if (!name.empty() && name[0] == '.') {
                    name.erase(0, 1);
                }
                uint8_t code = 0;
                for (size_t i = 0; i < capacity; ++i) {
                    if (name == (image ? kImage[i] : kSound[i])) {
                        code = static_cast<uint8_t>(i + 1);
                    }
                }
                if (code == 0) {
                    error(std::string("unknown extension '") + item + "'; " + key + " lists "
                        + (image ? "png, bmp, jpg and gif" : "ogg and wav"));
                } else if (std::find(codes.begin(), codes.end(), code) != codes.end()) {
                    error("'" + item + "' is listed twice");
                } else {
                    codes.push_back(code);
                }
            }
            if (image) {
                // Zero-filling first means a shorter list leaves zeros after its codes, and a
                // later line of the same key replaces an earlier one entirely. `codes` never holds
                // more than `capacity` entries, because each code is accepted once.
                settings.imageExtensionOrder.fill(0);
                std::copy(codes.begin(), codes.end(), settings.imageExtensionOrder.begin());
            } else {
                settings.soundExtensionOrder.fill(0);
                std::copy(codes.begin(), codes.end(), settings.soundExtensionOrder.begin());
            }
        } else if (key == "sources") {
            // Replaces any earlier list rather than adding to it. The names are not checked here;
            // BuildProject reports the ones it cannot read.
            project.sources = SplitList(value);
        } else {
            error("unknown key '" + key + "' (see docs/language.md)");
        }
        if (end == text.size()) {
            break;
        }
    }
    // Width and height both 0 mean the desktop's size. Any other pair is range-checked after all
    // lines are read; width = 640 with height = 0, for example, fails on the height.
    const bool desktop = settings.width == 0 && settings.height == 0;
    if (!desktop
        && (settings.width < 128 || settings.width > 8192 || settings.height < 16
            || settings.height > 8192)) {
        AddError(diagnostics, fileName, {},
            "the window is 128 … 8192 wide and 16 … 8192 high (or width = 0 and height = 0 for the desktop's "
            "size)");
    }
    return diagnostics.errors.size() == before;
}

std::vector<std::string> FindSources(const std::string& projectFolder)
{
    std::vector<std::string> found;
    FindSourcesIn(projectFolder, {}, found, 0);
    // Sorting by bytes makes the order independent of the order the host lists a folder in;
    // "B.kts" comes before "a.kts".
    std::sort(found.begin(), found.end());
    return found;
}

bool BuildFromSources(const std::vector<CompileSource>& sources, const ProjectFile& project,
    BuiltProject& built, Diagnostics& diagnostics)
{
    // Copied before compiling so `built.project` holds the settings even when compiling fails.
    built.project = project;
    if (!CompileScripts(sources, built.compiled, diagnostics)) {
        return false;
    }
    // The compiled scripts are taken over, not copied: they are the bulk of the output.
    built.files = formats::writer::BuildGameFiles(std::move(built.compiled.game));
    // Appended last, after the game files, under the backslash name the engine uses.
    built.files.push_back(
        { "ktbin\\ktcfg.kbn", formats::writer::BuildProjectSettingsFile(project.settings) });
    return true;
}

bool BuildProject(const std::string& projectFolder, BuiltProject& built, Diagnostics& diagnostics)
{
    ProjectFile project;
    const std::string projectPath = platform::JoinHostPath(projectFolder, kProjectFileName);
    if (platform::FileExists(projectPath)) {
        std::vector<uint8_t> bytes;
        if (!platform::ReadWholeFile(projectPath, bytes)) {
            AddError(diagnostics, kProjectFileName, {}, "cannot read the project file");
            return false;
        }
        const std::string text(bytes.begin(), bytes.end());
        // The parse result is not needed here: its errors are already in `diagnostics` and are
        // picked up by `readWell`.
        ParseProjectFile(text, kProjectFileName, project, diagnostics);
    }
    // An empty `sources` list, whether from no project file or a file without that key, falls back
    // to searching the folder.
    const std::vector<std::string> names
        = project.sources.empty() ? FindSources(projectFolder) : project.sources;
    std::vector<CompileSource> sources;
    for (const auto& name : names) {
        std::vector<uint8_t> bytes;
        // A source that cannot be read is reported and skipped; the others are still compiled.
        if (!platform::ReadWholeFile(platform::JoinHostPath(projectFolder, name), bytes)) {
            AddError(diagnostics, name, {}, "cannot read this source file");
            continue;
        }
        sources.push_back({ name, std::string(bytes.begin(), bytes.end()) });
    }
    // The scripts are compiled even after a bad project file, so one run shows every error.
    const bool readWell = !HasErrors(diagnostics);
    // BuildFromSources is called before `readWell` is tested, so compiling always happens.
    // Swapping the operands would let `&&` skip compiling after a read error.
    return BuildFromSources(sources, project, built, diagnostics) && readWell;
}

} // namespace kesto::compiler
