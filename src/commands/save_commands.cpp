/*
 * Implements SaveData, LoadData and SaveSlotsClear, which move a layer's pixels or a variable's
 * value between the script and numbered save slots held in engine.savedata. SaveData builds a
 * payload with LayerPayload or VariablePayload, stages it into a slot, and when a file name is
 * given writes the staged slots to that file. LoadData reads one slot back from a file and hands
 * it to LoadLayer or LoadVariable. Save file names pass PrepareSaveName and are joined under the
 * save folder, which defaults to "save" below the module folder. FindCommandLayer,
 * PrepareScriptPath and GameHostPath are the helpers declared outside this file's anonymous
 * namespace.
 */
#include "commands/save_commands.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "formats/save_file.hpp"
#include "graphics/layer.hpp"
#include "platform/cp932.hpp"
#include "platform/file_operations.hpp"
#include "platform/files.hpp"
#include "savedata/save_data.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"

namespace kesto::commands {
namespace {

namespace p = formats::parameter;

const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// The parameter's name from the command table, used as an argument in error messages.
std::string_view ParameterName(const engine::Engine& engine, int slot, int parameter)
{
    return script::ParameterName(engine.vm.scripts.commands[static_cast<size_t>(slot)], parameter);
}

void Report(engine::Engine& engine, base::ErrorCode code, std::initializer_list<base::ReportArg> args)
{
    base::ReportScriptError(engine.report, code, 1, args);
}

// The save file's name under the name rules; false after a report.
bool SaveFileName(
    engine::Engine& engine, std::string_view command, std::string_view name, std::string& prepared)
{
    // A too-long name and a name with a folder part are each reported with the command and the
    // name as the script wrote it.
    switch (savedata::PrepareSaveName(name, prepared)) {
    case savedata::SaveNameStatus::kTooLong:
        Report(engine, base::kSaveDataNameTooLong, { command, name });
        return false;
    case savedata::SaveNameStatus::kFolder:
        Report(engine, base::kFolderInSaveDataName, { command, name });
        return false;
    case savedata::SaveNameStatus::kOk:
        break;
    }
    return true;
}

// Trailing slashes and backslashes are trimmed, e.g. "save\\" becomes "save", and an empty setting
// uses "save"; a setting made only of slashes trims to empty.
std::string SaveFolderHost(const engine::Engine& engine)
{
    std::string folder
        = engine.paths.saveFolderName.empty() ? std::string("save") : engine.paths.saveFolderName;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return GameHostPath(engine, folder);
}

std::string SaveFileHost(const engine::Engine& engine, const std::string& prepared)
{
    // The prepared name is CP932 and is converted to UTF-8 before being joined to the host folder.
    return platform::JoinHostPath(SaveFolderHost(engine), platform::Cp932ToUtf8(prepared));
}

// A variable's record image payload, with the estimate that sizes its slot.
void VariablePayload(engine::Engine& engine, const script::VariableElement& source,
    std::vector<uint8_t>& payload, size_t& estimate)
{
    script::VariableRecord* record = script::FindVariable(engine.vm.variables, source.number);
    const uint8_t type = record ? record->type : script::kTypeUndeclared;
    // A whole array is saved only when the argument is a reference (reference 1) to a variable
    // with dimensions; otherwise the single addressed element is saved.
    const bool wholeArray = record && source.reference == 1 && record->dimensionCount > 0;
    // An undeclared or unknown type saves only a head resized to 8 bytes, with an estimate of 20.
    if (type < script::kTypeInteger || type > script::kTypeText) {
        formats::AppendSavedVariableHead(payload, type, {}, 0);
        payload.resize(8);
        estimate = 20;
        return;
    }
    if (wholeArray) {
        const std::span<const uint32_t> sizes(record->dimensions.data(), record->dimensionCount);
        // Text arrays carry all their texts, numeric arrays 8 bytes per element; e.g. a 3 by 4
        // integer array writes 96 value bytes.
        if (type == script::kTypeText) {
            const uint32_t bytes = savedata::TextValueBytes(record->texts);
            formats::AppendSavedVariableHead(payload, type, sizes, bytes);
            savedata::AppendTextValues(payload, record->texts);
            estimate = savedata::EstimateArrayRecord(sizes.size(), bytes);
        } else {
            const auto count = static_cast<uint32_t>(record->elementCount);
            formats::AppendSavedVariableHead(payload, type, sizes, 8 * count);
            if (type == script::kTypeInteger) {
                savedata::AppendIntegerValues(payload, record->integers);
            } else {
                savedata::AppendRealValues(payload, record->reals);
            }
            estimate = savedata::EstimateArrayRecord(sizes.size(), 8 * static_cast<size_t>(count));
        }
        return;
    }
    if (type == script::kTypeText) {
        const std::string text(script::ReadText(engine.vm, source.number, source.element));
        // A single text is a 4-byte length plus its bytes, so "abc" gives 7 value bytes.
        formats::AppendSavedVariableHead(payload, type, {}, static_cast<uint32_t>(4 + text.size()));
        savedata::AppendTextValues(payload, std::span<const std::string>(&text, 1));
        estimate = savedata::EstimateElementRecord(type, text.size());
    } else if (type == script::kTypeInteger) {
        const int64_t value = script::ReadInteger(engine.vm, source.number, source.element);
        formats::AppendSavedVariableHead(payload, type, {}, 8);
        savedata::AppendIntegerValues(payload, std::span<const int64_t>(&value, 1));
        estimate = savedata::EstimateElementRecord(type, 0);
    } else {
        const double value = script::ReadReal(engine.vm, source.number, source.element);
        formats::AppendSavedVariableHead(payload, type, {}, 8);
        savedata::AppendRealValues(payload, std::span<const double>(&value, 1));
        estimate = savedata::EstimateElementRecord(type, 0);
    }
}

// Width and height are clamped to zero or more, and a layer without pixels saves height 0 so no
// pixel bytes follow; e.g. a 16 by 16 layer adds 1024 bytes after its head.
void LayerPayload(const graphics::LayerRecord& layer, std::vector<uint8_t>& payload, size_t& estimate)
{
    const int32_t width = std::max(layer.Width(), 0);
    const int32_t height = layer.image.pixels ? std::max(layer.Height(), 0) : 0;
    formats::AppendSavedLayerHead(payload, width, height);
    const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    const auto* pixels = reinterpret_cast<const uint8_t*>(layer.image.pixels.data());
    if (pixels != nullptr) {
        payload.insert(payload.end(), pixels, pixels + bytes);
    }
    estimate = savedata::EstimateLayerRecord(width, height);
}

// Reads the layer path, variable, file name and slot in that order. A given slot stages a payload:
// a layer wins over a variable, and with neither an empty variable head is staged. A slot that
// already holds an image is refused, and StageSlot refuses a bad number. Only when a file name is
// given are the slots written out.
int SaveData(engine::Engine& engine)
{
    const int slot = formats::slot::kSaveData;
    if (script::EvaluateArguments(engine.vm, slot) != 0) {
        return -1;
    }
    const std::string_view command = script::CommandName(engine.vm.scripts, slot);
    graphics::LayerRecord* layer = nullptr;
    if (const auto* path = Argument(engine, p::kSaveLayerPath)) {
        const std::string pathText(script::ArgumentText(engine.vm, *path, path->evaluatorKind));
        if (Reported(engine)) {
            return -1;
        }
        layer = graphics::LayerOf(FindCommandLayer(engine, command, pathText));
        if (layer == nullptr) {
            return -1;
        }
    }
    script::VariableElement source;
    if (const auto* variable = Argument(engine, p::kSaveVariable)) {
        if (script::ArgumentVariable(engine.vm, *variable, source) != 0) {
            return -1;
        }
    }
    std::string fileName;
    const auto* file = Argument(engine, p::kSaveFileName);
    if (file != nullptr) {
        const std::string name(script::ArgumentText(engine.vm, *file, file->evaluatorKind));
        if (Reported(engine) || !SaveFileName(engine, command, name, fileName)) {
            return -1;
        }
    }
    if (const auto* slotArgument = Argument(engine, p::kSaveSlot)) {
        const int64_t number = script::ArgumentInteger(engine.vm, *slotArgument);
        if (Reported(engine)) {
            return -1;
        }
        // Slots 1 to kSaveSlotCount map to images indices 0 to kSaveSlotCount - 1; numbers outside
        // that range are left for StageSlot to refuse.
        if (number >= 1 && number <= formats::kSaveSlotCount
            && !engine.savedata.slots.images[static_cast<size_t>(number - 1)].empty()) {
            Report(
                engine, base::kSaveSlotInUse, { command, ParameterName(engine, slot, p::kSaveSlot), number });
            return -1;
        }
        std::vector<uint8_t> payload;
        // 20 is the estimate kept for the empty variable head staged when neither a layer nor a
        // variable is given.
        size_t estimate = 20;
        uint8_t kind = formats::kSaveKindVariable;
        if (layer != nullptr) {
            kind = formats::kSaveKindLayer;
            LayerPayload(*layer, payload, estimate);
        } else if (source.named) {
            VariablePayload(engine, source, payload, estimate);
        } else {
            formats::AppendSavedVariableHead(payload, script::kTypeUndeclared, {}, 0);
            payload.resize(8);
        }
        const savedata::StageStatus staged
            = savedata::StageSlot(engine.savedata.slots, static_cast<int>(number), kind, payload, estimate);
        if (staged == savedata::StageStatus::kCompressFailed) {
            base::ShowSystemMessage(engine.report.dialogs, "", "Compress Error.");
            return -1;
        }
        if (staged == savedata::StageStatus::kBadSlot) {
            Report(engine, base::kArgumentOutOfRange,
                { command, ParameterName(engine, slot, p::kSaveSlot), number });
            return -1;
        }
    }
    // The file is written even without a slot argument, taking whatever slots were staged by
    // earlier calls.
    if (file != nullptr) {
        const std::string hostPath = SaveFileHost(engine, fileName);
        const savedata::SaveWriteResult written
            = savedata::WriteSaveSlots(engine.savedata.slots, SaveFolderHost(engine), hostPath);
        using Status = savedata::SaveWriteResult::Status;
        switch (written.status) {
        case Status::kOk:
            break;
        case Status::kBadMagic:
        case Status::kDamaged:
            Report(engine, base::kBadSaveFile, { command, fileName });
            return -1;
        case Status::kBadVersion:
            Report(engine, base::kSaveFileVersion, { command, fileName });
            return -1;
        case Status::kCreateFailed:
            Report(engine, base::kBadSaveDataName,
                { command, fileName, written.systemError, platform::SystemErrorText(written.systemError) });
            return -1;
        }
    }
    return 0;
}

// A saved layer replaces the layer at the path: a new leaf of the saved size in the old one's
// place (a group keeps its node and takes the pixels).
int LoadLayer(engine::Engine& engine, base::ObjectNode* node, const savedata::SaveLoadResult& loaded,
    std::string_view command)
{
    if (loaded.kind != formats::kSaveKindLayer) {
        Report(engine, base::kSaveImageSizeWrong, { command });
        return -1;
    }
    formats::SavedLayer saved;
    switch (formats::ParseSavedLayer(loaded.payload, saved)) {
    case formats::SavedLayerStatus::kBadMarker:
        Report(engine, base::kSaveGameMismatch, { command });
        return -1;
    case formats::SavedLayerStatus::kBadSize:
        Report(engine, base::kBadData, { command });
        return -1;
    case formats::SavedLayerStatus::kOk:
        break;
    }
    // The node's area is marked before the node may be freed below.
    graphics::MarkAreaDirty(node);
    base::ObjectNode* target = node;
    // A leaf is freed and remade under the same parent with the same name and order key, so its
    // place among its siblings is kept; after a failed record the new node is freed too.
    if (!node->group) {
        base::ObjectNode* parent = node->parent;
        const std::string name = node->name;
        const int64_t orderKey = node->orderKey;
        graphics::FreeLayerNode(engine.layers, node);
        target = base::CreateChild(engine.report, engine.layers.Tree(), parent, name, false, orderKey);
        if (target == nullptr) {
            return -1;
        }
        if (graphics::NewLayerRecord(engine.layers, engine.report, target) == nullptr) {
            graphics::FreeLayerNode(engine.layers, target);
            return -1;
        }
    }
    graphics::LayerRecord* layer = graphics::LayerOf(target);
    if (!graphics::ResizeLayerImage(
            engine.report, engine.resources, layer->image, saved.width, saved.height, std::string_view())) {
        return -1;
    }
    std::memcpy(layer->image.pixels.data(), saved.pixels.data(), saved.pixels.size());
    graphics::MarkLayerDirty(target);
    engine.loop.deadlineBase = engine.backend.NowMs();
    return 0;
}

// The name of the declaration command for a type, used in the type-mismatch message; an unknown
// type gives an empty name.
std::string_view DeclarationName(const engine::Engine& engine, uint8_t type)
{
    switch (type) {
    case script::kTypeInteger:
        return script::CommandName(engine.vm.scripts, formats::slot::kDimensionInteger);
    case script::kTypeReal:
        return script::CommandName(engine.vm.scripts, formats::slot::kDimensionReal);
    case script::kTypeText:
        return script::CommandName(engine.vm.scripts, formats::slot::kDimensionText);
    default:
        return "";
    }
}

// The saved type must equal the target's type, and a saved type outside integer to text is
// reported as bad data. A whole-array target needs the same dimension count and sizes; an element
// target needs a record with no dimensions.
int LoadVariable(engine::Engine& engine, const script::VariableElement& target,
    const savedata::SaveLoadResult& loaded, std::string_view command)
{
    if (loaded.kind != formats::kSaveKindVariable) {
        Report(engine, base::kSaveKindMismatch, { command });
        return -1;
    }
    script::VariableRecord* record = script::FindVariable(engine.vm.variables, target.number);
    const uint8_t targetType = record ? record->type : script::kTypeUndeclared;
    const uint32_t savedType = formats::SavedVariableType(loaded.payload);
    if (savedType != targetType) {
        if (savedType < script::kTypeInteger || savedType > script::kTypeText) {
            Report(engine, base::kBadData, { command });
        } else {
            Report(engine, base::kSaveDataTypeMismatch, { command, DeclarationName(engine, targetType) });
        }
        return -1;
    }
    formats::SavedVariable saved;
    switch (formats::ParseSavedVariable(loaded.payload, saved)) {
    case formats::SavedVariableStatus::kBadDimensions:
    case formats::SavedVariableStatus::kTruncated:
        Report(engine, base::kBadData, { command });
        return -1;
    case formats::SavedVariableStatus::kTooLong:
        Report(engine, base::kSaveSizeWrong, { command });
        return -1;
    case formats::SavedVariableStatus::kOk:
        break;
    }
    const bool wholeArray = record != nullptr && target.reference == 1 && record->dimensionCount > 0;
    if (wholeArray) {
        if (saved.dimensionCount != record->dimensionCount) {
            Report(engine, base::kSaveDimensionsMismatch, { command });
            return -1;
        }
        for (uint32_t d = 0; d < saved.dimensionCount; ++d) {
            if (saved.dimensions[d] != record->dimensions[d]) {
                Report(engine, base::kSaveArraySizeMismatch, { command });
                return -1;
            }
        }
    } else if (saved.dimensionCount != 0) {
        Report(engine, base::kSaveDimensionsMismatch, { command });
        return -1;
    }
    const std::span<const uint8_t> values = saved.values;
    // Whatever the record claims, the copy stays inside the target: at most its elements and
    // at most the values the record really holds.
    const size_t capacity = wholeArray ? static_cast<size_t>(record->elementCount) : 1;
    if (savedType == script::kTypeText) {
        size_t at = 0;
        // Each text is a 4-byte little-endian length then its bytes. A length running past the end
        // stops the loop and keeps the texts already stored; e.g. 3 texts into a 5-element array
        // fill elements 0 to 2 only.
        for (size_t i = 0; i < capacity && at + 4 <= values.size(); ++i) {
            const uint32_t length = base::ReadLe32(values.data() + at);
            at += 4;
            if (length > values.size() - at) {
                break;
            }
            const std::string_view text(reinterpret_cast<const char*>(values.data() + at), length);
            at += length;
            const int64_t element = wholeArray ? static_cast<int64_t>(i) : target.element;
            if (script::StoreText(engine.vm, target.number, element, text) != 0) {
                return -1;
            }
        }
        return 0;
    }
    // Numbers take 8 bytes each; e.g. 20 value bytes for a 4-element array load 2 elements and
    // leave elements 2 and 3 as they were.
    const size_t count = std::min(capacity, values.size() / 8);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t bits = base::ReadLe64(values.data() + 8 * i);
        const int64_t element = wholeArray ? static_cast<int64_t>(i) : target.element;
        int result = 0;
        if (savedType == script::kTypeInteger) {
            if (wholeArray) {
                // Whole arrays are written straight into the record's storage, while single
                // elements go through StoreNumber or StoreReal, whose failure ends the load with
                // -1.
                record->integers[i] = static_cast<int64_t>(bits);
            } else {
                result = script::StoreNumber(engine.vm, target.number, element, static_cast<int64_t>(bits));
            }
        } else {
            double real = 0;
            // memcpy reads the 64 stored bits as a double without a numeric conversion.
            std::memcpy(&real, &bits, sizeof real);
            if (wholeArray) {
                record->reals[i] = real;
            } else {
                result = script::StoreReal(engine.vm, target.number, element, real);
            }
        }
        if (result != 0) {
            return -1;
        }
    }
    return 0;
}

// Checks the layer path first; without a file name nothing is read and 0 is returned. A layer path
// wins over a variable, and with neither, a successful read loads nothing.
int LoadData(engine::Engine& engine)
{
    const int slot = formats::slot::kLoadData;
    if (script::EvaluateArguments(engine.vm, slot) != 0) {
        return -1;
    }
    const std::string_view command = script::CommandName(engine.vm.scripts, slot);
    base::ObjectNode* layerNode = nullptr;
    if (const auto* path = Argument(engine, p::kSaveLayerPath)) {
        const std::string pathText(script::ArgumentText(engine.vm, *path, path->evaluatorKind));
        if (Reported(engine)) {
            return -1;
        }
        layerNode = FindCommandLayer(engine, command, pathText);
        if (layerNode == nullptr) {
            return -1;
        }
    }
    const auto* file = Argument(engine, p::kSaveFileName);
    if (file == nullptr) {
        return 0;
    }
    const std::string name(script::ArgumentText(engine.vm, *file, file->evaluatorKind));
    std::string fileName;
    if (Reported(engine) || !SaveFileName(engine, command, name, fileName)) {
        return -1;
    }
    int64_t number = 0;
    if (const auto* slotArgument = Argument(engine, p::kSaveSlot)) {
        number = script::ArgumentInteger(engine.vm, *slotArgument);
        if (Reported(engine)) {
            return -1;
        }
    }
    script::VariableElement target;
    if (const auto* variable = Argument(engine, p::kSaveVariable)) {
        if (script::ArgumentVariable(engine.vm, *variable, target) != 0) {
            return -1;
        }
    }
    // Clamping keeps far-off numbers inside int range, e.g. -7 becomes 0 and any number above the
    // last slot becomes kSaveSlotCount + 1.
    const auto loaded = savedata::ReadSaveSlot(SaveFileHost(engine, fileName),
        static_cast<int>(std::clamp<int64_t>(number, 0, formats::kSaveSlotCount + 1)));
    using Status = savedata::SaveLoadResult::Status;
    switch (loaded.status) {
    case Status::kOk:
        break;
    case Status::kMissing:
        Report(engine, base::kSaveDataUnreadable,
            { command, ParameterName(engine, slot, p::kSaveFileName), fileName });
        return -1;
    case Status::kBadMagic:
        Report(engine, base::kBadSaveFile, { command, fileName });
        return -1;
    case Status::kBadVersion:
        Report(engine, base::kSaveFileVersion, { command, fileName });
        return -1;
    case Status::kNoRecord:
        Report(engine, base::kSaveDataMissing, { command, ParameterName(engine, slot, p::kSaveSlot) });
        return -1;
    case Status::kNoMemory: {
        static const std::string message = platform::Utf8ToCp932("[Load]メモリ不足エラーです。");
        base::ShowSystemMessage(engine.report.dialogs, "", message);
        return -1;
    }
    case Status::kLoadError:
        base::ShowSystemMessage(engine.report.dialogs, "", "Load Error.");
        return -1;
    }
    if (layerNode != nullptr) {
        return LoadLayer(engine, layerNode, loaded, command);
    }
    if (target.named) {
        return LoadVariable(engine, target, loaded, command);
    }
    return 0;
}

int SaveSlotsClear(engine::Engine& engine)
{
    // Releases the staged slots through ReleaseSlots; the command evaluates no arguments.
    savedata::ReleaseSlots(engine.savedata.slots);
    return 0;
}

} // namespace

