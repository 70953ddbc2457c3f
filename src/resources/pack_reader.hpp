// The pack reader: finds the game's packs at start-up, checks their headers and merges every
// entry table into one directory sorted by name hash; afterwards it tells the file access
// layer where a name lives and reads (unpacks, repairs) an entry's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pack_format.hpp"

namespace kesto::platform {
class File;
}

namespace kesto::resources {

struct ResourceStore;

constexpr int kMaxPacks = 99; // the 100th pack is refused
constexpr uint32_t kPackEntryLimit = 100000; // a total reaching this is refused
constexpr int kMaxScanFolders = 1000;
constexpr int kMaxScanDepth = 32;

// Diagnostic messages (cp932); the engine's default hook writes nothing.
using TraceHook = std::function<void(std::string_view)>;

// One registered pack (a slot of the pack list).
struct PackSlot {
    // cp932, folded, '\' separators (".\pac\data.kpf"): what messages show. In appended mode
    // the executable's path, since every open goes to the executable.
    std::string path;
    // The host file opened for every read of this pack.
    std::string hostPath;
    uint32_t entryCount = 0;
    uint32_t tableSize = 0;
    // The entry table, read and checked when the pack is registered; held only until
    // OpenPacks has merged it into the directory.
    std::vector<uint8_t> table;
};

// An update pack found by the folder walk (update1.kpf ... update9.kpf).
struct FoundPack {
    std::string path; // cp932, folded
    std::string hostPath; // empty when none was found
};

// Every entry of every pack, sorted together by name hash (ascending, unsigned). Among equal
// hashes the entry of the later pack comes first, so an update pack whose name differs from
// the base pack's only in capitals still wins the lookup.
struct PackDirectory {
    std::vector<uint32_t> hashes;
    std::vector<uint16_t> packIndex;
    // Offset, from the pack's start, of the entry's stored-length byte.
    std::vector<uint32_t> entryPosition;

    size_t Size() const { return hashes.size(); }
};

// What FindPackEntry tells about a found entry.
struct PackLookup {
    int32_t directoryIndex = -1;
    int32_t packIndex = -1;
    uint8_t fileType = 0;
    uint32_t entryPosition = 0; // offset, from the pack's start, of the compression byte
};

// Walks `startFolder` (cp932, relative to the game folder) breadth-first, descending only into
// folders named "pac" while a folder's depth is at most maxDepth. Update packs go to their
// slots; every other .kpf is registered at once. Returns 0 or -1 (reported).
int ScanPackFolders(ResourceStore& store, int maxDepth, std::string_view startFolder);

// Returns 0 when registered or when the file is not a pack (wrong magic, silently ignored),
// -1 when refused (version, limits, a malformed header or entry table; reported), -2 when the
// file cannot be opened (reported).
int RegisterPack(ResourceStore& store, const std::string& path, const std::string& hostPath);

// Finds and registers every pack (or the one embedded pack in appended mode), registers the
// update packs in number order, and builds the directory. Names found twice stop start-up
// (104150) unless the later one comes from an update pack, which then overrides. Sets
// store.distributionMode when a pack holds "ktbin\ktcfg.kbn". Returns 0 or -1 (reported).
int OpenPacks(ResourceStore& store);

// Looks a name up. The name must already be folded; the hash is taken over it as given.
// Returns 2 when found, 0 when not, -2 when a pack cannot be opened.
int FindPackEntry(ResourceStore& store, std::string_view name, PackLookup& result);

// Where pack offsets start in the file: R + P in appended mode, else 0.
uint64_t PackBase(const ResourceStore& store);
// Opens the file of a registered pack; `length` is the number of bytes from the pack's start
// to the end of the file.
bool OpenPackFile(const ResourceStore& store, int packIndex, platform::File& file, uint64_t& length);

// Reads the repair record from the file's current position (directly after the stored bytes)
// and mends `bytes` when it can. Returns 0 intact, 1 repaired, -1 damaged beyond repair.
int RepairPackData(platform::File& file, std::span<uint8_t> bytes, uint32_t expected, std::string_view name,
    const TraceHook& trace);

enum class EntryStatus {
    Ok,
    OutOfBounds, // the record or the stored bytes run past the end of the pack
    ReadFailed,
    UnknownCompression, // a compression byte other than 0 and 1
    Damaged, // damaged and not repairable, or a recorded size the data cannot have
    TooLarge, // the unpacked data does not fit the recorded size
    InflateFailed, // zlib failed for another reason than the data
    NoMemory,
};

// The fields that follow an entry's compression byte, and what reading it did.
struct EntryReadInfo {
    uint8_t compression = 0;
    uint32_t size = 0;
    uint32_t storedSize = 0;
    uint32_t dataOffset = 0;
    uint32_t checksum = 0;
    int repair = 0; // 0 intact, 1 repaired, -1 beyond repair
};

// Reads one entry whose compression byte is at `compressionPosition` from the pack's start
// (the pack starts at `base` in the file and runs for `packLength` bytes), unpacks it and
// repairs one damaged block when needed. `name` is for the trace.
EntryStatus ReadPackEntry(platform::File& file, uint64_t base, uint64_t packLength,
    uint32_t compressionPosition, std::vector<uint8_t>& out, EntryReadInfo& info, std::string_view name,
    const TraceHook& trace);

// A single pack read for the tools: its header and every decoded record.
struct PackContents {
    formats::PackHeader header;
    std::vector<formats::PackEntry> entries;
    uint64_t base = 0;
    uint64_t length = 0; // bytes from the pack's start to the end of the file
};
// Reads and checks the header and the entry table of the pack at `base` in a host file.
// Returns false with an English explanation in `error`.
bool ReadPackContents(const std::string& hostPath, uint64_t base, PackContents& contents, std::string& error);

} // namespace kesto::resources
