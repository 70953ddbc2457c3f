/*
 * Implements the ktpack command-line tool: RunPackTool parses the arguments and dispatches to
 * create, list, verify, extract or bundle. Create walks a folder into cp932 names sorted by byte
 * value and hands them to the pack writer through a loader and an output callback. List, verify
 * and extract open a pack through OpenToolPack, either a plain pack or one embedded in a bundled
 * executable. They then reopen the same file for raw reads, going through the engine's
 * ReadPackEntry so the tool sees each entry as the engine would. Bundle can strip the engine first
 * and then appends the pack to it.
 */
#include "resources/pack_tool.hpp"
#include "base/bytes.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include "formats/appended_block.hpp"
#include "formats/pack_writer.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "resources/pack_reader.hpp"

namespace kesto::resources {
namespace {

// Exit codes: 0 on success, 1 when a command ran but failed or found damage, 2 for a command line
// that cannot be understood.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Deeper folders are taken for a symbolic-link loop.
constexpr int kMaxCreateDepth = 64;

// Printed for --help and after every usage error.
const char kUsage[] = "usage: ktpack create OUT.kpf DIR [--level=0-9] [--no-repair]\n"
                      "       ktpack list PACK\n"
                      "       ktpack verify PACK\n"
                      "       ktpack extract PACK DIR\n"
                      "       ktpack bundle ENGINE PACK OUT [--screensaver] [--no-strip]\n"
                      "       ktpack frames OUT DIR [--values=A,B,C]   (frame sequence file from JPEG pairs)\n";

// One file to be packed: the name it gets in the pack (relative to the packed folder) and the host
// path its bytes are read from.
struct InputFile {
    std::string name; // cp932, '\' separators
    std::string hostPath;
};

bool CollectFiles(const std::string& hostFolder, const std::string& prefix, int depth,
    const std::string& skipPath, std::vector<InputFile>& files, std::ostream& err)
{
    // Create starts at depth 1, so the walk is refused at folders 65 levels deep.
    if (depth > kMaxCreateDepth) {
        err << "ktpack: folders nested too deeply (a symbolic-link loop?) at " << hostFolder << "\n";
        return false;
    }
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListFolder(hostFolder, entries)) {
        err << "ktpack: cannot read the folder " << hostFolder << "\n";
        return false;
    }
    for (const auto& entry : entries) {
        const std::string hostPath = platform::JoinHostPath(hostFolder, entry.name);
        const std::string name = platform::Utf8ToCp932(entry.name);
        // The engine knows names only in cp932; a name that does not survive the round trip
        // would be stored as something else than the author wrote.
        if (platform::Cp932ToUtf8(name) != entry.name) {
            err << "ktpack: the name " << hostPath << " cannot be written in cp932\n";
            return false;
        }
        // Folders are never compared with skipPath; only files can be skipped.
        if (entry.isFolder) {
            if (!CollectFiles(hostPath, prefix + name + "\\", depth + 1, skipPath, files, err)) {
                return false;
            }
        } else if (platform::AbsoluteHostPath(hostPath) != skipPath) {
            files.push_back({ prefix + name, hostPath });
        }
    }
    return true;
}

// The names are sorted so the entry order does not depend on the order ListFolder returns. `names`
// keeps the same order as `files`, which lets the loader map an index straight back to its host
// path.
int Create(const std::string& outPath, const std::string& folder, const formats::PackWriteOptions& options,
    std::ostream& out, std::ostream& err)
{
    if (!platform::FolderExists(folder)) {
        err << "ktpack: " << folder << " is not a folder\n";
        return kExitFailed;
    }
    std::vector<InputFile> files;
    // The output path is made absolute so it matches the form CollectFiles compares against.
    if (!CollectFiles(folder, "", 1, platform::AbsoluteHostPath(outPath), files, err)) {
        return kExitFailed;
    }
    std::sort(
        files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.name < b.name; });
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.name);
    }
    platform::File output;
    if (!output.Open(outPath, platform::File::Mode::Write)) {
        err << "ktpack: cannot create " << outPath << "\n";
        return kExitFailed;
    }
    uint64_t total = 0;
    // WritePack asks for a file's bytes by its index in `names`, which is also its index in
    // `files`.
    const formats::PackLoader load = [&](size_t index, std::vector<uint8_t>& bytes, std::string& error) {
        if (!platform::ReadWholeFile(files[index].hostPath, bytes)) {
            error = "cannot read " + files[index].hostPath;
            return false;
        }
        return true;
    };
    // Every write seeks first, so the writer may emit parts out of order. `total` keeps the
    // furthest end reached, e.g. 16 bytes at 0 and then 20 bytes at 100 give 120. An empty write
    // only seeks.
    const formats::PackOutput write = [&](uint64_t offset, std::span<const uint8_t> bytes) {
        total = std::max(total, offset + bytes.size());
        return output.Seek(static_cast<int64_t>(offset))
            && (bytes.empty() || output.Write(bytes.data(), bytes.size()));
    };
    std::string error;
    // On failure the partly written file is closed and deleted, so no half-made pack is left at
    // OUT.
    if (!formats::WritePack(names, load, options, write, error)) {
        output.Close();
        platform::RemoveFile(outPath);
        err << "ktpack: " << error << "\n";
        return kExitFailed;
    }
    out << outPath << ": " << names.size() << " entries, " << total << " bytes\n";
    return kExitOk;
}

