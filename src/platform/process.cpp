/*
 * Starts and watches child programs with fork and exec, and adds a file lock, a Unix socket that
 * asks a running instance to raise its window, and POSIX shared memory. Each start opens a
 * close-on-exec pipe. The child writes errno into it only when chdir, exec or a second fork fails,
 * so end of file tells the parent the exec worked. Process keeps the child's pid, whether it has
 * ended and its exit status; IsRunning, Wait and Kill reap through waitpid and check ended_ before
 * waiting again. FindAssociatedProgram chains two xdg-mime runs through RunAndCapture and reads a
 * .desktop file's Exec line.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.hpp"

// The environment, for starting programs with variables of their own.
extern char** environ;

namespace kesto::platform {
namespace {

// Builds the null-terminated char* array that exec expects; the pointers point into argv's
// strings, so argv must outlive the result.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const auto& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment with some variables added or replaced, as "NAME=value" texts.
// Built before fork, since the child of a threaded process may not allocate.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> entries;
    // Walks environ up to its terminating null entry; an entry without '=' takes its whole text as
    // its name.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // An existing entry is dropped when any change has its name, and the changes are appended
        // after the kept entries; e.g. changing PATH moves PATH to the end.
        for (const auto& change : changes) {
            replaced = replaced || change.first == name;
        }
        if (!replaced) {
            entries.push_back(text);
        }
    }
    for (const auto& change : changes) {
        entries.push_back(change.first + "=" + change.second);
    }
    return entries;
}

// In a forked child: change folder and replace the image; reports errno through the pipe.
// `environment` is null to keep this process's environment.
[[noreturn]] void ExecChild(
    const std::vector<std::string>& argv, const std::string& folder, int errorPipe, char* const* environment)
{
    // A failed chdir is reported the same way as a failed exec: errno through the pipe, then exit
    // status 127.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        const int error = errno;
        (void)!::write(errorPipe, &error, sizeof error);
        ::_exit(127);
    }
    auto pointers = ArgumentPointers(argv);
    // Both calls search PATH when argv[0] has no '/'. On success they do not return, and the
    // close-on-exec pipe end closes, which the parent reads as success.
    if (environment) {
        ::execvpe(pointers[0], pointers.data(), environment);
    } else {
        ::execvp(pointers[0], pointers.data());
    }
    // Reached only when the exec failed.
    const int error = errno;
    (void)!::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

// Reads the child's exec error from the pipe: true when the exec succeeded (pipe closed empty).
bool ExecSucceeded(int readEnd)
{
    // Blocks until the child writes an errno or the write end closes on exec or exit; a read
    // interrupted by a signal is retried.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(readEnd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(readEnd);
    // Only a clean end of file (n == 0) counts as success; a read errno or a read error counts as
    // failure.
    return n == 0;
}

} // namespace

Process::~Process()
{
    // A process object that goes away without Wait leaves a running program alone; reap it
    // if it has already ended so no zombie stays behind.
    if (pid_ > 0 && !ended_) {
        int status;
        ::waitpid(pid_, &status, WNOHANG);
    }
}

// Takes over the child; the moved-from object gets pid -1, so its destructor, Wait and Kill leave
// the child alone.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_)
    , status_(other.status_)
    , ended_(other.ended_)
{
    other.pid_ = -1;
}

// The same hand-over as the move constructor.
Process& Process::operator=(Process&& other) noexcept
{
    pid_ = other.pid_;
    status_ = other.status_;
    ended_ = other.ended_;
    other.pid_ = -1;
    return *this;
}

bool Process::Start(const std::vector<std::string>& argv, const std::string& folder,
    const std::vector<std::pair<std::string, std::string>>& environment)
{
    // An empty argv names no program to run.
    if (argv.empty()) {
        return false;
    }
    // The environment strings and pointers are built in the parent before fork. With no changes,
    // envp holds only its terminating null and the child is given a null pointer instead, so it
    // keeps this process's environment.
    const std::vector<std::string> entries
        = environment.empty() ? std::vector<std::string>() : EnvironmentWith(environment);
    std::vector<char*> envp = ArgumentPointers(entries);
    int fds[2];
    // O_CLOEXEC makes a successful exec close the child's write end, so the parent sees end of
    // file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // ExecChild never returns, so the child never reaches the parent's code below.
        ExecChild(argv, folder, fds[1], environment.empty() ? nullptr : envp.data());
    }
    ::close(fds[1]);
    pid_ = pid;
    ended_ = false;
    // After a failed exec the child has already exited with 127; Wait reaps it before the pid is
    // cleared, so no zombie remains.
    if (!ExecSucceeded(fds[0])) {
        Wait();
        pid_ = -1;
        return false;
    }
    return true;
}

bool Process::IsRunning()
{
    // A process that was never started, was moved from or was already seen to end is not running.
    if (pid_ <= 0 || ended_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and returns its pid once it has ended,
    // reaping it. A waitpid error gives false without marking the process ended.
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        ended_ = true;
        // A child ended by a signal gets status -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return result == 0;
}

int Process::Wait()
{
    // Never started or moved from: -1 without waiting.
    if (pid_ <= 0) {
        return -1;
    }
    if (!ended_) {
        int status = 0;
        pid_t result;
        // Retries waits broken by a signal; any other failure still marks the process ended, with
        // status -1.
        do {
            result = ::waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        ended_ = true;
        status_ = result == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

void Process::Kill()
{
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& folder)
{
    if (argv.empty()) {
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // Fork twice: the middle process ends at once, so the program is adopted by init and
    // nobody has to wait for it.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            // A failed second fork is reported through the same pipe as a failed exec.
            const int error = errno;
            (void)!::write(fds[1], &error, sizeof error);
            ::_exit(127);
        }
        if (child == 0) {
            ExecChild(argv, folder, fds[1], nullptr);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The middle process exits right after its fork, so this wait is short and reaps it. The
    // grandchild still holds the write end until it execs or fails.
    int status;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    // Blocks until the grandchild execs (end of file) or writes an errno.
    return ExecSucceeded(fds[0]);
}

bool StartAgain(const std::vector<std::string>& argv, const std::string& folder)
{
    const std::string self = ExecutablePath();
    // Fails when the own path comes back empty or argv is empty.
    if (self.empty() || argv.empty()) {
        return false;
    }
    std::vector<std::string> args = argv;
    // Only argv[0] is replaced; the other arguments pass through unchanged.
    args[0] = self;
    return StartDetached(args, folder);
}

std::string FindProgram(const std::string& name)
{
    // A name containing a slash is checked as given rather than searched for, and it must be
    // executable.
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    // Without PATH, a fixed default list of folders is searched.
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // After a trailing ':', start equals the size. That empty piece is skipped, as are the empty
    // pieces from '::'.
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder
            = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) {
            const std::string candidate = JoinHostPath(folder, name);
            // A match needs both execute permission and FileExists; the first matching folder in
            // PATH order wins.
            if (::access(candidate.c_str(), X_OK) == 0 && FileExists(candidate)) {
                return candidate;
            }
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

int RunAndCapture(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    // Checking the program first means a missing program gives -1 rather than a child that fails
    // with 127.
    if (argv.empty() || FindProgram(argv[0]).empty()) {
        return -1;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        auto pointers = ArgumentPointers(argv);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    // Reads to end of file, which comes once every holder of the write end has closed it. EINTR
    // retries the read, and a read error stops early.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // The child is reaped only after its output is drained; a program killed by a signal gives -1.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LockFile::~LockFile()
{
    Unlock();
}

bool LockFile::TryLock(const std::string& hostPath)
{
    // Drops any lock this object already holds before taking a new one.
    Unlock();
    // Mode 0600 applies only when the file is created; Unlock never removes the file.
    const int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. The flock lock belongs
    // to this descriptor, and closing it releases the lock too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = hostPath;
    return true;
}

void LockFile::Unlock()
{
    // Does nothing when no lock is held, so the destructor may follow an explicit Unlock.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

std::string RuntimeFolder()
{
    std::string folder;
    // XDG_RUNTIME_DIR is used only when it is set, not empty and an existing folder; otherwise a
    // per-user folder under /tmp named by the uid is used.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && FolderExists(runtime)) {
        folder = JoinHostPath(runtime, "kesto");
    } else {
        folder = "/tmp/kesto-" + std::to_string(::getuid());
    }
    // Creation is tried with mode 0700, but its result is not checked, so the returned path may
    // not exist.
    if (!FolderExists(folder)) {
        ::mkdir(folder.c_str(), 0700);
    }
    return folder;
}

// Besides closing, removes the socket file when this object was listening.
InstanceSocket::~InstanceSocket()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

bool InstanceSocket::Listen(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null, so a path exactly its size is refused.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // Non-blocking, so accept4 in PollRaiseRequest returns at once when nobody is waiting. The
    // unlink above replaces a socket file left at the path.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A backlog of 4 lets a few requests wait between polls.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool InstanceSocket::PollRaiseRequest()
{
    bool asked = false;
    if (fd_ < 0) {
        return false;
    }
    // Accepts waiting connections until accept fails, which happens when none are left. Nothing is
    // read from them: a connection alone counts as a request, and several requests fold into one
    // true.
    for (;;) {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            break;
        }
        asked = true;
        ::close(peer);
    }
    return asked;
}

bool InstanceSocket::SendRaise(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A blocking socket: connect succeeds only when some process is listening at path.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // PollRaiseRequest never reads the text written here, so the result depends only on connect.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        (void)!::write(fd, "raise\n", 6);
    }
    ::close(fd);
    return ok;
}

SharedMemory::~SharedMemory()
{
    Close();
}

bool SharedMemory::Create(const std::string& name, size_t size)
{
    Close();
    // shm_open names start with a single '/'.
    const std::string shmName = "/" + name;
    // O_TRUNC empties any existing object of that name, and ftruncate then sizes it, so its
    // contents read as zeros.
    const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        ::shm_unlink(shmName.c_str());
        return false;
    }
    // The mapping stays valid after the descriptor is closed.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        ::shm_unlink(shmName.c_str());
        return false;
    }
    data_ = static_cast<uint8_t*>(data);
    size_ = size;
    name_ = shmName;
    // Only the creator removes the name in Close.
    owner_ = true;
    return true;
}

bool SharedMemory::Open(const std::string& name, size_t size)
{
    Close();
    const std::string shmName = "/" + name;
    const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    // An object smaller than the requested size is refused, so the mapping never runs past its
    // end.
    if (::fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < size) {
        ::close(fd);
        return false;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<uint8_t*>(data);
    size_ = size;
    name_ = shmName;
    owner_ = false;
    return true;
}

// Unmaps the memory and, for the creator, removes the name. Processes that still have it mapped
// keep their mapping.
void SharedMemory::Close()
{
    if (data_) {
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    if (owner_) {
        ::shm_unlink(name_.c_str());
        owner_ = false;
    }
    size_ = 0;
}

} // namespace kesto::platform

namespace kesto::platform {
namespace {

// Strips trailing newlines, carriage returns and spaces, such as the newline ending a command's
// output.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The Exec program of a .desktop entry found in the XDG data folders.
std::string DesktopEntryProgram(const std::string& desktopId)
{
    // Folders in XDG order: the user's data folder first (XDG_DATA_HOME, else HOME/.local/share),
    // then each entry of XDG_DATA_DIRS or the default list.
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    if (home && *home) {
        folders.push_back(home);
    } else if (user) {
        folders.push_back(std::string(user) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Splits on ':'; a trailing ':' ends the loop without adding an empty piece.
    while (start < list.size()) {
        const size_t end = list.find(':', start);
        folders.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    for (const auto& folder : folders) {
        std::vector<uint8_t> bytes;
        // A folder without the file is skipped, and so is a file with no Exec= line. The first
        // file that has one decides the result.
        if (!ReadWholeFile(JoinHostPath(folder, "applications/" + desktopId), bytes)) {
            continue;
        }
        const std::string text(bytes.begin(), bytes.end());
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(pos, end - pos);
            // The first line that starts exactly with Exec= is used, whatever section it is in.
            if (line.rfind("Exec=", 0) == 0) {
                std::string program = line.substr(5);
                // A quoted program runs to the closing quote, otherwise to the first space; e.g.
                // Exec="/opt/my app/run" %f gives /opt/my app/run, and Exec=viewer %U gives
                // viewer.
                if (!program.empty() && program[0] == '"') {
                    const size_t close = program.find('"', 1);
                    program = program.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                } else {
                    program = program.substr(0, program.find(' '));
                }
                const std::string found = FindProgram(program);
                // A program not found on PATH is returned as the bare Exec text.
                return found.empty() ? program : found;
            }
            pos = end + 1;
        }
    }
    return {};
}

} // namespace

std::string FindAssociatedProgram(const std::string& hostPath)
{
    std::string mime;
    // Two xdg-mime runs: the file's MIME type, then the desktop id set as that type's default. A
    // non-zero exit or an empty answer from either gives an empty result.
    if (RunAndCapture({ "xdg-mime", "query", "filetype", hostPath }, mime) != 0) {
        return {};
    }
    mime = Trimmed(mime);
    std::string desktopId;
    if (mime.empty() || RunAndCapture({ "xdg-mime", "query", "default", mime }, desktopId) != 0) {
        return {};
    }
    desktopId = Trimmed(desktopId);
    return desktopId.empty() ? std::string() : DesktopEntryProgram(desktopId);
}

} // namespace kesto::platform
