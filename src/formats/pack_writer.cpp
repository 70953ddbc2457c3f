/*
 * Writes packs in one pass over the entries. WritePack first checks every name, rejecting bad
 * lengths and duplicates after folding, and sums the table size from the names. It then loads each
 * entry in turn and compresses it when that helps. Each entry's stored bytes and repair record go
 * to the output at rising offsets, and the header and table go to offset 0 last. BuildPack wraps
 * this for sources in memory, using a loader that copies each source and an output that grows one
 * vector.
 */
#include "formats/pack_writer.hpp"
#include "base/bytes.hpp"

#include <zlib.h>

#include <unordered_set>

#include "platform/cp932.hpp"

namespace kesto::formats {

bool WritePack(std::span<const std::string> names, const PackLoader& load, const PackWriteOptions& options,
    const PackOutput& output, std::string& error)
{
    // The table's size depends on the names alone, so the entries can be written first, right
    // after it, and the table last, once every offset and size is known.
    std::unordered_set<std::string> seen;
    uint64_t tableSize = 0;
    for (const std::string& name : names) {
        // Checked before any entry is loaded or written, since the stored length byte holds only 8
        // bits.
        if (name.empty() || name.size() > kMaxPackNameLength) {
            error = "entry name must be 1 to 255 bytes: \"" + platform::Cp932ToUtf8(name) + "\"";
            return false;
        }
        std::string folded = name;
        platform::FoldFileName(folded);
        // Duplicates are judged on the folded name, the same form PackNameHash hashes. Two names
        // that differ only in case are therefore refused.
        if (!seen.insert(folded).second) {
            error = "two entries share the name \"" + platform::Cp932ToUtf8(folded)
                + "\" (capitals do not count)";
            return false;
        }
        tableSize += kPackEntryFixedSize + name.size();
    }
    // The header plus the table must fit in 32 bits, so the first data offset can be stored.
    if (names.size() > 0xFFFFFFFFu || tableSize > 0xFFFFFFFFu - kPackHeaderSize) {
        error = "too many entries";
        return false;
    }

    std::vector<uint8_t> table;
    table.reserve(static_cast<size_t>(tableSize));
    // For example, names of 5 and 7 bytes give a table of 28 + 30 = 58 bytes, so the first entry
    // starts at 32 + 58 = 90.
    uint64_t offset = kPackHeaderSize + tableSize;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> repair;
    for (size_t i = 0; i < names.size(); ++i) {
        bytes.clear();
        if (!load(i, bytes, error)) {
            return false;
        }
        if (bytes.size() > 0x7FFFFFFFu) {
            error = "\"" + platform::Cp932ToUtf8(names[i]) + "\" is larger than 2 GiB";
            return false;
        }
        PackEntry entry;
        entry.name = names[i];
        entry.nameHash = PackNameHash(names[i]);
        entry.fileType = FileTypeFromName(names[i]);
        entry.size = static_cast<uint32_t>(bytes.size());
        std::span<const uint8_t> stored = bytes;
        // Level 0 or an empty file skips compression, and levels above 9 are clamped to 9.
        if (options.level > 0 && !bytes.empty()) {
            uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
            packed.resize(packedSize);
            const int level = std::min(options.level, 9);
            if (compress2(packed.data(), &packedSize, bytes.data(), static_cast<uLong>(bytes.size()), level)
                    == Z_OK
                && packedSize < bytes.size()) {
                entry.compression = kDeflated;
                stored = std::span<const uint8_t>(packed.data(), packedSize);
            }
        }
        entry.storedSize = static_cast<uint32_t>(stored.size());
        // The checksum and repair record cover the stored bytes, compressed or not, which are the
        // bytes RepairBlocks receives.
        entry.checksum = Adler32(stored);
        repair.clear();
        if (options.repair && !stored.empty()) {
            EncodeRepairRecord(BuildRepairRecord(stored), repair);
        } else {
            // Without repair, or for empty stored bytes, the record is a single zero parity
            // length.
            base::AppendLe32(repair, 0);
        }
        // Checked before anything is written, so dataOffset and every later offset fit in 32 bits.
        if (offset + stored.size() + repair.size() > 0xFFFFFFFFu) {
            error = "the pack would pass 4 GiB";
            return false;
        }
        entry.dataOffset = static_cast<uint32_t>(offset);
        if (!output(offset, stored) || !output(offset + stored.size(), repair)) {
            error = "write error";
            return false;
        }
        offset += stored.size() + repair.size();
        EncodePackEntry(entry, table);
    }

    PackHeader header;
    header.version = options.version;
    header.entryCount = static_cast<uint32_t>(names.size());
    header.tableSize = static_cast<uint32_t>(tableSize);
    std::vector<uint8_t> head;
    EncodePackHeader(header, head);
    // The table follows the header directly at offset 32, the position the entries' offsets were
    // counted from.
    head.insert(head.end(), table.begin(), table.end());
    if (!output(0, head)) {
        error = "write error";
        return false;
    }
    return true;
}

bool BuildPack(std::span<const PackSource> sources, const PackWriteOptions& options,
    std::vector<uint8_t>& out, std::string& error)
{
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const PackSource& source : sources) {
        names.push_back(source.name);
    }
    out.clear();
    // Copies each source into the loader's buffer. The error string is unused, since this loader
    // cannot fail.
    const PackLoader load = [&](size_t index, std::vector<uint8_t>& bytes, std::string&) {
        bytes = sources[index].bytes;
        return true;
    };
    const PackOutput write = [&](uint64_t offset, std::span<const uint8_t> bytes) {
        // Each write grows the vector as needed. The gap before the first entry stays zero-filled
        // until the header and table are written over it at offset 0.
        if (out.size() < offset + bytes.size()) {
            out.resize(static_cast<size_t>(offset + bytes.size()));
        }
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    };
    return WritePack(names, load, options, write, error);
}

} // namespace kesto::formats
