// Files, folders and host paths. Engine names are cp932 with '\' separators; the host side
// is UTF-8 with '/'. Game folders copied from Windows keep their original capitals, so each
// component is matched case-insensitively when the exact name is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::platform {

// Maps a cp932 name with '\' (or '/') separators, relative to hostRoot (or absolute when it
// starts with a separator), to an existing host path. Each component is taken as is when it
// exists, else the first directory entry equal to it with ASCII letters folded.
std::optional<std::string> ResolveHostPath(const std::string& hostRoot, std::string_view cp932Name);

// Like ResolveHostPath, for a file that may not exist yet: the folders are resolved
// case-insensitively and the last component is kept as given (converted to UTF-8).
// Why a name that ResolveHostPath does not give as readable is not: nothing of that name
// (Missing), or something the process may not read (Unreadable: a folder on the way that it may
// not search or list, a file it may not open, a folder where a file is wanted).
enum class PathProblem { None, Missing, Unreadable };
PathProblem DiagnoseHostPath(const std::string& hostRoot, std::string_view cp932Name);

std::string HostPathForWrite(const std::string& hostRoot, std::string_view cp932Name);

// Joins a host folder and a relative host path with one '/'.
std::string JoinHostPath(const std::string& folder, std::string_view relative);

struct DirectoryEntry {
    std::string name; // host (UTF-8) name
    bool isFolder = false;
};
// Entries of a host folder without "." and ".."; false when it cannot be read.
bool ListFolder(const std::string& hostPath, std::vector<DirectoryEntry>& entries);

bool FileExists(const std::string& hostPath);
bool FolderExists(const std::string& hostPath);
bool ReadWholeFile(const std::string& hostPath, std::vector<uint8_t>& bytes);
bool WriteWholeFile(const std::string& hostPath, const void* data, size_t size);
bool RemoveFile(const std::string& hostPath);
bool MakeFolders(const std::string& hostPath);
// Writes a file at root/parts[0]/.../parts[n-1], making the folders between, without following
// a symbolic link anywhere below `root`: an existing link among the parts is refused, so that
// what is written always lands inside `root`. False with the reason in `error`.
bool WriteFileBelow(const std::string& root, const std::vector<std::string>& parts, const void* data, size_t size,
    std::string& error);
std::string CurrentFolder();
bool ChangeFolder(const std::string& hostPath);
std::string AbsoluteHostPath(const std::string& hostPath);
// The running executable's full host path.
std::string ExecutablePath();

// An open host file (POSIX descriptor); closed when destroyed.
class File {
public:
    enum class Mode { Read, Write, ReadWrite };
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& hostPath, Mode mode);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to size bytes; returns the count read (short only at the end of the file) or -1.
    int64_t Read(void* buffer, size_t size);
    // Reads exactly size bytes or fails.
    bool ReadExact(void* buffer, size_t size);
    bool Write(const void* data, size_t size);
    bool Seek(int64_t offset);
    int64_t Position() const;
    int64_t Size() const;

private:
    int fd_ = -1;
};

} // namespace kesto::platform
