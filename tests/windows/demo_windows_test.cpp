// The demo's windows scene, played headless: files dropped on the window, the menu bar worked
// by the keyboard (F10, Down, Enter chooses "Full screen"), and the close button, which the
// scene answers by ending the game.
#include <gtest/gtest.h>

#include <string>

#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

std::string PlayDemo(const std::string& input, int frames, ProgramResult& result)
{
    TempFolder folder;
    folder.WriteFile("input.txt", input);
    result = RunProgram({ BuiltProgram("kesto"), "--headless", "--frames=" + std::to_string(frames),
                            "--input=" + folder.Join("input.txt"), "--dump=" + folder.Join("dump.json"),
                            std::string(KESTO_BINARY_DIR) + "/demo/game" },
        60);
    const auto bytes = folder.ReadFile("dump.json");
    return std::string(bytes.begin(), bytes.end());
}

TEST(DemoWindows, MenuDropsAndCloseButton)
{
    ProgramResult result;
    const std::string dump
        = PlayDemo("3 drop 写真.png notes.txt\n5 key-down 121\n6 key-down 40\n7 key-down 13\n", 30, result);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(dump.find("\"errors\": []"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"full_screen\": true"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"frames\": 30,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"dropped\": [\"写真.png\", \"notes.txt\"]"), std::string::npos) << dump;

    const std::string closed = PlayDemo("10 close\n", 60, result);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(closed.find("\"errors\": []"), std::string::npos) << closed;
    // The close button is reported to the scene, which ends the game soon after frame 10.
    EXPECT_EQ(closed.find("\"frames\": 60,"), std::string::npos) << closed;
    EXPECT_NE(closed.find("\"close\": 1"), std::string::npos) << closed;
}

} // namespace
} // namespace kesto::test
