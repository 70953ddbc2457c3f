#include "host/startup.hpp"

#include "host/configuration.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "devtools/compiler_link.hpp"
#include "graphics/composition.hpp"
#include "graphics/layer.hpp"
#include "commands/layer_commands.hpp"
#include "host/command_line.hpp"
#include "host/engine_tables.hpp"
#include "host/frame_loop.hpp"
#include "host/instance_guard.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"
#include "formats/appended_block.hpp"
#include "formats/exe_trailer.hpp"
#include "resources/pack_reader.hpp"
#include "commands/builtin_values.hpp"
#include "commands/control_flow.hpp"
#include "commands/math_commands.hpp"
#include "script/script_loader.hpp"
#include "script/tasks.hpp"
#include "commands/variable_commands.hpp"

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
    if (platform::RunAndCapture({"xdg-user-dir", "DOCUMENTS"}, output) == 0) {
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

} // namespace

void RegisterCommands(engine::Engine& engine)
{
    script::RegisterTaskCommands(engine.scripts);
    commands::RegisterVariableCommands(engine.scripts);
    commands::RegisterLayerCommands(engine.scripts);
    commands::InstallBuiltInValues(engine);
    commands::RegisterBuiltInCommands(engine.scripts);
    commands::RegisterControlFlowCommands(engine.scripts);
}

int LoadScriptSystem(engine::Engine& engine)
{
    engine.scripts.pauseStep = [](engine::Engine& e) {
        UpdatePause(e);
        DispatchMessages(e);
    };
    RegisterCommands(engine);
    if (script::LoadScriptTables(engine) != 0) {
        return 1;
    }
    const int started = script::StartSystemTask(engine);
    if (started != 0) {
        return started;
    }
    engine.host.runTaskTree = [](engine::Engine& e) { return script::RunTaskTree(e, e.trees.tasks.Root()); };
    return 0;
}

void FillPaths(engine::HostState& host, const std::string& executablePath, const std::string& gameFolder)
{
    host.modulePath = HostToEnginePath(executablePath);
    host.instanceName = host.modulePath;
    for (size_t i = 0; i < host.instanceName.size(); ++i) {
        if (platform::IsLeadByte(static_cast<uint8_t>(host.instanceName[i]))) {
            ++i;
        } else if (host.instanceName[i] == '\\') {
            host.instanceName[i] = ':';
        }
    }
    host.moduleFolderHost = platform::AbsoluteHostPath(gameFolder);
    host.moduleFolder = HostToEnginePath(host.moduleFolderHost);
    if (!platform::EndsWithSeparator(host.moduleFolder)) {
        host.moduleFolder += '\\';
    }
    host.appDataFolder = HostToEnginePath(UserFolder("XDG_DATA_HOME", ".local/share"));
    host.documentsFolder = HostToEnginePath(DocumentsFolder());
}

