/*
 * Starts the external compiler and collects its output through two shared-memory blocks whose
 * names end in a random suffix. CompilerLink fills a control block with the link version and the
 * game folder, and starts the compiler with the suffix in its environment. It polls until the
 * compiler marks the block ready with a file count and size, then creates a file block of that
 * size and sets the go-ahead word. After the compiler exits, it copies the files out, reads the
 * result word and the data root the compiler wrote, and enters that folder. It returns 0 on
 * success and -1 on any failure.
 */
#include "devtools/compiler_link.hpp"

#include <cstdio>
#include <cstring>
#include <random>

#include "base/error_report.hpp"
#include "formats/compiler_link_protocol.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace kesto::devtools {
namespace {

using formats::LoadLinkWord;
using formats::PauseBetweenPolls;
using formats::StoreLinkWord;

// A suffix no other engine on this machine uses.
std::string UniqueSuffix()
{
    std::random_device device;
    // Two 32-bit draws are joined into 64 bits and printed as '.' plus 16 hex digits; draws 1 and
    // 2 give ".0000000100000002".
    const uint64_t value = static_cast<uint64_t>(device()) << 32 | device();
    char text[24];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(value));
    return text;
}

void ShowMessage(const CompilerLinkRequest& request, const char* utf8)
{
    // The dialog text is converted from UTF-8 to cp932 and shown with an empty title.
    base::ShowSystemMessage(request.dialogs, "", platform::Utf8ToCp932(utf8));
}

constexpr const char* kNoCommunication = "KESTOコンパイラとデータ通信が出来ませんでした。";
constexpr const char* kCannotStart = "KESTOコンパイラを起動できませんでした。";

} // namespace

// Turns the compiler's cp932 folder text into a host path. "C:\game\" becomes "C:/game"; a lone
// "/" is kept.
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

int CompilerLink(const CompilerLinkRequest& request, CompilerLinkResult& result)
{
    const auto compiler = platform::ResolveHostPath(request.gameFolderHost, kCompilerPath);
    if (!compiler) {
        // A game compiled ahead of time into a plain ktbin folder plays from its loose files.
        result.dataRootFolder = request.gameFolder;
        return 0;
    }

    const std::string suffix = UniqueSuffix();
    platform::SharedMemory control;
    if (!control.Create(formats::kControlBlockName + suffix, formats::kControlBlockSize)) {
        ShowMessage(request, kNoCommunication);
        return -1;
    }
    uint8_t* block = control.Data();
    // Zeroing the block makes the ready, go-ahead and result words start at 0 and leaves the
    // folder text zero-terminated.
    std::memset(block, 0, formats::kControlBlockSize);
    StoreLinkWord(block, formats::kVersionOffset, formats::kLinkVersion);
    // A folder text too long for its field is left empty; the data root then stays the game
    // folder unless the compiler names another.
    if (request.gameFolder.size() < formats::kFolderCapacity) {
        // The strict `<` keeps at least one zero byte after the copied text.
        std::memcpy(block + formats::kFolderOffset, request.gameFolder.data(), request.gameFolder.size());
    }

    platform::Process process;
    if (!process.Start(
            { *compiler, "kt" }, request.gameFolderHost, { { formats::kLinkSuffixVariable, suffix } })) {
        control.Close();
        ShowMessage(request, kCannotStart);
        return -1;
    }
    PauseBetweenPolls();
    if (request.whileCompiling) {
        request.whileCompiling();
    }

    // Gives up if the compiler exits before it marks the block ready.
    while (LoadLinkWord(block, formats::kReadyOffset) != 1) {
        if (!process.IsRunning()) {
            return -1;
        }
        PauseBetweenPolls();
    }
    const int32_t count = LoadLinkWord(block, formats::kFileCountOffset);
    uint32_t size = static_cast<uint32_t>(LoadLinkWord(block, formats::kBlockSizeOffset));
    // A reported size of 0 becomes 16 so the file block can still be created.
    if (size == 0) {
        size = 16;
    }
    platform::SharedMemory fileBlock;
    if (size > formats::kMaxFileBlock || !fileBlock.Create(formats::kFileBlockName + suffix, size)) {
        // The compiler would wait for a go-ahead that never comes.
        process.Kill();
        process.Wait();
        ShowMessage(request, kNoCommunication);
        return -1;
    }
    std::memset(fileBlock.Data(), 0, size);
    // Set only after the file block exists and is zeroed, since the compiler writes into it once
    // it sees this word.
    StoreLinkWord(block, formats::kGoAheadOffset, 1);

    while (process.IsRunning()) {
        PauseBetweenPolls();
    }
    process.Wait();

    if (count > 0 && size > 0) {
        // The bytes are copied out before the block is closed; ReadFileBlock then reads `count`
        // entries from the copy.
        const std::vector<uint8_t> copy(fileBlock.Data(), fileBlock.Data() + size);
        for (auto& file : formats::ReadFileBlock(copy, count)) {
            result.files.push_back({ std::move(file.name), std::move(file.bytes) });
        }
    }
    const int32_t compiled = LoadLinkWord(block, formats::kResultOffset);
    const char* folderText = reinterpret_cast<const char*>(block + formats::kFolderOffset);
    // Bounded by capacity - 1, so text without a terminator still stops inside its field.
    std::string dataRoot(folderText, strnlen(folderText, formats::kFolderCapacity - 1));
    fileBlock.Close();
    control.Close();

    // Files already copied into `result` stay there even when compiling failed.
    if (compiled != 1) {
        return -1;
    }
    if (dataRoot.empty()) {
        dataRoot = request.gameFolder;
    }
    const std::string hostPath = FolderTextToHostPath(dataRoot);
    if (!platform::ChangeFolder(hostPath)) {
        std::fprintf(stderr, "kesto: cannot enter the data folder %s\n", hostPath.c_str());
        return -1;
    }
    // The data root keeps its cp932 form with a trailing backslash, while `dataRootHost` holds the
    // absolute host form.
    if (!platform::EndsWithSeparator(dataRoot)) {
        dataRoot += '\\';
    }
    result.dataRootFolder = dataRoot;
    result.dataRootHost = platform::AbsoluteHostPath(hostPath);
    return 0;
}

} // namespace kesto::devtools
