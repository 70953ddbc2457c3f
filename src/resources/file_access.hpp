// The one loader through which every subsystem reads files: loose files in the game folder,
// pack entries, compiler memory files and the preload cache.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::script {
struct ReportState;
}

namespace kesto::resources {

enum class ResourceSource : uint8_t { None = 0, Loose = 1, Pack = 2, CompilerMemory = 3, Preload = 4 };

// FileType: 1 bmp, 2 png, 3 jpg, 4 gif, 5 wav, 6 ogg, 7 psd, 0 unknown.
enum FileType : uint8_t {
    kFileUnknown = 0,
    kFileBmp = 1,
    kFilePng = 2,
    kFileJpg = 3,
    kFileGif = 4,
    kFileWav = 5,
    kFileOgg = 6,
    kFilePsd = 7,
};

// A file read into memory. The buffer belongs to whoever asked for it.
struct ResourceData {
    int32_t size = 0;
    std::vector<uint8_t> data;
    ResourceSource source = ResourceSource::None;
    uint8_t type = kFileUnknown;
    int32_t entryIndex = -1;
    int32_t packIndex = -1;
    int32_t entryPosition = 0;
    int32_t memoryIndex = -1;
    int32_t preloadGroup = -1;
    int32_t preloadIndex = -1;
};

// Everything the file access layer knows about where files live.
struct ResourceStore {
    script::ReportState* report = nullptr;
    // Host path of the game folder (the working folder), without a trailing '/'.
    std::string gameFolder;
    bool appendedMode = false;
    bool distributionMode = false;
};

// Reads a whole file. `name` is folded, relative, with '\' separators ("ktbin\ktc.kbn").
// Returns 0, -1 not found, -2 damaged or undecodable pack entry, -3 open, read or memory
// failure. `report` governs only the not-found message; other failures are always reported.
int ReadResourceFile(ResourceStore& store, ResourceData& record, std::string_view name, bool report, bool search);

} // namespace kesto::resources
