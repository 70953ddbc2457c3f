// The engine's end of the compiler link (formats/compiler_link_protocol.hpp): during
// development the engine starts the compiler tool found in the game folder and takes the
// compiled files from it through shared memory; they then live in the resource store's
// compiler memory files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "resources/file_access.hpp"

namespace kesto::devtools {

// The compiler inside the game folder (matched without regard to capitals).
constexpr char kCompilerPath[] = "system\\KTCom\\KTCom";

struct CompilerLinkRequest {
    std::string gameFolderHost;
    std::string gameFolder; // cp932, '\' separators, trailing '\'
    // Where the link's messages are shown.
    platform::Dialogs* dialogs = nullptr;
    // Start-up's own work, done while the compiler compiles.
    std::function<void()> whileCompiling;
};

struct CompilerLinkResult {
    // Set when the link returns 0: cp932 with a trailing '\'.
    std::string dataRootFolder;
    // The data root as an absolute host path when a compiler named it; empty when there was
    // no compiler and the game folder stays the root.
    std::string dataRootHost;
    // The files the compiler handed over, also when the link failed after receiving them.
    std::vector<resources::CompilerMemoryFile> files;
};

// Without system/KTCom/KTCom in the game folder the link is skipped: the game folder is the
// data root and the compiled files are read loose. Otherwise the compiler is started and
// answered; on success the current folder is the data root. Returns 0, or -1 when start-up
// must end (a message has been shown where one is due).
int CompilerLink(const CompilerLinkRequest& request, CompilerLinkResult& result);

// Host path of a folder text: cp932 to UTF-8, '\' to '/', without a trailing '/'.
std::string FolderTextToHostPath(std::string_view cp932);

} // namespace kesto::devtools
