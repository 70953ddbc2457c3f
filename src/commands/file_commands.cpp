/*
 * Implements five script commands: reading and counting the fields of a CSV resource, the general
 * file command, the file query and the registry read. Each handler first evaluates its slot's
 * arguments. It then reads optional arguments through helpers that fold any evaluator report into
 * a shared `failed` flag, and returns -1 on a failure and 0 otherwise. Script paths pass through
 * PrepareScriptPath and are resolved case-insensitively under the module folder, with GameHostPath
 * giving the place for files that do not exist yet. Results go to a destination variable element,
 * and a destination that names no variable ends the command with 0.
 */
#include "commands/file_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "commands/save_commands.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/layer.hpp"
#include "graphics/picture_writer.hpp"
#include "platform/cp932.hpp"
#include "platform/file_operations.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "savedata/csv_table.hpp"
#include "savedata/preload.hpp"
#include "savedata/registry_files.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"

namespace kesto::commands {
namespace {

namespace p = formats::parameter;

// Null when the current instruction carries no argument for this parameter, which is how every
// optional switch below is detected.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// True when the last evaluation ended with a report; callers test it right after each argument
// read so that the failure belongs to that read.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A text argument, or nullopt when it is absent; `failed` after an evaluation that reported.
std::optional<std::string> OptionalText(engine::Engine& engine, int parameter, bool& failed)
{
    const auto* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        return std::nullopt;
    }
    std::string text(script::ArgumentText(engine.vm, *argument, argument->evaluatorKind));
    // `failed` only ever goes from false to true, so a caller can read several arguments and test
    // the flag once.
    failed = failed || Reported(engine);
    return text;
}

std::optional<int64_t> OptionalNumber(engine::Engine& engine, int parameter, bool& failed)
{
    const auto* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        return std::nullopt;
    }
    const int64_t value = script::ArgumentInteger(engine.vm, *argument);
    failed = failed || Reported(engine);
    return value;
}

// The host path of an existing file or folder (names matched case-insensitively), else the
// path a new one would take.
std::string ExistingHostPath(const engine::Engine& engine, std::string_view prepared)
{
    // Falls back to the new-file path when nothing under the module folder matches.
    if (auto found = platform::ResolveHostPath(engine.paths.moduleFolderHost, prepared)) {
        return *found;
    }
    return GameHostPath(engine, prepared);
}

bool EndsWithFolded(std::string_view text, std::string_view suffix)
{
    // The size check keeps `substr` in range; for example "SAVE.SD" ends with ".sd", while "sd"
    // does not end with ".sd".
    return text.size() >= suffix.size()
        && platform::EqualsFolded(text.substr(text.size() - suffix.size()), suffix);
}

std::string WithoutFinalSeparator(std::string path)
{
    // Strips every trailing separator, so "data\\\\" becomes "data" before folder lookups and
    // folder creation.
    while (platform::EndsWithSeparator(path)) {
        path.pop_back();
    }
    return path;
}

uint8_t VariableType(engine::Engine& engine, int number)
{
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    // A number with no variable record counts as undeclared, so ClearDestination stores a number
    // into it.
    return record ? record->type : script::kTypeUndeclared;
}

// Clears a destination: 0, 0.0 or the empty text by its type.
int ClearDestination(engine::Engine& engine, const script::VariableElement& destination)
{
    if (VariableType(engine, destination.number) == script::kTypeText) {
        return script::StoreText(engine.vm, destination.number, destination.element, "");
    }
    return script::StoreNumber(engine.vm, destination.number, destination.element, 0);
}

int ReadTable(engine::Engine& engine, int slot, std::vector<uint8_t>& bytes)
{
    // A missing file-name argument fails with -1 without a report of its own; the slot parameter
    // is not used in this lookup.
    const auto* file = Argument(engine, p::kCsvFileName);
    if (file == nullptr) {
        return -1;
    }
    const std::string name = PrepareScriptPath(script::ArgumentText(engine.vm, *file, file->evaluatorKind));
    if (Reported(engine)) {
        return -1;
    }
    resources::ResourceData record;
    if (resources::ReadResourceFile(engine.resources, record, name, true, true) != 0) {
        return -1;
    }
    // The data is moved out of the record, so `bytes` takes ownership without a copy.
    bytes = std::move(record.data);
    return 0;
}