void ReadAppendedBlock(engine::Engine& engine, const std::string& executablePath)
{
    auto& host = engine.host;
    formats::AppendedBlock block;
    formats::ReadAppendedBlock(executablePath, block);
    host.appendedBlockOffset = block.blockOffset;
    host.executableSize = block.executableSize;
    if (block.hasMagic) {
        host.appendedPackOffset = block.packOffset;
        host.screenSaverMode = block.screenSaverFlag != 0 ? 1 : 0;
    }
    if (block.blockOffset == 0) {
        ShowSystemMessage(&engine.backend, "", "FS");
    }
    host.appendedMode = block.appendedMode;
    host.distributionMode = block.appendedMode;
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

int EngineInit(engine::Engine& engine)
{
    const std::string executablePath = platform::ExecutablePath();
    auto& host = engine.host;
    auto& report = engine.report;

    // 1. The program path and up to eight arguments for the scripts.
    host.argumentTexts.fill(std::string());
    host.argumentTexts[0] = host.modulePath;
    host.argumentCount = static_cast<int>(std::min<size_t>(engine.options.arguments.size(), 8));
    for (int i = 0; i < host.argumentCount; ++i) {
        host.argumentTexts[i + 1] = platform::Utf8ToCp932(engine.options.arguments[i]);
    }

    // 2. Machine settings and the save folder name.
    formats::ReadMachineSettings(engine.machine, host.moduleFolderHost);
    host.saveFolderName = "save\\";
    host.gpuDrawing = engine.machine.gpuDrawing;
    host.drawingQuality = engine.machine.drawingQuality;

    // 3. The processor-specific pixel routines, as the machine settings allow.
    graphics::SelectKernels(engine.graphics, engine.machine);

    // 4. System probe. There is no Windows build number to map, so the version code is the
    // one for an unknown system.
    host.versionCode = 255;
    host.processorCount = static_cast<int>(static_cast<uint8_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    if (engine.machine.singleWorker) {
        host.maxWorkers = 1;
    }
    host.workerCount = std::min(host.maxWorkers, std::max(host.minWorkers, host.processorCount));
    engine.backend.DesktopSize(host.screenWidth, host.screenHeight);
    engine.backend.DesktopInfo(host.screenDepth, host.refreshRate);
    if (host.refreshRate < 60) {
        host.refreshRate = -1;
    }

    // 5. Systems too old to run.
    if (host.versionCode >= 1 && host.versionCode <= 19) {
        ShowSystemMessage(&engine.backend, Cp932("エラー"), Cp932("Windows95/NT3.5/NT4 では起動できません。"));
        return -1;
    }

    // 6. The pack name-length table is built by the resource store; the script key here.
    engine.tables.scriptKey = DeriveScriptKey();

    // 7. "/ktcfg": start the settings tool in the game folder and end.
    if (EqualsIgnoringCase(host.argumentTexts[1], "/ktcfg")) {
        const std::string tool = SettingsToolPath();
        if (tool.empty() || !platform::StartDetached({tool, "/ktcfg"}, host.moduleFolderHost)) {
            std::fprintf(stderr, "kesto: cannot start the settings tool ktcfg\n");
        }
        return -1;
    }

    // 8. "/info": the licence notice.
    if (EqualsIgnoringCase(host.argumentTexts[1], "/info")) {
        report.caption = "License Information";
        ReportError(report, 100000, 1);
        return -1;
    }

    // 9. Packs.
    engine.resources.report = &engine.report;
    engine.resources.gameFolder = host.moduleFolderHost;
    engine.resources.appendedMode = host.appendedMode;
    engine.resources.distributionMode = host.distributionMode;
    engine.resources.executablePath = executablePath;
    engine.resources.appendedBlockOffset = host.appendedBlockOffset;
    engine.resources.appendedPackOffset = host.appendedPackOffset;
    if (resources::OpenPacks(engine.resources) != 0) {
        return -1;
    }

    // 10. Distribution data is read from the game folder; otherwise the compiler link hands
    // the compiled files over and names the data root.
    host.distributionMode = engine.resources.distributionMode;
    if (host.distributionMode) {
        host.dataRootFolder = host.moduleFolder;
    } else if (devtools::CompilerLink(engine, [](engine::Engine& e) { InitEngineTables(e.tables, e.backend.NowMs()); }) != 0) {
        return -1;
    }


    // 11. Engine tables, and every command-option switch on.
    InitEngineTables(engine.tables, engine.backend.NowMs());
    host.commandSwitches.fill(1);

    // 12. Write probe.
    engine.machine.readOnlyFolder = !formats::ProbeWriteAccess(host.moduleFolderHost);

    // 13. Window records.
    for (int i = 0; i < engine::kWindowCount; ++i) {
        host.windows[i] = engine::EngineWindow {};
        host.windows[i].index = i;
        host.windows[i].openState = -1;
    }

    // 14. Project settings.
    if (host::ReadEngineConfiguration(engine.project, engine.resources, report, host.screenWidth, host.screenHeight) != 0) {
        return -1;
    }
    report.editPermission = engine.project.developmentFlag;
    engine.resources.imageExtensionOrder = engine.project.imageExtensionOrder;
    engine.resources.soundExtensionOrder = engine.project.soundExtensionOrder;
    host.frameThreadMode = engine.project.frameThreadMode;
    host.soundSwitch = engine.project.soundOn;

    // 15. Window geometry and the scratch pixel buffer.
    auto& main = host.windows[0];
    main.width = engine.project.width;
    main.height = engine.project.height;
    if (host.screenSaverMode) {
        main.width = host.screenWidth;
        main.height = host.screenHeight;
    }
    int workWidth = main.width;
    int workHeight = main.height;
    if (workWidth > host.screenWidth || workHeight > host.screenHeight) {
        workWidth = host.screenWidth / 2;
        workHeight = host.screenHeight / 2;
    }
    const size_t scratch = static_cast<size_t>(workWidth) + static_cast<size_t>(workWidth) * workHeight + 1;
    host.scratchPixels.assign(scratch, 0);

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
    host.frameCalls = 0;
    host.scriptPasses = 0;
    host.pacedThisSecond = host.pacedLastSecond = 0;
    host.presentedThisSecond = host.presentedLastSecond = 0;

    // 20-21. Display modes and the menu strip are set up here by the window subsystem.

    // 22. The object trees; the layer, task, sound and menu payloads of their top groups come
    // with their subsystems.
    if (base::CreateObjectTrees(engine.trees, report) != 0 || graphics::CreateWindowLayers(engine) != 0) {
        return -1;
    }

    // 23-24. The sound device and the joysticks are set up here by their subsystems.

    // 25. The frame time and the start-up local time.
    host.frameTime = 0;
    host.startupTime = platform::ReadLocalTime();

    // 26. The system report of a GPU start is made by the system probes.

    // 27. The script system.
    if (LoadScriptSystem(engine) != 0) {
        RequestClose(engine);
        return 1;
    }

    // 28-31. Pixel workers, the sound command ring, the sound thread and its root object
    // start here with their subsystems.
    graphics::InstallRenderer(engine);

    // 32. The frame thread.
    if (host.frameThreadMode) {
        StartFrameThread(engine);
    }

    // 33. The start-up display mode is switched to by the window subsystem.

    // 34. The pausable clocks start now.
    host.pausableClocks.fill(engine.backend.NowMs());
    host.deadlineBase = engine.backend.NowMs();
    host.secondStart = host.deadlineBase;

    // 35. The GPU stage starts here when GPU drawing is on; until it exists frames are
    // drawn by the processor.
    return 0;
}

void ShutdownEngine(engine::Engine& engine)
{
    // The sound thread and the frame thread end first; then the workers, the GPU stage,
    // movies, menus, full screen, fonts and windows, in that order.
    engine.host.running = false;
    JoinFrameThread(engine);
    graphics::StopRenderer(engine);
    engine.report.stopFlag = engine.report.stopFlag ? engine.report.stopFlag : 1;
    engine.backend.ShowCursor(true);
    for (auto& window : engine.host.windows) {
        if (window.platformHandle >= 0) {
            engine.backend.DestroyWindow(window.platformHandle);
            window.platformHandle = -1;
        }
        window.openState = -1;
    }
}

int ProcessEntry(engine::Engine& engine)
{
    auto& host = engine.host;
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
        if (result == InstanceGuard::Result::AnotherStarting || result == InstanceGuard::Result::AnotherRunning) {
            return 0;
        }
        host.raiseRequested = [&guard] { return guard.PollRaiseRequest(); };
    }
    FillPaths(host, executable, gameFolder);
    guard.EndStartUp();
    platform::ChangeFolder(host.moduleFolderHost);
    engine.report.dialogs = &engine.backend;
    engine.report.engineFolder = host.moduleFolderHost;

    // 5-6. The appended block.
    ReadAppendedBlock(engine, executable);

    // 7. Screen-saver builds look at the screen-saver arguments first.
    if (host.screenSaverMode) {
        switch (CheckScreenSaverArguments(engine.options.arguments, host.previewParent)) {
        case ScreenSaverAction::Run:
            break;
        case ScreenSaverAction::Preview:
            // Desktops here give a screen saver no parent window to draw a preview into.
            host.screenSaverPreview = true;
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

    // 10. Shutdown, whatever start-up returned.
    host.stopFlagAtEnd = engine.report.stopFlag;
    ShutdownEngine(engine);
    guard.Release();

    // 11. Restart when the end command asked for it.
    if (host.restartOnExit) {
        std::vector<std::string> argv = {executable};
        if (!engine.options.gameFolder.empty()) {
            argv.push_back(engine.options.gameFolder);
        }
        argv.insert(argv.end(), engine.options.arguments.begin(), engine.options.arguments.end());
        if (!platform::StartAgain(argv)) {
            std::fprintf(stderr, "kesto: cannot start the engine again\n");
        }
    }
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

    std::unique_ptr<platform::Backend> backend;
    if (options.headless) {
        platform::HeadlessOptions headless;
        headless.inputPath = options.inputPath;
        headless.captures = options.captures;
        backend = platform::CreateHeadlessBackend(headless, error);
        if (!backend) {
            std::fprintf(stderr, "kesto: %s\n", error.c_str());
            return 2;
        }
    } else {
        backend = platform::CreateSdlBackend();
        if (const std::string reason = backend->StartError(); !reason.empty()) {
            std::fprintf(stderr, "kesto: %s (use --headless to run without a display)\n", reason.c_str());
            return 1;
        }
    }

    auto engine = std::make_unique<engine::Engine>(*backend);
    engine->options = options;
    const int status = ProcessEntry(*engine);
    if (!options.dumpPath.empty() && !WriteStateDump(*engine, options.dumpPath)) {
        std::fprintf(stderr, "kesto: cannot write the state dump %s\n", options.dumpPath.c_str());
    }
    return status;
}

} // namespace kesto::host
