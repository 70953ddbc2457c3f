/*
 * Builds and plays a game for window tests. The script is compiled with the game's width and
 * height, and its files are written into a temporary folder along with the optional ktcfg.dat,
 * extra files and input script. The headless engine then runs the game with a state dump. MakeBmp
 * builds pictures for those files, and WindowsValue reads single values back from the dump's
 * windows object.
 */
#include "support/window_game.hpp"

#include "compiler/project.hpp"
#include "support/config_files.hpp"

namespace kesto::test {

ProgramRun PlayWindowGame(const WindowGame& game)
{
    ProgramRun run;
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    compiler::ProjectFile project;
    project.settings.width = game.width;
    project.settings.height = game.height;
    run.compiled = compiler::BuildFromSources({ { "main.kts", game.source } }, project, built, diagnostics);
    run.diagnostics = compiler::FormatDiagnostics(diagnostics);
    run.output = built.compiled;
    // After a compile failure no folder is made, and the result and dump stay empty.
    if (!run.compiled) {
        return run;
    }
    TempFolder folder;
    for (const auto& file : built.files) {
        std::string path = file.name;
        for (auto& c : path) {
            c = c == '\\' ? '/' : c;
        }
        folder.WriteFile(path, file.bytes);
    }
    // An empty list writes no ktcfg.dat at all, which differs from a file of zero length.
    if (!game.machineSettings.empty()) {
        folder.WriteFile("ktcfg.dat", MakeMachineSettingsFile(game.machineSettings));
    }
    for (const auto& [name, bytes] : game.files) {
        folder.WriteFile(name, bytes);
    }
    std::vector<std::string> argv = { BuiltProgram("kesto"), "--headless",
        "--frames=" + std::to_string(game.frames), "--dump=" + folder.Join("dump.json") };
    if (!game.input.empty()) {
        folder.WriteFile("input.txt", game.input);
        argv.push_back("--input=" + folder.Join("input.txt"));
    }
    argv.push_back(folder.path());
    // The folder is deleted when this function returns, so the dump has to be read here.
    run.result = RunProgram(argv, 60);
    const auto bytes = folder.ReadFile("dump.json");
    run.dump.assign(bytes.begin(), bytes.end());
    return run;
}

std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint32_t>& pixels)
{
    // Each row is padded up to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header; a 2x2 picture gives rowBytes 8
    // and size 70.
    const uint32_t size = 54 + static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> bmp(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom to top.
        uint8_t* row = bmp.data() + 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // Bytes are stored blue, green, red, so the low byte of 0xRRGGBB comes first.
            row[x * 3] = static_cast<uint8_t>(p);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    return bmp;
}

std::string WindowsValue(const ProgramRun& run, const std::string& key)
{
    const size_t windows = run.dump.find("\"windows\": ");
    if (windows == std::string::npos) {
        return "<no windows>";
    }
    const size_t at = run.dump.find("\"" + key + "\": ", windows);
    if (at == std::string::npos) {
        return "<missing>";
    }
    // The 4 skips the key's two quotes, the colon and the space.
    size_t start = at + key.size() + 4;
    size_t end = start;
    if (run.dump[start] == '[') {
        // Arrays run to the first ']' and strings to the next quote, each keeping its closing
        // character; other values run up to the next ',' or '}'.
        end = run.dump.find(']', start) + 1;
    } else if (run.dump[start] == '"') {
        end = run.dump.find('"', start + 1) + 1;
    } else {
        while (end < run.dump.size() && run.dump[end] != ',' && run.dump[end] != '}') {
            ++end;
        }
    }
    return run.dump.substr(start, end - start);
}

} // namespace kesto::test