int CsvRead(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kCsvRead) != 0) {
        return -1;
    }
    std::vector<uint8_t> bytes;
    // The table is read before the destination is resolved, so an unreadable file fails the
    // command even when no result variable was given.
    if (ReadTable(engine, formats::slot::kCsvRead, bytes) != 0) {
        return -1;
    }
    script::VariableElement destination;
    if (const auto* result = Argument(engine, p::kCsvResult)) {
        if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
            return -1;
        }
    }
    if (!destination.named) {
        return 0;
    }
    int64_t element = 0;
    bool failed = false;
    // Each text that WalkCsv yields goes to the next element from 0 upward. A failed store does
    // not stop the walk, but the command still returns -1.
    savedata::WalkCsv(bytes, [&](std::string_view text) {
        failed |= script::StoreText(engine.vm, destination.number, element++, text) != 0;
    });
    return failed ? -1 : 0;
}

int CsvCount(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kCsvCount) != 0) {
        return -1;
    }
    // Unlike CsvRead, an absent result argument ends the command before the file is read.
    const auto* result = Argument(engine, p::kCsvResult);
    if (result == nullptr) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (ReadTable(engine, formats::slot::kCsvCount, bytes) != 0) {
        return -1;
    }
    int64_t count = 0;
    // The count is the number of texts WalkCsv yields, the same number of elements CsvRead would
    // fill.
    savedata::WalkCsv(bytes, [&](std::string_view) { ++count; });
    script::VariableElement destination;
    if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    if (!destination.named) {
        return 0;
    }
    return script::StoreNumber(engine.vm, destination.number, destination.element, count) != 0 ? -1 : 0;
}

enum class PictureFormat { kBmp, kPng, kJpeg };

// Writes the layer's picture to file A; -1 after a report or a failed encoding.
int WriteLayerPicture(engine::Engine& engine, std::string_view command, std::string_view layerPath,
    std::string fileName, bool& failed)
{
    base::ObjectNode* node = FindCommandLayer(engine, command, layerPath);
    const graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr) {
        return -1;
    }
    // PNG is the default. BMP = 1 selects BMP, and any other BMP value selects PNG. PNG = 1
    // overrides BMP, and JPEG = 1 overrides both, so BMP = 1 with JPEG = 1 writes a JPEG. All four
    // reads happen before the single `failed` check.
    PictureFormat format = PictureFormat::kPng;
    if (auto bmp = OptionalNumber(engine, p::kFileCommandBmp, failed)) {
        format = *bmp == 1 ? PictureFormat::kBmp : PictureFormat::kPng;
    }
    if (auto png = OptionalNumber(engine, p::kFileCommandPng, failed); png && *png == 1) {
        format = PictureFormat::kPng;
    }
    if (auto jpeg = OptionalNumber(engine, p::kFileCommandJpeg, failed); jpeg && *jpeg == 1) {
        format = PictureFormat::kJpeg;
    }
    const std::optional<int64_t> quality = OptionalNumber(engine, p::kFileCommandQuality, failed);
    if (failed) {
        return -1;
    }
    const std::string_view extension = format == PictureFormat::kBmp ? ".bmp"
        : format == PictureFormat::kPng                              ? ".png"
                                                                     : ".jpg";
    // The extension is added only when the name lacks it in any case: "shot" saved as JPEG becomes
    // "shot.jpg", and "SHOT.PNG" saved as PNG stays as it is.
    if (!EndsWithFolded(fileName, extension)) {
        fileName += extension;
    }
    std::vector<uint8_t> bytes;
    bool encoded = true;
    switch (format) {
    case PictureFormat::kBmp:
        bytes = graphics::EncodeBmp(layer->image);
        break;
    case PictureFormat::kPng:
        // The PNG level defaults to 5 and is clamped to 0..9. The JPEG quality defaults to 90 and
        // is clamped to 1..100, so 150 becomes 100. PNG also receives whether the image lacks
        // alpha.
        encoded = graphics::EncodePng(layer->image,
            static_cast<int>(std::clamp<int64_t>(quality.value_or(5), 0, 9)), !layer->image.hasAlpha, bytes);
        break;
    case PictureFormat::kJpeg:
        encoded = graphics::EncodeJpeg(
            layer->image, static_cast<int>(std::clamp<int64_t>(quality.value_or(90), 1, 100)), bytes);
        break;
    }
    if (!encoded) {
        return -1;
    }
    // A write failure shows a plain message box and returns -1.
    if (platform::ReplaceFileAtomically(GameHostPath(engine, fileName), bytes.data(), bytes.size()) != 0) {
        base::ShowSystemMessage(engine.report.dialogs, "", "File Create Error.");
        return -1;
    }
    return 0;
}

