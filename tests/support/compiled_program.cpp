/*
 * Compiles test sources with the compiler library, writes the built files into a temporary folder
 * and runs the kesto program headless on it for a given number of frames. The program is told to
 * write a JSON dump, which is read back into the ProgramRun. Values, Value and Errors search that
 * dump text for a key and pass the array that follows to JsonArray. JsonArray reads only flat
 * arrays of quoted strings or bare tokens, and a lookup that finds no key gives an empty list.
 */
#include "support/compiled_program.hpp"

#include "platform/files.hpp"

namespace kesto::test {

std::vector<std::string> JsonArray(std::string_view json, size_t open)
{
    std::vector<std::string> items;
    // Anything but a '[' at open gives an empty list.
    if (open >= json.size() || json[open] != '[') {
        return items;
    }
    size_t i = open + 1;
    while (i < json.size()) {
        while (i < json.size() && (json[i] == ' ' || json[i] == ',' || json[i] == '\n')) {
            ++i;
        }
        if (i >= json.size() || json[i] == ']') {
            break;
        }
        std::string item;
        if (json[i] == '"') {
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                // An escaped n, t or r becomes its control character; any other escaped character
                // is kept as is, so "a\"b" gives a"b.
                if (json[i] == '\\' && i + 1 < json.size()) {
                    const char next = json[++i];
                    item += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
                    continue;
                }
                item += json[i];
            }
            // Steps past the closing quote.
            ++i;
        } else {
            // Bare tokens such as numbers run up to the next comma or closing bracket.
            while (i < json.size() && json[i] != ',' && json[i] != ']') {
                item += json[i++];
            }
        }
        items.push_back(item);
    }
    return items;
}

std::vector<std::string> ProgramRun::Values(std::string_view name, int script) const
{
    const compiler::CompiledVariable* variable = compiler::FindCompiledVariable(output, name, script);
    if (variable == nullptr) {
        return {};
    }
    // Entries are keyed by variable number: for number 12 this looks for "12": {, then for the
    // first "values": after it. The 10 skips that key and its space.
    const std::string key = "\"" + std::to_string(variable->number) + "\": {";
    const size_t entry = dump.find(key);
    if (entry == std::string::npos) {
        return {};
    }
    const size_t values = dump.find("\"values\": ", entry);
    return values == std::string::npos ? std::vector<std::string>() : JsonArray(dump, values + 10);
}

std::string ProgramRun::Value(std::string_view name, int script) const
{
    const auto values = Values(name, script);
    // "<missing>" stands for a variable with no values.
    return values.empty() ? "<missing>" : values[0];
}

std::vector<std::string> ProgramRun::Errors() const
{
    const size_t at = dump.find("\"errors\": ");
    return at == std::string::npos ? std::vector<std::string>() : JsonArray(dump, at + 10);
}

std::string CompileErrors(const std::vector<compiler::CompileSource>& sources)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    // Only the diagnostics are kept; the build result is dropped.
    compiler::BuildFromSources(sources, {}, built, diagnostics);
    return compiler::FormatDiagnostics(diagnostics);
}

ProgramRun CompileAndRun(
    const std::vector<compiler::CompileSource>& sources, int frames, int timeoutSeconds, std::string_view inputScript)
{
    ProgramRun run;
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    run.compiled = compiler::BuildFromSources(sources, {}, built, diagnostics);
    run.diagnostics = compiler::FormatDiagnostics(diagnostics);
    run.output = built.compiled;
    // A failed build returns before anything runs, so result and dump keep their defaults.
    if (!run.compiled) {
        return run;
    }
    TempFolder folder;
    for (const auto& file : built.files) {
        std::string path = file.name;
        // Built file names may use backslashes; they become slashes before the files are written.
        for (auto& c : path) {
            c = c == '\\' ? '/' : c;
        }
        folder.WriteFile(path, file.bytes);
    }
    std::vector<std::string> argv { BuiltProgram("kesto"), "--headless", "--frames=" + std::to_string(frames),
        "--dump=" + folder.Join("dump.json") };
    if (!inputScript.empty()) {
        folder.WriteFile("input.txt", std::vector<uint8_t>(inputScript.begin(), inputScript.end()));
        argv.push_back("--input=" + folder.Join("input.txt"));
    }
    argv.push_back(folder.path());
    run.result = RunProgram(argv, timeoutSeconds);
    const auto bytes = folder.ReadFile("dump.json");
    run.dump.assign(bytes.begin(), bytes.end());
    return run;
}

} // namespace kesto::test
