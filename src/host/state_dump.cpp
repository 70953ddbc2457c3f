#include <cstdio>
#include <string>

#include "host/window_glue.hpp"
#include "host/startup.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "script/tasks.hpp"
#include "script/variables.hpp"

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
    std::string json = "{";
    bool first = true;
    const auto& records = engine.vm.variables.records;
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
    return json + (first ? "}" : "\n  }");
}

// The task tree: each node with its order key and, for tasks, where it stands.
void TaskJson(const engine::Engine& engine, const base::ObjectNode* node, std::string& json, int indent)
{
    const std::string pad(static_cast<size_t>(indent), ' ');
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
            TaskJson(engine, child, json, indent + 2);
        }
        json += first ? "]" : "\n" + pad + "]";
    }
    json += "}";
}

// What rendering kept between frames.
std::string RendererJson(const graphics::RendererState& renderer)
{
    std::string json = "{\"installed\": " + std::string(renderer.installed ? "true" : "false")
        + ", \"scaler\": " + JsonString(renderer.smoothScaling ? "bilinear" : "nearest") + ", \"drawn\": [";
    for (size_t i = 0; i < renderer.drawn.size(); ++i) {
        json += (i ? ", " : "") + std::string(renderer.drawn[i] ? "true" : "false");
    }
    json += "], \"present_buffer\": [" + std::to_string(renderer.presentWidth) + ", "
        + std::to_string(renderer.presentHeight)
        + "], \"frames_presented\": " + std::to_string(renderer.framesPresented) + "}";
    return json;
}

} // namespace

bool WriteStateDump(const engine::Engine& engine, const std::string& hostPath, int restarts)
{
    std::string json = "{\n";
    json += "  \"frames\": " + std::to_string(engine.loop.framesBefore + engine.loop.frameCalls) + ",\n";
    json += "  \"restarts\": " + std::to_string(restarts) + ",\n";
    json += "  \"script_passes\": " + std::to_string(engine.loop.scriptPasses) + ",\n";
    json += "  \"stop_flag\": " + std::to_string(engine.loop.stopFlagAtEnd) + ",\n";
    json += "  \"clock_ms\": " + std::to_string(engine.backend.NowMs()) + ",\n";
    json += "  \"errors\": [";
    for (size_t i = 0; i < engine.report.history.size(); ++i) {
        json += (i ? ", " : "") + std::to_string(engine.report.history[i]);
    }
    json += "],\n";
    json += "  \"messages\": [";
    if (const auto* log = engine.backend.MessageLog()) {
        for (size_t i = 0; i < log->size(); ++i) {
            json += (i ? ", " : "") + JsonString(platform::Cp932ToUtf8((*log)[i]));
        }
    }
    json += "],\n";
    json += "  \"window\": {\"width\": " + std::to_string(engine.windows[0].width)
        + ", \"height\": " + std::to_string(engine.windows[0].height)
        + ", \"title\": " + JsonString(platform::Cp932ToUtf8(engine.windows[0].title)) + "},\n";
    json += "  \"renderer\": " + RendererJson(engine.graphics.renderer) + ",\n";
    json += "  \"windows\": " + WindowsJson(engine) + ",\n";
    json += "  \"tasks\": [";
    bool firstTask = true;
    for (const base::ObjectNode* child = engine.vm.tasks.tree.Root()->firstChild; child;
         child = child->next) {
        json += firstTask ? "\n" : ",\n";
        firstTask = false;
        TaskJson(engine, child, json, 4);
    }
    json += firstTask ? "],\n" : "\n  ],\n";
    json += "  \"variables\": " + VariablesJson(engine) + "\n";
    json += "}\n";
    return platform::WriteWholeFile(hostPath, json.data(), json.size());
}

} // namespace kesto::host
