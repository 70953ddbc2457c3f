#include "devtools/compiler_link.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "engine/engine.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "base/error_report.hpp"

namespace kesto::devtools {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// The two processes share these words without a lock: each side writes its words, then the
// flag the other side polls, with a fence between.
int32_t LoadWord(const uint8_t* block, size_t offset)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    int32_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void StoreWord(uint8_t* block, size_t offset, int32_t value)
{
    std::memcpy(block + offset, &value, sizeof value);
    std::atomic_thread_fence(std::memory_order_release);
}

void Pause()
{
    std::this_thread::sleep_for(kPollInterval);
}

// A suffix no other engine on this machine uses.
std::string UniqueSuffix()
{
    std::random_device device;
    const uint64_t value = static_cast<uint64_t>(device()) << 32 | device();
    char text[24];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(value));
    return text;
}

void ShowMessage(engine::Engine& engine, const char* utf8)
{
    base::ShowSystemMessage(&engine.backend, "", platform::Utf8ToCp932(utf8));
}

constexpr const char* kNoCommunication = "KESTOコンパイラとデータ通信が出来ませんでした。";
constexpr const char* kCannotStart = "KESTOコンパイラを起動できませんでした。";

// The records of a copied file block; a record that does not fit ends the walk.
void ReadFileBlock(
    const std::vector<uint8_t>& block, int32_t count, std::vector<resources::CompilerMemoryFile>& files)
{
    size_t position = 0;
    auto word = [&](uint32_t& value) {
        if (block.size() - position < 4) {
            return false;
        }
        std::memcpy(&value, block.data() + position, 4);
        position += 4;
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        if (!word(nameLength) || nameLength > block.size() - position) {
            return;
        }
        const char* name = reinterpret_cast<const char*>(block.data() + position);
        const size_t length = strnlen(name, nameLength);
        position += nameLength;
        uint32_t size = 0;
        if (!word(size) || size > block.size() - position) {
            return;
        }
        resources::CompilerMemoryFile file;
        file.name.assign(name, length);
        file.bytes.assign(block.begin() + static_cast<std::ptrdiff_t>(position),
            block.begin() + static_cast<std::ptrdiff_t>(position + size));
        position += size;
        files.push_back(std::move(file));
    }
}

} // namespace

