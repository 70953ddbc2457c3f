// Plays a compiled game inside the test process: the game folder is written from a GameSpec,
// the engine starts on the headless backend through the real start-up (EngineInit) and then
// runs frame steps as the main loop would. Tests read the engine's state directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "formats/script_writer.hpp"
#include "support/config_files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {

struct GameRun {
    TempFolder folder;
    std::unique_ptr<platform::Backend> backend;
    std::unique_ptr<engine::Engine> engine;
    // What EngineInit returned: 0 when the game started and frames could run.
    int startResult = -1;
    int framesRun = 0;
    // Set when a frame step ended the run (the stop flag, a close request).
    bool ended = false;

    GameRun() = default;
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;
    ~GameRun();

    // Runs up to `frames` more frame steps; stops early when a step ends the run.
    void Step(int frames);

    // Every error code reported so far, in order.
    const std::vector<base::ErrorCode>& errors() const { return engine->report.history; }
    // The plain messages shown so far (cp932), in order.
    std::vector<std::string> messages() const;
};

// Writes `game` into a fresh folder, starts the engine on it and runs `frames` frame steps.
// Never null; `startResult` tells whether the start-up succeeded.
std::unique_ptr<GameRun> RunGameInProcess(
    const formats::writer::GameSpec& game, int frames, const ProjectSettingsFields& settings = {});
// The same with the compiled files as given (a game compiled elsewhere, or one whose
// ktbin\ktc.kbn is replaced).
std::unique_ptr<GameRun> RunGameFilesInProcess(const std::vector<formats::writer::GameFile>& files,
    int frames, const ProjectSettingsFields& settings = {});

} // namespace kesto::test