// Opens a pack file, or the pack embedded in a bundled executable.
bool OpenToolPack(const std::string& path, PackContents& contents, std::ostream& err)
{
    std::string error;
    // A plain pack is tried at offset 0 first. Only when that fails is the file read as a bundled
    // executable, with its pack at blockOffset + packOffset. The message reported is the one from
    // the plain attempt.
    if (ReadPackContents(path, 0, contents, error)) {
        return true;
    }
    formats::AppendedBlock block;
    std::string embeddedError;
    if (formats::ReadAppendedBlock(path, block) && block.appendedMode
        && ReadPackContents(
            path, static_cast<uint64_t>(block.blockOffset) + block.packOffset, contents, embeddedError)) {
        return true;
    }
    err << "ktpack: " << path << ": " << error << "\n";
    return false;
}

// Maps an entry's file type byte to a short label: 0 gives "-", and values from 8 up give "?".
const char* TypeName(uint8_t type)
{
    static constexpr const char* kNames[] = { "-", "bmp", "png", "jpg", "gif", "wav", "ogg", "psd" };
    return type < 8 ? kNames[type] : "?";
}

// What follows an entry's stored bytes, as the reader would find it when it mends the entry.
enum class RepairState { None, Complete, CutOff, Unusable, DataPastEnd };

// Reads the repair record after the entry's stored bytes. The record is a 4-byte little-endian
// parity length (0 means no record; any other value must equal kRepairBlockSize), a 4-byte block
// count, 2 bytes per block and one parity block. Stored bytes of 2.5 blocks round up to 3 blocks,
// so the record then needs 8 + 6 bytes plus one block.
RepairState CheckRepairRecord(
    platform::File& file, const PackContents& contents, const formats::PackEntry& entry)
{
    // Stored entries keep `size` bytes, and deflated ones keep `storedSize`.
    const uint64_t stored = entry.compression == formats::kStored ? entry.size : entry.storedSize;
    const uint64_t recordStart = static_cast<uint64_t>(entry.dataOffset) + stored;
    // If the record would start past the pack's end, the entry's own data is already cut.
    if (recordStart > contents.length) {
        return RepairState::DataPastEnd;
    }
    uint8_t head[8] = {};
    // Fewer than 4 bytes left, or a failed seek or read, counts as a cut-off record.
    if (recordStart + 4 > contents.length || !file.Seek(static_cast<int64_t>(contents.base + recordStart))
        || !file.ReadExact(head, 4)) {
        return RepairState::CutOff;
    }
    const uint32_t parityLength = base::ReadLe32(head);
    if (parityLength == 0) {
        return RepairState::None;
    }
    if (parityLength != formats::kRepairBlockSize) {
        return RepairState::Unusable;
    }
    // This read continues from where the first 4 bytes ended.
    if (recordStart + 8 > contents.length || !file.ReadExact(head + 4, 4)) {
        return RepairState::CutOff;
    }
    const uint64_t blocks = (stored + formats::kRepairBlockSize - 1) / formats::kRepairBlockSize;
    if (base::ReadLe32(head + 4) != blocks) {
        return RepairState::Unusable;
    }
    // The record is complete only when all of it, parity block included, lies within the pack.
    return recordStart + 8 + 2 * blocks + formats::kRepairBlockSize > contents.length ? RepairState::CutOff
                                                                                      : RepairState::Complete;
}

