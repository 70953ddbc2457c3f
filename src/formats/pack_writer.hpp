// Writes packs: the entry table, each entry's stored bytes (zlib-compressed or as they are)
// and its repair record. The ktpack tool and the tests build every pack through this code.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/pack_format.hpp"

namespace kesto::formats {

// One file to store: its name as the engine looks it up (cp932, '\' separators) and its bytes.
struct PackSource {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct PackWriteOptions {
    int level = 6; // zlib level 1-9; 0 stores every entry as it is
    bool repair = true; // write block CRCs and parity after each entry
    uint32_t version = kPackVersion;
};

// Supplies the bytes of entry `index` when its turn comes, so a tool never holds more than
// one file in memory; false stops the write (the loader explains through `error`).
using PackLoader = std::function<bool(size_t index, std::vector<uint8_t>& bytes, std::string& error)>;
// Receives the pack's bytes: the entries in order from the end of the table, then the header
// and the table at offset 0.
using PackOutput = std::function<bool(uint64_t offset, std::span<const uint8_t> bytes)>;

// Writes a pack of the named entries (cp932 names, '\' separators) in the given order. An
// entry that does not get smaller by compressing is stored as it is. Returns false with an
// explanation when a name is empty, longer than 255 bytes, or equal to an earlier one with
// letters folded, when the pack would pass 4 GiB, or when the loader or the output fails.
bool WritePack(std::span<const std::string> names, const PackLoader& load, const PackWriteOptions& options,
    const PackOutput& output, std::string& error);

// The same, for sources held in memory; `out` receives the whole pack.
bool BuildPack(std::span<const PackSource> sources, const PackWriteOptions& options,
    std::vector<uint8_t>& out, std::string& error);

} // namespace kesto::formats
