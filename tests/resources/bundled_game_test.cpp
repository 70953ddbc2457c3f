// A game bundled into one executable with ktpack starts from that file alone.
#include <gtest/gtest.h>

#include "resources/pack_fixture.hpp"
#include "resources/pack_tool.hpp"
#include "support/config_files.hpp"
#include "support/program_runner.hpp"

#include <filesystem>
#include <sstream>

#include "platform/files.hpp"

namespace kesto::resources {
namespace {
using namespace base;
using namespace formats;

int Ktpack(const std::vector<std::string>& arguments, std::string& messages)
{
    std::ostringstream out;
    const int status = RunPackTool(arguments, out, out);
    messages = out.str();
    return status;
}

TEST(BundledGameTest, StartsFromTheSingleExecutableAndReadsItsEmbeddedPack)
{
    test::TempFolder folder;
    // The packed settings carry a width the engine refuses (901020), so the dump shows which
    // ktcfg.kbn it read; the loose one beside the executable is valid and must lose.
    test::ProjectSettingsFields packed;
    packed.width = 127;
    ASSERT_TRUE(folder.WriteFile("src/ktbin/ktcfg.kbn", test::MakeProjectSettingsFile(packed)));
    ASSERT_TRUE(folder.WriteFile("game/ktbin/ktcfg.kbn", test::MakeProjectSettingsFile({})));
    std::string messages;
    ASSERT_EQ(Ktpack({ "create", folder.Join("game.kpf"), folder.Join("src") }, messages), 0) << messages;
    ASSERT_EQ(
        Ktpack({ "bundle", test::BuiltProgram("kesto"), folder.Join("game.kpf"), folder.Join("game/play") },
            messages),
        0)
        << messages;

    const auto result = test::RunProgram(
        { folder.Join("game/play"), "--headless", "--frames=3", "--dump=" + folder.Join("dump.json") });
    ASSERT_FALSE(result.timedOut) << result.output;
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    ASSERT_FALSE(dump.empty()) << result.output;
    const size_t errors = dump.find("\"errors\"");
    ASSERT_NE(errors, std::string::npos) << dump;
    const std::string errorList = dump.substr(errors, dump.find(']', errors) - errors);
    EXPECT_NE(errorList.find("901020"), std::string::npos) << dump << result.output;
    EXPECT_EQ(errorList.find("104060"), std::string::npos) << dump << result.output;
}

// ktpack strips the engine it bundles: the demo game ships as one file of a few megabytes
// instead of the development build's size, and plays from it.
TEST(BundledGameTest, TheDemoShipsAsOneStrippedFile)
{
    test::TempFolder folder;
    std::string messages;
    ASSERT_EQ(
        Ktpack({ "create", folder.Join("demo.kpf"), std::string(KESTO_BINARY_DIR) + "/demo/game" }, messages),
        0)
        << messages;
    ASSERT_TRUE(platform::MakeFolders(folder.Join("shipped")));
    ASSERT_EQ(Ktpack({ "bundle", test::BuiltProgram("kesto"), folder.Join("demo.kpf"),
                         folder.Join("shipped/demo") },
                  messages),
        0)
        << messages;
    EXPECT_NE(messages.find("(stripped)"), std::string::npos) << messages;
    const auto engineSize = std::filesystem::file_size(test::BuiltProgram("kesto"));
    const auto bundleSize = std::filesystem::file_size(folder.Join("shipped/demo"));
#if !defined(KESTO_CHECKED_BUILD)
    // The sanitizers' instrumentation alone makes a checked engine larger than this.
    EXPECT_LT(bundleSize, 8u << 20);
#endif
    EXPECT_LT(bundleSize, engineSize);
    EXPECT_FALSE(platform::FileExists(folder.Join("shipped/demo.engine")))
        << "the stripped copy is left behind";

    const auto result = test::RunProgram(
        { folder.Join("shipped/demo"), "--headless", "--frames=60", "--dump=" + folder.Join("dump.json") });
    EXPECT_EQ(result.status, 0) << result.output;
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    EXPECT_NE(dump.find("\"frames\": 60"), std::string::npos) << dump << result.output;
    EXPECT_NE(dump.find("\"errors\": []"), std::string::npos) << dump << result.output;
}

} // namespace
} // namespace kesto::resources
