// The compiler link's shared memory: during development the engine starts the compiler tool,
// which compiles the project and hands the compiled files over through two blocks of shared
// memory instead of writing them to disk. This is the part both sides share: the names, the
// layout of both blocks, and the compiler's end. The engine's end is devtools/compiler_link.
//
// Control block (512 bytes, little-endian 32-bit fields):
//   0 ready (compiler), 4 go-ahead (engine), 12 result, 1 = compiled (compiler), 16 file count
//   (compiler), 20 file-block size, 0 standing for 16 (compiler), 128 engine version 470
//   (engine), 132 folder text, at most 260 bytes with its NUL: the engine's folder, which the
//   compiler may replace by the data root folder (both).
// File block: per file a u32 name length n, n name bytes NUL-terminated within them, a u32
//   size s and s bytes.
//
// Shared-memory names are global to the machine and tests start many engines at once, so the
// engine appends a suffix of its own to both names and passes it to the compiler it starts in
// the environment variable KESTO_COMPILER_LINK; a compiler started without it uses the plain
// names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace kesto::formats {

constexpr char kControlBlockName[] = "KESTOCompilerFileMapObject";
constexpr char kFileBlockName[] = "KESTOCompilerFileMapObject2";
constexpr char kLinkSuffixVariable[] = "KESTO_COMPILER_LINK";

constexpr size_t kControlBlockSize = 512;
constexpr size_t kReadyOffset = 0;
constexpr size_t kGoAheadOffset = 4;
constexpr size_t kResultOffset = 12;
constexpr size_t kFileCountOffset = 16;
constexpr size_t kBlockSizeOffset = 20;
constexpr size_t kVersionOffset = 128;
constexpr size_t kFolderOffset = 132;
constexpr size_t kFolderCapacity = 260; // with the NUL
constexpr int32_t kLinkVersion = 470;
// A file block larger than this is refused like one that cannot be made.
constexpr uint32_t kMaxFileBlock = 1u << 30;

// The two processes share the control block's words without a lock: each side writes its
// words, then the flag the other side polls, with a fence between.
int32_t LoadLinkWord(const uint8_t* block, size_t offset);
void StoreLinkWord(uint8_t* block, size_t offset, int32_t value);

// How often either side looks at the other's flag.
void PauseBetweenPolls();

struct LinkFile {
    std::string name; // as the engine asks for it: "ktbin\ktc.kbn"
    std::vector<uint8_t> bytes;
};

// The bytes the files take in the file block; kMaxFileBlock + 1 when they are too many.
uint32_t FileBlockSize(const std::vector<LinkFile>& files);

// Writes the records into a block of at least FileBlockSize(files) bytes.
void WriteFileBlock(const std::vector<LinkFile>& files, uint8_t* block);

// The first `count` records of a file block; a record that does not fit ends the walk.
std::vector<LinkFile> ReadFileBlock(const std::vector<uint8_t>& block, int32_t count);

// ---- The compiler's end ------------------------------------------------------------------

class CompilerLinkClient {
public:
    // Opens the engine's control block; false with the reason when there is none.
    bool Open(std::string& error);
    int32_t EngineVersion() const;
    // The folder text (cp932); the compiler may replace it with the data root folder.
    std::string FolderText() const;
    void SetFolderText(std::string_view cp932);
    // Writes the result, the file count and the block size, then sets ready.
    void Announce(int32_t result, int32_t fileCount, uint32_t blockSize);
    // Polls every 10 ms for the go-ahead; false when it has not come within the timeout.
    bool WaitForGoAhead(int timeoutMilliseconds);
    // After the go-ahead: the file block, `size` bytes of it mapped; null when it cannot be
    // opened.
    uint8_t* OpenFileBlock(size_t size, std::string& error);

private:
    std::string suffix_;
    platform::SharedMemory control_;
    platform::SharedMemory files_;
};

// The whole answer of a compiler: the files (none when compiling failed) and the result.
// Returns false with the reason when the engine could not be answered.
bool AnswerEngine(const std::vector<LinkFile>& files, bool compiled, std::string& error);

} // namespace kesto::formats
