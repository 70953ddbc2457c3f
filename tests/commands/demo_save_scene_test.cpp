// The demo game's save scene (demo/save.kts), played headless twice from a copy of the built
// demo: the second run rewrites the save file the first one made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

TEST(DemoSaveScene, SavesAndRestores)
{
    TempFolder folder;
    std::filesystem::copy(std::string(KESTO_BINARY_DIR) + "/demo/game", folder.Join("game"),
        std::filesystem::copy_options::recursive);
    for (int run = 0; run < 2; ++run) {
        const ProgramResult result = RunProgram({ BuiltProgram("kesto"), "--headless", "--frames=10",
            "--dump=" + folder.Join("dump.json"), folder.Join("game") });
        ASSERT_EQ(result.status, 0) << result.output;
        const auto bytes = folder.ReadFile("dump.json");
        const std::string dump(bytes.begin(), bytes.end());
        EXPECT_NE(dump.find("\"errors\": []"), std::string::npos) << dump;
        EXPECT_NE(dump.find("[1, 4, 9, 16, 25, 36, 49, 64, 81, 100]"), std::string::npos);
        // The restored squares appear a second time, the restored verdict beside the original.
        const size_t first = dump.find("[1, 4, 9, 16, 25, 36, 49, 64, 81, 100]");
        EXPECT_NE(dump.find("[1, 4, 9, 16, 25, 36, 49, 64, 81, 100]", first + 1), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"staged\": []"), std::string::npos);
    }
    const auto save = folder.ReadFile("game/save/demo.sd");
    ASSERT_GE(save.size(), 4112u);
    EXPECT_EQ(std::string(save.begin(), save.begin() + 4), "KTSD");
    EXPECT_EQ(save[8], 2) << "two records after two runs: the second replaced them in place";
}

} // namespace
} // namespace kesto::test
