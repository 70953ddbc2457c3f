#include <array>

#include "platform/platform.hpp"

namespace kesto::platform {
namespace {

using BackendFactory = std::unique_ptr<Backend> (*)(const BackendOptions& options, std::string& errorText);

struct BackendEntry {
    std::string_view name;
    BackendFactory create;
};

// The SDL backend needs no options; a display it cannot open is its start error, not a
// refusal.
std::unique_ptr<Backend> CreateSdl(const BackendOptions&, std::string&)
{
    return CreateSdlBackend();
}

constexpr std::array<BackendEntry, 2> kBackends = { {
    { "sdl", CreateSdl },
    { "headless", CreateHeadlessBackend },
} };

} // namespace

std::unique_ptr<Backend> CreateBackend(
    std::string_view name, const BackendOptions& options, std::string& errorText)
{
    for (const auto& entry : kBackends) {
        if (entry.name == name) {
            return entry.create(options, errorText);
        }
    }
    errorText = "unknown backend '" + std::string(name) + "'";
    return nullptr;
}

} // namespace kesto::platform
