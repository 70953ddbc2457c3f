/*
 * Builds the headless state dump as one JSON text, assembled by hand from the engine's state,
 * section by section, and written to the host path in a single call. Each helper returns or
 * appends one fragment, and every engine text passes from CP932 to UTF-8 before JsonString quotes
 * it. Nested fragments are indented by two spaces per level so the closing brackets line up with
 * the top-level keys. Only the sound section is read while holding the engine's critical section.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/window_glue.hpp"
#include "host/startup.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "script/tasks.hpp"
#include "script/variables.hpp"
#include "text/message.hpp"

namespace kesto::host {
namespace {

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<uint8_t>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Seventeen significant digits let a double read back to the same value, so 0.1 prints as
// 0.10000000000000001 rather than 0.1.
std::string RealText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    const std::string out = text;
    // JSON has no names for these.
    if (out == "nan" || out == "-nan" || out == "inf" || out == "-inf") {
        return "null";
    }
    return out;
}

// Variables from 1000 up that a declaration or a dimension command has given a type.
std::string VariablesJson(const engine::Engine& engine)
{
    // An empty result is "{}"; otherwise each variable goes on its own line, keyed by its number
    // as a string.
    std::string json = "{";
    bool first = true;
    const auto& records = engine.vm.variables.records;
    // Numbers below kFirstStoredVariable are never dumped, and undeclared records are skipped, so
    // gaps in the numbering are normal.
    for (size_t number = script::kFirstStoredVariable; number < records.size(); ++number) {
        const auto& record = records[number];
        if (record.type == script::kTypeUndeclared) {
            continue;
        }
        json += first ? "\n" : ",\n";
        first = false;
        json += "    \"" + std::to_string(number) + "\": {\"type\": " + std::to_string(record.type)
            + ", \"dims\": [";
        for (int d = 0; d < record.dimensionCount; ++d) {
            json += (d ? ", " : "") + std::to_string(record.dimensions[static_cast<size_t>(d)]);
        }
        json += "], \"values\": [";
        for (int64_t i = 0; i < record.elementCount; ++i) {
            json += i ? ", " : "";
            // The type picks the value array: integers and reals as numbers, every other type as
            // converted text.
            switch (record.type) {
            case script::kTypeInteger:
                json += std::to_string(record.integers[static_cast<size_t>(i)]);
                break;
            case script::kTypeReal:
                json += RealText(record.reals[static_cast<size_t>(i)]);
                break;
            default:
                json += JsonString(platform::Cp932ToUtf8(record.texts[static_cast<size_t>(i)]));
                break;
            }
        }
        json += "]}";
    }
    // The closing brace takes the two-space indent of the top-level keys only when at least one
    // entry was written.
    return json + (first ? "}" : "\n  }");
}

// The task tree: each node with its order key and, for tasks, where it stands.
void TaskJson(const engine::Engine& engine, const base::ObjectNode* node, std::string& json, int indent)
{
    const std::string pad(static_cast<size_t>(indent), ' ');
    // A node without a payload writes only its name and order key; a group with a payload writes
    // its run flags but no script position, because only non-group tasks carry one.
    const auto* task = static_cast<const script::TaskContext*>(node->payload);
    json += pad + "{\"name\": " + JsonString(platform::Cp932ToUtf8(node->name))
        + ", \"order\": " + std::to_string(node->orderKey);
    if (task) {
        json += ", \"run\": [" + std::to_string(task->runFlagA) + ", " + std::to_string(task->runFlagB) + "]";
        if (!node->group) {
            json += ", \"script\": " + std::to_string(task->scriptNumber)
                + ", \"pc\": " + std::to_string(task->programCounter) + ", \"wait_frames\": "
                + std::to_string(task->waitFrames) + ", \"depths\": [" + std::to_string(task->blockDepth)
                + ", " + std::to_string(task->callDepth) + ", " + std::to_string(task->loopDepth) + "]";
        }
    }
    if (node->group) {
        json += ", \"children\": [";
        bool first = true;
        for (const base::ObjectNode* child = node->firstChild; child; child = child->next) {
            json += first ? "\n" : ",\n";
            first = false;
            // Children are indented two spaces deeper than their parent, so a task three levels
            // down starts at eight spaces under the array's four.
            TaskJson(engine, child, json, indent + 2);
        }
        // A group without children closes as "[]" on the same line.
        json += first ? "]" : "\n" + pad + "]";
    }
    json += "}";
}

// What rendering kept between frames.
// The sound tree with each object's state, depth first; the path is relative to the tree root.
void SoundJson(const base::ObjectNode* node, const std::string& parentPath, std::string& json, bool& first)
{
    // Writes one flat list in pre-order, each node before its descendants. The shared `first` flag
    // places commas correctly across the whole recursion.
    for (const base::ObjectNode* child = node->firstChild; child; child = child->next) {
        // A group's name gets a trailing slash and becomes the prefix for its children, so child
        // "b" of group "a" reads "a/b". A non-group node passes its parent's prefix down
        // unchanged.
        const std::string path = parentPath + child->name + (child->group ? "/" : "");
        json += first ? "\n" : ",\n";
        first = false;
        json += "    {\"path\": " + JsonString(platform::Cp932ToUtf8(path));
        // Nodes without a sound object still appear, with only their path.
        if (const sound::SoundObject* object = sound::ObjectOf(child)) {
            json += ", \"file\": " + JsonString(platform::Cp932ToUtf8(object->fileName))
                + ", \"format\": " + std::to_string(object->format) + ", \"state\": "
                + std::to_string(object->state) + ", \"enable\": " + std::to_string(object->enable)
                + ", \"paused\": " + std::to_string(object->paused) + ", \"volume\": "
                + std::to_string(object->volume) + ", \"pan\": " + std::to_string(object->pan)
                + ", \"frequency\": " + std::to_string(object->frequency) + ", \"plays\": "
                + std::to_string(object->totalPlays) + ", \"completed\": " + std::to_string(object->completedPlays)
                + ", \"length_ms\": " + std::to_string(object->length) + ", \"position_ms\": "
                + std::to_string(object->bytesPerSecond ? object->playedBytes * 1000 / object->bytesPerSecond : 0);
        }
        json += "}";
        SoundJson(child, child->group ? path : parentPath, json, first);
    }
}

std::string RendererJson(const graphics::RendererState& renderer)
{
    std::string json = "{\"installed\": " + std::string(renderer.installed ? "true" : "false")
        + ", \"scaler\": " + JsonString(renderer.smoothScaling ? "bilinear" : "nearest") + ", \"drawn\": [";
    // One boolean per entry of the renderer's drawn list, in index order.
    for (size_t i = 0; i < renderer.drawn.size(); ++i) {
        json += (i ? ", " : "") + std::string(renderer.drawn[i] ? "true" : "false");
    }
    json += "], \"present_buffer\": [" + std::to_string(renderer.presentWidth) + ", "
        + std::to_string(renderer.presentHeight)
        + "], \"frames_presented\": " + std::to_string(renderer.framesPresented) + "}";
    return json;
}

// The staged save slots (number and record image size) and the loaded frame sequence.
std::string SaveSlotsJson(const engine::Engine& engine)
{
    std::string json = "{\"staged\": [";
    bool first = true;
    const auto& images = engine.savedata.slots.images;
    for (size_t k = 0; k < images.size(); ++k) {
        // Slots with an empty image are left out. The slot number is the index plus one, so
        // images[0] is reported as slot 1.
        if (!images[k].empty()) {
            json += (first ? "" : ", ") + std::string("{\"slot\": ") + std::to_string(k + 1)
                + ", \"bytes\": " + std::to_string(images[k].size()) + "}";
            first = false;
        }
    }
    const auto& sequence = engine.savedata.frameSequence;
    json += "], \"frame_sequence\": {\"loaded\": " + std::string(sequence.loaded ? "true" : "false")
        + ", \"frames\": " + std::to_string(sequence.header.frameCount) + "}}";
    return json;
}

// The input state: the keys that were ever pressed or are down, the mouse in each window,
// the last key and button, the joysticks and the cursor.
std::string InputJson(const input::InputState& input)
{
    std::string json = "{\"keys\": [";
    bool first = true;
    for (size_t k = 0; k < input.keys.keys.size(); ++k) {
        const auto& key = input.keys.keys[k];
        // A key is listed only if it was pressed at least once or its held count is above zero.
        // Its number is its index in the key table.
        if (key.presses == 0 && key.held <= 0) {
            continue;
        }
        json += (first ? "" : ", ") + std::string("{\"key\": ") + std::to_string(k) + ", \"held\": "
            + std::to_string(key.held) + ", \"presses\": " + std::to_string(key.presses) + "}";
        first = false;
    }
    json += "], \"mouse\": [";
    // One mouse entry per input window, in window order.
    for (size_t i = 0; i < input.windows.size(); ++i) {
        const auto& window = input.windows[i];
        json += (i ? ", " : "") + std::string("{\"x\": ") + std::to_string(window.mouseX)
            + ", \"y\": " + std::to_string(window.mouseY) + ", \"outside\": " + std::to_string(window.outside)
            + ", \"far_outside\": " + std::to_string(window.farOutside) + "}";
    }
    const auto& cursor = input.cursor;
    json += "], \"input_window\": " + std::to_string(input.inputWindow) + ", \"last_key\": "
        + std::to_string(input.lastKey) + ", \"last_mouse_button\": " + std::to_string(input.lastMouseButton)
        + ", \"joysticks\": " + std::to_string(input.joystickCount) + ", \"cursor\": {\"shown\": "
        + std::string(cursor.shown ? "true" : "false") + ", \"mode\": " + std::to_string(cursor.mode)
        + ", \"auto_hide\": " + std::string(cursor.autoHide ? "true" : "false")
        + ", \"idle_ms\": " + std::to_string(cursor.idleMs) + ", \"show_on\": ["
        + std::to_string(cursor.showOnMove) + ", " + std::to_string(cursor.showOnButton) + ", "
        + std::to_string(cursor.showOnWheel) + "], \"shape\": " + std::to_string(cursor.shape)
        + ", \"image\": " + std::string(cursor.imageCursor ? "true" : "false") + "}}";
    return json;
}

// The message system: the queue as shown, where it stands, and the text styles' faces.
std::string MessageJson(const engine::Engine& engine)
{
    const text::MessageState& m = engine.message;
    // The kinds string takes itemCount bytes, clamped to the range 0 to kMessageCapacity, so a
    // negative count gives an empty string. Those bytes are escaped but not converted from CP932.
    std::string kinds(
        m.itemKinds.data(), static_cast<size_t>(std::clamp(m.itemCount, 0, text::kMessageCapacity)));
    std::string json = "{\"active\": " + std::to_string(m.active)
        + ", \"waiting\": " + std::to_string(m.waiting) + ", \"delay\": " + std::to_string(m.delay)
        + ", \"pen_x\": " + std::to_string(m.penX) + ", \"pen_y\": " + std::to_string(m.penY)
        + ", \"text_length\": " + std::to_string(m.textLength) + ", \"text_position\": "
        + std::to_string(m.textPosition) + ", \"item_count\": " + std::to_string(m.itemCount)
        + ", \"next_item\": " + std::to_string(m.nextItem) + ", \"kinds\": " + JsonString(kinds)
        + ", \"text\": " + JsonString(platform::Cp932ToUtf8(text::QueuedText(m)))
        + ", \"size\": " + std::to_string(m.size) + ", \"height\": " + std::to_string(m.height)
        + ", \"face_count\": " + std::to_string(engine.fonts.faces.size()) + ", \"faces\": [";
    // One entry per font slot. A face index outside the loaded faces, such as -1, is written as an
    // empty string.
    for (int slot = 0; slot < text::kFontSlotCount; ++slot) {
        const int face = engine.fonts.slots[static_cast<size_t>(slot)].faceIndex;
        const bool known = face >= 0 && face < static_cast<int>(engine.fonts.faces.size());
        json += (slot ? ", " : "")
            + JsonString(
                known ? platform::Cp932ToUtf8(engine.fonts.faces[static_cast<size_t>(face)].name) : "");
    }
    return json + "]}";
}

} // namespace

bool WriteStateDump(const engine::Engine& engine, const std::string& hostPath, int restarts)
{
    std::string json = "{\n";
    // Frames from earlier runs (framesBefore) are added to this run's frame calls, giving one
    // running total.
    json += "  \"frames\": " + std::to_string(engine.loop.framesBefore + engine.loop.frameCalls) + ",\n";
    json += "  \"restarts\": " + std::to_string(restarts) + ",\n";
    json += "  \"script_passes\": " + std::to_string(engine.loop.scriptPasses) + ",\n";
    json += "  \"stop_flag\": " + std::to_string(engine.loop.stopFlagAtEnd) + ",\n";
    // The clock value is read when the dump is built, not when the loop ended.
    json += "  \"clock_ms\": " + std::to_string(engine.backend.NowMs()) + ",\n";
    json += "  \"errors\": [";
    for (size_t i = 0; i < engine.report.history.size(); ++i) {
        json += (i ? ", " : "") + std::to_string(engine.report.history[i]);
    }
    json += "],\n";
    json += "  \"messages\": [";
    // With no message log the array stays empty.
    if (const auto* log = engine.backend.MessageLog()) {
        for (size_t i = 0; i < log->size(); ++i) {
            json += (i ? ", " : "") + JsonString(platform::Cp932ToUtf8((*log)[i]));
        }
    }
    json += "],\n";
    // Only the first window's size and title appear here; WindowsJson covers all windows.
    json += "  \"window\": {\"width\": " + std::to_string(engine.windows[0].width)
        + ", \"height\": " + std::to_string(engine.windows[0].height)
        + ", \"title\": " + JsonString(platform::Cp932ToUtf8(engine.windows[0].title)) + "},\n";
    json += "  \"renderer\": " + RendererJson(engine.graphics.renderer) + ",\n";
    json += "  \"message\": " + MessageJson(engine) + ",\n";
    json += "  \"windows\": " + WindowsJson(engine) + ",\n";
    json += "  \"tasks\": [";
    bool firstTask = true;
    // The tree root itself is not written; each of its children starts a top-level entry indented
    // by four spaces.
    for (const base::ObjectNode* child = engine.vm.tasks.tree.Root()->firstChild; child;
         child = child->next) {
        json += firstTask ? "\n" : ",\n";
        firstTask = false;
        TaskJson(engine, child, json, 4);
    }
    json += firstTask ? "],\n" : "\n  ],\n";
    json += "  \"save_slots\": " + SaveSlotsJson(engine) + ",\n";
    json += "  \"input\": " + InputJson(engine.input) + ",\n";
    {
        // The lock needs a non-const mutex, hence the cast. The block keeps the sound switch, the
        // last error and the whole tree walk under one hold and releases it before the variables
        // are read.
        std::lock_guard hold(const_cast<engine::Engine&>(engine).criticalSection);
        json += "  \"sound\": {\"switch\": " + std::to_string(engine.run.soundSwitch ? 1 : 0)
            + ", \"error\": " + std::to_string(engine.sound.lastError) + ", \"objects\": [";
        bool firstSound = true;
        SoundJson(engine.trees.sound.Root(), "", json, firstSound);
        json += firstSound ? "]},\n" : "\n  ]},\n";
    }
    json += "  \"variables\": " + VariablesJson(engine) + "\n";
    json += "}\n";
    // The result is whatever WriteWholeFile reports; the JSON is complete in memory before
    // anything is written.
    return platform::WriteWholeFile(hostPath, json.data(), json.size());
}

} // namespace kesto::host
