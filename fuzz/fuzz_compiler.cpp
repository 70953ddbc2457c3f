// Any bytes as script sources (a NUL byte starts a second file): the compiler must report
// what is wrong and never crash. What compiles is written out and shown by the disassembler,
// which must read every file it wrote. The sources are compiled a second time as a large
// project is (parsed again statement by statement), which must give the same errors and the
// same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/disassembler.hpp"
#include "compiler/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto::compiler;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<CompileSource> sources;
    const size_t split = input.find('\0');
    sources.push_back({ "main.kts", input.substr(0, split) });
    if (split != std::string::npos) {
        sources.push_back({ "more/second.kts", input.substr(split + 1) });
    }
    BuiltProject built;
    Diagnostics diagnostics;
    const bool compiled = BuildFromSources(sources, {}, built, diagnostics);
    CompileOutput streamed;
    Diagnostics streamedDiagnostics;
    CompileOptions options;
    options.keepTreesUpTo = 0;
    const bool streamedCompiled = CompileScripts(sources, streamed, streamedDiagnostics, options);
    if (compiled != streamedCompiled
        || FormatDiagnostics(diagnostics) != FormatDiagnostics(streamedDiagnostics)) {
        __builtin_trap();
    }
    if (!compiled) {
        return 0;
    }
    for (size_t n = 0; n < streamed.game.scripts.size(); ++n) {
        const std::string name = kesto::formats::writer::ScriptFileName(static_cast<int>(n));
        bool same = false;
        for (const auto& file : built.files) {
            same = same || (file.name == name && file.bytes == streamed.game.scripts[n].file);
        }
        if (!same) {
            __builtin_trap();
        }
    }
    for (const auto& file : built.files) {
        std::string text;
        if (!DisassembleFile(file.name, file.bytes, text) || text.find("!! damaged") != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
