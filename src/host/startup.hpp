// Process entry, the ordered engine initialisation, shutdown and restart.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace kesto::host {

// The whole program: command line, backend, process entry, state dump. Returns the exit status.
int RunKesto(const std::vector<std::string>& argv);

// Makes the path options (input script, captures, dump, audio output) absolute against the
// current folder, which process entry leaves for the game folder.
void MakePathOptionsAbsolute(engine::LaunchOptions& options);

// Process entry from the single-instance guard to shutdown, on an engine whose options are
// set. Returns the exit status (0 also when start-up failed after showing why).
int ProcessEntry(engine::Engine& engine);

// Returns 0 to run the loop, 1 when the script system could not be loaded (close already
// requested), -1 after a failure that was shown, or for an option that ends the process.
int EngineInit(engine::Engine& engine);

void ShutdownEngine(engine::Engine& engine);

// Loads the compiled tables of the script system (error texts first, then the command
// definitions, the variable table, the script list, the declarations and the labels), binds
// the task "SYSTEM" to "SYSTEM_START" and hooks the task walk into the frame step. Returns 0,
// 1 when a file or the start label failed, -1 when the task "SYSTEM" is missing.
int LoadScriptSystem(engine::Engine& engine);

enum class ScreenSaverAction { Run, Preview, End, ShowVersion };
// The screen-saver arguments (after the program name) decide how a screen-saver build starts.
ScreenSaverAction CheckScreenSaverArguments(
    const std::vector<std::string>& arguments, int64_t& previewParent);

// Fills the module path, instance name, module folder and the user's folders from the
// executable's path and the game folder (host paths).
void FillPaths(engine::ProcessPaths& paths, const std::string& executablePath, const std::string& gameFolder);

// Reads the executable trailer and the appended block; shows "FS" when the trailer is missing.
void ReadAppendedBlock(engine::Engine& engine, const std::string& executablePath);

// Writes the headless state dump as JSON; `restarts` counts the engines that ended with a
// restart before this one.
bool WriteStateDump(const engine::Engine& engine, const std::string& hostPath, int restarts = 0);

} // namespace kesto::host
