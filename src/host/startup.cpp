#include "host/startup.hpp"
#include "base/error_codes.hpp"

#include "host/configuration.hpp"
#include "host/sound_setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "commands/command_registry.hpp"
#include "commands/text_commands.hpp"
#include "formats/appended_block.hpp"
#include "formats/exe_trailer.hpp"
#include "graphics/composition.hpp"
#include "graphics/layer.hpp"
#include "host/command_line.hpp"
#include "host/compiler_link.hpp"
#include "host/engine_tables.hpp"
#include "host/frame_loop.hpp"
#include "host/window_glue.hpp"
#include "host/instance_guard.hpp"
#include "input/sampling.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"
#include "resources/pack_reader.hpp"
#include "script/script_loader.hpp"
#include "script/tasks.hpp"
#include "windows/window_state.hpp"

namespace kesto::host {
namespace {

using base::ReportError;
using base::ShowSystemMessage;

std::string HostToEnginePath(const std::string& hostPath)
{
    std::string path = platform::Utf8ToCp932(hostPath);
    for (auto& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return platform::EqualsFolded(a, b);
}

static_assert(graphics::kWindowCount == windows::kWindowCount, "every window has its root layer");

// What rendering needs to know of the engine's windows this frame.
graphics::WindowViews RenderedWindows(const windows::WindowSet& set, const windows::DisplayState& display)
{
    graphics::WindowViews views {};
    for (size_t i = 0; i < views.size(); ++i) {
        views[i] = { set[i].openState == 1 && set[i].visible, set[i].width, set[i].height, set[i].platformHandle };
    }
    // The main window's picture is presented at its shown size.
    if (display.shownWidth > 0 && display.shownHeight > 0) {
        views[0].width = display.shownWidth;
        views[0].height = display.shownHeight;
    }
    return views;
}

// The frame loop's rendering and presenting steps run the graphics service on the engine's
// records; the renderer's own state lives in engine.graphics.renderer.
void InstallRenderingHooks(engine::FrameLoopState& loop)
{
    loop.renderWindows = [](engine::Engine& engine) {
        return graphics::RenderWindows(
            engine.graphics, engine.layers, engine.report, RenderedWindows(engine.windows, engine.windowing.display));
    };
    loop.presentWindows = [](engine::Engine& engine) {
        return graphics::PresentWindows(
            engine.graphics, engine.layers, engine.report, engine.backend, RenderedWindows(engine.windows, engine.windowing.display));
    };
}

// Texts of the engine's own messages, kept in cp932 as every engine text is.
std::string Cp932(const char* utf8)
{
    return platform::Utf8ToCp932(utf8);
}

std::string UserFolder(const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value && *value) {
        return value;
    }
    const char* home = std::getenv("HOME");
    return platform::JoinHostPath(home ? home : "/tmp", fallback);
}

std::string DocumentsFolder()
{
    std::string output;
    if (platform::RunAndCapture({ "xdg-user-dir", "DOCUMENTS" }, output) == 0) {
        while (!output.empty() && (output.back() == '\n' || output.back() == '/')) {
            output.pop_back();
        }
        if (!output.empty()) {
            return output;
        }
    }
    return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string SettingsToolPath()
{
    // The tool lives beside the engine in a build or an installation.
    const std::string self = platform::ExecutablePath();
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) {
        const std::string sibling = self.substr(0, slash + 1) + "ktcfg";
        if (platform::FileExists(sibling)) {
            return sibling;
        }
    }
    return platform::FindProgram("ktcfg");
}

// A report with stop 1 during start-up ends it: the main window is still hidden, so a loop
// that only waits for it to be closed would never end.
bool StoppedByReport(const engine::Engine& engine)
{
    return engine.report.stopFlag != 0;
}

} // namespace

int LoadScriptSystem(engine::Engine& engine)
{
    engine.loop.pauseStep = [](engine::Engine& e) { PauseStep(e); };
    commands::RegisterAllCommands(engine);
    if (script::LoadScriptTables(engine.vm) != 0) {
        return 1;
    }
    const int started = script::StartSystemTask(engine.vm);
    if (started != 0) {
        return started;
    }
    engine.loop.runTaskTree
        = [](engine::Engine& e) { return script::RunTaskTree(e.vm, e, e.loop.scriptPasses); };
    return 0;
}

void FillPaths(engine::ProcessPaths& paths, const std::string& executablePath, const std::string& gameFolder)
{
    paths.modulePath = HostToEnginePath(executablePath);
    paths.instanceName = paths.modulePath;
    for (size_t i = 0; i < paths.instanceName.size(); ++i) {
        if (platform::IsLeadByte(static_cast<uint8_t>(paths.instanceName[i]))) {
            ++i;
        } else if (paths.instanceName[i] == '\\') {
            paths.instanceName[i] = ':';
        }
    }
    paths.moduleFolderHost = platform::AbsoluteHostPath(gameFolder);
    paths.moduleFolder = HostToEnginePath(paths.moduleFolderHost);
    if (!platform::EndsWithSeparator(paths.moduleFolder)) {
        paths.moduleFolder += '\\';
    }
    paths.appDataFolder = HostToEnginePath(UserFolder("XDG_DATA_HOME", ".local/share"));
    paths.documentsFolder = HostToEnginePath(DocumentsFolder());
}

void ReadAppendedBlock(engine::Engine& engine, const std::string& executablePath)
{
    formats::AppendedBlock block;
    formats::ReadAppendedBlock(executablePath, block);
    engine.paths.appendedBlockOffset = block.blockOffset;
    engine.paths.executableSize = block.executableSize;
    if (block.hasMagic) {
        engine.paths.appendedPackOffset = block.packOffset;
        engine.paths.screenSaverMode = block.screenSaverFlag != 0 ? 1 : 0;
    }
    if (block.blockOffset == 0) {
        ShowSystemMessage(&engine.backend, "", "FS");
    }
    engine.paths.appendedMode = block.appendedMode;
    engine.paths.distributionMode = block.appendedMode;
}

ScreenSaverAction CheckScreenSaverArguments(const std::vector<std::string>& arguments, int64_t& previewParent)
{
    const auto isSwitch = [](const std::string& arg, char letter) {
        return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-')
            && (arg[1] == letter || arg[1] == static_cast<char>(letter - 32));
    };
    if (arguments.empty()) {
        return ScreenSaverAction::ShowVersion;
    }
    if (arguments.size() == 2 && isSwitch(arguments[0], 'p')) {
        previewParent = std::strtoll(arguments[1].c_str(), nullptr, 10);
        return ScreenSaverAction::Preview;
    }
    if (arguments.size() == 2 && isSwitch(arguments[0], 'a')) {
        return ScreenSaverAction::End;
    }
    if (arguments.size() == 1 && isSwitch(arguments[0], 'c')) {
        return ScreenSaverAction::ShowVersion;
    }
    return ScreenSaverAction::Run;
}

namespace {

int EngineInitSteps(engine::Engine& engine)
{
    const std::string executablePath = platform::ExecutablePath();
    auto& report = engine.report;
    // The error dialog needs the mouse, whatever the game has done with the cursor.
    report.showCursor = [&engine] {
        input::ShowCursorRequest(engine.input.cursor);
        input::ApplyCursorRequest(engine.input.cursor, engine.backend);
    };

    // 1. The program path and up to eight arguments for the scripts.
    engine.paths.argumentTexts.fill(std::string());
    engine.paths.argumentTexts[0] = engine.paths.modulePath;
    engine.paths.argumentCount = static_cast<int>(std::min<size_t>(engine.options.arguments.size(), 8));
    for (int i = 0; i < engine.paths.argumentCount; ++i) {
        engine.paths.argumentTexts[i + 1] = platform::Utf8ToCp932(engine.options.arguments[i]);
    }

    // 2. Machine settings and the save folder name. Until the GPU stage exists its two
    // qualities are drawn by the processor, filtered as GPU drawing filters.
    formats::ReadMachineSettings(engine.machine, engine.paths.moduleFolderHost);
    engine.paths.saveFolderName = "save\\";
    engine.run.gpuDrawing = engine.machine.gpuDrawing;
    engine.run.drawingQuality = engine.machine.drawingQuality;
    engine.graphics.renderer.smoothScaling = engine.run.drawingQuality != 0;

    // 3. The processor-specific pixel routines, as the machine settings allow.
    graphics::SelectKernels(engine.graphics, engine.machine);

    // 4. System probe. There is no Windows build number to map, so the version code is the
    // one for an unknown system.
    engine.system.versionCode = 255;
    engine.system.processorCount = static_cast<int>(static_cast<uint8_t>(platform::ProcessorCount()));
    if (engine.machine.singleWorker) {
        engine.system.maxWorkers = 1;
    }
    engine.system.workerCount = std::min(
        engine.system.maxWorkers, std::max(engine.system.minWorkers, engine.system.processorCount));
    engine.backend.DesktopSize(engine.system.screenWidth, engine.system.screenHeight);
    engine.backend.DesktopInfo(engine.system.screenDepth, engine.system.refreshRate);
    if (engine.system.refreshRate < 60) {
        engine.system.refreshRate = -1;
    }

    // 5. Systems too old to run.
    if (engine.system.versionCode >= 1 && engine.system.versionCode <= 19) {
        ShowSystemMessage(
            &engine.backend, Cp932("エラー"), Cp932("Windows95/NT3.5/NT4 では起動できません。"));
        return -1;
    }

    // 6. The pack name-length table is built by the resource store; the script key here.
    engine.tables.scriptKey = DeriveScriptKey();

    // 7. "/ktcfg": start the settings tool in the game folder and end.
    if (EqualsIgnoringCase(engine.paths.argumentTexts[1], "/ktcfg")) {
        const std::string tool = SettingsToolPath();
        std::vector<std::string> argv = { tool, "/ktcfg" };
        if (engine.backend.IsHeadless()) {
            // A headless engine has nobody at a display: the tool answers on standard output.
            argv.push_back("--no-window");
        }
        if (tool.empty() || !platform::StartDetached(argv, engine.paths.moduleFolderHost)) {
            std::fprintf(stderr, "kesto: cannot start the settings tool ktcfg\n");
        }
        return -1;
    }

    // 8. "/info": the licence notice.
    if (EqualsIgnoringCase(engine.paths.argumentTexts[1], "/info")) {
        report.caption = "License Information";
        ReportError(report, base::kLicenceNotice, 1);
        return -1;
    }

    // 9. Packs.
    engine.resources.report = &engine.report;
    engine.resources.gameFolder = engine.paths.moduleFolderHost;
    engine.resources.appendedMode = engine.paths.appendedMode;
    engine.resources.distributionMode = engine.paths.distributionMode;
    engine.resources.executablePath = executablePath;
    engine.resources.appendedBlockOffset = engine.paths.appendedBlockOffset;
    engine.resources.appendedPackOffset = engine.paths.appendedPackOffset;
    // A refused update pack is left out by the pack reader, but its report stops the engine:
    // start-up cannot complete after a stop report, whichever step made it.
    if (resources::OpenPacks(engine.resources) != 0 || StoppedByReport(engine)) {
        return -1;
    }

    // 10. Distribution data is read from the game folder; otherwise the compiler link hands
    // the compiled files over and names the data root.
    engine.paths.distributionMode = engine.resources.distributionMode;
    if (engine.paths.distributionMode) {
        engine.paths.dataRootFolder = engine.paths.moduleFolder;
    } else if (LinkCompiler(engine) != 0 || StoppedByReport(engine)) {
        return -1;
    }

    // 11. Engine tables, and every command-option switch on.
    InitEngineTables(engine.tables, engine.backend.NowMs());
    engine.run.commandSwitches.fill(1);

    // 12. Write probe, in the current folder: the data folder the game writes into.
    engine.machine.readOnlyFolder = !formats::ProbeWriteAccess(platform::CurrentFolder());

    // 13. Window records.
    for (int i = 0; i < windows::kWindowCount; ++i) {
        engine.windows[i] = windows::EngineWindow {};
        engine.windows[i].index = i;
        engine.windows[i].openState = -1;
    }

    // 14. Project settings.
    if (host::ReadEngineConfiguration(
            engine.project, engine.resources, report, engine.system.screenWidth, engine.system.screenHeight)
            != 0
        || StoppedByReport(engine)) {
        return -1;
    }
    report.editPermission = engine.project.developmentFlag;
    engine.resources.imageExtensionOrder = engine.project.imageExtensionOrder;
    engine.resources.soundExtensionOrder = engine.project.soundExtensionOrder;
    engine.run.frameThreadMode = engine.project.frameThreadMode;
    engine.run.soundSwitch = engine.project.soundOn;

    // 15. Window geometry.
    auto& main = engine.windows[0];
    main.width = engine.project.width;
    main.height = engine.project.height;
    if (engine.paths.screenSaverMode) {
        main.width = engine.system.screenWidth;
        main.height = engine.system.screenHeight;
    }

    // 16. The main window's remaining defaults.
    main.title = engine.project.title;
    main.showAfterFirstFrame = engine.project.showFlag == 1;
    main.closeMode = 1;
    main.openState = 1;

    // 17. The main window.
    platform::WindowDesc desc;
    desc.title = main.title;
    desc.width = main.width;
    desc.height = main.height;
    desc.resizable = engine.project.resizable;
    desc.caption = engine.project.caption;
    main.platformHandle = engine.backend.CreateWindow(desc);
    if (main.platformHandle < 0) {
        ShowSystemMessage(&engine.backend, Cp932("エラー"), Cp932("ウィンドウが生成できませんでした。"));
        return -1;
    }

    // 18. Cursor.
    engine.backend.ShowCursor(true);

    // 19. Timer: the frame counters start from zero.
    engine.loop.frameCalls = 0;
    engine.loop.scriptPasses = 0;
    engine.loop.pacedThisSecond = engine.loop.pacedLastSecond = 0;
    engine.loop.presentedThisSecond = engine.loop.presentedLastSecond = 0;

    // 20-21. Display modes and the menu strip: the main window's display state.
    SetUpWindows(engine);

    // 22. The object trees; the layer, task, sound and menu payloads of their top groups come
    // with their subsystems.
    if (base::CreateObjectTrees(engine.trees, report) != 0 || script::CreateTaskTree(engine.vm) != 0
        || graphics::CreateWindowLayers(
               engine.layers, report, engine.resources, engine.windows[0].width, engine.windows[0].height)
            != 0) {
        return -1;
    }

    // The font faces and the text styles.
    commands::StartTextService(engine);

    // 23-24. The sound device is set up here by its subsystem; then the joysticks.
    input::InitJoysticks(engine.input, engine.backend);

    // 25. The frame time and the start-up local time.
    engine.loop.frameTime = 0;
    engine.system.startupTime = platform::ReadLocalTime();

    // 26. The system report of a GPU start is made by the system probes.

    // 27. The script system.
    if (LoadScriptSystem(engine) != 0) {
        RequestClose(engine);
        return 1;
    }

    // 28-31. Pixel workers, the sound command ring, the sound thread and its root object
    // start here with their subsystems.
    graphics::InstallRenderer(engine.graphics, engine.system.workerCount);
    InstallRenderingHooks(engine.loop);
    SetUpSound(engine);

    // 32. The frame thread starts last (below), once the clocks it paces by are set.

    // 33. The start-up display mode is switched to by the window subsystem.

    // 34. The pausable clocks start now.
    engine.loop.pausableClocks.fill(engine.backend.NowMs());
    engine.loop.deadlineBase = engine.backend.NowMs();
    engine.loop.secondStart = engine.loop.deadlineBase;

    // 35. The GPU stage starts here when GPU drawing is on; until it exists frames are
    // drawn by the processor.
    if (StoppedByReport(engine)) {
        return -1;
    }
    if (engine.run.frameThreadMode) {
        StartFrameThread(engine);
    }
    return 0;
}

} // namespace

int EngineInit(engine::Engine& engine)
{
    // Start-up allocates the big buffers (the windows' layers, the pixel workers, the frame
    // thread); one that cannot be had ends start-up with a report instead of the process.
    try {
        return EngineInitSteps(engine);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
        // A thread that cannot start: its stack could not be had.
    }
    ReportError(engine.report, base::kOutOfMemory, 1);
    return -1;
}

void ShutdownEngine(engine::Engine& engine)
{
    // The sound thread and the frame thread end first; then the workers, the GPU stage,
    // movies, menus, full screen, fonts and windows, in that order.
    engine.loop.running = false;
    JoinFrameThread(engine);
    ShutDownSound(engine);
    graphics::StopRenderer(engine.graphics);
    engine.report.stopFlag = engine.report.stopFlag ? engine.report.stopFlag : 1;
    engine.backend.ShowCursor(true);
    for (auto& window : engine.windows) {
        if (window.platformHandle >= 0) {
            engine.backend.DestroyWindow(window.platformHandle);
            window.platformHandle = -1;
        }
        window.openState = -1;
    }
}

void MakePathOptionsAbsolute(engine::LaunchOptions& options)
{
    for (std::string* path : { &options.inputPath, &options.dumpPath, &options.audioOutPath }) {
        if (!path->empty()) {
            *path = platform::AbsoluteHostPath(*path);
        }
    }
    for (auto& capture : options.captures) {
        capture.path = platform::AbsoluteHostPath(capture.path);
    }
}

int ProcessEntry(engine::Engine& engine)
{
    const std::string executable = platform::ExecutablePath();
    std::string gameFolder = engine.options.gameFolder;
    if (gameFolder.empty()) {
        gameFolder = executable.substr(0, executable.rfind('/') + 1);
    }
    if (!platform::FolderExists(gameFolder)) {
        std::fprintf(stderr, "kesto: the game folder '%s' does not exist\n", gameFolder.c_str());
        return 2;
    }

    // 1-4. One instance per game folder; headless runs skip the guard, since tests start
    // many engines at once.
    InstanceGuard guard;
    if (!engine.backend.IsHeadless()) {
        const auto result = guard.Acquire(gameFolder);
        if (result == InstanceGuard::Result::AnotherStarting
            || result == InstanceGuard::Result::AnotherRunning) {
            return 0;
        }
        engine.loop.raiseRequested = [&guard] { return guard.PollRaiseRequest(); };
    }
    FillPaths(engine.paths, executable, gameFolder);
    guard.EndStartUp();
    platform::ChangeFolder(engine.paths.moduleFolderHost);
    engine.report.dialogs = &engine.backend;
    engine.report.engineFolder = engine.paths.moduleFolderHost;

    // 5-6. The appended block.
    ReadAppendedBlock(engine, executable);

    // 7. Screen-saver builds look at the screen-saver arguments first.
    if (engine.paths.screenSaverMode) {
        switch (CheckScreenSaverArguments(engine.options.arguments, engine.paths.previewParent)) {
        case ScreenSaverAction::Run:
            break;
        case ScreenSaverAction::Preview:
            // Desktops here give a screen saver no parent window to draw a preview into.
            engine.paths.screenSaverPreview = true;
            std::fprintf(stderr, "kesto: the screen-saver preview is not available on this desktop\n");
            guard.Release();
            return 0;
        case ScreenSaverAction::End:
            guard.Release();
            return 0;
        case ScreenSaverAction::ShowVersion:
            ShowSystemMessage(&engine.backend, Cp932("情報"), Cp932("スクリーンセーバー\n\nVersion 1.00"));
            guard.Release();
            return 0;
        }
    }

    // 8-9. Initialise and run.
    if (EngineInit(engine) == 0) {
        RunMainLoop(engine);
    }

    // 10. Shutdown, whatever start-up returned. The restart of step 11 is the caller's
    // (RunKesto), which knows the command line the process was started with.
    engine.loop.stopFlagAtEnd = engine.report.stopFlag;
    ShutdownEngine(engine);
    guard.Release();
    return 0;
}

int RunKesto(const std::vector<std::string>& argv)
{
    engine::LaunchOptions options;
    std::string error;
    switch (ParseCommandLine(argv, options, error)) {
    case CommandLineResult::Help:
        std::fputs(CommandLineHelp().c_str(), stdout);
        return 0;
    case CommandLineResult::Error:
        std::fprintf(stderr, "kesto: %s\n", error.c_str());
        return 2;
    case CommandLineResult::Run:
        break;
    }

    // The engine changes into the game folder: every path of the command line is taken from
    // the folder the command was started in before that.
    MakePathOptionsAbsolute(options);

    platform::BackendOptions backendOptions;
    backendOptions.inputPath = options.inputPath;
    backendOptions.captures = options.captures;
    auto backend = platform::CreateBackend(options.headless ? "headless" : "sdl", backendOptions, error);
    if (!backend) {
        std::fprintf(stderr, "kesto: %s\n", error.c_str());
        return 2;
    }
    if (const std::string reason = backend->StartError(); !reason.empty()) {
        std::fprintf(stderr, "kesto: %s (use --headless to run without a display)\n", reason.c_str());
        return 1;
    }

    // Process entry changes to the game folder; a restart starts from where this process did,
    // so that a relative game folder names the same folder again.
    const std::string startFolder = platform::CurrentFolder();
    uint64_t framesBefore = 0;
    int restarts = 0;
    std::vector<base::ErrorCode> reportedBefore;
    for (;;) {
        auto engine = std::make_unique<engine::Engine>(*backend);
        engine->options = options;
        engine->loop.framesBefore = framesBefore;
        engine->report.history = reportedBefore;
        const int status = ProcessEntry(*engine);
        framesBefore += engine->loop.frameCalls;
        const bool framesLeft
            = options.frameLimit < 0 || framesBefore < static_cast<uint64_t>(options.frameLimit);

        // 11. Restart when the end command asked for it. A headless run restarts in this
        // process on the same backend (its clock, input script and captures go on), so that
        // it stays headless, keeps its options and ends after --frames frames in all.
        if (engine->loop.restartOnExit && options.headless && framesLeft) {
            ++restarts;
            reportedBefore = engine->report.history;
            platform::ChangeFolder(startFolder);
            continue;
        }
        if (!options.dumpPath.empty() && !WriteStateDump(*engine, options.dumpPath, restarts)) {
            std::fprintf(stderr, "kesto: cannot write the state dump %s\n", options.dumpPath.c_str());
        }
        // A windowed engine starts again as a new process with the same command line.
        if (engine->loop.restartOnExit && !options.headless && !platform::StartAgain(argv, startFolder)) {
            std::fprintf(stderr, "kesto: cannot start the engine again\n");
        }
        return status;
    }
}

} // namespace kesto::host
