/*
 * Implements the frame-sequence commands over one shared sequence held in
 * engine.savedata.frameSequence. FrameSequence can find a target layer, load a new file (releasing
 * the old one first) and decode one frame of the loaded file into that layer's image, each step
 * only when its parameter is given. FrameSequenceFree releases the loaded bytes and frame table,
 * and FrameSequenceInfo stores the frame count or a header value in a script variable. Each
 * handler evaluates its arguments first and returns -1 when that evaluation, or a later read of a
 * text or number, reported.
 */
#include "commands/frame_sequence_commands.hpp"

#include <algorithm>
#include <string>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "commands/save_commands.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/frame_sequence.hpp"
#include "graphics/layer.hpp"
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

void ReleaseSequence(savedata::FrameSequenceFile& file)
{
    file.loaded = false;
    // Swapping with an empty vector frees the buffer's memory, which clear would keep as capacity.
    std::vector<uint8_t>().swap(file.bytes);
    file.frames.clear();
    // FrameSequenceInfo reads frameCount directly, so a released sequence reports 0 frames.
    file.header.frameCount = 0;
}

void DecodeFrame(engine::Engine& engine, base::ObjectNode* node, int64_t frame)
{
    savedata::FrameSequenceFile& file = engine.savedata.frameSequence;
    graphics::LayerRecord* layer = graphics::LayerOf(node);
    // Nothing is decoded without a loaded file, a non-empty frame table and a layer record on the
    // node.
    if (!file.loaded || file.frames.empty() || layer == nullptr) {
        return;
    }
    // Out-of-range frame numbers take the nearest end: with 10 frames, -3 decodes frame 0 and 25
    // decodes frame 9.
    const auto index
        = static_cast<size_t>(std::clamp<int64_t>(frame, 0, static_cast<int64_t>(file.frames.size()) - 1));
    const formats::FrameSequenceFrame& entry = file.frames[index];
    const bool alpha = file.header.alphaFlag == 1;
    layer->image.hasAlpha = alpha;
    const std::span<const uint8_t> bytes(file.bytes);
    // The entry's colour bytes start at its offset and its alpha bytes follow them at once; the
    // lambda passed in marks the layer's area dirty, and the area is marked once more after
    // decoding.
    graphics::DecodeSequenceFrame(engine.report, engine.resources, layer->image,
        bytes.subspan(entry.offset, entry.colourLength),
        bytes.subspan(static_cast<size_t>(entry.offset) + entry.colourLength, entry.alphaLength), alpha,
        [&] { graphics::MarkAreaDirty(node); });
    graphics::MarkAreaDirty(node);
}

int FrameSequence(engine::Engine& engine)
{
    const int slot = formats::slot::kFrameSequence;
    if (script::EvaluateArguments(engine.vm, slot) != 0) {
        return -1;
    }
    const std::string_view command = script::CommandName(engine.vm.scripts, slot);
    base::ObjectNode* node = nullptr;
    if (const auto* path = Argument(engine, p::kFrameSequenceLayerPath)) {
        const std::string pathText(script::ArgumentText(engine.vm, *path, path->evaluatorKind));
        if (Reported(engine)) {
            return -1;
        }
        // FindCommandLayer returns null when the path names no layer, and the command then fails.
        node = FindCommandLayer(engine, command, pathText);
        if (node == nullptr) {
            return -1;
        }
    }
    if (const auto* file = Argument(engine, p::kFrameSequenceFileName)) {
        const std::string name
            = PrepareScriptPath(script::ArgumentText(engine.vm, *file, file->evaluatorKind));
        if (Reported(engine)) {
            return -1;
        }
        savedata::FrameSequenceFile& sequence = engine.savedata.frameSequence;
        // The old sequence is released before reading, so a failed load leaves no sequence loaded
        // rather than the previous one.
        ReleaseSequence(sequence);
        resources::ResourceData record;
        if (resources::ReadResourceFile(engine.resources, record, name, false, true) != 0
            || !formats::OpenFrameSequence(record.data, sequence.header, sequence.frames)) {
            // A file that is not a frame sequence is as unusable as a missing one.
            sequence.header.frameCount = 0;
            sequence.frames.clear();
            base::ReportScriptError(engine.report, base::kFileUnreadable, 1, { name });
        } else {
            // The file's bytes are moved in, and the frame table's offsets index into these bytes
            // when a frame is decoded.
            sequence.bytes = std::move(record.data);
            sequence.loaded = true;
        }
    }
    // A Frame without LayerPath does nothing, since there is no node to draw into.
    if (const auto* frame = Argument(engine, p::kFrameSequenceFrame); frame != nullptr && node != nullptr) {
        const int64_t number = script::ArgumentInteger(engine.vm, *frame);
        if (Reported(engine)) {
            return -1;
        }
        DecodeFrame(engine, node, number);
    }
    return 0;
}

int FrameSequenceFree(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kFrameSequenceFree) != 0) {
        return -1;
    }
    ReleaseSequence(engine.savedata.frameSequence);
    return 0;
}

int FrameSequenceInfo(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kFrameSequenceInfo) != 0) {
        return -1;
    }
    const auto* result = Argument(engine, p::kFrameSequenceInfoResult);
    if (result == nullptr) {
        return 0;
    }
    const formats::FrameSequenceHeader& header = engine.savedata.frameSequence.header;
    // Parameters from FrameCount to Value3 are tried in order and only the first one given is
    // stored; a value parameter reads header.values at its distance from Value1, so Value1 reads
    // values[0].
    for (int parameter = p::kFrameSequenceInfoFrameCount; parameter <= p::kFrameSequenceInfoValue3;
         ++parameter) {
        if (Argument(engine, parameter) == nullptr) {
            continue;
        }
        const int64_t value = parameter == p::kFrameSequenceInfoFrameCount
            ? static_cast<int64_t>(header.frameCount)
            : header.values[static_cast<size_t>(parameter - p::kFrameSequenceInfoValue1)];
        script::VariableElement destination;
        if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
            return -1;
        }
        // A destination that names no variable stores nothing and still succeeds.
        if (!destination.named) {
            return 0;
        }
        // The loop always ends here for the first given parameter.
        return script::StoreNumber(engine.vm, destination.number, destination.element, value) != 0 ? -1 : 0;
    }
    return 0;
}

} // namespace

void RegisterFrameSequenceCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kFrameSequence, FrameSequence);
    script::RegisterCommandHandler(scripts, formats::slot::kFrameSequenceFree, FrameSequenceFree);
    script::RegisterCommandHandler(scripts, formats::slot::kFrameSequenceInfo, FrameSequenceInfo);
}

} // namespace kesto::commands