// The text shown in the repair column of list.
const char* RepairStateText(RepairState state)
{
    switch (state) {
    case RepairState::None:
        return "no";
    case RepairState::Complete:
        return "yes";
    case RepairState::CutOff:
        return "cut";
    case RepairState::Unusable:
        return "bad";
    case RepairState::DataPastEnd:
        return "-";
    }
    return "?";
}

// Lists every entry with its sizes, packing, type and repair-record state. It fails only when some
// entry's data runs past the end of the pack; cut-off or unusable records are only shown.
int List(const std::string& path, std::ostream& out, std::ostream& err)
{
    PackContents contents;
    if (!OpenToolPack(path, contents, err)) {
        return kExitFailed;
    }
    platform::File file;
    // The file is opened again for raw reads; the offsets in `contents` are relative to
    // contents.base, which is nonzero for an embedded pack.
    if (!file.Open(path, platform::File::Mode::Read)) {
        err << "ktpack: cannot open " << path << "\n";
        return kExitFailed;
    }
    out << path << ": version " << contents.header.version << ", " << contents.entries.size() << " entries\n";
    out << "      size    stored  packing type repair name\n";
    size_t pastEnd = 0;
    for (const formats::PackEntry& entry : contents.entries) {
        const RepairState repair = CheckRepairRecord(file, contents, entry);
        // The fixed column widths take about 42 characters, so 96 leaves room.
        char line[96];
        std::snprintf(line, sizeof line, "%10u %9u  %-7s %-4s %-6s ", entry.size, entry.storedSize,
            entry.compression == formats::kStored         ? "stored"
                : entry.compression == formats::kDeflated ? "zlib"
                                                          : "?",
            TypeName(entry.fileType), RepairStateText(repair));
        // Names in the pack are cp932 and are converted for display.
        out << line << platform::Cp932ToUtf8(entry.name);
        if (repair == RepairState::DataPastEnd) {
            out << "  (damaged: its bytes run past the end of the pack)";
            ++pastEnd;
        }
        out << "\n";
    }
    if (pastEnd > 0) {
        err << "ktpack: " << path << ": " << pastEnd << " entries run past the end of the pack\n";
        return kExitFailed;
    }
    return kExitOk;
}

// The reason given in the messages of verify and extract.
const char* StatusText(EntryStatus status)
{
    switch (status) {
    case EntryStatus::Ok:
        return "intact";
    case EntryStatus::OutOfBounds:
        return "its bytes run past the end of the pack";
    case EntryStatus::ReadFailed:
        return "read error";
    case EntryStatus::UnknownCompression:
        return "unknown compression";
    case EntryStatus::Damaged:
        return "damaged";
    case EntryStatus::TooLarge:
        return "unpacks to more than its recorded size";
    case EntryStatus::InflateFailed:
        return "cannot be unpacked";
    case EntryStatus::NoMemory:
        return "too large to read";
    }
    return "?";
}

