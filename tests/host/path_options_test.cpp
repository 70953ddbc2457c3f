// Every path of the command line is taken from the folder the command was started in, not
// from the game folder the engine changes into.
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.hpp"
#include "compiler/project.hpp"
#include "platform/files.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

TEST(PathOptions, RelativePathsAreTakenFromTheStartingFolder)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    ASSERT_TRUE(compiler::BuildFromSources({ { "main.kts", R"(
global int pressed = 0
SYSTEM_START:
    repeat 10
        Wait Frames = 1
    end
    pressed = PressedEnter
)" } },
        {}, built, diagnostics))
        << compiler::FormatDiagnostics(diagnostics);
    TempFolder game;
    for (const auto& file : built.files) {
        std::string path = file.name;
        for (auto& c : path) {
            c = c == '\\' ? '/' : c;
        }
        game.WriteFile(path, file.bytes);
    }
    TempFolder start;
    start.WriteFile("in/keys.txt", "3 key-down 13\n4 key-up 13\n");
    start.WriteFile("out/readme.txt", "the dump goes here");
    const auto result
        = RunProgram({ BuiltProgram("kesto"), "--headless", "--frames=30", "--input=in/keys.txt",
                         "--dump=out/state.json", "--capture=2:0:shot.png", game.path() },
            60, {}, start.path());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(platform::FileExists(start.Join("shot.png"))) << result.output;
    EXPECT_FALSE(platform::FileExists(game.Join("shot.png")));
    EXPECT_FALSE(platform::FileExists(game.Join("out/state.json")));
    const auto dump = start.ReadFile("out/state.json");
    const std::string text(dump.begin(), dump.end());
    ASSERT_FALSE(text.empty()) << result.output;
    // The input script was read from the starting folder too: Enter was pressed once.
    EXPECT_NE(text.find("{\"key\": 13, \"held\": "), std::string::npos) << text;
}

} // namespace
} // namespace kesto::test