int FileCommand(engine::Engine& engine)
{
    const int slot = formats::slot::kFileCommand;
    // The switches run in a fixed order within one instruction: preloads, layer picture, folder
    // creation, copy, delete, then open. Only the picture and the argument reads can fail the
    // command, and the outcomes of the other actions are ignored.
    if (script::EvaluateArguments(engine.vm, slot) != 0) {
        return -1;
    }
    const std::string_view command = script::CommandName(engine.vm.scripts, slot);
    bool failed = false;
    const std::optional<std::string> rawA = OptionalText(engine, p::kFileCommandFileA, failed);
    const std::optional<std::string> rawB = OptionalText(engine, p::kFileCommandFileB, failed);
    std::optional<std::string> folder = OptionalText(engine, p::kFileCommandFolder, failed);
    if (failed) {
        return -1;
    }
    // The prepared name serves the file operations, while `rawA` is kept as written for the open
    // fallback below.
    const std::optional<std::string> fileA = rawA ? std::optional(PrepareScriptPath(*rawA)) : std::nullopt;
    if (folder) {
        *folder = PrepareScriptPath(*folder);
        // A folder always ends with a backslash after this, so "data" becomes "data\\" before the
        // separator is stripped again for lookups.
        if (!platform::EndsWithSeparator(*folder)) {
            *folder += '\\';
        }
    }

    const int kinds[2] = { resources::kMediaImage, resources::kMediaSound };
    const int preloads[2] = { p::kFileCommandPreloadImage, p::kFileCommandPreloadSound };
    // The image preload switch pairs with the image media kind and the sound switch with sound.
    // The switch value is the preload group, and nothing is preloaded without file A.
    for (int i = 0; i < 2; ++i) {
        const std::optional<int64_t> group = OptionalNumber(engine, preloads[i], failed);
        if (failed) {
            return -1;
        }
        if (group && fileA) {
            savedata::PreloadFile(engine.resources, *group, *fileA, kinds[i]);
        }
    }

    if (const std::optional<std::string> layerPath = OptionalText(engine, p::kFileCommandLayerPath, failed)) {
        // Writing a layer picture needs file A; without it the command fails even though the layer
        // path was valid.
        if (failed || !fileA || WriteLayerPicture(engine, command, *layerPath, *fileA, failed) != 0) {
            return -1;
        }
    }
    if (failed) {
        return -1;
    }

    // Only the presence of the switch matters, not its value.
    if (Argument(engine, p::kFileCommandCreateFolder) && folder) {
        platform::MakeFolders(GameHostPath(engine, WithoutFinalSeparator(*folder)));
    }
    if (Argument(engine, p::kFileCommandCopy) && fileA && rawB) {
        // The copy source is matched case-insensitively when it exists, and the destination is
        // built from file B.
        platform::CopyFileReplacing(
            ExistingHostPath(engine, *fileA), GameHostPath(engine, PrepareScriptPath(*rawB)));
    }
    if (Argument(engine, p::kFileCommandDelete)) {
        // Only save files and empty folders can go: the name always ends in ".sd", and a
        // folder is removed only when it is empty.
        if (fileA) {
            std::string saveFile = *fileA;
            // For example "slot1" is deleted as "slot1.sd". A name that resolves to nothing is
            // passed over without a report.
            if (!EndsWithFolded(saveFile, ".sd")) {
                saveFile += ".sd";
            }
            if (auto found = platform::ResolveHostPath(engine.paths.moduleFolderHost, saveFile)) {
                platform::RemoveFile(*found);
            }
        }
        if (folder) {
            if (auto found
                = platform::ResolveHostPath(engine.paths.moduleFolderHost, WithoutFinalSeparator(*folder))) {
                platform::RemoveEmptyFolder(*found);
            }
        }
    }
    const bool open = Argument(engine, p::kFileCommandOpen) != nullptr;
    // Open takes precedence, so giving both switches opens without waiting.
    const bool openAndWait = !open && Argument(engine, p::kFileCommandOpenAndWait) != nullptr;
    // An empty file A skips opening, and the parameters argument is then never read.
    if ((open || openAndWait) && fileA && !fileA->empty()) {
        const std::optional<std::string> parameters = OptionalText(engine, p::kFileCommandParameters, failed);
        if (failed) {
            return -1;
        }
        // An existing file opens by its host path; anything else (an address) goes to the
        // desktop as the script wrote it.
        const auto found = platform::ResolveHostPath(engine.paths.moduleFolderHost, *fileA);
        const std::string target = found ? *found : platform::Cp932ToUtf8(*rawA);
        // Script text is CP932 and is converted to UTF-8 before being handed to the desktop.
        platform::OpenWithDesktop(target, platform::Cp932ToUtf8(parameters.value_or("")), openAndWait);
    }
    return 0;
}