// Reads an entry as the engine does. Reports whether the stored bytes were intact (0),
// repaired (1) or beyond repair (-1).
int CheckEntry(platform::File& file, const PackContents& contents, const formats::PackEntry& entry,
    std::vector<uint8_t>& bytes, EntryStatus& status)
{
    // An empty trace hook is passed, so ReadPackEntry's diagnostics are dropped; the status is all
    // the caller gets.
    EntryReadInfo info;
    status = ReadPackEntry(
        file, contents.base, contents.length, entry.CompressionBytePosition(), bytes, info, entry.name, {});
    if (status != EntryStatus::Ok) {
        return -1;
    }
    // Repaired entries, and entries that are not deflated, return the reader's result as it is.
    // Only a cleanly inflated entry goes on to the extra check below.
    if (info.repair != 0 || info.compression != formats::kDeflated) {
        return info.repair;
    }
    // A compressed entry that inflated cleanly was not checked against its Adler-32; the
    // verifier wants to know about damage even where zlib's own check happened to miss it.
    std::vector<uint8_t> stored(info.storedSize);
    if (!file.Seek(static_cast<int64_t>(contents.base + info.dataOffset))
        || (!stored.empty() && !file.ReadExact(stored.data(), stored.size()))) {
        status = EntryStatus::ReadFailed;
        return -1;
    }
    // The checksum is taken over the stored (compressed) bytes, not the unpacked ones.
    if (formats::Adler32(stored) != info.checksum) {
        status = EntryStatus::Damaged;
        return -1;
    }
    return 0;
}

// Each entry is checked in order: its name hash, then duplicates, then a full read as the engine
// does, then its repair record. Entries that can be repaired do not make the run fail; only damage
// beyond repair sets exit code 1.
int Verify(const std::string& path, std::ostream& out, std::ostream& err)
{
    PackContents contents;
    if (!OpenToolPack(path, contents, err)) {
        return kExitFailed;
    }
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        err << "ktpack: cannot open " << path << "\n";
        return kExitFailed;
    }
    size_t repairable = 0;
    size_t damaged = 0;
    std::unordered_set<std::string> seen;
    std::vector<uint8_t> bytes;
    for (const formats::PackEntry& entry : contents.entries) {
        const std::string shown = platform::Cp932ToUtf8(entry.name);
        std::string folded = entry.name;
        platform::FoldFileName(folded);
        // FindPackEntry hashes the folded name as given, so an entry whose stored hash is not the
        // CRC-32 of its folded name can never be looked up.
        if (entry.nameHash != formats::Crc32(folded)) {
            out << "damaged, cannot be repaired: " << shown
                << " (its name hash is wrong, the engine cannot find it)\n";
            ++damaged;
            continue;
        }
        // Two names that fold to the same string collide. The first one is checked normally, and
        // every later one counts as damaged.
        if (!seen.insert(folded).second) {
            out << "damaged, cannot be repaired: " << shown << " (the name is in the pack twice)\n";
            ++damaged;
            continue;
        }
        EntryStatus status = EntryStatus::Ok;
        const int result = CheckEntry(file, contents, entry, bytes, status);
        if (result == 1) {
            out << "damaged, can be repaired: " << shown << "\n";
            ++repairable;
        } else if (result < 0) {
            out << "damaged, cannot be repaired: " << shown << " (" << StatusText(status) << ")\n";
            ++damaged;
        } else if (const RepairState repair = CheckRepairRecord(file, contents, entry);
                   repair == RepairState::CutOff || repair == RepairState::Unusable) {
            // The data reads, but the record that would mend it does not: the pack was cut off or
            // damaged after this entry's bytes.
            out << "damaged, cannot be repaired: " << shown << " (its repair record is "
                << (repair == RepairState::CutOff ? "cut off" : "unreadable") << ")\n";
            ++damaged;
        }
    }
    // Intact is what remains after the repairable and damaged counts are taken away.
    out << path << ": " << contents.entries.size() << " entries, "
        << contents.entries.size() - repairable - damaged << " intact, " << repairable << " repairable, "
        << damaged << " damaged\n";
    return damaged == 0 ? kExitOk : kExitFailed;
}

