/*
 * Runs a game inside the test process: the game files and project settings go into the run's
 * folder, a headless backend and an engine are built on them, EngineInit starts the engine, and
 * Step drives frame steps until a count or the game's end. GameRun owns the folder, the backend
 * and the engine; the engine is declared after the backend, so it is destroyed first. A failure at
 * any stage returns the run early, and Step then does nothing because startResult is not 0 or
 * there is no engine.
 */
#include "support/game_run.hpp"

#include "host/frame_loop.hpp"
#include "host/startup.hpp"
#include "platform/files.hpp"
#include "support/script_game.hpp"

namespace kesto::test {

GameRun::~GameRun()
{
    if (engine) {
        host::ShutdownEngine(*engine);
    }
}

void GameRun::Step(int frames)
{
    if (startResult != 0 || !engine) {
        return;
    }
    for (int i = 0; i < frames && !ended; ++i) {
        // The backend is given the number of the frame about to run, one past the engine's
        // frameCalls count.
        engine->backend.BeginFrame(engine->loop.frameCalls + 1);
        // A step returning 1 ends the run; later Step calls then run no frames.
        if (host::FrameStep(*engine) == 1) {
            ended = true;
        }
        ++framesRun;
    }
}

std::vector<std::string> GameRun::messages() const
{
    // Without a backend, as when start-up stopped before it was made, the list is empty.
    const auto* log = backend ? backend->MessageLog() : nullptr;
    return log ? *log : std::vector<std::string>();
}

std::unique_ptr<GameRun> RunGameInProcess(
    const formats::writer::GameSpec& game, int frames, const ProjectSettingsFields& settings)
{
    return RunGameFilesInProcess(formats::writer::BuildGameFiles(game), frames, settings);
}

std::unique_ptr<GameRun> RunGameFilesInProcess(
    const std::vector<formats::writer::GameFile>& files, int frames, const ProjectSettingsFields& settings)
{
    auto run = std::make_unique<GameRun>();
    if (!WriteGameFiles(run->folder, files, settings)) {
        return run;
    }
    std::string error;
    run->backend = platform::CreateHeadlessBackend({}, error);
    if (!run->backend) {
        return run;
    }
    run->engine = std::make_unique<engine::Engine>(*run->backend);
    engine::Engine& engine = *run->engine;
    engine.options.headless = true;
    engine.options.gameFolder = run->folder.path();
    // As process entry does, except that the process keeps its working folder and the test
    // program, which carries no trailer, is not read for an appended block.
    host::FillPaths(engine.paths, platform::ExecutablePath(), run->folder.path());
    engine.report.dialogs = run->backend.get();
    engine.report.engineFolder = engine.paths.moduleFolderHost;
    run->startResult = host::EngineInit(engine);
    run->Step(frames);
    return run;
}

} // namespace kesto::test