// The first name that the resource search finds among the candidates.
bool ResourceExists(
    engine::Engine& engine, const std::string& name, std::initializer_list<std::string_view> extensions)
{
    // The name is tried as written first and then with each extension appended in order, stopping
    // at the first hit; for an image "bg" that means "bg", "bg.bmp", "bg.png" and so on. A
    // positive LocateFile result counts as found.
    resources::ResourceData record;
    if (resources::LocateFile(engine.resources, record, name, false) > 0) {
        return true;
    }
    for (std::string_view extension : extensions) {
        resources::ResourceData candidate;
        if (resources::LocateFile(engine.resources, candidate, name + std::string(extension), false) > 0) {
            return true;
        }
    }
    return false;
}

int FileQuery(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kFileQuery) != 0) {
        return -1;
    }
    int kind = -1;
    // The loop does not break, so the last kind argument present wins.
    for (int parameter = p::kFileQueryFolder; parameter <= p::kFileQuerySound; ++parameter) {
        if (Argument(engine, parameter)) {
            kind = parameter;
        }
    }
    const auto* result = Argument(engine, p::kFileQueryResult);
    // Without a kind or a result argument there is nothing to answer, and the command succeeds.
    if (kind < 0 || result == nullptr) {
        return 0;
    }
    bool failed = false;
    const std::string name = PrepareScriptPath(OptionalText(engine, kind, failed).value_or(""));
    script::VariableElement destination;
    if (failed || script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    if (!destination.named) {
        return 0;
    }
    int question = -1;
    // Unlike the kind, the first question present wins. With no question at all, `stored` stays 0
    // and nothing is written.
    for (int parameter = p::kFileQueryExists; parameter <= p::kFileQueryProgram && question < 0;
         ++parameter) {
        if (Argument(engine, parameter)) {
            question = parameter;
        }
    }
    int stored = 0;
    if (question == p::kFileQueryExists) {
        bool exists = false;
        if (kind == p::kFileQueryFolder) {
            // A folder must resolve under the module folder and also be a folder, not a file with
            // that name. Images and sounds search the resource system with their usual extensions,
            // and other kinds search the plain name.
            const auto found
                = platform::ResolveHostPath(engine.paths.moduleFolderHost, WithoutFinalSeparator(name));
            exists = found && platform::FolderExists(*found);
        } else if (kind == p::kFileQueryImage) {
            exists = ResourceExists(engine, name, { ".bmp", ".png", ".jpg", ".gif", ".psd" });
        } else if (kind == p::kFileQuerySound) {
            exists = ResourceExists(engine, name, { ".ogg", ".wav" });
        } else {
            exists = ResourceExists(engine, name, {});
        }
        stored = script::StoreNumber(engine.vm, destination.number, destination.element, exists ? 1 : 0);
    } else if (question == p::kFileQuerySize) {
        int64_t size = 0;
        // Only the file kind measures a size; other kinds store 0, and a negative size from
        // RegularFileSize is stored as 0.
        if (kind == p::kFileQueryFile) {
            if (const auto found = platform::ResolveHostPath(engine.paths.moduleFolderHost, name)) {
                size = std::max<int64_t>(platform::RegularFileSize(*found), 0);
            }
        }
        stored = script::StoreNumber(engine.vm, destination.number, destination.element, size);
    } else if (question == p::kFileQueryProgram) {
        // A folder clears the destination. A text destination gets the associated program
        // converted to CP932, or the empty text when the file is not found. A numeric destination
        // gets 0.
        if (kind == p::kFileQueryFolder) {
            stored = ClearDestination(engine, destination);
        } else if (VariableType(engine, destination.number) == script::kTypeText) {
            const auto found = platform::ResolveHostPath(engine.paths.moduleFolderHost, name);
            const std::string program = found ? platform::FindAssociatedProgram(*found) : std::string();
            stored = script::StoreText(
                engine.vm, destination.number, destination.element, platform::Utf8ToCp932(program));
        } else {
            stored = script::StoreNumber(engine.vm, destination.number, destination.element, 0);
        }
    }
    return stored != 0 ? -1 : 0;
}

