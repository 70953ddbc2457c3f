/*
 * Resolves a resource name to a location, then reads its bytes. LocateFile searches the preload
 * cache, then the compiler memory files, then loose files and packs in an order set by
 * appendedMode, and fills the record's location fields. ReadResourceFile then dispatches on
 * record.source and moves the bytes into record.data. FindMediaFile normalises a script name and
 * tries each configured extension through LocateFile. The preload cache is shared between threads,
 * so LocateFile, ReadResourceFile and AddPreloadRecord take store.preload.lock around every use of
 * it.
 */
#include "resources/file_access.hpp"
#include "base/error_codes.hpp"

#include <new>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"

namespace kesto::resources {
namespace {

// Passes 1 as the stop argument, and only when the store has a report state; without one the
// failure is silent and only the return code tells it.
void Report(ResourceStore& store, base::ErrorCode code, std::initializer_list<base::ReportArg> args)
{
    if (store.report) {
        base::ReportError(*store.report, code, 1, args);
    }
}

// Turns an allocation failure into false, so callers can report kNoMemoryForFile instead of
// letting std::bad_alloc escape.
bool TryAssign(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    try {
        out = bytes;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A loose file is one that opens for reading relative to the game folder (a folder does not).
std::optional<std::string> FindLooseFile(const ResourceStore& store, std::string_view name)
{
    // A name that cannot be resolved under the game folder counts as absent, not as an error.
    auto path = platform::ResolveHostPath(store.gameFolder, name);
    if (!path) {
        return std::nullopt;
    }
    platform::File file;
    // Opening for reading is the test, so a file that exists but cannot be opened is treated as
    // absent here.
    if (!file.Open(*path, platform::File::Mode::Read)) {
        return std::nullopt;
    }
    return path;
}

// Only marks the record as loose; the host path is resolved again when the file is read. Without
// detectType the type stays unknown.
int LocateLoose(ResourceStore& store, ResourceData& record, std::string_view name, bool detectType)
{
    if (!FindLooseFile(store, name)) {
        return 0;
    }
    record.source = ResourceSource::Loose;
    record.type = detectType ? formats::FileTypeFromName(name) : kFileUnknown;
    return static_cast<int>(ResourceSource::Loose);
}

int LocatePacked(ResourceStore& store, ResourceData& record, std::string_view name)
{
    PackLookup lookup;
    const int result = FindPackEntry(store, name, lookup);
    // A negative result (a pack that cannot be opened) is passed on unchanged, so the caller can
    // tell it from a miss.
    if (result < 0) {
        return result;
    }
    if (result == 0) {
        return 0;
    }
    record.source = ResourceSource::Pack;
    record.type = lookup.fileType;
    record.entryIndex = lookup.directoryIndex;
    record.packIndex = lookup.packIndex;
    // The lookup's position lies past the entry's name and type byte, on the entry's compression
    // byte, where ReadPackEntry starts.
    record.entryPosition = static_cast<int32_t>(lookup.entryPosition);
    return static_cast<int>(ResourceSource::Pack);
}

// Case-sensitive; FindMediaFile folds the name before calling it.
bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Script-given media names follow the object-path rules with an empty base and blanks
// allowed: "./" components drop out, "../" removes the component before it (never reaching
// above the start), a leading ":" or "/" is dropped and a trailing "/" removed. '/', '.' and
// ':' are below every trail byte, so a byte scan never splits a two-byte character.
std::string NormalizeMediaName(std::string_view name)
{
    // A name without '.', '/' or ':' cannot change, so it is returned as is.
    if (name.find_first_of("./:") == std::string_view::npos) {
        return std::string(name);
    }
    std::string_view work = name;
    // Only one leading marker is removed, ":/" as a pair or else a single ':' or '/'; "//a"
    // therefore keeps one slash and becomes "/a".
    if (work.size() >= 2 && work[0] == ':' && work[1] == '/') {
        work.remove_prefix(2);
    } else if (!work.empty() && work[0] == ':') {
        work.remove_prefix(1);
    } else if (!work.empty() && work[0] == '/') {
        work.remove_prefix(1);
    }
    std::string out;
    size_t pos = 0;
    while (pos < work.size()) {
        // Runs of slashes are copied as they are, so "a//b" stays "a//b".
        while (pos < work.size() && work[pos] == '/') {
            out += '/';
            ++pos;
        }
        if (pos >= work.size()) {
            break;
        }
        const size_t slash = work.find('/', pos);
        // Each component keeps its trailing slash, which is why "./" and "../" are matched with
        // it; a last component without a slash, such as a final "..", is kept as plain text.
        const size_t end = slash == std::string_view::npos ? work.size() : slash + 1;
        const std::string_view component = work.substr(pos, end - pos);
        pos = end;
        if (component == "./") {
            continue;
        }
        // Drops the last component already written: "x/y/../z" gives "x/z". With a single
        // component or nothing written, out is cleared, so "../" never climbs above the start.
        if (component == "../") {
            if (!out.empty() && out.back() == '/') {
                out.pop_back();
            }
            const size_t previous = out.find_last_of('/');
            if (previous == std::string::npos) {
                out.clear();
            } else {
                size_t keep = previous;
                // A run of slashes before the removed component goes with it, so "a//b/../" leaves
                // "a/".
                while (keep > 0 && out[keep - 1] == '/') {
                    --keep;
                }
                out.resize(keep);
                out += '/';
            }
            continue;
        }
        out += component;
    }
    // Only one trailing slash is dropped: "a//" ends as "a/".
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// Maps the 1-based codes of imageExtensionOrder and soundExtensionOrder to extensions; image code
// 2 gives ".bmp". Any other code gives nullptr, which FindMediaFile skips.
const char* MediaExtension(int kind, uint8_t code)
{
    static constexpr const char* kImage[] = { ".png", ".bmp", ".jpg", ".gif" };
    static constexpr const char* kSound[] = { ".ogg", ".wav" };
    if (kind == kMediaImage && code >= 1 && code <= 4) {
        return kImage[code - 1];
    }
    if (kind == kMediaSound && code >= 1 && code <= 2) {
        return kSound[code - 1];
    }
    return nullptr;
}

// Resolves the host path again instead of keeping the one LocateFile found, so a file gone in
// between is reported as unreadable.
int ReadLooseFile(ResourceStore& store, std::string_view name, std::vector<uint8_t>& bytes)
{
    const std::string text(name);
    platform::File file;
    const auto path = platform::ResolveHostPath(store.gameFolder, name);
    if (!path || !file.Open(*path, platform::File::Mode::Read)) {
        Report(store, base::kFileUnreadable, { text });
        return -3;
    }
    const int64_t size = file.Size();
    // A failed size query, or a size past the signed 32-bit range that ResourceData::size holds,
    // is reported as no memory.
    if (size < 0 || size > 0x7FFFFFFF) {
        Report(store, base::kNoMemoryForFile, { text });
        return -3;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        Report(store, base::kNoMemoryForFile, { text });
        return -3;
    }
    // An empty file gives an empty buffer and success; a short read returns -3 without a report.
    if (size > 0 && !file.ReadExact(bytes.data(), bytes.size())) {
        return -3;
    }
    return 0;
}

int ReadPackedFile(
    ResourceStore& store, const ResourceData& record, std::string_view name, std::vector<uint8_t>& bytes)
{
    // A pack index that no longer names a slot returns -3 without a report.
    if (record.packIndex < 0 || record.packIndex >= static_cast<int>(store.packs.size())) {
        return -3;
    }
    const std::string& packPath = store.packs[record.packIndex].path;
    const std::string text(name);
    platform::File file;
    uint64_t length = 0;
    if (!OpenPackFile(store, record.packIndex, file, length)) {
        Report(store, base::kPackOpenFailed, { packPath });
        return -3;
    }
    EntryReadInfo info;
    const EntryStatus status = ReadPackEntry(file, PackBase(store), length,
        static_cast<uint32_t>(record.entryPosition), bytes, info, name, store.trace);
    // Damage and inflate problems give -2; open, read and memory problems give -3. An unknown
    // compression byte is reported as a pack open failure.
    switch (status) {
    case EntryStatus::Ok:
        return 0;
    case EntryStatus::OutOfBounds:
    case EntryStatus::Damaged:
        Report(store, base::kDamagedPackEntry, { packPath, text });
        return -2;
    case EntryStatus::TooLarge:
        Report(store, base::kInflateBufferShort, { text });
        return -2;
    case EntryStatus::InflateFailed:
        Report(store, base::kInflateFailed, { text });
        return -2;
    case EntryStatus::UnknownCompression:
        Report(store, base::kPackOpenFailed, { packPath });
        return -3;
    case EntryStatus::NoMemory:
        Report(store, base::kNoMemoryForFile, { text });
        return -3;
    case EntryStatus::ReadFailed:
        Report(store, base::kFileUnreadable, { text });
        return -3;
    }
    return -3;
}

} // namespace

int LocateFile(ResourceStore& store, ResourceData& record, std::string_view name, bool detectType)
{
    // Cleared first so that a failed search leaves no earlier location behind in the record.
    record.source = ResourceSource::None;
    record.type = kFileUnknown;
    {
        // The lock covers only the scan; the index found may be stale by the time the bytes are
        // read, which ReadResourceFile checks.
        std::lock_guard guard(store.preload.lock);
        // Groups are searched from 0 upward and each in insertion order, so the first match in the
        // lowest group wins.
        for (int group = 0; group < kPreloadGroups; ++group) {
            const auto& records = store.preload.groups[group];
            for (size_t i = 0; i < records.size(); ++i) {
                if (platform::EqualsFolded(records[i].name, name)) {
                    record.source = ResourceSource::Preload;
                    record.preloadGroup = group;
                    record.preloadIndex = static_cast<int32_t>(i);
                    record.type = records[i].type;
                    return static_cast<int>(ResourceSource::Preload);
                }
            }
        }
    }
    for (size_t i = 0; i < store.compilerMemoryFiles.size(); ++i) {
        if (platform::EqualsFolded(store.compilerMemoryFiles[i].name, name)) {
            // The type stays kFileUnknown for compiler memory files.
            record.source = ResourceSource::CompilerMemory;
            record.memoryIndex = static_cast<int32_t>(i);
            return static_cast<int>(ResourceSource::CompilerMemory);
        }
    }
    // During development a loose file overrides a packed one; a game shipped as one file
    // prefers its embedded pack.
    int result = 0;
    if (store.appendedMode) {
        result = LocatePacked(store, record, name);
        // Only a miss falls through to the loose file; a pack error returns at once.
        if (result == 0) {
            result = LocateLoose(store, record, name, detectType);
        }
    } else {
        result = LocateLoose(store, record, name, detectType);
        if (result == 0) {
            result = LocatePacked(store, record, name);
        }
    }
    return result;
}

int FindMediaFile(
    ResourceStore& store, ResourceData& record, std::string& found, std::string_view requested, int kind)
{
    // An unknown kind is an error, not a miss.
    if (kind != kMediaImage && kind != kMediaSound) {
        return -1;
    }
    // Normalising, folding and turning separators to '\' first makes "./bg/a" and "bg/a" look up
    // the same entry.
    std::string name = NormalizeMediaName(requested);
    platform::FoldFileName(name);
    platform::SlashesToBackslashes(name);

    // Only an extension of the requested kind counts: an image named "x.wav" is treated as having
    // none and is tried as "x.wav.png" and so on.
    const bool hasExtension = kind == kMediaImage
        ? EndsWith(name, ".bmp") || EndsWith(name, ".png") || EndsWith(name, ".jpg") || EndsWith(name, ".gif")
        : EndsWith(name, ".wav") || EndsWith(name, ".ogg");
    if (hasExtension) {
        found = name;
        const int result = LocateFile(store, record, name, true);
        // Any source found gives 0, absent gives 1, a pack error gives -1; `found` holds the name
        // even on a miss.
        return result > 0 ? 0 : result == 0 ? 1 : -1;
    }
    // For each extension every source is searched before the next one, so with png first a packed
    // "a.png" beats a loose "a.bmp".
    const auto codes = kind == kMediaImage
        ? std::vector<uint8_t>(store.imageExtensionOrder.begin(), store.imageExtensionOrder.end())
        : std::vector<uint8_t>(store.soundExtensionOrder.begin(), store.soundExtensionOrder.end());
    for (const uint8_t code : codes) {
        const char* extension = MediaExtension(kind, code);
        if (!extension) {
            continue;
        }
        found = name + extension;
        const int result = LocateFile(store, record, found, true);
        if (result < 0) {
            return -1;
        }
        if (result > 0) {
            return 0;
        }
    }
    // Also reached when no code is in range; `found` then holds the last name tried, or is left as
    // the caller passed it.
    return 1;
}

int ReadResourceFile(
    ResourceStore& store, ResourceData& record, std::string_view name, bool report, bool search)
{
    const std::string text(name);
    // With search the location is found anew and overwrites the record's; without it the record
    // must come from an earlier LocateFile or FindMediaFile.
    if (search) {
        const int result = LocateFile(store, record, name, false);
        if (result == 0) {
            if (report) {
                // A loose file that is there but may not be read is told apart from one that
                // is not there at all.
                const bool unreadable
                    = platform::DiagnoseHostPath(store.gameFolder, name) == platform::PathProblem::Unreadable;
                Report(store, unreadable ? base::kFileUnreadable : base::kFileMissing, { text });
            }
            return -1;
        }
        // A pack that cannot be opened is reported under the file's name and turned into -1.
        if (result < 0) {
            if (report) {
                Report(store, base::kPackOpenFailed, { text });
            }
            return -1;
        }
    }
    // Each branch fills this local buffer; record.data is replaced only on success, so a failed
    // read leaves the earlier data in place.
    std::vector<uint8_t> bytes;
    int result = -3;
    switch (record.source) {
    case ResourceSource::Loose:
        result = ReadLooseFile(store, name, bytes);
        break;
    case ResourceSource::Pack:
        result = ReadPackedFile(store, record, name, bytes);
        break;
    case ResourceSource::CompilerMemory: {
        const auto index = static_cast<size_t>(record.memoryIndex);
        // A memory index out of range gives -3 without a report.
        if (record.memoryIndex < 0 || index >= store.compilerMemoryFiles.size()) {
            return -3;
        }
        if (!TryAssign(bytes, store.compilerMemoryFiles[index].bytes)) {
            Report(store, base::kNoMemoryForFile, { text });
            return -3;
        }
        result = 0;
        break;
    }
    case ResourceSource::Preload: {
        // A unique_lock, so the lock can be dropped before reporting or searching again.
        std::unique_lock guard(store.preload.lock);
        const int group = record.preloadGroup;
        const bool valid = group >= 0 && group < kPreloadGroups && record.preloadIndex >= 0
            && static_cast<size_t>(record.preloadIndex) < store.preload.groups[group].size();
        const PreloadRecord* cached = valid ? &store.preload.groups[group][record.preloadIndex] : nullptr;
        if (!cached || !platform::EqualsFolded(cached->name, name)) {
            // The main thread replaced the record since it was located; find the name anew.
            guard.unlock();
            // Retries once with search; inside that call a second mismatch returns -3 instead of
            // recursing again.
            if (!search) {
                return ReadResourceFile(store, record, name, report, true);
            }
            return -3;
        }
        // The copy is made under the lock, so another thread cannot change the record mid-copy;
        // the lock is dropped before the report.
        if (!TryAssign(bytes, cached->bytes)) {
            guard.unlock();
            Report(store, base::kNoMemoryForFile, { text });
            return -3;
        }
        result = 0;
        break;
    }
    case ResourceSource::None:
        return -3;
    }
    if (result != 0) {
        return result;
    }
    record.data = std::move(bytes);
    // Size mirrors the length of the buffer just moved in.
    record.size = static_cast<int32_t>(record.data.size());
    return 0;
}

bool AddPreloadRecord(
    ResourceStore& store, int group, std::string_view name, uint8_t type, std::vector<uint8_t> bytes)
{
    // A bad group is refused before the lock is taken.
    if (group < 0 || group >= kPreloadGroups) {
        return false;
    }
    std::lock_guard guard(store.preload.lock);
    auto& records = store.preload.groups[group];
    // Only the first record with the name is removed; the new one is appended, so it becomes the
    // group's newest.
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (platform::EqualsFolded(it->name, name)) {
            records.erase(it);
            break;
        }
    }
    // A full group of kPreloadGroupCapacity (512) records loses its front record, the oldest, so
    // the group never grows past the capacity.
    if (records.size() >= static_cast<size_t>(kPreloadGroupCapacity)) {
        records.erase(records.begin());
    }
    // The name is stored folded, although the lookups in this file compare with EqualsFolded
    // anyway.
    std::string folded(name);
    platform::FoldFileName(folded);
    records.push_back({ std::move(folded), type, std::move(bytes) });
    return true;
}

} // namespace kesto::resources
