/*
 * Compiles one script into a TempFolder that outlives the run, runs the headless engine on it and
 * keeps the compile results and the dump in `run`. Compile must come before Run, because Run
 * starts the engine on the files Compile wrote and reads dump.json back from the same folder; Play
 * does both in that order.
 */
#include "support/game_folder.hpp"

#include <algorithm>

#include "compiler/project.hpp"
#include "support/program_runner.hpp"

namespace kesto::test {

bool GameFolder::Compile(const std::string& source)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    run.compiled = compiler::BuildFromSources({ { "main.kts", source } }, {}, built, diagnostics);
    run.diagnostics = compiler::FormatDiagnostics(diagnostics);
    run.output = built.compiled;
    for (const auto& file : built.files) {
        std::string path = file.name;
        // The compiler names files with backslashes; turning them into '/' lets WriteFile make the
        // subfolders on the host.
        std::replace(path.begin(), path.end(), '\\', '/');
        folder.WriteFile(path, file.bytes);
    }
    return run.compiled;
}

std::vector<std::string> GameFolder::Arguments(int frames) const
{
    return { BuiltProgram("kesto"), "--headless", "--frames=" + std::to_string(frames),
        "--dump=" + folder.Join("dump.json"), folder.path() };
}

void GameFolder::Run(int frames)
{
    run.result = RunProgram(Arguments(frames), 60);
    const auto bytes = folder.ReadFile("dump.json");
    run.dump.assign(bytes.begin(), bytes.end());
}

bool GameFolder::Play(const std::string& declarations, const std::string& body, int frames)
{
    if (!Compile(declarations + "\nSYSTEM_START:\n" + body + "\n")) {
        return false;
    }
    Run(frames);
    // An empty or missing dump.json counts as a failed run.
    return !run.dump.empty();
}

} // namespace kesto::test
