// A game bundled into one executable with ktpack starts from that file alone.
#include <gtest/gtest.h>

#include "resources/pack_fixture.hpp"
#include "resources/pack_tool.hpp"
#include "support/config_files.hpp"
#include "support/program_runner.hpp"

#include <sstream>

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

} // namespace
} // namespace kesto::resources