std::string FolderTextToHostPath(std::string_view cp932)
{
    std::string path = platform::Cp932ToUtf8(cp932);
    for (auto& c : path) {
        c = c == '\\' ? '/' : c;
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

int CompilerLink(engine::Engine& engine, InitTables initTables)
{
    const auto compiler = platform::ResolveHostPath(engine.paths.moduleFolderHost, kCompilerPath);
    if (!compiler) {
        // A game compiled ahead of time into a plain ktbin folder plays from its loose files.
        engine.paths.dataRootFolder = engine.paths.moduleFolder;
        return 0;
    }

    const std::string suffix = UniqueSuffix();
    platform::SharedMemory control;
    if (!control.Create(kControlBlockName + suffix, kControlBlockSize)) {
        ShowMessage(engine, kNoCommunication);
        return -1;
    }
    uint8_t* block = control.Data();
    std::memset(block, 0, kControlBlockSize);
    StoreWord(block, kVersionOffset, kLinkVersion);
    // A folder text too long for its field is left empty; the data root then stays the game
    // folder unless the compiler names another.
    if (engine.paths.moduleFolder.size() < kFolderCapacity) {
        std::memcpy(block + kFolderOffset, engine.paths.moduleFolder.data(), engine.paths.moduleFolder.size());
    }

    platform::Process process;
    if (!process.Start({ *compiler, "kt" }, engine.paths.moduleFolderHost, { { kLinkSuffixVariable, suffix } })) {
        control.Close();
        ShowMessage(engine, kCannotStart);
        return -1;
    }
    Pause();
    initTables(engine);

    while (LoadWord(block, kReadyOffset) != 1) {
        if (!process.IsRunning()) {
            return -1;
        }
        Pause();
    }
    const int32_t count = LoadWord(block, kFileCountOffset);
    uint32_t size = static_cast<uint32_t>(LoadWord(block, kBlockSizeOffset));
    if (size == 0) {
        size = 16;
    }
    platform::SharedMemory fileBlock;
    if (size > kMaxFileBlock || !fileBlock.Create(kFileBlockName + suffix, size)) {
        // The compiler would wait for a go-ahead that never comes.
        process.Kill();
        process.Wait();
        ShowMessage(engine, kNoCommunication);
        return -1;
    }
    std::memset(fileBlock.Data(), 0, size);
    StoreWord(block, kGoAheadOffset, 1);

    while (process.IsRunning()) {
        Pause();
    }
    process.Wait();

    if (count > 0 && size > 0) {
        const std::vector<uint8_t> copy(fileBlock.Data(), fileBlock.Data() + size);
        ReadFileBlock(copy, count, engine.resources.compilerMemoryFiles);
    }
    const int32_t result = LoadWord(block, kResultOffset);
    const char* folderText = reinterpret_cast<const char*>(block + kFolderOffset);
    std::string dataRoot(folderText, strnlen(folderText, kFolderCapacity - 1));
    fileBlock.Close();
    control.Close();

    if (result != 1) {
        return -1;
    }
    if (dataRoot.empty()) {
        dataRoot = engine.paths.moduleFolder;
    }
    const std::string hostPath = FolderTextToHostPath(dataRoot);
    if (!platform::ChangeFolder(hostPath)) {
        std::fprintf(stderr, "kesto: cannot enter the data folder %s\n", hostPath.c_str());
        return -1;
    }
    if (!platform::EndsWithSeparator(dataRoot)) {
        dataRoot += '\\';
    }
    engine.paths.dataRootFolder = dataRoot;
    engine.resources.gameFolder = platform::AbsoluteHostPath(hostPath);
    return 0;
}

// ---- The compiler's side -----------------------------------------------------------------

uint32_t FileBlockSize(const std::vector<LinkFile>& files)
{
    uint64_t size = 0;
    for (const auto& file : files) {
        size += 4 + file.name.size() + 1 + 4 + file.bytes.size();
    }
    return size > kMaxFileBlock ? kMaxFileBlock + 1 : static_cast<uint32_t>(size);
}

bool CompilerLinkClient::Open(std::string& error)
{
    const char* suffix = std::getenv(kLinkSuffixVariable);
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
    return LoadWord(control_.Data(), kVersionOffset);
}

std::string CompilerLinkClient::FolderText() const
{
    const char* text = reinterpret_cast<const char*>(control_.Data() + kFolderOffset);
    return std::string(text, strnlen(text, kFolderCapacity - 1));
}

void CompilerLinkClient::SetFolderText(std::string_view cp932)
{
    uint8_t* field = control_.Data() + kFolderOffset;
    std::memset(field, 0, kFolderCapacity);
    std::memcpy(field, cp932.data(), std::min(cp932.size(), kFolderCapacity - 1));
}

void CompilerLinkClient::Announce(int32_t result, int32_t fileCount, uint32_t blockSize)
{
    uint8_t* block = control_.Data();
    StoreWord(block, kResultOffset, result);
    StoreWord(block, kFileCountOffset, fileCount);
    StoreWord(block, kBlockSizeOffset, static_cast<int32_t>(blockSize));
    StoreWord(block, kReadyOffset, 1);
}

bool CompilerLinkClient::WaitForGoAhead(int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (LoadWord(control_.Data(), kGoAheadOffset) != 1) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Pause();
    }
    return true;
}

uint8_t* CompilerLinkClient::OpenFileBlock(size_t size, std::string& error)
{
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
    if (link.EngineVersion() != kLinkVersion) {
        error = "the engine speaks version " + std::to_string(link.EngineVersion()) + " of the link, not 470";
        link.Announce(0, 0, 0);
        return false;
    }
    const std::vector<LinkFile> none;
    const std::vector<LinkFile>& sent = compiled ? files : none;
    const uint32_t size = FileBlockSize(sent);
    if (size > kMaxFileBlock) {
        error = "the compiled files are too large for the link";
        link.Announce(0, 0, 0);
        return false;
    }
    link.Announce(compiled ? 1 : 0, static_cast<int32_t>(sent.size()), size);
    // The engine answers at once; a minute without one means it has gone.
    if (!link.WaitForGoAhead(60000)) {
        error = "the engine did not answer";
        return false;
    }
    if (sent.empty()) {
        return true;
    }
    uint8_t* block = link.OpenFileBlock(size, error);
    if (block == nullptr) {
        return false;
    }
    size_t position = 0;
    for (const auto& file : sent) {
        const uint32_t nameLength = static_cast<uint32_t>(file.name.size() + 1);
        const uint32_t dataSize = static_cast<uint32_t>(file.bytes.size());
        std::memcpy(block + position, &nameLength, 4);
        std::memcpy(block + position + 4, file.name.c_str(), nameLength);
        position += 4 + nameLength;
        std::memcpy(block + position, &dataSize, 4);
        if (dataSize > 0) {
            std::memcpy(block + position + 4, file.bytes.data(), dataSize);
        }
        position += 4 + dataSize;
    }
    return true;
}

} // namespace kesto::devtools
