// The input script of a headless run (--input).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kesto::platform::InputScript script;
    std::string error;
    kesto::platform::ParseInputScript(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", script, error);
    return 0;
}
