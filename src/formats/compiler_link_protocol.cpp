/*
 * Implements the compiler's side of a shared-memory handshake with the engine. AnswerEngine opens
 * the control block, under a name that may carry a suffix, and checks the engine's version word.
 * It then writes the result, the file count and the file-block size, sets ready last, and polls
 * for the go-ahead. Only after the go-ahead does it open the file block and write the records into
 * it. FileBlockSize and WriteFileBlock must agree on the record layout, and ReadFileBlock parses
 * that same layout for the reading side.
 */
#include "formats/compiler_link_protocol.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kesto::formats {

int32_t LoadLinkWord(const uint8_t* block, size_t offset)
{
    // The copy goes through memcpy, so block + offset need not be aligned for int32_t; the bytes
    // are taken in the host's byte order.
    std::atomic_thread_fence(std::memory_order_acquire);
    int32_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void StoreLinkWord(uint8_t* block, size_t offset, int32_t value)
{
    std::memcpy(block + offset, &value, sizeof value);
    // The fence follows the copy, so in Announce each field's store comes before the next
    // StoreLinkWord call, and the ready flag is stored last.
    std::atomic_thread_fence(std::memory_order_release);
}

void PauseBetweenPolls()
{
    // With AnswerEngine's 60000 ms timeout, this pause means up to about 6000 looks at the
    // go-ahead word.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint32_t FileBlockSize(const std::vector<LinkFile>& files)
{
    uint64_t size = 0;
    for (const auto& file : files) {
        // Each record is a 4-byte name length, the name with its NUL, a 4-byte size and the data;
        // a 7-character name with 100 bytes takes 4 + 8 + 4 + 100 = 116.
        size += 4 + file.name.size() + 1 + 4 + file.bytes.size();
    }
    // The sum is kept in 64 bits so that many large files cannot wrap it; any total over
    // kMaxFileBlock becomes kMaxFileBlock + 1, so one comparison catches it, and an empty list
    // gives 0.
    return size > kMaxFileBlock ? kMaxFileBlock + 1 : static_cast<uint32_t>(size);
}

void WriteFileBlock(const std::vector<LinkFile>& files, uint8_t* block)
{
    size_t position = 0;
    for (const auto& file : files) {
        // The length counts the terminating NUL, so the copy from c_str() on the next line carries
        // the terminator into the block.
        const uint32_t nameLength = static_cast<uint32_t>(file.name.size() + 1);
        const uint32_t dataSize = static_cast<uint32_t>(file.bytes.size());
        std::memcpy(block + position, &nameLength, 4);
        std::memcpy(block + position + 4, file.name.c_str(), nameLength);
        position += 4 + nameLength;
        std::memcpy(block + position, &dataSize, 4);
        // The data is copied only when it has bytes, so memcpy is never handed an empty vector's
        // data pointer.
        if (dataSize > 0) {
            std::memcpy(block + position + 4, file.bytes.data(), dataSize);
        }
        position += 4 + dataSize;
    }
}

// Records are taken in order, and the walk stops quietly at the first length word or body that
// runs past the block, returning the records read so far; a count of zero or less gives none.
std::vector<LinkFile> ReadFileBlock(const std::vector<uint8_t>& block, int32_t count)
{
    std::vector<LinkFile> files;
    size_t position = 0;
    auto word = [&](uint32_t& value) {
        // Every advance of position is checked against the remaining bytes first, so position
        // never exceeds block.size() and this subtraction cannot wrap.
        if (block.size() - position < 4) {
            return false;
        }
        std::memcpy(&value, block.data() + position, 4);
        position += 4;
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        // Comparing against the bytes left, instead of adding nameLength to position, avoids
        // overflow on a huge length word.
        if (!word(nameLength) || nameLength > block.size() - position) {
            break;
        }
        const char* name = reinterpret_cast<const char*>(block.data() + position);
        // The name ends at its first NUL within its nameLength bytes; if there is no NUL, all
        // nameLength bytes are taken, and a nameLength of 0 gives an empty name.
        const size_t length = strnlen(name, nameLength);
        position += nameLength;
        uint32_t size = 0;
        if (!word(size) || size > block.size() - position) {
            break;
        }
        LinkFile file;
        file.name.assign(name, length);
        file.bytes.assign(block.begin() + static_cast<std::ptrdiff_t>(position),
            block.begin() + static_cast<std::ptrdiff_t>(position + size));
        position += size;
        files.push_back(std::move(file));
    }
    return files;
}

bool CompilerLinkClient::Open(std::string& error)
{
    const char* suffix = std::getenv(kLinkSuffixVariable);
    // An unset variable leaves the suffix empty, so the plain names are used; the suffix is kept
    // because OpenFileBlock must use the same one.
    suffix_ = suffix ? suffix : "";
    if (!control_.Open(kControlBlockName + suffix_, kControlBlockSize)) {
        error = "no engine is waiting for the compiler (shared memory " + std::string(kControlBlockName)
            + suffix_ + " is missing)";
        return false;
    }
    return true;
}

int32_t CompilerLinkClient::EngineVersion() const
{
    return LoadLinkWord(control_.Data(), kVersionOffset);
}

std::string CompilerLinkClient::FolderText() const
{
    const char* text = reinterpret_cast<const char*>(control_.Data() + kFolderOffset);
    // The read is bounded by capacity minus one, so a field with no NUL still yields at most 259
    // bytes.
    return std::string(text, strnlen(text, kFolderCapacity - 1));
}

void CompilerLinkClient::SetFolderText(std::string_view cp932)
{
    uint8_t* field = control_.Data() + kFolderOffset;
    // The whole field is cleared and at most 259 bytes are copied, so the text is always
    // NUL-terminated and no tail of an older, longer text remains.
    std::memset(field, 0, kFolderCapacity);
    std::memcpy(field, cp932.data(), std::min(cp932.size(), kFolderCapacity - 1));
}

void CompilerLinkClient::Announce(int32_t result, int32_t fileCount, uint32_t blockSize)
{
    uint8_t* block = control_.Data();
    StoreLinkWord(block, kResultOffset, result);
    StoreLinkWord(block, kFileCountOffset, fileCount);
    // The size is at most kMaxFileBlock (2^30) here, so it fits in the signed word.
    StoreLinkWord(block, kBlockSizeOffset, static_cast<int32_t>(blockSize));
    // Ready is written after the other three words, so the engine polling it can then read them.
    StoreLinkWord(block, kReadyOffset, 1);
}

bool CompilerLinkClient::WaitForGoAhead(int timeoutMilliseconds)
{
    // The deadline uses steady_clock, so changes to the wall clock do not shorten or stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // The flag is checked before the deadline, so a go-ahead that is already set returns true even
    // with a timeout of 0.
    while (LoadLinkWord(control_.Data(), kGoAheadOffset) != 1) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        PauseBetweenPolls();
    }
    return true;
}

uint8_t* CompilerLinkClient::OpenFileBlock(size_t size, std::string& error)
{
    // The file block is opened with the same suffix as the control block, and `size` bytes of it
    // are mapped.
    if (!files_.Open(kFileBlockName + suffix_, size)) {
        error = "cannot open the engine's file block";
        return nullptr;
    }
    return files_.Data();
}

bool AnswerEngine(const std::vector<LinkFile>& files, bool compiled, std::string& error)
{
    CompilerLinkClient link;
    if (!link.Open(error)) {
        return false;
    }
    // On a version mismatch the compiler still announces, with result 0, no files and size 0, so
    // the engine sees ready; it then returns without waiting for the go-ahead.
    if (link.EngineVersion() != kLinkVersion) {
        error = "the engine speaks version " + std::to_string(link.EngineVersion()) + " of the link, not 470";
        link.Announce(0, 0, 0);
        return false;
    }
    const std::vector<LinkFile> none;
    // When compiling failed, an empty list is sent instead, which gives a count of 0 and a size of
    // 0.
    const std::vector<LinkFile>& sent = compiled ? files : none;
    const uint32_t size = FileBlockSize(sent);
    if (size > kMaxFileBlock) {
        error = "the compiled files are too large for the link";
        // An oversized set of files is announced as a failure, so the engine is not left without
        // an answer.
        link.Announce(0, 0, 0);
        return false;
    }
    link.Announce(compiled ? 1 : 0, static_cast<int32_t>(sent.size()), size);
    // The engine answers at once; a minute without one means it has gone.
    if (!link.WaitForGoAhead(60000)) {
        error = "the engine did not answer";
        return false;
    }
    // With no files, the file block is never opened; this covers both a failed compile and a
    // successful one with nothing to send.
    if (sent.empty()) {
        return true;
    }
    uint8_t* block = link.OpenFileBlock(size, error);
    if (block == nullptr) {
        return false;
    }
    WriteFileBlock(sent, block);
    return true;
}

} // namespace kesto::formats