// Finds the layer at a script path for a command: a group path searches groups and any other path
// searches leaves. A missing group on the way is reported by the search alone. Otherwise a missing
// node, or a node without a layer record, is reported as missing with the command and the name as
// written.
base::ObjectNode* FindCommandLayer(engine::Engine& engine, std::string_view command, std::string_view name)
{
    std::string path;
    const base::PathResult result
        = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return nullptr;
    }
    base::ObjectNode* node = nullptr;
    if (!path.empty()) {
        const size_t reportsBefore = engine.report.history.size();
        node = base::FindByPath(engine.report, engine.layers.Root(), path,
            result == base::PathResult::Group ? base::NodeKind::Group : base::NodeKind::Leaf);
        // A missing group on the way was reported (100230) by the search itself.
        if (node == nullptr && engine.report.history.size() != reportsBefore) {
            return nullptr;
        }
    }
    if (node == nullptr || graphics::LayerOf(node) == nullptr) {
        Report(engine, base::kObjectMissing, { command, name });
        return nullptr;
    }
    return node;
}

std::string PrepareScriptPath(std::string_view name)
{
    // FoldFileName runs first, then every '/' becomes '\\'.
    std::string prepared(name);
    platform::FoldFileName(prepared);
    platform::SlashesToBackslashes(prepared);
    return prepared;
}

std::string GameHostPath(const engine::Engine& engine, std::string_view prepared)
{
    // Resolves a prepared relative path against the module folder through HostPathForWrite.
    return platform::HostPathForWrite(engine.paths.moduleFolderHost, prepared);
}

void RegisterSaveCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kSaveData, SaveData);
    script::RegisterCommandHandler(scripts, formats::slot::kLoadData, LoadData);
    script::RegisterCommandHandler(scripts, formats::slot::kSaveSlotsClear, SaveSlotsClear);
}

} // namespace kesto::commands
