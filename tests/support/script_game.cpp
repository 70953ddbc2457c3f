/*
 * Writes a game folder: ktbin/ktcfg.kbn from the settings first, then each compiled file at its
 * host path, stopping at the first file that fails to write.
 */
#include "support/script_game.hpp"

namespace kesto::test {

std::string GameFilePath(const std::string& engineName)
{
    std::string path = engineName;
    for (auto& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

bool WriteGameFolder(
    const TempFolder& folder, const formats::writer::GameSpec& game, const ProjectSettingsFields& settings)
{
    return WriteGameFiles(folder, formats::writer::BuildGameFiles(game), settings);
}

bool WriteGameFiles(const TempFolder& folder, const std::vector<formats::writer::GameFile>& files,
    const ProjectSettingsFields& settings)
{
    // Written even when `files` is empty, so a folder always gets a settings file.
    if (!folder.WriteFile("ktbin/ktcfg.kbn", MakeProjectSettingsFile(settings))) {
        return false;
    }
    for (const auto& file : files) {
        if (!folder.WriteFile(GameFilePath(file.name), file.bytes)) {
            return false;
        }
    }
    return true;
}

} // namespace kesto::test
