// The engine's command line: kesto [OPTIONS] [GAME_DIR] [ARG...]. Options start with "--"
// and never reach scripts; ARG... become the scripts' argument texts.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace kesto::host {

enum class CommandLineResult { Run, Help, Error };

// Fills options from argv[1..]. The first plain argument is the game folder unless it is one
// of the engine's own arguments ("/ktcfg", "/info" or a screen-saver switch such as "/s" or
// "/p"), which stay the first script argument as they are on Windows.
CommandLineResult ParseCommandLine(
    const std::vector<std::string>& argv, engine::LaunchOptions& options, std::string& error);

std::string CommandLineHelp();

} // namespace kesto::host
