#include <cstdio>
#include <string>

#include "host/startup.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"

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

} // namespace

bool WriteStateDump(const Engine& engine, const std::string& hostPath)
{
    const auto& host = engine.host;
    std::string json = "{\n";
    json += "  \"frames\": " + std::to_string(host.frameCalls) + ",\n";
    json += "  \"script_passes\": " + std::to_string(host.scriptPasses) + ",\n";
    json += "  \"stop_flag\": " + std::to_string(host.stopFlagAtEnd) + ",\n";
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
    json += "  \"window\": {\"width\": " + std::to_string(host.windows[0].width)
        + ", \"height\": " + std::to_string(host.windows[0].height)
        + ", \"title\": " + JsonString(platform::Cp932ToUtf8(host.windows[0].title)) + "},\n";
    json += "  \"variables\": {}\n";
    json += "}\n";
    return platform::WriteWholeFile(hostPath, json.data(), json.size());
}

} // namespace kesto::host
