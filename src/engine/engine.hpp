// The engine's state: one object made of plain per-subsystem records, passed by reference.
// Every test builds its own engine; two engines can live in one process.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"
#include "devtools/system_probes.hpp"
#include "formats/settings.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/layer_store.hpp"
#include "input/key_state.hpp"
#include "platform/platform.hpp"
#include "platform/system_info.hpp"
#include "resources/file_access.hpp"
#include "savedata/save_state.hpp"
#include "script/machine.hpp"
#include "sound/sound_state.hpp"
#include "text/fonts.hpp"
#include "text/message_state.hpp"
#include "windows/window_events.hpp"
#include "windows/window_service.hpp"
#include "windows/window_state.hpp"

namespace kesto::engine {

struct Engine;
// A subsystem step called by the frame loop; returns non-zero to end the run.
using FrameHook = std::function<int(Engine&)>;

// Options of the command line that are not passed to scripts.
struct LaunchOptions {
    bool headless = false;
    int64_t frameLimit = -1; // --frames=N; -1 runs until the game ends
    std::string inputPath; // --input=FILE
    std::vector<platform::CaptureRequest> captures;
    std::string dumpPath; // --dump=FILE.json
    std::string audioOutPath; // --audio-out=FILE.wav
    std::string gameFolder; // GAME_DIR as given (empty: the executable's folder)
    std::vector<std::string> arguments; // ARG... (UTF-8 as given)
    std::string textLogPath; // --text-log=FILE: completed messages as UTF-8 lines
};

// Where the engine runs from and what it was started with.
struct ProcessPaths {
    std::string modulePath; // cp932, '\\' separators
    std::string instanceName; // module path with every '\\' turned into ':'
    std::string moduleFolder; // cp932, '\\' separators, trailing '\\'
    std::string moduleFolderHost; // the same folder as a host path
    std::string dataRootFolder;
    std::string appDataFolder;
    std::string documentsFolder;
    std::string saveFolderName; // "save\\"
    std::array<std::string, 9> argumentTexts {};
    int argumentCount = 0;
    uint32_t appendedBlockOffset = 0;
    uint32_t executableSize = 0;
    uint32_t appendedPackOffset = 0;
    bool appendedMode = false;
    bool distributionMode = false;
    uint8_t screenSaverMode = 0;
    bool screenSaverPreview = false;
    int64_t previewParent = 0;
};

// What start-up found about the machine: the version code, processors and the screen.
struct SystemFacts {
    int versionCode = 255;
    int processorCount = 1;
    int workerCount = 1;
    int minWorkers = 1;
    int maxWorkers = 2;
    int screenWidth = 0;
    int screenHeight = 0;
    int screenDepth = 32;
    int refreshRate = 60;
    platform::LocalTime startupTime {};
};

// The frame loop: running and restart, the pausable clocks, counters, pacing, the pending
// input and the subsystem steps of a frame, and the frame thread.
struct FrameLoopState {
    std::atomic<bool> running { true };
    bool restartOnExit = false;
    // Frames stepped by the engines this process ran before this one (a headless restart).
    uint64_t framesBefore = 0;
    bool inactivePause = false;
    uint32_t pauseStart = 0;
    std::array<uint32_t, 4> pausableClocks {};
    std::array<bool, 4> clockRunning { true, true, true, true };
    // When each stopped clock was stopped; a stopped clock reads this minus its base.
    std::array<uint32_t, 4> clockStopTimes {};
    // Frame counters.
    uint64_t frameCalls = 0;
    uint64_t scriptPasses = 0;
    int pacedThisSecond = 0;
    int pacedLastSecond = 0;
    int presentedThisSecond = 0;
    int presentedLastSecond = 0;
    uint32_t secondStart = 0;
    // Pacing: deadline base, 16.16 remainder (low 16 bits kept), the frame time ("now").
    uint32_t deadlineBase = 0;
    uint32_t paceAccumulator = 0;
    uint32_t frameTime = 0;
    bool lateThisFrame = false;
    bool latePreviousFrame = false;
    bool firstFrame = true;
    bool frameSuspended = false;
    int sizingFrameCountdown = 0;
    bool rerunRequest = false;
    std::atomic<bool> closeRequested { false };
    // The stop byte as the run left it, before shutdown sets it (the state dump shows it).
    uint8_t stopFlagAtEnd = 0;
    // Events of keys, mouse and wheel gathered since the last frame.
    std::vector<platform::Event> pendingInput;
    // Asked once per loop turn whether a second start asked to raise the window.
    std::function<bool()> raiseRequested;
    // One turn of the pause stub's wait while the window is inactive.
    void (*pauseStep)(Engine& engine) = nullptr;
    // Subsystem steps of the frame: the task walk, window rendering and presenting.
    FrameHook runTaskTree;
    FrameHook renderWindows;
    FrameHook presentWindows;
    // The sound service's turn of the frame: the focus inputs and the stop flag handed over,
    // and in a headless run the sound passes due by the frame's time.
    FrameHook stepSound;
    // Frame thread. It holds frameLock while it steps a frame (not while it sleeps to pace
    // it), and the main thread holds it while it reads window events, so the two never use
    // the window system or the windows' records at the same time.
    std::thread frameThread;
    std::mutex frameLock;
    std::atomic<bool> frameThreadEnded { true };
};

// The run settings that scripts and the project settings change.
struct RunSettings {
    int frameRate = 60;
    bool frameSkip = true;
    bool runWhileInactive = true;
    bool frameThreadMode = false;
    bool soundSwitch = true;
    bool gpuDrawing = true;
    int drawingQuality = 3;
    bool mouseInput = true;
    bool keyboardInput = true;
    bool joystickInput = true;
    bool cursorAutoHide = true;
    int cursorIdleMs = 2500;
    std::array<uint8_t, 128> commandSwitches {};
    // Non-zero: the engine's windows keep the screen saver from starting (RunSettings).
    uint8_t screenSaverBlock = 1;
};

// The engine's own tables, built once by InitEngineTables.
struct EngineTables {
    bool built = false;
    std::string versionText;
    std::mt19937 random;
    std::vector<int16_t> blendA; // 257 x 512
    std::vector<int16_t> blendB; // 257 x 512
    std::vector<uint8_t> blendC; // 256 x 256
    std::array<uint8_t, 4> scriptKey {};
    std::array<bool, 256> pathCharacters {};
};

struct Engine {
    explicit Engine(platform::Backend& backend)
        : backend(backend)
    {
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    platform::Backend& backend;
    LaunchOptions options;
    ProcessPaths paths;
    SystemFacts system;
    FrameLoopState loop;
    RunSettings run;
    windows::WindowSet windows {};
    EngineTables tables;
    graphics::GraphicsState graphics;
    // The graphics tree with its layer records.
    graphics::LayerStore layers;
    formats::ProjectSettings project;
    formats::MachineSettings machine;
    base::ReportState report;
    resources::ResourceStore resources;
    // The script machine; it reports into `report` and reads compiled files from `resources`.
    script::Machine vm { report, resources };
    // The sound and menu trees, until their services keep them.
    base::ObjectTrees trees;
    input::InputState input;
    text::MessageState message;
    // The font faces, the eight text styles and their rasterisers.
    text::FontState fonts;
    windows::WindowEvents windowEvents;
    // The main window's display modes, the menus and their items, the tray icon, drag requests.
    windows::WindowingState windowing;
    devtools::SystemProbes probes;
    // The staged save slots and the loaded frame sequence file.
    savedata::SaveDataState savedata;
    // The one lock shared with the sound thread and the frame thread; recursive, so that a
    // producer may post a sound request while it holds it.
    std::recursive_mutex criticalSection;
    // The sound objects (in trees.sound), the command ring, the sound thread and the mixer.
    sound::SoundState sound;
};

} // namespace kesto::engine
