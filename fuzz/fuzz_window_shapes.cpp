// Feeds arbitrary bytes to the window code that reads outside data: the headless input
// script's window-frame events (as text lines), the dropped-file names the desktop hands over
// (cut to 260 bytes without splitting a two-byte character), and a layer's pixels turned into
// a window shape, with the shown-size arithmetic on the sizes the bytes give.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless_window_shell.hpp"
#include "windows/display_arithmetic.hpp"
#include "windows/window_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    const std::string text(reinterpret_cast<const char*>(data), size);

    platform::HeadlessWindowShell shell(1920, 1080);
    std::istringstream lines(text);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) {
            tokens.push_back(word);
        }
        std::string error;
        shell.ParseLine(tokens, error);
        names.push_back(line);
    }
    shell.BeginFrame(UINT64_MAX);
    platform::ShellEvent event;
    while (shell.PollShellEvent(event)) { }
    windows::WindowEvents events;
    windows::SetDroppedFiles(events, names);

    if (size >= 8) {
        int32_t w = 0;
        int32_t h = 0;
        std::memcpy(&w, data, 4);
        std::memcpy(&h, data + 4, 4);
        for (int mode = 0; mode < 4; ++mode) {
            windows::ComputeShownSize(w, h, 1920, 1080, mode, mode == 3, 1920, 1080);
        }
        const int width = static_cast<int>(1 + data[0] % 64);
        const size_t pixels = (size - 8) / 4;
        if (pixels >= static_cast<size_t>(width)) {
            std::vector<uint32_t> picture(pixels);
            std::memcpy(picture.data(), data + 8, pixels * 4);
            bool tooMany = false;
            windows::ShapeRunsOf(picture.data(), width, static_cast<int>(pixels / width), width * 4, tooMany);
        }
    }
    return 0;
}
