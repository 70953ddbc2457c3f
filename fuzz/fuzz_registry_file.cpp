// Feeds arbitrary bytes to the reader of registry export files (UTF-16 or 8-bit, keys, quoted
// names, continued lines, number and binary data).
#include <cstdint>
#include <string>
#include <string_view>

#include "savedata/registry_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string value;
    bool found = false;
    kesto::savedata::FindRegistryValue(text, "HKEY_CURRENT_USER\\Software\\Demo", "Name", value, found);
    found = false;
    kesto::savedata::FindRegistryValue(text, "HKEY_CURRENT_USER\\Software\\Demo", "", value, found);
    return 0;
}
