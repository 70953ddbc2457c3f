// Window events kept for scripts to poll: requests from the window frame, the last menu or
// system command, and the files dropped on a window. Scripts read and overwrite them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesto::windows {

// At most this many dropped names are kept, each at most 260 bytes.
constexpr int kMaxDroppedFiles = 65536;

struct WindowEvents {
    int32_t maximiseRequest = 0; // window index + 1
    int32_t minimiseRequest = 0; // window index + 1
    int32_t closeRequest = 0; // 1
    int32_t captionDoubleClickRequest = 0; // window index + 1
    int64_t lastCommandId = 0;
    int32_t droppedFileCount = 0;
    std::vector<std::string> droppedFiles; // cp932
};

} // namespace kesto::windows
