// A compiled game in a folder that stays while a test looks at what the headless engine left
// in it (save files, written pictures), with the run's state dump read as ProgramRun reads it.
#pragma once

#include <string>
#include <vector>

#include "support/compiled_program.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {

struct GameFolder {
    TempFolder folder;
    ProgramRun run;

    // Compiles one script into the folder; false (with run.diagnostics) when it fails.
    bool Compile(const std::string& source);
    // The engine's command line for a headless run of `frames` frames with a state dump.
    std::vector<std::string> Arguments(int frames) const;
    // Runs the engine and reads its dump.
    void Run(int frames = 5);
    // Compiles `declarations`, a label SYSTEM_START and `body`, and runs it.
    bool Play(const std::string& declarations, const std::string& body, int frames = 5);
};

} // namespace kesto::test
