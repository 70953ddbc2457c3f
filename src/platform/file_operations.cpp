#include "platform/file_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace kesto::platform {
namespace {

constexpr const char* kTemporarySuffix = ".tmp-";
constexpr time_t kStaleSeconds = 600;

// The folder's entry for the renamed file reaches the disk too, so the replacement survives a
// power loss and not just a killed process.
void SyncFolderOf(const std::string& hostPath)
{
    const size_t slash = hostPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
        : slash == 0                                      ? "/"
                                                          : hostPath.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A replacement that was cut short (the process killed between creating and renaming its
// temporary file) leaves that file behind. One older than any write takes is removed by the
// next replacement of the same file; a younger one may belong to another process writing now.
void RemoveStaleTemporaries(const std::string& hostPath)
{
    const size_t slash = hostPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash);
    const std::string prefix
        = (slash == std::string::npos ? hostPath : hostPath.substr(slash + 1)) + kTemporarySuffix;
    std::vector<DirectoryEntry> entries;
    if (!ListFolder(folder, entries)) {
        return;
    }
    const time_t now = ::time(nullptr);
    for (const auto& entry : entries) {
        if (entry.isFolder || entry.name.size() != prefix.size() + 6
            || entry.name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string path = JoinHostPath(folder, entry.name);
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && now - info.st_mtime > kStaleSeconds) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace

int ReplaceFileAtomically(const std::string& hostPath, const uint8_t* data, size_t size)
{
    std::string pattern = hostPath + kTemporarySuffix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno != 0 ? errno : EIO;
    }
    int error = 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // mkostemp makes the file private to the owner; a save file is an ordinary file.
    if (error == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(pattern.c_str(), hostPath.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(pattern.c_str());
        return error;
    }
    SyncFolderOf(hostPath);
    RemoveStaleTemporaries(hostPath);
    return 0;
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

bool CopyFileReplacing(const std::string& from, const std::string& to)
{
    if (!FileExists(from)) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(from, bytes)) {
        return false;
    }
    return ReplaceFileAtomically(to, bytes.data(), bytes.size()) == 0;
}

bool RemoveEmptyFolder(const std::string& hostPath)
{
    return ::rmdir(hostPath.c_str()) == 0;
}

int64_t RegularFileSize(const std::string& hostPath)
{
    struct stat info;
    if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

std::string UserConfigFolder()
{
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value) {
        return value;
    }
    const char* home = std::getenv("HOME");
    return JoinHostPath(home ? home : "/tmp", ".config");
}

namespace {

std::vector<std::string> SplitParameters(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) {
                parts.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) {
        parts.push_back(current);
    }
    return parts;
}

} // namespace

bool OpenWithDesktop(const std::string& target, const std::string& parameters, bool wait)
{
    std::vector<std::string> argv;
    if (FileExists(target) && ::access(target.c_str(), X_OK) == 0) {
        // A relative name must not be looked up on PATH: it names the file in this folder.
        argv.push_back(target.find('/') == std::string::npos ? "./" + target : target);
        for (auto& part : SplitParameters(parameters)) {
            argv.push_back(std::move(part));
        }
    } else {
        argv = { "xdg-open", target };
    }
    if (!wait) {
        return StartDetached(argv);
    }
    Process process;
    if (!process.Start(argv)) {
        return false;
    }
    process.Wait();
    return true;
}

} // namespace kesto::platform
