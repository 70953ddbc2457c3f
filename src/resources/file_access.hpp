// The one loader through which every subsystem reads files: loose files in the game folder,
// pack entries (unpacked and repaired on the fly), the compiled files the compiler tool hands
// over in memory, and the preload cache that the file commands fill.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "resources/pack_reader.hpp"

namespace kesto::base {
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

// A file read into memory. The buffer belongs to whoever asked for it. The location fields
// are filled by the search (LocateFile, FindMediaFile), size and data by the read.
struct ResourceData {
    int32_t size = 0;
    std::vector<uint8_t> data;
    ResourceSource source = ResourceSource::None;
    uint8_t type = kFileUnknown;
    int32_t entryIndex = -1; // PackDirectory record (source 2)
    int32_t packIndex = -1; // pack list slot (source 2)
    int32_t entryPosition = 0; // offset of the entry's compression byte from the pack's start
    int32_t memoryIndex = -1; // compiler memory file (source 3)
    int32_t preloadGroup = -1; // preload cache group 0-3 (source 4)
    int32_t preloadIndex = -1; // record within that group (source 4)
};

// A compiled file handed over by the compiler tool during development.
struct CompilerMemoryFile {
    std::string name; // cp932, '\' separators
    std::vector<uint8_t> bytes;
};

// A file kept in memory by the preload commands.
struct PreloadRecord {
    std::string name; // cp932, folded
    uint8_t type = kFileUnknown;
    std::vector<uint8_t> bytes;
};

constexpr int kPreloadGroups = 4;
constexpr int kPreloadGroupCapacity = 512;

// Filled by the main thread's file commands and copied out by the sound thread too, so every
// access holds the lock.
struct PreloadCache {
    std::mutex lock;
    std::array<std::vector<PreloadRecord>, kPreloadGroups> groups;
};

// Everything the file access layer knows about where files live.
struct ResourceStore {
    base::ReportState* report = nullptr;

    // Set by the host before OpenPacks.
    // Host path of the game folder (the working folder), without a trailing '/'.
    std::string gameFolder;
    // A data block is appended to the executable: every pack access goes to the executable,
    // and the embedded pack is preferred over loose files.
    bool appendedMode = false;
    // Packed game data is present (appended block, or a pack holding "ktbin\ktcfg.kbn", which
    // OpenPacks detects): no compiler link.
    bool distributionMode = false;
    // Appended mode: host path of the running executable, the block offset R read from its
    // trailer, and the pack offset P read from the block (the pack starts at R + P).
    std::string executablePath;
    uint32_t appendedBlockOffset = 0;
    uint32_t appendedPackOffset = 0;

    // Filled by OpenPacks.
    std::vector<PackSlot> packs; // the pack list
    std::array<FoundPack, 9> updatePacks {}; // update1.kpf ... update9.kpf
    uint32_t totalEntries = 0;
    PackDirectory directory;

    // Filled by the compiler link (development only; changed only by the main thread).
    std::vector<CompilerMemoryFile> compilerMemoryFiles;
    PreloadCache preload;

    // The project settings' extension orders for FindMediaFile: image codes 1 ".png", 2 ".bmp",
    // 3 ".jpg", 4 ".gif"; sound codes 1 ".ogg", 2 ".wav"; other codes leave a position unused.
    std::array<uint8_t, 4> imageExtensionOrder { 1, 2, 3, 4 };
    std::array<uint8_t, 2> soundExtensionOrder { 1, 2 };

    // Diagnostic trace (repair notices); writes nothing unless set.
    TraceHook trace;
};

// Finds where a name lives, in this order: preload cache, compiler memory files, then the
// loose file and the pack (the pack first in appended mode). Returns the ResourceSource found
// (1-4), 0 when absent, -2 when a pack cannot be opened. With detectType a loose file's type
// comes from its extension.
int LocateFile(ResourceStore& store, ResourceData& record, std::string_view name, bool detectType);

enum MediaKind { kMediaImage = 0, kMediaSound = 1 };
// Finds an image (kind 0) or sound (kind 1) whose name may lack its extension, trying the
// configured extensions in order; the extension order decides before the source order.
// Returns 0 found (the location is in the record, the full folded name in `found`), 1 not
// found, -1 error.
int FindMediaFile(
    ResourceStore& store, ResourceData& record, std::string& found, std::string_view requested, int kind);

// Reads a whole file. `name` is folded, relative, with '\' separators ("ktbin\ktc.kbn").
// Returns 0, -1 not found, -2 damaged or undecodable pack entry, -3 open, read or memory
// failure. `report` governs only the not-found message; other failures are always reported.
// With `search` false the location already in the record (from FindMediaFile) is used.
int ReadResourceFile(
    ResourceStore& store, ResourceData& record, std::string_view name, bool report, bool search);

// Adds a file to a preload group: a name already in the group moves to its end with the new
// bytes; a full group drops its oldest record first. Returns false for a bad group.
bool AddPreloadRecord(
    ResourceStore& store, int group, std::string_view name, uint8_t type, std::vector<uint8_t> bytes);

} // namespace kesto::resources
