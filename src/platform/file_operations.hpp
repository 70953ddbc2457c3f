// Writing files so that a crash, a kill or a full disk never leaves a half-written one behind,
// and the few other file operations that scripts ask for (copy, remove, open with the desktop).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesto::platform {

// Writes the bytes to a new file beside hostPath, flushes it to the disk and renames it over
// hostPath, so readers see either the old file whole or the new one whole. Returns 0, or the
// system error number (errno) of the step that failed; the temporary file is removed then.
// Temporary files of this path that an earlier, interrupted replacement left behind (named
// hostPath + ".tmp-" and six characters, older than ten minutes) are removed after success.
int ReplaceFileAtomically(const std::string& hostPath, const uint8_t* data, size_t size);

// The text of a system error number.
std::string SystemErrorText(int error);

// Copies a regular file over `to` (replacing it atomically); false on any failure.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& hostPath);

// The file's size, or -1 when it is missing or not a regular file.
int64_t RegularFileSize(const std::string& hostPath);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigFolder();

// Opens a file or address with the desktop's handler (xdg-open, started from an argument
// vector, never a shell). A path naming an executable file is started itself with the
// parameters split at blanks (double quotes group), as a command line would be. With `wait`
// the call returns when the started program ends. False when nothing could be started.
bool OpenWithDesktop(const std::string& target, const std::string& parameters, bool wait);

} // namespace kesto::platform
