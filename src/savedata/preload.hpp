// Preloading images and sounds into the groups of the file layer's preload cache, where every
// later read of the same name finds them.
#pragma once

#include <cstdint>
#include <string_view>

#include "resources/file_access.hpp"

namespace kesto::savedata {

enum class PreloadStatus { kAdded, kMoved, kNotFound, kFailed, kBadGroup };

// Group 1-4; kind resources::kMediaImage or kMediaSound. A file already in the group moves to
// its last place without being read again; a full group (512 entries) drops its oldest entry.
PreloadStatus PreloadFile(resources::ResourceStore& store, int64_t group, std::string_view name, int kind);

// The entries and the sum of their sizes in a group (1-4).
size_t PreloadGroupEntries(resources::ResourceStore& store, int group);
uint64_t PreloadGroupBytes(resources::ResourceStore& store, int group);

} // namespace kesto::savedata
