// The demo's input scene (demo/input.kts) played headless from an input script.
#include <gtest/gtest.h>

#include <string>

#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

TEST(DemoInputScene, AnswersKeysClicksAndDialogs)
{
    TempFolder folder;
    folder.WriteFile("in.txt",
        "10 key-down 13\n11 key-up 13\n15 mouse-move 320 240\n16 mouse-down 1\n"
        "17 mouse-up 1\n20 key-down 113\n21 key-up 113\n30 key-down 27\n"
        "dialog input Aoi\ndialog yes\n");
    const auto result = RunProgram(
        { BuiltProgram("kesto"), "--headless", "--frames=200", "--input=" + folder.Join("in.txt"),
            "--dump=" + folder.Join("dump.json"), std::string(KESTO_BINARY_DIR) + "/demo/game" });
    ASSERT_EQ(result.status, 0) << result.output;
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    EXPECT_NE(dump.find("\"Enter 1, click 320,240, name Aoi\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Kesto デモ\""), std::string::npos) << "the clipboard's text read back";
    // Yes to "End the demo?" at frame 30 ends it there.
    EXPECT_NE(dump.find("\"frames\": 30,"), std::string::npos) << dump;
}

} // namespace
} // namespace kesto::test
