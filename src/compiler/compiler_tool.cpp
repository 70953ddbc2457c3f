/*
 * Runs the ktcom commands behind RunCompilerTool, which dispatches on the first argument. build
 * parses its options and compiles the project with BuildProject. Only when that succeeds does it
 * write the files, either one by one under GAME_DIR or as one pack, and then delete the compiled
 * files and any pack the build did not write. dump reads one compiled file and prints the text
 * DisassembleFile makes of it. kt compiles the current folder and passes the files and a success
 * flag to the engine through AnswerEngine, even when compilation failed.
 */
#include "compiler/compiler_tool.hpp"
#include "formats/script_writer.hpp"

#include <algorithm>
#include <cstdio>

#include "compiler/disassembler.hpp"
#include "compiler/project.hpp"
#include "formats/compiler_link_protocol.hpp"
#include "formats/pack_writer.hpp"
#include "platform/files.hpp"

namespace kesto::compiler {
namespace {

// Printed after every usage error and for help; its three lines match the three commands
// RunCompilerTool accepts besides help.
constexpr const char* kUsage = "usage:\n"
                               "  ktcom build PROJECT_DIR [-o GAME_DIR] [--pack]\n"
                               "  ktcom dump FILE.kbn\n"
                               "  ktcom kt        (started by the engine: compile and hand over the files)\n";

// The name of the pack that --pack writes.
constexpr const char* kPackName = "ktbin.kpf";

// Turns every backslash into '/', so "ktbin\ktc.kbn" becomes "ktbin/ktc.kbn"; all other characters
// are kept. Its result serves both as the write path and as the name recorded as written.
std::string HostName(const std::string& engineName)
{
    std::string path = engineName;
    for (auto& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}

// True for the seven table names and for whatever the writer accepts as a script file name;
// RemoveStaleFiles deletes nothing else, so other files in ktbin survive a build. Names compare
// exactly, case included.
bool IsCompiledFileName(const std::string& name)
{
    static const char* const kTables[]
        = { "ktc.kbn", "kte.kbn", "ktt.kbn", "ktt_list.kbn", "ktv.kbn", "ktl.kbn", "ktcfg.kbn" };
    for (const char* table : kTables) {
        if (name == table) {
            return true;
        }
    }
    return formats::writer::IsScriptFileName(name);
}

// Compiled files in GAME_DIR/ktbin that this build did not write: scripts of a project that
// had more of them, or, with --pack, every loose file (loose files win over a pack).
void RemoveStaleFiles(
    const std::string& gameFolder, const std::vector<std::string>& written, std::ostream& out)
{
    const std::string folder = platform::JoinHostPath(gameFolder, "ktbin");
    std::vector<platform::DirectoryEntry> entries;
    // A folder that cannot be listed leaves everything as it is.
    if (!platform::ListFolder(folder, entries)) {
        return;
    }
    for (const auto& entry : entries) {
        // Folders, foreign files and files this build wrote are kept; a removal that fails is
        // passed over silently.
        if (entry.isFolder || !IsCompiledFileName(entry.name)
            || std::find(written.begin(), written.end(), entry.name) != written.end()) {
            continue;
        }
        if (platform::RemoveFile(platform::JoinHostPath(folder, entry.name))) {
            out << "removed ktbin/" << entry.name << " (not written by this build)\n";
        }
    }
}

int Build(std::span<const std::string> arguments, std::ostream& out, std::ostream& err)
{
    std::string projectFolder;
    std::string gameFolder;
    bool pack = false;
    // Arguments are taken in order. A '-o' given last has no folder after it and so falls into the
    // unknown-option branch, and a second plain argument is refused.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--pack") {
            pack = true;
        } else if (argument == "-o" && i + 1 < arguments.size()) {
            gameFolder = arguments[++i];
        } else if (argument.rfind("--output=", 0) == 0) {
            // Nine characters, the length of "--output=".
            gameFolder = argument.substr(9);
        } else if (!argument.empty() && argument[0] == '-') {
            err << "ktcom: unknown option " << argument << "\n" << kUsage;
            return 2;
        } else if (projectFolder.empty()) {
            projectFolder = argument;
        } else {
            err << "ktcom: one project folder only\n" << kUsage;
            return 2;
        }
    }
    if (projectFolder.empty()) {
        err << "ktcom: build needs a project folder\n" << kUsage;
        return 2;
    }
    if (!platform::FolderExists(projectFolder)) {
        err << "ktcom: the project folder '" << projectFolder << "' does not exist\n";
        return 2;
    }
    // Without -o or --output= the compiled files go into the project folder itself.
    if (gameFolder.empty()) {
        gameFolder = projectFolder;
    }
    BuiltProject built;
    Diagnostics diagnostics;
    // Compile errors stop the build with status 1 before any folder, file or stale file is
    // touched.
    if (!BuildProject(projectFolder, built, diagnostics)) {
        err << FormatDiagnostics(diagnostics);
        err << "ktcom: " << diagnostics.errors.size()
            << (diagnostics.errors.size() == 1 ? " error" : " errors") << "; nothing was written\n";
        return 1;
    }
    // Made in pack mode too, because RemoveStaleFiles lists this folder afterwards.
    if (!platform::MakeFolders(platform::JoinHostPath(gameFolder, "ktbin"))) {
        err << "ktcom: cannot make the folder " << platform::JoinHostPath(gameFolder, "ktbin") << "\n";
        return 1;
    }
    std::vector<std::string> written;
    if (pack) {
        std::vector<formats::PackSource> sources;
        for (auto& file : built.files) {
            // The bytes are moved out of built.files, which this branch does not read again.
            sources.push_back({ file.name, std::move(file.bytes) });
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!formats::BuildPack(sources, {}, bytes, error)) {
            err << "ktcom: cannot build the pack: " << error << "\n";
            return 1;
        }
        const std::string path = platform::JoinHostPath(gameFolder, kPackName);
        if (!platform::WriteWholeFile(path, bytes.data(), bytes.size())) {
            err << "ktcom: cannot write " << path << "\n";
            return 1;
        }
    } else {
        for (const auto& file : built.files) {
            const std::string path = platform::JoinHostPath(gameFolder, HostName(file.name));
            if (!platform::WriteWholeFile(path, file.bytes.data(), file.bytes.size())) {
                err << "ktcom: cannot write " << path << "\n";
                return 1;
            }
            // Drops six characters, as many as "ktbin/" has, so the entry compares with the bare
            // names RemoveStaleFiles lists inside that folder.
            written.push_back(HostName(file.name).substr(6));
        }
    }
    RemoveStaleFiles(gameFolder, written, out);
    // A pack of an earlier --pack build would make the engine take the game for a distributed
    // one and skip the compiler link.
    if (!pack && platform::RemoveFile(platform::JoinHostPath(gameFolder, kPackName))) {
        out << "removed " << kPackName << " (not written by this build)\n";
    }
    // The summary counts come from the compile output, not from the files written.
    const size_t scripts = built.compiled.game.scripts.size();
    out << "ktcom: compiled " << scripts << (scripts == 1 ? " script" : " scripts") << " ("
        << built.compiled.instructionCount << " instructions) into "
        << (pack ? platform::JoinHostPath(gameFolder, kPackName)
                 : platform::JoinHostPath(gameFolder, "ktbin"))
        << "\n";
    return 0;
}

int Dump(std::span<const std::string> arguments, std::ostream& out, std::ostream& err)
{
    // Status 1 for a file that cannot be read, 2 for a name DisassembleFile does not know (its
    // text then holds the reason), and 1 when the disassembly marked damage; otherwise 0.
    if (arguments.size() != 1) {
        err << "ktcom: dump takes one file\n" << kUsage;
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(arguments[0], bytes)) {
        err << "ktcom: cannot read " << arguments[0] << "\n";
        return 1;
    }
    std::string text;
    if (!DisassembleFile(arguments[0], bytes, text)) {
        err << "ktcom: " << text << "\n";
        return 2;
    }
    out << arguments[0] << ": " << text;
    // Damage is detected by the marker that Damaged writes into the text.
    return text.find("!! damaged") == std::string::npos ? 0 : 1;
}

// Started by the engine as "system/KTCom/KTCom kt" in the game folder: compile the project
// there (or in the folder the engine names) and hand the files over.
int LinkMode(std::ostream& err)
{
    std::string error;
    const std::string projectFolder = platform::CurrentFolder();
    BuiltProject built;
    Diagnostics diagnostics;
    // A failed compile is still answered: the engine gets whatever files BuildProject left in
    // `built`, with `compiled` false, and the status is 1 either way.
    const bool compiled = BuildProject(projectFolder, built, diagnostics);
    if (!compiled) {
        err << FormatDiagnostics(diagnostics);
        err << "ktcom: " << diagnostics.errors.size()
            << (diagnostics.errors.size() == 1 ? " error" : " errors") << "; the game does not start\n";
    }
    std::vector<formats::LinkFile> files;
    for (auto& file : built.files) {
        files.push_back({ file.name, std::move(file.bytes) });
    }
    // A failure to answer the engine is reported with the error text the link protocol fills in.
    if (!formats::AnswerEngine(files, compiled, error)) {
        err << "ktcom: " << error << "\n";
        return 1;
    }
    return compiled ? 0 : 1;
}

} // namespace

int RunCompilerTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& command = arguments[0];
    // Help goes to `out` with status 0, unlike the usage errors, which go to `err` with status 2.
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return 0;
    }
    if (command == "build") {
        return Build(arguments.subspan(1), out, err);
    }
    if (command == "dump") {
        return Dump(arguments.subspan(1), out, err);
    }
    // kt is accepted only with no further arguments; anything after it makes it an unknown
    // command.
    if (command == "kt" && arguments.size() == 1) {
        return LinkMode(err);
    }
    err << "ktcom: unknown command " << command << "\n" << kUsage;
    return 2;
}

} // namespace kesto::compiler