// The host path components (below the target folder) an entry extracts to, or nothing when its
// name would leave the folder: an absolute name, a drive or stream colon, an empty, "." or ".."
// component. '\' is a separator only outside two-byte characters (it is a valid trail byte).
std::optional<std::vector<std::string>> ExtractParts(std::string_view name)
{
    // Starts with one empty component; each separator opens a new one. A leading, trailing or
    // doubled separator therefore leaves an empty component, which is refused: "a\b.png" gives
    // {"a", "b.png"}, while "\x" gives {"", "x"}.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<uint8_t>(name[i]);
        // A lead byte with a byte after it is kept as a pair, so a trail byte equal to '\' never
        // splits a component. A lead byte at the very end falls through and is handled as a single
        // byte.
        if (platform::IsLeadByte(byte) && i + 1 < name.size()) {
            parts.back() += name[i];
            parts.back() += name[++i];
        } else if (name[i] == '\\' || name[i] == '/') {
            parts.emplace_back();
        } else if (name[i] == ':' || name[i] == '\0') {
            return std::nullopt;
        } else {
            parts.back() += name[i];
        }
    }
    std::vector<std::string> hostParts;
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        // The checks are repeated on the UTF-8 form, since that is what the host file system sees.
        std::string hostPart = platform::Cp932ToUtf8(part);
        if (hostPart == "." || hostPart == ".." || hostPart.find('/') != std::string::npos) {
            return std::nullopt;
        }
        hostParts.push_back(std::move(hostPart));
    }
    return hostParts;
}

// Extracts every entry under `folder`. An entry that is refused, unreadable or not writable is
// counted and skipped, and the loop goes on. Repaired entries are written in their repaired form,
// and any failure gives exit code 1.
int Extract(const std::string& path, const std::string& folder, std::ostream& out, std::ostream& err)
{
    PackContents contents;
    if (!OpenToolPack(path, contents, err)) {
        return kExitFailed;
    }
    platform::File file;
    // The target folder is created up front, including missing parents.
    if (!file.Open(path, platform::File::Mode::Read) || !platform::MakeFolders(folder)) {
        err << "ktpack: cannot open " << path << " or create " << folder << "\n";
        return kExitFailed;
    }
    size_t written = 0;
    size_t failed = 0;
    std::vector<uint8_t> bytes;
    for (const formats::PackEntry& entry : contents.entries) {
        const std::string shown = platform::Cp932ToUtf8(entry.name);
        const auto target = ExtractParts(entry.name);
        if (!target) {
            err << "ktpack: refusing the entry name " << shown << " (it would leave " << folder << ")\n";
            ++failed;
            continue;
        }
        EntryStatus status = EntryStatus::Ok;
        const int result = CheckEntry(file, contents, entry, bytes, status);
        if (result < 0) {
            err << "ktpack: " << shown << ": " << StatusText(status)
                << ", cannot be repaired; not extracted\n";
            ++failed;
            continue;
        }
        if (result == 1) {
            out << "repaired " << shown << "\n";
        }
        // Nothing already in the folder can redirect the write: a symbolic link on the way is
        // refused, never followed.
        std::string error;
        if (!platform::WriteFileBelow(folder, *target, bytes.data(), bytes.size(), error)) {
            err << "ktpack: cannot write " << shown << " (" << error << ")\n";
            ++failed;
            continue;
        }
        ++written;
    }
    out << path << ": " << written << " files extracted to " << folder;
    if (failed > 0) {
        out << ", " << failed << " not extracted";
    }
    out << "\n";
    return failed == 0 ? kExitOk : kExitFailed;
}

