// Writes a whole game folder for tests: the project settings and every compiled file under
// ktbin/ as the script writer builds them.
#pragma once

#include <string>
#include <vector>

#include "formats/script_writer.hpp"
#include "support/config_files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {

// Writes ktbin/ktcfg.kbn and the files of `game`; false when a file could not be written.
bool WriteGameFolder(const TempFolder& folder, const formats::writer::GameSpec& game,
    const ProjectSettingsFields& settings = {});
bool WriteGameFiles(const TempFolder& folder, const std::vector<formats::writer::GameFile>& files,
    const ProjectSettingsFields& settings = {});

// The host path inside the folder of a compiled file named as the engine names it
// ("ktbin\ktt00000.kbn" gives "ktbin/ktt00000.kbn").
std::string GameFilePath(const std::string& engineName);

} // namespace kesto::test