int RegistryRead(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kRegistryRead) != 0) {
        return -1;
    }
    const auto* result = Argument(engine, p::kRegistryReadResult);
    if (result == nullptr) {
        return 0;
    }
    bool failed = false;
    // An absent key or value name becomes the empty text rather than a failure.
    std::string key = OptionalText(engine, p::kRegistryReadKey, failed).value_or("");
    const std::string valueName = OptionalText(engine, p::kRegistryReadValueName, failed).value_or("");
    script::VariableElement destination;
    if (failed || script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    // Slashes become backslashes before the root check, so "HKEY_CURRENT_USER/Software" is checked
    // as "HKEY_CURRENT_USER\\Software".
    platform::SlashesToBackslashes(key);
    if (!destination.named || !savedata::HasRegistryRoot(key)) {
        return 0;
    }
    // Registry files from the module folder come first in the list, followed by those from the
    // user configuration folder.
    std::vector<std::string> files = savedata::RegistryFilesIn(engine.paths.moduleFolderHost);
    for (auto& file :
        savedata::RegistryFilesIn(platform::JoinHostPath(platform::UserConfigFolder(), "kesto/registry"))) {
        files.push_back(std::move(file));
    }
    std::string value;
    if (!savedata::ReadRegistryValue(files, key, valueName, value)) {
        // A value that is not found clears the destination by its type.
        return ClearDestination(engine, destination) != 0 ? -1 : 0;
    }
    // A found value is stored only into a text destination; a numeric destination is left
    // unchanged.
    if (VariableType(engine, destination.number) != script::kTypeText) {
        return 0;
    }
    return script::StoreText(engine.vm, destination.number, destination.element, value) != 0 ? -1 : 0;
}

} // namespace

void RegisterFileCommands(script::ScriptSystem& scripts)
{
    // Binds each handler to its fixed command slot.
    script::RegisterCommandHandler(scripts, formats::slot::kCsvRead, CsvRead);
    script::RegisterCommandHandler(scripts, formats::slot::kCsvCount, CsvCount);
    script::RegisterCommandHandler(scripts, formats::slot::kFileCommand, FileCommand);
    script::RegisterCommandHandler(scripts, formats::slot::kFileQuery, FileQuery);
    script::RegisterCommandHandler(scripts, formats::slot::kRegistryRead, RegistryRead);
}

} // namespace kesto::commands
