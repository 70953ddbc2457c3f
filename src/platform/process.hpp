// Starting programs, locks between processes, the local socket that raises a running
// instance, and named shared memory. Programs are always started from an argument vector,
// never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kesto::platform {

// A started program. Detached programs are not waited for and leave no zombie behind.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (searched on PATH when it holds no '/'), in folder when not empty, with
    // this process's environment plus (or replaced by) the given variables.
    bool Start(const std::vector<std::string>& argv, const std::string& folder = {},
        const std::vector<std::pair<std::string, std::string>>& environment = {});
    bool IsRunning();
    // Waits for the end; returns the exit status, or -1 when it was killed or not started.
    int Wait();
    void Kill();
    int Id() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

// Starts a program that lives on after this process and is never waited for.
bool StartDetached(const std::vector<std::string>& argv, const std::string& folder = {});

// Starts the same executable again with argv (argv[0] is replaced by the executable's path),
// in folder when not empty, for restart-on-exit; returns false when that fails.
bool StartAgain(const std::vector<std::string>& argv, const std::string& folder = {});

// Finds a program on PATH; empty when absent.
std::string FindProgram(const std::string& name);

// The program the desktop associates with a file's type (xdg-mime and the .desktop entry's
// Exec line); empty when none is known.
std::string FindAssociatedProgram(const std::string& hostPath);

// Runs a program to its end and collects its standard output (no shell); -1 on failure.
int RunAndCapture(const std::vector<std::string>& argv, std::string& output);

// An advisory lock on a file, held while the object lives.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Creates the file when needed; false when another process holds the lock.
    bool TryLock(const std::string& hostPath);
    void Unlock();
    bool IsLocked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

// The folder for lock files and sockets: $XDG_RUNTIME_DIR/kesto, else /tmp/kesto-UID.
std::string RuntimeFolder();

// A listening local (Unix-domain) socket; the running instance polls it for "raise" requests.
class InstanceSocket {
public:
    InstanceSocket() = default;
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;
    bool Listen(const std::string& path);
    // True when a peer has asked since the last poll; never blocks.
    bool PollRaiseRequest();
    // Asks the instance listening at path to raise its window.
    static bool SendRaise(const std::string& path);

private:
    int fd_ = -1;
    std::string path_;
};

// Named shared memory (POSIX); the creator removes the name when it is destroyed.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    bool Create(const std::string& name, size_t size);
    bool Open(const std::string& name, size_t size);
    void Close();
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string name_;
    bool owner_ = false;
};

} // namespace kesto::platform
