// Compiles small programs with the compiler library, plays them in the headless engine and
// reads their variables back from the state dump by the names the scripts gave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/project.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {

struct ProgramRun {
    bool compiled = false;
    std::string diagnostics; // the compiler's messages when it failed
    compiler::CompileOutput output;
    ProgramResult result; // the engine's run
    std::string dump; // the state dump (JSON)

    // The values of a variable as the dump lists them: numbers as written, texts unquoted
    // (UTF-8). Empty when the dump does not hold the variable.
    std::vector<std::string> Values(std::string_view name, int script = -1) const;
    // The first value, or "<missing>".
    std::string Value(std::string_view name, int script = -1) const;
    // The error codes the engine reported.
    std::vector<std::string> Errors() const;
};

// Compiles the sources (the first is script 0), writes the game and runs it headless for at
// most `frames` frames (the programs end themselves by running past their last line); the engine
// is stopped after timeoutSeconds.
// `inputScript`, when not empty, is the run's --input script.
ProgramRun CompileAndRun(const std::vector<compiler::CompileSource>& sources, int frames = 600,
    int timeoutSeconds = 60, std::string_view inputScript = {});

// Compiles only; the messages, one per line, when it fails.
std::string CompileErrors(const std::vector<compiler::CompileSource>& sources);

// A JSON array's elements as texts (strings unescaped), starting at `open` ('[').
std::vector<std::string> JsonArray(std::string_view json, size_t open);

} // namespace kesto::test
