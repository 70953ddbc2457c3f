// A project: the folder that holds the scripts (*.kts) and the project file kesto.project
// (window size, title, extension orders and switches, which become ktbin\ktcfg.kbn).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/diagnostics.hpp"
#include "formats/script_writer.hpp"

namespace kesto::compiler {

constexpr const char* kProjectFileName = "kesto.project";
constexpr const char* kSourceExtension = ".kts";

struct ProjectFile {
    formats::writer::ProjectSettingsSpec settings;
    // Sources named by the project file, relative to the project ('/' separators); empty
    // means every *.kts under the project folder.
    std::vector<std::string> sources;
};

// Parses the project file (UTF-8, "key = value" lines, "#" comments). Errors name `fileName`.
bool ParseProjectFile(
    std::string_view text, std::string_view fileName, ProjectFile& project, Diagnostics& diagnostics);

// The sources of a project folder: every *.kts below it (not in hidden folders, nor in ktbin,
// save or system), by relative path in byte order.
std::vector<std::string> FindSources(const std::string& projectFolder);

struct BuiltProject {
    ProjectFile project;
    CompileOutput compiled;
    // Every compiled file as the engine names it ("ktbin\ktc.kbn"), ktbin\ktcfg.kbn included.
    std::vector<formats::writer::GameFile> files;
};

// Reads the project file (defaults when there is none) and the sources, and compiles them.
bool BuildProject(const std::string& projectFolder, BuiltProject& built, Diagnostics& diagnostics);

// Compiles sources held in memory with the given settings (tests, benchmarks, the fuzzer).
bool BuildFromSources(const std::vector<CompileSource>& sources, const ProjectFile& project,
    BuiltProject& built, Diagnostics& diagnostics);

} // namespace kesto::compiler
