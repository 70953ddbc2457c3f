// The compiler's speed: a generated script of 10,000 lines compiled into every ktbin file, and
// the demo game's sources. Each iteration also runs the lexer alone over the same text, the
// least any compiler must do; the counter "ratio_to_lexing" is the first time over the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/lexer.hpp"
#include "compiler/project.hpp"

namespace {

using namespace kesto;

// 10,000 lines of the statements a game holds: assignments, conditions, loops, calls, commands
// and messages, over 100 variables and 50 subs.
std::string GeneratedScript(int lines)
{
    // The four declarations make up the first four lines, which is why the line count starts at 4.
    std::string text
        = "global int values[100]\nglobal real rates[100]\nglobal text names[100]\nglobal int total\n";
    int line = 4;
    // Each sub takes three lines (header, return, end), hence the step of 3 below.
    for (int sub = 0; sub < 50; ++sub) {
        text += "sub helper" + std::to_string(sub) + "(int a, real b, text c)\n    return a + "
            + std::to_string(sub) + "\nend\n";
        line += 3;
    }
    text += "SYSTEM_START:\n";
    ++line;
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, so every run builds the same script; the
    // uint32_t arithmetic wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    // The loop stops once within six lines of the target, leaving room for the longest case (seven
    // lines) and EndProgram; the padding below fills whatever remains.
    while (line < lines - 6) {
        // The upper bits are used because the low bits of this generator repeat with a short
        // period.
        const int v = static_cast<int>(next() >> 16) % 100;
        switch ((next() >> 16) % 8) {
        case 0:
            text += "    values[" + std::to_string(v) + "] = values[" + std::to_string((v + 1) % 100)
                + "] * 3 + total % 7\n";
            line += 1;
            break;
        case 1:
            text += "    if values[" + std::to_string(v)
                + "] > 10 && total < 1000\n        total += 1\n    elif total == 3\n"
                  "        total -= 2\n    else\n        names["
                + std::to_string(v) + "] += \"x\" + str(total)\n    end\n";
            line += 7;
            break;
        case 2:
            text += "    repeat " + std::to_string(v % 5 + 1) + "\n        rates[" + std::to_string(v)
                + "] += LoopCounter * 0.5\n    end\n";
            line += 3;
            break;
        case 3:
            text += "    while total < " + std::to_string(v)
                + "\n        total += 1\n        if total == 50\n"
                  "            break\n        end\n    end\n";
            line += 6;
            break;
        case 4:
            text += "    call helper" + std::to_string(v % 50) + "(" + std::to_string(v)
                + ", 1.5, \"n\") -> total\n";
            line += 1;
            break;
        case 5:
            text += "    LayerSet LayerPath = \"bg/" + std::to_string(v) + "\", PosX += " + std::to_string(v)
                + ", Opacity = 200, Visible\n";
            line += 1;
            break;
        case 6:
            // Two message lines and a blank line, three lines in all.
            text += "> 第" + std::to_string(v) + "話、{names[" + std::to_string(v)
                + "]}さんが来た。[wait]\n> 次の行。\n\n";
            line += 3;
            break;
        default:
            text += "    Wait Frames = 1\n";
            line += 1;
            break;
        }
    }
    text += "    EndProgram\n";
    ++line;
    while (line < lines) {
        // Comment lines add to the count without adding statements.
        text += "// padding\n";
        ++line;
    }
    return text;
}

void Compile(benchmark::State& state, const std::vector<compiler::CompileSource>& sources)
{
    double ours = 0;
    double reference = 0;
    // The total source size is summed once, outside the loop, for the bytes-per-second figure.
    size_t bytes = 0;
    for (const auto& source : sources) {
        bytes += source.text.size();
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A fresh output and diagnostics object each iteration, so nothing from an earlier build
        // carries over.
        compiler::BuiltProject built;
        compiler::Diagnostics diagnostics;
        const bool ok = compiler::BuildFromSources(sources, {}, built, diagnostics);
        const auto middle = std::chrono::steady_clock::now();
        // The lexer-only pass runs between middle and end with its diagnostics discarded;
        // DoNotOptimize on the token count keeps the call from being dropped.
        for (const auto& source : sources) {
            compiler::Diagnostics ignored;
            benchmark::DoNotOptimize(compiler::Tokenize(source.text, source.name, ignored).size());
        }
        const auto end = std::chrono::steady_clock::now();
        // Failure is checked only after both passes are timed; a failed build stops the benchmark
        // with the formatted diagnostics.
        if (!ok) {
            state.SkipWithError(compiler::FormatDiagnostics(diagnostics).c_str());
            break;
        }
        const double compile = std::chrono::duration<double>(middle - start).count();
        ours += compile;
        reference += std::chrono::duration<double>(end - middle).count();
        // With manual time, only the compile is reported as the iteration's time; the lexing pass
        // is left out.
        state.SetIterationTime(compile);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    // Both sums cover every iteration, so 30 ms of compiling against 5 ms of lexing gives 6; it is
    // 0 when no lexing time was measured.
    state.counters["ratio_to_lexing"] = reference > 0 ? ours / reference : 0;
}

void BM_CompileTenThousandLines(benchmark::State& state)
{
    const std::string text = GeneratedScript(10000);
    // The whole generated script is compiled as a single source.
    Compile(state, { { "generated.kts", text } });
    state.counters["lines"] = 10000;
}
BENCHMARK(BM_CompileTenThousandLines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CompileDemo(benchmark::State& state)
{
    std::vector<compiler::CompileSource> sources;
    // Each name from FindSources is joined to this folder, and each file is read whole through its
    // stream buffer.
    const std::string folder = std::string(KESTO_SOURCE_DIR) + "/demo";
    for (const auto& name : compiler::FindSources(folder)) {
        std::ifstream file(folder + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        sources.push_back({ name, text.str() });
    }
    Compile(state, sources);
}
BENCHMARK(BM_CompileDemo)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