// Writes a copy of the engine without its symbols and debugging information, which are most
// of a development build's size and of no use to a player. False with the reason in `note`.
bool StripEngine(const std::string& engine, const std::string& stripped, std::string& note)
{
    // Uses the binutils strip program with --strip-all, writing to a separate file so the engine
    // itself is left untouched.
    const std::string strip = platform::FindProgram("strip");
    if (strip.empty()) {
        note = "strip (binutils) was not found";
        return false;
    }
    std::string output;
    // On a nonzero exit the partial output is deleted.
    if (platform::RunAndCapture({ strip, "--strip-all", "-o", stripped, engine }, output) != 0) {
        platform::RemoveFile(stripped);
        note = "strip could not read " + engine;
        return false;
    }
    return true;
}

// A failed strip is not fatal: the original engine is bundled and a note is printed. `strip` is
// false only with --no-strip.
int Bundle(const std::string& engine, const std::string& pack, const std::string& outPath, bool screenSaver,
    bool strip, std::ostream& out, std::ostream& err)
{
    // The stripped copy is made beside OUT and removed once its bytes are in OUT.
    const std::string stripped = outPath + ".engine";
    bool useStripped = false;
    if (strip) {
        std::string note;
        useStripped = StripEngine(engine, stripped, note);
        if (!useStripped) {
            err << "ktpack: note: " << note << "; the engine is bundled unstripped\n";
        }
    }
    std::string error;
    const bool bundled
        = formats::BundleGame(useStripped ? stripped : engine, pack, outPath, screenSaver, error);
    // The stripped copy is deleted whether or not bundling succeeded.
    if (useStripped) {
        platform::RemoveFile(stripped);
    }
    if (!bundled) {
        err << "ktpack: " << error << "\n";
        return kExitFailed;
    }
    out << outPath << ": engine " << engine << (useStripped ? " (stripped)" : "") << " with " << pack
        << (screenSaver ? " (screen saver)" : "") << "\n";
    return kExitOk;
}

} // namespace

// Options may appear anywhere among the positional arguments, and later ones override earlier
// ones. --help anywhere prints the usage and returns 0 at once. Options that do not apply to the
// chosen command are accepted and ignored.
int RunPackTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> positional;
    formats::PackWriteOptions options;
    bool screenSaver = false;
    bool strip = true;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            out << kUsage;
            return kExitOk;
        }
        // rfind with position 0 tests whether the argument starts with the prefix. Only one digit
        // is taken, so "--level=10" is refused.
        if (argument.rfind("--level=", 0) == 0) {
            const std::string value = argument.substr(8);
            if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
                err << "ktpack: --level takes 0 to 9\n" << kUsage;
                return kExitUsage;
            }
            options.level = value[0] - '0';
        } else if (argument == "--no-repair") {
            options.repair = false;
        } else if (argument == "--screensaver") {
            screenSaver = true;
        } else if (argument == "--no-strip") {
            strip = false;
        } else if (argument.rfind("--", 0) == 0) {
            err << "ktpack: unknown option " << argument << "\n" << kUsage;
            return kExitUsage;
        } else {
            positional.push_back(argument);
        }
    }
    // The command must be the first positional argument and must be followed by exactly `count`
    // more. Anything else ends in the usage text with exit code 2.
    const auto expect = [&](const char* command, size_t count) {
        return !positional.empty() && positional[0] == command && positional.size() == count + 1;
    };
    if (expect("create", 2)) {
        return Create(positional[1], positional[2], options, out, err);
    }
    if (expect("list", 1)) {
        return List(positional[1], out, err);
    }
    if (expect("verify", 1)) {
        return Verify(positional[1], out, err);
    }
    if (expect("extract", 2)) {
        return Extract(positional[1], positional[2], out, err);
    }
    if (expect("bundle", 3)) {
        return Bundle(positional[1], positional[2], positional[3], screenSaver, strip, out, err);
    }
    err << kUsage;
    return kExitUsage;
}

} // namespace kesto::resources
