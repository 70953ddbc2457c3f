// Linux packages strip their programs, which drops the trailer at the end of the engine file.
// A stripped engine still finds its own size (in its resource section) and starts without the
// "FS" message, and ktpack bundles a stripped engine: such a game starts from its one file and
// reads its embedded pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "formats/exe_trailer.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "resources/pack_tool.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"
#include "support/temp_folder.hpp"

namespace kesto::host {
namespace {

constexpr const char* kFsMessage = "kesto: message: FS";

int Ktpack(const std::vector<std::string>& arguments, std::string& messages)
{
    std::ostringstream out;
    const int status = resources::RunPackTool(arguments, out, out);
    messages = out.str();
    return status;
}

// A game whose task "SYSTEM" waits at its start label, so that it runs any number of frames.
void WriteWaitingGame(const test::TempFolder& folder, const std::string& relative)
{
    namespace writer = formats::writer;
    writer::GameSpec game;
    game.scripts.push_back({ "main.kts", { { { 86, { writer::NumberArgument(0, 1000000) }, 3 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    test::TempFolder staging;
    ASSERT_TRUE(test::WriteGameFolder(staging, game));
    std::filesystem::copy(staging.path(), folder.Join(relative), std::filesystem::copy_options::recursive);
}

std::string Dump(const test::TempFolder& folder)
{
    const auto bytes = folder.ReadFile("dump.json");
    return std::string(bytes.begin(), bytes.end());
}

TEST(StrippedEngineTest, StartsWithoutTheMessageAndBundlesIntoOneFile)
{
    const std::string strip = platform::FindProgram("strip");
    ASSERT_FALSE(strip.empty()) << "strip (binutils) is needed; scripts/install-deps.sh installs it";
    test::TempFolder folder;
    const std::string engine = folder.Join("kesto");
    std::filesystem::copy_file(test::BuiltProgram("kesto"), engine);
    std::string output;
    ASSERT_EQ(platform::RunAndCapture({ strip, engine }, output), 0);
    uint32_t offset = 0;
    ASSERT_FALSE(formats::ReadExecutableTrailer(engine, offset))
        << "strip kept the trailer: the test shows nothing";

    WriteWaitingGame(folder, "game");
    auto run = test::RunProgram(
        { engine, "--headless", "--frames=5", "--dump=" + folder.Join("dump.json"), folder.Join("game") });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(kFsMessage), std::string::npos) << run.output;
    EXPECT_NE(Dump(folder).find("\"frames\": 5"), std::string::npos) << Dump(folder);
    EXPECT_NE(Dump(folder).find("\"errors\": []"), std::string::npos) << Dump(folder);

    // The same game bundled with the stripped engine, alone in a folder: it can only have
    // come from the embedded pack.
    std::string messages;
    ASSERT_TRUE(platform::MakeFolders(folder.Join("shipped")));
    ASSERT_EQ(Ktpack({ "create", folder.Join("game.kpf"), folder.Join("game") }, messages), 0) << messages;
    ASSERT_EQ(Ktpack({ "bundle", engine, folder.Join("game.kpf"), folder.Join("shipped/play") }, messages), 0)
        << messages;
    std::filesystem::remove(folder.Join("dump.json"));
    run = test::RunProgram(
        { folder.Join("shipped/play"), "--headless", "--frames=5", "--dump=" + folder.Join("dump.json") });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(kFsMessage), std::string::npos) << run.output;
    EXPECT_NE(Dump(folder).find("\"frames\": 5"), std::string::npos) << Dump(folder) << run.output;
    EXPECT_NE(Dump(folder).find("\"errors\": []"), std::string::npos) << Dump(folder);
}

} // namespace
} // namespace kesto::host
