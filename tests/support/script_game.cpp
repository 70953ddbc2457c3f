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
    if (!folder.WriteFile("ktbin/ktcfg.kbn", MakeProjectSettingsFile(settings))) {
        return false;
    }
    for (const auto& file : formats::writer::BuildGameFiles(game)) {
        if (!folder.WriteFile(GameFilePath(file.name), file.bytes)) {
            return false;
        }
    }
    return true;
}

} // namespace kesto::test
