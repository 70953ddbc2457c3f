#include "resources/pack_reader.hpp"
#include "base/bytes.hpp"
#include "base/error_codes.hpp"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"

namespace kesto::resources {
namespace {

// deflate never expands more than about 1032 to 1, so a recorded size beyond this bound
// cannot come from the stored bytes; refusing it keeps a hostile table from making the reader
// allocate gigabytes for a few stored bytes.
constexpr uint64_t kMaxInflateRatio = 1032;

void Report(
    ResourceStore& store, base::ErrorCode code, uint8_t stop, std::initializer_list<base::ReportArg> args)
{
    if (store.report) {
        base::ReportError(*store.report, code, stop, args);
    }
}

// Allocation failures become the reader's "no memory" results instead of escaping.
bool TryResize(std::vector<uint8_t>& bytes, size_t size)
{
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The duplicate check compares the two stored name fields as they lie in the table (still
// complemented), case-insensitively in the C locale and as C strings. Only the complement of
// the half-width katakana 0xA5-0xBE falls on ASCII letters, so real capitals make two names
// different here; such names both stay and are told apart by the lookup order.
bool StoredNamesEqual(const uint8_t* a, size_t lengthA, const uint8_t* b, size_t lengthB)
{
    const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
    size_t i = 0;
    for (;; ++i) {
        const uint8_t ca = i < lengthA ? a[i] : 0;
        const uint8_t cb = i < lengthB ? b[i] : 0;
        if (lower(ca) != lower(cb)) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
}

// The file name of a pack path without folder and extension decides the update rule.
bool IsUpdatePackPath(std::string_view path)
{
    int number = 0;
    return formats::IsUpdatePackFileName(path.substr(platform::FileNameStart(path)), number);
}

struct ScanFolder {
    std::string path; // cp932, '\' separators
    std::string hostPath;
    int depth = 1;
};

// Reads the header and the entry table of a pack and checks that every record lies inside the
// table and the table inside the file. `table` receives the table's bytes.
enum class PackShape { Pack, NotPack, Malformed, ReadFailed };
PackShape ReadPackShape(platform::File& file, uint64_t base, uint64_t length, formats::PackHeader& header,
    std::vector<uint8_t>* table, std::vector<formats::PackEntry>* entries)
{
    uint8_t head[formats::kPackHeaderSize];
    if (length < 4) {
        return PackShape::NotPack;
    }
    if (!file.Seek(static_cast<int64_t>(base))) {
        return PackShape::ReadFailed;
    }
    const int64_t got = file.Read(head, std::min<uint64_t>(length, formats::kPackHeaderSize));
    if (got < 0) {
        return PackShape::ReadFailed;
    }
    if (!formats::HasPackMagic(std::span(head, static_cast<size_t>(got)))) {
        return PackShape::NotPack;
    }
    if (!formats::DecodePackHeader(std::span(head, static_cast<size_t>(got)), header)) {
        return PackShape::Malformed;
    }
    if (table == nullptr) {
        return PackShape::Pack;
    }
    // The table must fit in the file and hold at least the fixed part of every record before
    // anything is allocated for it.
    if (header.tableSize > length - formats::kPackHeaderSize
        || static_cast<uint64_t>(header.entryCount) * formats::kPackEntryFixedSize > header.tableSize) {
        return PackShape::Malformed;
    }
    if (!TryResize(*table, header.tableSize)) {
        return PackShape::Malformed;
    }
    if (header.tableSize > 0 && !file.ReadExact(table->data(), table->size())) {
        return PackShape::ReadFailed;
    }
    size_t offset = 0;
    formats::PackEntry entry;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        size_t next = 0;
        if (formats::DecodePackEntry(*table, offset, entry, next) != formats::TableError::None) {
            return PackShape::Malformed;
        }
        if (entries) {
            entries->push_back(entry);
        }
        offset = next;
    }
    return PackShape::Pack;
}

bool OpenHostFile(const std::string& hostPath, uint64_t base, platform::File& file, uint64_t& length)
{
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0) {
        return false;
    }
    length = static_cast<uint64_t>(size) > base ? static_cast<uint64_t>(size) - base : 0;
    return true;
}

} // namespace

uint64_t PackBase(const ResourceStore& store)
{
    return store.appendedMode ? static_cast<uint64_t>(store.appendedBlockOffset) + store.appendedPackOffset
                              : 0;
}

bool OpenPackFile(const ResourceStore& store, int packIndex, platform::File& file, uint64_t& length)
{
    if (packIndex < 0 || packIndex >= static_cast<int>(store.packs.size())) {
        return false;
    }
    const std::string& hostPath = store.appendedMode ? store.executablePath : store.packs[packIndex].hostPath;
    return OpenHostFile(hostPath, PackBase(store), file, length);
}

int ScanPackFolders(ResourceStore& store, int maxDepth, std::string_view startFolder)
{
    std::vector<ScanFolder> folders;
    const auto startHost = platform::ResolveHostPath(store.gameFolder, startFolder);
    if (!startHost) {
        return 0;
    }
    folders.push_back({ std::string(startFolder), *startHost, 1 });
    std::vector<platform::DirectoryEntry> entries;
    for (size_t index = 0; index < folders.size(); ++index) {
        // Copies: appending to the list may move its records.
        const ScanFolder folder = folders[index];
        if (!platform::ListFolder(folder.hostPath, entries)) {
            continue;
        }
        // Base packs cannot share names, so their order only fixes which one a lookup of two
        // colliding names reaches first; sorting keeps that the same on every machine.
        std::sort(entries.begin(), entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
                return a.name < b.name;
            });
        for (const auto& entry : entries) {
            const std::string name = platform::Utf8ToCp932(entry.name);
            if (entry.isFolder) {
                if (!platform::EqualsFolded(name, "pac") || folder.depth > maxDepth) {
                    continue;
                }
                if (folders.size() >= static_cast<size_t>(kMaxScanFolders)) {
                    Report(store, base::kTooManyFolders, 1, {});
                    return -1;
                }
                if (folder.depth >= kMaxScanDepth) {
                    Report(store, base::kFoldersTooDeep, 1, {});
                    return -1;
                }
                folders.push_back({ folder.path + "\\" + name,
                    platform::JoinHostPath(folder.hostPath, entry.name), folder.depth + 1 });
                continue;
            }
            if (name.size() < 4
                || !platform::EqualsFolded(std::string_view(name).substr(name.size() - 4), ".kpf")) {
                continue;
            }
            std::string path = folder.path + "\\" + name;
            platform::FoldFileName(path);
            const std::string hostPath = platform::JoinHostPath(folder.hostPath, entry.name);
            int number = 0;
            if (formats::IsUpdatePackFileName(name, number)) {
                store.updatePacks[number - 1] = { path, hostPath };
                continue;
            }
            if (RegisterPack(store, path, hostPath) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

int RegisterPack(ResourceStore& store, const std::string& path, const std::string& hostPath)
{
    platform::File file;
    uint64_t length = 0;
    const uint64_t base = PackBase(store);
    if (!OpenHostFile(hostPath, base, file, length)) {
        Report(store, base::kPackOpenFailed, 1, { path });
        return -2;
    }
    formats::PackHeader header;
    PackShape shape = ReadPackShape(file, base, length, header, nullptr, nullptr);
    if (shape == PackShape::NotPack) {
        return 0;
    }
    if (shape == PackShape::ReadFailed) {
        Report(store, base::kPackOpenFailed, 1, { path });
        return -2;
    }
    if (shape == PackShape::Malformed
        || (header.version != formats::kPackVersion && header.version < formats::kOldestPackVersion)) {
        Report(store, base::kPackVersionMismatch, 1, { path });
        return -1;
    }
    if (static_cast<uint64_t>(store.totalEntries) + header.entryCount >= kPackEntryLimit) {
        Report(store, base::kTooManyPackEntries, 1, { static_cast<int>(kPackEntryLimit) });
        return -1;
    }
    if (static_cast<int>(store.packs.size()) + 1 > kMaxPacks) {
        Report(store, base::kTooManyPacks, 1, { kMaxPacks + 1 });
        return -1;
    }
    PackSlot slot;
    shape = ReadPackShape(file, base, length, header, &slot.table, nullptr);
    if (shape == PackShape::ReadFailed) {
        Report(store, base::kPackOpenFailed, 1, { path });
        return -2;
    }
    if (shape != PackShape::Pack) {
        Report(store, base::kPackVersionMismatch, 1, { path });
        return -1;
    }
    slot.path = path;
    slot.hostPath = hostPath;
    slot.entryCount = header.entryCount;
    slot.tableSize = header.tableSize;
    store.packs.push_back(std::move(slot));
    store.totalEntries += header.entryCount;
    return 0;
}

int OpenPacks(ResourceStore& store)
{
    store.packs.clear();
    store.updatePacks = {};
    store.totalEntries = 0;
    store.directory = {};
    if (store.appendedMode) {
        if (RegisterPack(store, platform::Utf8ToCp932(store.executablePath), store.executablePath) != 0) {
            return -1;
        }
    } else if (ScanPackFolders(store, 1, ".") != 0) {
        return -1;
    }
    // A refused update pack is reported and left out; start-up goes on without it.
    for (const FoundPack& update : store.updatePacks) {
        if (!update.hostPath.empty()) {
            RegisterPack(store, update.path, update.hostPath);
        }
    }

    // Every record in pack-list order; the hash may change when a later update pack disables it.
    struct Record {
        uint32_t hash;
        uint16_t pack;
        uint32_t tableOffset; // offset of the record in its pack's table
    };
    std::vector<Record> records;
    records.reserve(store.totalEntries);
    // Records by current hash, each list in ascending record order: the duplicate check
    // compares a record with every earlier record of equal hash, which this finds without
    // walking all earlier records.
    std::unordered_map<uint32_t, std::vector<uint32_t>> byHash;
    byHash.reserve(store.totalEntries);
    const auto storedName = [&](const Record& record, size_t& length) {
        const uint8_t* field = store.packs[record.pack].table.data() + record.tableOffset + 4;
        length = formats::DecodeNameLength(field[0]);
        return field + 1;
    };

    formats::PackEntry entry;
    for (size_t pack = 0; pack < store.packs.size(); ++pack) {
        const PackSlot& slot = store.packs[pack];
        const bool update = IsUpdatePackPath(slot.path);
        size_t offset = 0;
        for (uint32_t n = 0; n < slot.entryCount; ++n) {
            size_t next = 0;
            // Registration checked every record, so decoding cannot fail here.
            formats::DecodePackEntry(slot.table, offset, entry, next);
            const Record current { entry.nameHash, static_cast<uint16_t>(pack),
                static_cast<uint32_t>(offset) };
            offset = next;
            const auto index = static_cast<uint32_t>(records.size());
            records.push_back(current);
            if (platform::EqualsFolded(entry.name, "ktbin\\ktcfg.kbn")) {
                store.distributionMode = true;
            }
            size_t currentLength = 0;
            const uint8_t* currentName = storedName(current, currentLength);
            auto& same = byHash[current.hash];
            for (size_t k = 0; k < same.size();) {
                const uint32_t j = same[k];
                size_t earlierLength = 0;
                const uint8_t* earlierName = storedName(records[j], earlierLength);
                if (!StoredNamesEqual(currentName, currentLength, earlierName, earlierLength)) {
                    ++k;
                    continue;
                }
                if (!update) {
                    Report(store, base::kDuplicatePackEntry, 0, { entry.name });
                    for (PackSlot& held : store.packs) {
                        held.table = {};
                    }
                    return -1;
                }
                // The newer record wins: the earlier one gets a hash no lookup of its name can
                // reach, and moves to that hash's list so later checks still see it there.
                const uint32_t disabled = records[j].hash == 0 ? 1 : 0;
                records[j].hash = disabled;
                same.erase(same.begin() + static_cast<std::ptrdiff_t>(k));
                auto& moved = byHash[disabled];
                moved.insert(std::lower_bound(moved.begin(), moved.end(), j), j);
            }
            byHash[current.hash].push_back(index);
        }
    }

    // Hash ascending; among equal hashes the later record first (see PackDirectory).
    std::vector<uint64_t> keys(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        keys[i] = (static_cast<uint64_t>(records[i].hash) << 32) | (0xFFFFFFFFu - static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    PackDirectory& directory = store.directory;
    directory.hashes.resize(records.size());
    directory.packIndex.resize(records.size());
    directory.entryPosition.resize(records.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const Record& record = records[0xFFFFFFFFu - static_cast<uint32_t>(keys[i])];
        directory.hashes[i] = record.hash;
        directory.packIndex[i] = record.pack;
        directory.entryPosition[i] = static_cast<uint32_t>(formats::kPackHeaderSize) + record.tableOffset + 4;
    }
    for (PackSlot& slot : store.packs) {
        slot.table = {};
    }
    return 0;
}

int FindPackEntry(ResourceStore& store, std::string_view name, PackLookup& result)
{
    const uint32_t hash = formats::Crc32(name);
    const PackDirectory& directory = store.directory;
    const auto first = std::lower_bound(directory.hashes.begin(), directory.hashes.end(), hash);
    platform::File file;
    int openPack = -1;
    uint64_t length = 0;
    for (auto it = first; it != directory.hashes.end() && *it == hash; ++it) {
        const auto index = static_cast<size_t>(it - directory.hashes.begin());
        const int pack = directory.packIndex[index];
        if (pack != openPack) {
            if (!OpenPackFile(store, pack, file, length)) {
                return -2;
            }
            openPack = pack;
        }
        const uint32_t position = directory.entryPosition[index];
        uint8_t field[1 + formats::kMaxPackNameLength + 1];
        if (position >= length || !file.Seek(static_cast<int64_t>(PackBase(store) + position))) {
            continue;
        }
        const int64_t got = file.Read(field, std::min<uint64_t>(sizeof field, length - position));
        if (got < 1) {
            continue;
        }
        const size_t nameLength = formats::DecodeNameLength(field[0]);
        if (static_cast<size_t>(got) < nameLength + 2) {
            continue;
        }
        std::string stored(nameLength, '\0');
        for (size_t i = 0; i < nameLength; ++i) {
            stored[i] = static_cast<char>(~field[1 + i]);
        }
        if (!platform::EqualsFolded(stored, name)) {
            continue;
        }
        result.directoryIndex = static_cast<int32_t>(index);
        result.packIndex = pack;
        result.fileType = field[1 + nameLength];
        result.entryPosition = position + 1 + static_cast<uint32_t>(nameLength) + 1;
        return 2;
    }
    return 0;
}

int RepairPackData(platform::File& file, std::span<uint8_t> bytes, uint32_t expected, std::string_view name,
    const TraceHook& trace)
{
    if (formats::Adler32(bytes) == expected) {
        return 0;
    }
    formats::RepairRecord record;
    uint8_t head[8];
    if (!file.ReadExact(head, 4)) {
        return -1;
    }
    record.parityLength = base::ReadLe32(head);
    // Only 1024-byte parity is ever written; any other length reads as no repair data.
    if (record.parityLength != formats::kRepairBlockSize || !file.ReadExact(head + 4, 4)) {
        return -1;
    }
    record.blockCount = base::ReadLe32(head + 4);
    const uint64_t blocks = (bytes.size() + formats::kRepairBlockSize - 1) / formats::kRepairBlockSize;
    if (record.blockCount != blocks) {
        return -1;
    }
    std::vector<uint8_t> raw;
    if (!TryResize(raw, 2 * blocks + formats::kRepairBlockSize) || !file.ReadExact(raw.data(), raw.size())) {
        return -1;
    }
    record.blockCrcs.resize(blocks);
    for (size_t j = 0; j < blocks; ++j) {
        record.blockCrcs[j] = base::ReadLe16(raw.data() + 2 * j);
    }
    record.parity.assign(raw.end() - formats::kRepairBlockSize, raw.end());
    static const std::string kRepairing
        = platform::Utf8ToCp932("ファイルに破損が見つかりました。修復を試みます。");
    static const std::string kRepaired = platform::Utf8ToCp932("ファイルの修復に成功しました。");
    if (trace) {
        trace("[" + std::string(name) + "] " + kRepairing);
    }
    const int result = formats::RepairBlocks(bytes, record, expected);
    if (result == 1 && trace) {
        trace("[" + std::string(name) + "] " + kRepaired);
    }
    return result;
}

EntryStatus ReadPackEntry(platform::File& file, uint64_t base, uint64_t packLength,
    uint32_t compressionPosition, std::vector<uint8_t>& out, EntryReadInfo& info, std::string_view name,
    const TraceHook& trace)
{
    uint8_t fields[17];
    if (static_cast<uint64_t>(compressionPosition) + sizeof fields > packLength) {
        return EntryStatus::OutOfBounds;
    }
    if (!file.Seek(static_cast<int64_t>(base + compressionPosition))
        || !file.ReadExact(fields, sizeof fields)) {
        return EntryStatus::ReadFailed;
    }
    info.compression = fields[0];
    info.size = base::ReadLe32(fields + 1);
    info.storedSize = base::ReadLe32(fields + 5);
    info.dataOffset = base::ReadLe32(fields + 9);
    info.checksum = base::ReadLe32(fields + 13);
    info.repair = 0;
    if (info.compression != formats::kStored && info.compression != formats::kDeflated) {
        return EntryStatus::UnknownCompression;
    }
    // A stored entry reads `size` bytes; a compressed one reads `stored size` bytes.
    const uint64_t stored = info.compression == formats::kStored ? info.size : info.storedSize;
    if (static_cast<uint64_t>(info.dataOffset) + stored > packLength) {
        return EntryStatus::OutOfBounds;
    }
    // The caller keeps the size in a signed 32-bit field.
    if (info.size > 0x7FFFFFFFu) {
        return EntryStatus::NoMemory;
    }
    if (info.compression == formats::kDeflated && info.size > info.storedSize * kMaxInflateRatio + 1024) {
        return EntryStatus::Damaged;
    }
    if (!TryResize(out, info.size)) {
        return EntryStatus::NoMemory;
    }
    if (!file.Seek(static_cast<int64_t>(base + info.dataOffset))) {
        return EntryStatus::ReadFailed;
    }
    if (info.compression == formats::kStored) {
        if (info.size > 0 && !file.ReadExact(out.data(), out.size())) {
            return EntryStatus::ReadFailed;
        }
        info.repair = RepairPackData(file, out, info.checksum, name, trace);
        return info.repair < 0 ? EntryStatus::Damaged : EntryStatus::Ok;
    }

    std::vector<uint8_t> packed;
    if (!TryResize(packed, info.storedSize)) {
        return EntryStatus::NoMemory;
    }
    if (info.storedSize > 0 && !file.ReadExact(packed.data(), packed.size())) {
        return EntryStatus::ReadFailed;
    }
    for (bool repaired = false;;) {
        uLongf produced = info.size;
        const int result = uncompress(out.data(), &produced, packed.data(), info.storedSize);
        if (result == Z_OK && produced == info.size) {
            return EntryStatus::Ok;
        }
        if (result != Z_OK && result != Z_DATA_ERROR && result != Z_BUF_ERROR) {
            return EntryStatus::InflateFailed;
        }
        // Damage in the stored bytes shows as a data error, but can as well make the stream
        // produce too much or too little; whenever the checksum disagrees the entry gets one
        // repair before the inflate result counts.
        const bool suspect = result == Z_DATA_ERROR || formats::Adler32(packed) != info.checksum;
        if (!repaired && suspect) {
            repaired = true;
            info.repair = RepairPackData(file, packed, info.checksum, name, trace);
            if (info.repair >= 0) {
                continue;
            }
            return EntryStatus::Damaged;
        }
        if (result == Z_BUF_ERROR) {
            return EntryStatus::TooLarge;
        }
        return EntryStatus::Damaged;
    }
}

bool ReadPackContents(const std::string& hostPath, uint64_t base, PackContents& contents, std::string& error)
{
    platform::File file;
    contents = {};
    contents.base = base;
    if (!OpenHostFile(hostPath, base, file, contents.length)) {
        error = "cannot open the file";
        return false;
    }
    std::vector<uint8_t> table;
    switch (ReadPackShape(file, base, contents.length, contents.header, &table, &contents.entries)) {
    case PackShape::Pack:
        break;
    case PackShape::NotPack:
        error = "not a pack (no \"KPF\" magic)";
        return false;
    case PackShape::Malformed:
        error = "malformed header or entry table (truncated, or a record runs past the table)";
        return false;
    case PackShape::ReadFailed:
        error = "read error";
        return false;
    }
    // The engine's own refusals at registration (104120, 104140), so that a pack the tools
    // accept is one the engine plays.
    if (contents.header.version != formats::kPackVersion
        && contents.header.version < formats::kOldestPackVersion) {
        error = "pack version " + std::to_string(contents.header.version)
            + ", which the engine refuses (oldest " + std::to_string(formats::kOldestPackVersion) + ")";
        return false;
    }
    if (contents.header.entryCount >= kPackEntryLimit) {
        error = std::to_string(contents.header.entryCount) + " entries, more than the engine takes ("
            + std::to_string(kPackEntryLimit - 1) + ")";
        return false;
    }
    return true;
}

} // namespace kesto::resources
