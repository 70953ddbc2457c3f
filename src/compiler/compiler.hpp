// Compiles the sources of a project (one script per file) into the records the writer turns
// into ktbin\: the scripts, the variable declarations (the built-in values first), the labels
// with their block and loop depths, and the variable-table header.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "compiler/ast.hpp"
#include "compiler/diagnostics.hpp"
#include "formats/script_writer.hpp"

namespace kesto::compiler {

struct CompileSource {
    std::string name; // relative to the project, '/' separators (UTF-8); names the script
    std::string text; // UTF-8
};

// A variable the project declares, for tools and tests that look at the engine's variables.
struct CompiledVariable {
    std::string name;
    int number = 0;
    ValueType type = ValueType::Integer;
    std::vector<uint32_t> dimensions;
    int script = -1; // the owning script of a local variable, -1 for a global one
};

struct CompileOutput {
    formats::writer::GameSpec game;
    std::vector<CompiledVariable> variables;
    int instructionCount = 0;
};

// The label the engine starts the task "SYSTEM" at.
constexpr const char* kStartLabel = "SYSTEM_START";

struct CompileOptions {
    // Up to this much source in all, the syntax trees are kept from the first pass to the
    // second (some 50 to 80 bytes per byte of source) instead of parsing the sources twice;
    // larger projects are parsed again, statement by statement, so that memory stays within a
    // small multiple of the source.
    size_t keepTreesUpTo = 256u << 10;
};

// Compiles sources[n] as script n. Returns false when there were errors (all of them are in
// `diagnostics`); `output` is then incomplete. Each script is written as its finished file
// (`output.game.scripts[n].file`).
bool CompileScripts(std::span<const CompileSource> sources, CompileOutput& output, Diagnostics& diagnostics,
    const CompileOptions& options = {});

// The variable of a name as the engine numbers it: a local of `script` first, then a global;
// null when there is none.
const CompiledVariable* FindCompiledVariable(
    const CompileOutput& output, std::string_view name, int script = -1);

} // namespace kesto::compiler
