// The engine on a real display: an X server of its own (Xvfb) for the tests that need SDL's
// X11 driver, and no display at all for the start-up's refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "compiler/project.hpp"
#include "platform/platform.hpp"
#include "platform/window_shell.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

// An X server on a display of its own for the life of the object; `display` is empty when
// none could be started.
struct XServer {
    std::unique_ptr<RunningProgram> server;
    std::string display;

    XServer()
    {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) {
            return;
        }
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt) {
            const int number = 200 + static_cast<int>((::getpid() * 7 + attempt) % 700);
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (std::filesystem::exists(socket)) {
                continue;
            }
            server = std::make_unique<RunningProgram>(std::vector<std::string> { "/usr/bin/Xvfb",
                ":" + std::to_string(number), "-screen", "0", "1920x1080x24", "-nolisten", "tcp" });
            for (int i = 0; i < 200 && server->IsRunning() && !std::filesystem::exists(socket); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (server->IsRunning() && std::filesystem::exists(socket)) {
                display = ":" + std::to_string(number);
            } else {
                server.reset();
            }
        }
    }
    ~XServer()
    {
        if (server) {
            server->Stop();
        }
    }
};

// Compiles `source` into a fresh game folder.
bool WriteGame(const TempFolder& folder, const std::string& source, int width, int height)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    compiler::ProjectFile project;
    project.settings.width = width;
    project.settings.height = height;
    if (!compiler::BuildFromSources({ { "main.kts", source } }, project, built, diagnostics)) {
        ADD_FAILURE() << compiler::FormatDiagnostics(diagnostics);
        return false;
    }
    for (const auto& file : built.files) {
        std::string path = file.name;
        for (auto& c : path) {
            c = c == '\\' ? '/' : c;
        }
        folder.WriteFile(path, file.bytes);
    }
    return true;
}

// Without X11 or Wayland SDL would settle for its off-screen driver and play the game
// invisibly; the engine ends with status 1 and the hint instead.
TEST(RealDisplay, NoDisplayEndsWithTheHeadlessHint)
{
    TempFolder folder;
    ASSERT_TRUE(WriteGame(folder, "SYSTEM_START:\n    loop\n        Wait Frames = 1\n    end\n", 320, 240));
    const auto result = RunProgram({ BuiltProgram("kesto"), folder.path() }, 20,
        { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" }, { "SDL_VIDEODRIVER", "" } });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("--headless"), std::string::npos) << result.output;
}

// The game checks itself: a wrong answer makes it hide window 0, which reports 101330 on
// standard error. It opens a translucent sub-window, goes full screen and back, and ends itself.
TEST(RealDisplay, FullScreenAndWindowsOnAnXServer)
{
    XServer x;
    if (x.display.empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    TempFolder folder;
    const std::string source = R"(global int full = 0
global int clientW = 0
global int back = 1
global int open1 = 0
SYSTEM_START:
    WindowCommand Window = 1, Title = "サブ", Width = 200, Height = 100, Opacity = 128, X = 40, Y = 40
    WindowQuery Window = 1, Result = open1, Open = 1
    WindowCommand Window = 0, FullScreen = 1
    Wait Frames = 5
    WindowQuery Window = 0, Result = full, FullScreen = 1
    WindowQuery Window = 0, Result = clientW, ClientWidth = 1
    WindowCommand Window = 0, FullScreen = 0
    Wait Frames = 5
    WindowQuery Window = 0, Result = back, FullScreen = 1
    if full != 1 || clientW != 1920 || back != 0 || open1 != 1
        WindowHide Window = 0
    end
)";
    ASSERT_TRUE(WriteGame(folder, source, 800, 600));
    const auto result = RunProgram({ BuiltProgram("kesto"), folder.path() }, 60,
        { { "DISPLAY", x.display }, { "SDL_VIDEODRIVER", "x11" }, { "SDL_AUDIODRIVER", "dummy" },
            { "ASAN_OPTIONS", "detect_leaks=0" } });
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("error"), std::string::npos) << result.output;
}

// The desktop services themselves on X11: monitors and modes, client sizes, shapes.
TEST(RealDisplay, WindowShellOnAnXServer)
{
    XServer x;
    if (x.display.empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    ::setenv("DISPLAY", x.display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    auto backend = platform::CreateSdlBackend();
    ASSERT_EQ(backend->StartError(), "");
    platform::WindowDesc desc;
    desc.width = 320;
    desc.height = 240;
    const int window = backend->CreateWindow(desc);
    ASSERT_GE(window, 0);
    backend->ShowWindow(window, true);
    auto& shell = backend->Shell();
    const auto monitors = shell.Monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(monitors[0].width, 1920);
    EXPECT_EQ(monitors[0].height, 1080);
    bool desktopMode = false;
    for (const auto& mode : shell.DisplayModes(0)) {
        desktopMode |= mode.width == 1920 && mode.height == 1080 && mode.depth == 32;
    }
    EXPECT_TRUE(desktopMode);
    shell.SetClientSize(window, 400, 300);
    int width = 0;
    int height = 0;
    shell.ClientSize(window, width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_TRUE(shell.SetShape(window, { { 0, 0, 10 }, { 5, 1, 20 } }));
    EXPECT_TRUE(shell.SetShape(window, {}));
    platform::Event event;
    while (backend->PollEvent(event)) { }
    backend->DestroyWindow(window);
    backend.reset();
    ::unsetenv("SDL_VIDEODRIVER");
}

} // namespace
} // namespace kesto::test
