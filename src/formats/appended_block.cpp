/*
 * Reads and writes the single-file game layout, where the engine's bytes are followed by a 12-byte
 * head ("KTER", the pack offset P and a screen-saver word), then a pack and a trailer.
 * ReadAppendedBlock finds the block start R through ReadAppendedBlockOffset and decides appended
 * mode from it. BundleGame uses that check to refuse an engine that already carries a game. It
 * then streams the engine, the head and the pack into the output with CopyFileInto and records R
 * afterwards.
 */
#include "formats/appended_block.hpp"

#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/exe_trailer.hpp"
#include "formats/pack_format.hpp"
#include "platform/files.hpp"

namespace kesto::formats {
namespace {

// Appends the whole file at hostPath to out in 1 MiB chunks, counting bytes in copied; an empty
// file copies 0 bytes and succeeds, and a failure leaves what was already written in out.
bool CopyFileInto(platform::File& out, const std::string& hostPath, uint64_t& copied)
{
    platform::File in;
    if (!in.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    std::vector<uint8_t> buffer(1 << 20);
    copied = 0;
    for (;;) {
        const int64_t got = in.Read(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!out.Write(buffer.data(), static_cast<size_t>(got))) {
            return false;
        }
        copied += static_cast<uint64_t>(got);
    }
}

} // namespace

bool ReadAppendedBlock(const std::string& executableHostPath, AppendedBlock& block)
{
    // Cleared first so a failed read leaves no fields from an earlier call.
    block = {};
    platform::File file;
    if (!file.Open(executableHostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0) {
        return false;
    }
    block.executableSize = static_cast<uint32_t>(size);
    const uint32_t offset = ReadAppendedBlockOffset(executableHostPath);
    block.blockOffset = offset;
    uint8_t head[12];
    // The head is read only when R is non-zero and all 12 bytes fit in the file: for a 1000-byte
    // file, R = 990 is rejected because 990 + 12 > 1000.
    if (offset != 0 && static_cast<uint64_t>(offset) + sizeof head <= static_cast<uint64_t>(size)
        && file.Seek(offset) && file.ReadExact(head, sizeof head) && std::memcmp(head, "KTER", 4) == 0) {
        block.hasMagic = true;
        block.packOffset = base::ReadLe32(head + 4);
        block.screenSaverFlag = base::ReadLe32(head + 8);
    }
    // R equal to the file size means nothing follows the engine, so that is not appended mode; R =
    // 4 is excluded as well, even with the magic present.
    block.appendedMode = offset != 4 && offset != 0 && block.executableSize != 0
        && block.executableSize != offset && block.hasMagic;
    return true;
}

bool BundleGame(const std::string& engineHostPath, const std::string& packHostPath,
    const std::string& outHostPath, bool screenSaver, std::string& error)
{
    AppendedBlock engine;
    if (!ReadAppendedBlock(engineHostPath, engine)) {
        error = "cannot read the engine " + engineHostPath;
        return false;
    }
    if (engine.appendedMode) {
        error = "the engine " + engineHostPath + " already carries a game";
        return false;
    }
    {
        // Only the first four bytes are checked here; the full pack is copied later.
        platform::File pack;
        uint8_t magic[4];
        if (!pack.Open(packHostPath, platform::File::Mode::Read) || !pack.ReadExact(magic, sizeof magic)
            || !HasPackMagic(magic)) {
            error = packHostPath + " is not a pack";
            return false;
        }
    }
    platform::File out;
    if (!out.Open(outHostPath, platform::File::Mode::Write)) {
        error = "cannot create " + outHostPath;
        return false;
    }
    uint64_t engineSize = 0;
    if (!CopyFileInto(out, engineHostPath, engineSize)) {
        error = "cannot copy the engine " + engineHostPath;
        return false;
    }
    // The head in the layout ReadAppendedBlock expects, with P = 12 and the flag as little-endian
    // words, so the pack starts at R + 12.
    std::vector<uint8_t> head = { 'K', 'T', 'E', 'R' };
    base::AppendLe32(head, kAppendedPackOffset);
    base::AppendLe32(head, screenSaver ? 1 : 0);
    uint64_t packSize = 0;
    if (!out.Write(head.data(), head.size()) || !CopyFileInto(out, packHostPath, packSize)) {
        error = "cannot write " + outHostPath;
        return false;
    }
    // Closed before the size check and the edits below, which open the file by its path.
    out.Close();
    // Every pack offset inside the block is a 32-bit number counted from R + P.
    if (engineSize + kAppendedPackOffset + packSize + kTrailerSize > 0xFFFFFFFFu) {
        // Sizes are known only after copying, so an output that passes 4 GiB is removed instead of
        // being kept.
        platform::RemoveFile(outHostPath);
        error = "the bundled executable would pass 4 GiB";
        return false;
    }
    // The engine's resource section, when it has one, holds R; the trailer holds it too, for
    // an engine built before the section existed.
    uint32_t sectionOffset = 0;
    if (ReadResourceSection(outHostPath, sectionOffset)
        && !WriteResourceSection(outHostPath, static_cast<uint32_t>(engineSize))) {
        error = "cannot write the resource section of " + outHostPath;
        return false;
    }
    // R is the engine's length because the head follows its bytes directly: a 2,500,000-byte
    // engine gives R = 2,500,000 and the pack at 2,500,012.
    if (!AppendExecutableTrailer(outHostPath, static_cast<uint32_t>(engineSize))) {
        error = "cannot write the trailer of " + outHostPath;
        return false;
    }
    // Adds execute permission for everyone; a failure here is ignored and the bundle still
    // succeeds.
    std::error_code ignored;
    std::filesystem::permissions(outHostPath,
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add, ignored);
    return true;
}

} // namespace kesto::formats
