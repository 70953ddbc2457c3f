// The demo's layer-edit scene (demo/effects.kts), compiled from the demo's sources and played
// headless: what the scene reads back from its layers, and what the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error_report.hpp"
#include "compiler/compiler.hpp"
#include "compiler/project.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"
#include "graphics/layer_image.hpp"
#include "resources/file_access.hpp"
#include "support/compiled_program.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::commands {
namespace {

std::vector<compiler::CompileSource> DemoSources()
{
    const std::filesystem::path folder = std::filesystem::path(KESTO_TEST_DATA_DIR) / ".." / ".." / "demo";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".kts") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<compiler::CompileSource> sources;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        sources.push_back({ path.filename().string(), text.str() });
    }
    return sources;
}

TEST(LayerEditDemo, TheSceneDrawsAndAnimates)
{
    test::ProgramRun run;
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    run.compiled = compiler::BuildFromSources(DemoSources(), {}, built, diagnostics);
    ASSERT_TRUE(run.compiled) << compiler::FormatDiagnostics(diagnostics);
    run.output = built.compiled;
    test::TempFolder folder;
    for (const auto& file : built.files) {
        std::string path = file.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        folder.WriteFile(path, file.bytes);
    }
    run.result = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "--frames=40",
                                      "--capture=30:0:" + folder.Join("frame30.png"),
                                      "--dump=" + folder.Join("dump.json"), folder.path() },
        60);
    const auto dump = folder.ReadFile("dump.json");
    run.dump.assign(dump.begin(), dump.end());
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_EQ(run.Errors(), std::vector<std::string> {}) << run.result.output;

    // Read back by the scene itself with LayerInfo.
    EXPECT_EQ(run.Value("fxSkyTop"), std::to_string(0x3060C0));
    EXPECT_EQ(run.Value("fxGroundColour"), std::to_string(0x40A040));
    EXPECT_EQ(run.Value("fxSunCorner"), "0");
    EXPECT_EQ(run.Value("fxStripWidth"), "40");
    // The animation ran: each four frames the sun turned by 15 degrees.
    EXPECT_GT(std::stoi(run.Value("fxSteps")), 10);
    EXPECT_NE(run.Value("fxAngle"), "0");

    // The window shows the group at (460, 20): sky above, ground below the blurred horizon, and
    // the blur's band between them mixes the two.
    const auto png = folder.ReadFile("frame30.png");
    ASSERT_FALSE(png.empty()) << run.result.output;
    graphics::GraphicsState graphics;
    base::ReportState report;
    resources::ResourceStore resources;
    graphics::LayerImage image;
    ASSERT_EQ(graphics::DecodePngBytes(graphics, report, resources, image, png, "frame30"), 0);
    EXPECT_EQ(image.Row(25)[465] & 0xFFFFFF, 0x3060C0u);
    EXPECT_EQ(image.Row(130)[470] & 0xFFFFFF, 0x40A040u);
    const uint32_t horizon = image.Row(20 + 58)[465] & 0xFFFFFF;
    EXPECT_NE(horizon, 0x3060C0u);
    EXPECT_NE(horizon, 0x40A040u);
}

} // namespace
} // namespace kesto::commands
