/*
 * Maps engine names (cp932, with '\' or '/' separators) onto host paths, and wraps the POSIX calls
 * the engine needs for files and folders. ResolveHostPath, DiagnoseHostPath and HostPathForWrite
 * walk a name the same way: SplitComponents cuts it into components, and MatchComponent finds each
 * one in the folder reached so far, first by its exact name and then by listing that folder with
 * ListFolder and comparing folded. WriteFileBelow descends through folder descriptors instead of
 * path strings. File owns one descriptor, can be moved but not copied, and its Read and Write loop
 * over short transfers and interrupted calls.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp932.hpp"

namespace kesto::platform {
namespace {

// Splits a cp932 name at '\' and '/' outside two-byte characters.
std::vector<std::string> SplitComponents(std::string_view name)
{
    // Empty components are dropped, so "save\\\\data.bin" and "\\save\\data.bin" both give
    // {"save", "data.bin"}.
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<uint8_t>(name[i]);
        // A lead byte takes the next byte with it, so a trail byte that happens to equal a
        // separator never splits a two-byte character; a lead byte in the last position is kept as
        // an ordinary byte.
        if (IsLeadByte(byte) && i + 1 < name.size()) {
            current += name[i];
            current += name[++i];
        } else if (name[i] == '\\' || name[i] == '/') {
            if (!current.empty()) {
                parts.push_back(std::move(current));
                current.clear();
            }
        } else {
            current += name[i];
        }
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat succeeds on a symbolic link even when its target is missing, so such a link counts as
    // existing.
    return ::lstat(path.c_str(), &info) == 0 || ::stat(path.c_str(), &info) == 0;
}

// The host name of one component inside folder: exact first, then folded.
std::optional<std::string> MatchComponent(const std::string& folder, const std::string& cp932Component)
{
    const std::string exact = Cp932ToUtf8(cp932Component);
    // "." and ".." are passed through without a lookup, because no directory entry lists them and
    // the host gives them their usual meaning.
    if (cp932Component == "." || cp932Component == "..") {
        return exact;
    }
    if (PathExists(JoinHostPath(folder, exact))) {
        return exact;
    }
    std::vector<DirectoryEntry> entries;
    // An empty folder means the current folder, which is what JoinHostPath produces when hostRoot
    // is empty.
    if (!ListFolder(folder.empty() ? "." : folder, entries)) {
        return std::nullopt;
    }
    // The first folded match wins, in whatever order readdir returned the entries, so two names
    // that differ only in letter case resolve to one of them unpredictably.
    for (const auto& entry : entries) {
        if (EqualsFolded(Utf8ToCp932(entry.name), cp932Component)) {
            return entry.name;
        }
    }
    return std::nullopt;
}

bool StartsAbsolute(std::string_view name)
{
    return !name.empty() && (name[0] == '\\' || name[0] == '/');
}

} // namespace

// Only one trailing '/' is checked, so JoinHostPath("/", "a") gives "/a" and JoinHostPath("x",
// "a") gives "x/a".
std::string JoinHostPath(const std::string& folder, std::string_view relative)
{
    if (folder.empty()) {
        return std::string(relative);
    }
    if (folder.back() == '/') {
        return folder + std::string(relative);
    }
    return folder + "/" + std::string(relative);
}

std::optional<std::string> ResolveHostPath(const std::string& hostRoot, std::string_view cp932Name)
{
    // Each component is looked up inside the path built so far, so one missing folder stops the
    // walk. An empty name with an empty root leaves the path empty and yields nothing.
    std::string path = StartsAbsolute(cp932Name) ? "/" : hostRoot;
    for (const auto& component : SplitComponents(cp932Name)) {
        const auto match = MatchComponent(path, component);
        if (!match) {
            return std::nullopt;
        }
        path = JoinHostPath(path, *match);
    }
    if (path.empty() || !PathExists(path)) {
        return std::nullopt;
    }
    return path;
}

PathProblem DiagnoseHostPath(const std::string& hostRoot, std::string_view cp932Name)
{
    // Walks the name like ResolveHostPath, but at the first failure asks stat and opendir whether
    // access was refused, so that refusal is told apart from absence.
    std::string path = StartsAbsolute(cp932Name) ? "/" : hostRoot;
    for (const auto& component : SplitComponents(cp932Name)) {
        const auto match = MatchComponent(path, component);
        if (!match) {
            // The folder could not be listed, or holds no such name. A name whose lookup the
            // folder refuses is unreadable, not missing.
            struct stat info;
            const std::string exact = JoinHostPath(path, Cp932ToUtf8(component));
            if (::stat(exact.c_str(), &info) != 0 && errno == EACCES) {
                return PathProblem::Unreadable;
            }
            std::vector<DirectoryEntry> entries;
            if (!ListFolder(path.empty() ? "." : path, entries) && errno == EACCES) {
                return PathProblem::Unreadable;
            }
            return PathProblem::Missing;
        }
        path = JoinHostPath(path, *match);
    }
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return errno == EACCES ? PathProblem::Unreadable : PathProblem::Missing;
    }
    // A folder where a file is wanted is reported as unreadable, not as missing.
    if (S_ISDIR(info.st_mode)) {
        return PathProblem::Unreadable;
    }
    // The final open distinguishes a file that exists but that the process may not read.
    File file;
    return file.Open(path, File::Mode::Read) ? PathProblem::None : PathProblem::Unreadable;
}

std::string HostPathForWrite(const std::string& hostRoot, std::string_view cp932Name)
{
    std::string path = StartsAbsolute(cp932Name) ? "/" : hostRoot;
    for (const auto& component : SplitComponents(cp932Name)) {
        const auto match = MatchComponent(path, component);
        // A component with no match is kept as given, so folders that do not exist yet also appear
        // in the result under the given name.
        path = JoinHostPath(path, match ? *match : Cp932ToUtf8(component));
    }
    return path;
}

bool ListFolder(const std::string& hostPath, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    DIR* dir = ::opendir(hostPath.c_str());
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // When readdir gives no type, or the entry is a symbolic link, stat decides, so a link to
        // a folder is listed as a folder.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            isFolder = FolderExists(JoinHostPath(hostPath, name));
        }
        entries.push_back({ name, isFolder });
    }
    ::closedir(dir);
    return true;
}

bool FileExists(const std::string& hostPath)
{
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& hostPath)
{
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadWholeFile(const std::string& hostPath, std::vector<uint8_t>& bytes)
{
    File file;
    if (!file.Open(hostPath, File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    // An empty file needs no read; its vector is left empty.
    return size == 0 || file.ReadExact(bytes.data(), bytes.size());
}

bool WriteWholeFile(const std::string& hostPath, const void* data, size_t size)
{
    File file;
    // Write mode truncates, so an empty buffer still leaves an empty file behind.
    return file.Open(hostPath, File::Mode::Write) && (size == 0 || file.Write(data, size));
}

bool WriteFileBelow(const std::string& root, const std::vector<std::string>& parts, const void* data,
    size_t size, std::string& error)
{
    if (parts.empty()) {
        error = "empty name";
        return false;
    }
    // Reads errno at once; the callers call it before any close, so the error reported is that of
    // the failing step. ELOOP and ENOTDIR are what O_NOFOLLOW and O_DIRECTORY give on a link or a
    // non-folder.
    const auto reason = [&](const std::string& what) {
        error = what + ": " + std::strerror(errno);
        if (errno == ELOOP || errno == ENOTDIR) {
            error = what + " is a symbolic link or not a folder";
        }
        return false;
    };
    // root itself is opened by path and may be reached through links; only the parts below it are
    // guarded.
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return reason(root);
    }
    std::string shown = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        shown += "/" + parts[i];
        // An existing folder is fine; it is opened next with O_NOFOLLOW relative to the previous
        // descriptor, so an existing link in its place is refused rather than followed.
        if (::mkdirat(folder, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(folder);
            return reason(shown);
        }
        const int next = ::openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (next < 0) {
            return reason(shown);
        }
        folder = next;
    }
    shown += "/" + parts.back();
    // The last part is also opened with O_NOFOLLOW, so a link with the file's name is refused
    // instead of written through.
    const int fd
        = ::openat(folder, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    ::close(folder);
    if (fd < 0) {
        return reason(shown);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes cannot make progress, so it is treated as a failure rather than
        // retried.
        if (n <= 0) {
            reason(shown);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write that failed late, so its result decides success.
    if (::close(fd) != 0) {
        return reason(shown);
    }
    return true;
}

bool RemoveFile(const std::string& hostPath)
{
    return ::unlink(hostPath.c_str()) == 0;
}

bool MakeFolders(const std::string& hostPath)
{
    std::string partial;
    // The loop runs one step past the end, so the whole path is treated as a last prefix. For
    // "a/b/c" it creates "a", "a/b" and "a/b/c" as needed; a leading '/' gives an empty prefix,
    // which is skipped.
    for (size_t i = 0; i <= hostPath.size(); ++i) {
        if (i == hostPath.size() || hostPath[i] == '/') {
            if (!partial.empty() && !FolderExists(partial) && ::mkdir(partial.c_str(), 0777) != 0
                && errno != EEXIST) {
                return false;
            }
        }
        if (i < hostPath.size()) {
            partial += hostPath[i];
        }
    }
    // The final check makes a file standing in the way count as failure even when every mkdir
    // reported EEXIST.
    return FolderExists(hostPath);
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    // When the working folder cannot be named, "." still refers to it.
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

bool ChangeFolder(const std::string& hostPath)
{
    return ::chdir(hostPath.c_str()) == 0;
}

std::string AbsoluteHostPath(const std::string& hostPath)
{
    char buffer[PATH_MAX];
    // realpath resolves links and needs the path to exist; otherwise an absolute path is returned
    // unchanged and a relative one is joined to the working folder without resolving ".." or
    // links.
    if (::realpath(hostPath.c_str(), buffer)) {
        return buffer;
    }
    if (!hostPath.empty() && hostPath[0] == '/') {
        return hostPath;
    }
    return JoinHostPath(CurrentFolder(), hostPath);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; failure gives
    // an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<size_t>(length));
}

File::~File()
{
    Close();
}

File::File(File&& other) noexcept
    : fd_(other.fd_)
{
    // The source is left without a descriptor, so its destructor closes nothing.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& hostPath, Mode mode)
{
    // A File holds at most one descriptor, so reopening closes the previous one first.
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::Write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    // The permission bits only matter when O_CREAT creates the file, and the process umask still
    // narrows them. ReadWrite neither creates nor truncates.
    fd_ = ::open(hostPath.c_str(), flags, 0666);
    // Opening a folder read-only succeeds on POSIX, so read mode rejects folders afterwards.
    if (fd_ >= 0 && mode == Mode::Read) {
        struct stat info;
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
            Close();
        }
    }
    return fd_ >= 0;
}

void File::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int64_t File::Read(void* buffer, size_t size)
{
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < size) {
        const ssize_t n = ::read(fd_, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // End of file stops the loop, so the count can be short only there.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool File::ReadExact(void* buffer, size_t size)
{
    return Read(buffer, size) == static_cast<int64_t>(size);
}

bool File::Write(const void* data, size_t size)
{
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(data);
    while (done < size) {
        const ssize_t n = ::write(fd_, in + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::Seek(int64_t offset)
{
    // Negative offsets are refused before lseek, and success requires lseek to land exactly on the
    // offset.
    return offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

int64_t File::Position() const
{
    // Returns -1 when the descriptor cannot be queried.
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::Size() const
{
    struct stat info;
    // The size comes from fstat, not from the current position, so reading does not change it.
    return ::fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

} // namespace kesto::platform
