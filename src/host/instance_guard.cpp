/*
 * Keeps one engine per game folder by naming two lock files and a socket in the runtime folder
 * after a hash of the folder's absolute path. Acquire takes the start-up lock and then the
 * instance lock. If the instance lock is already held, it sends a raise request to the running
 * engine's socket. Release frees both locks.
 */
#include "host/instance_guard.hpp"

#include <cstdio>

#include "platform/files.hpp"

namespace kesto::host {

std::string InstanceGuard::KeyFor(const std::string& gameFolder)
{
    // FNV-1a over the folder's absolute path: short enough for a socket name.
    uint64_t hash = 1469598103934665603ull;
    for (const char c : platform::AbsoluteHostPath(gameFolder)) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    // Sixteen hex digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

InstanceGuard::Result InstanceGuard::Acquire(const std::string& gameFolder)
{
    const std::string folder = platform::RuntimeFolder();
    const std::string key = KeyFor(gameFolder);
    if (!platform::FolderExists(folder)) {
        return Result::Unavailable;
    }
    // A held start-up lock means another engine is still between these steps, so no raise request
    // is sent.
    if (!startupLock_.TryLock(platform::JoinHostPath(folder, "kesto1-" + key + ".lock"))) {
        return Result::AnotherStarting;
    }
    const std::string socketPath = platform::JoinHostPath(folder, "instance-" + key + ".sock");
    if (!instanceLock_.TryLock(platform::JoinHostPath(folder, "instance-" + key + ".lock"))) {
        platform::InstanceSocket::SendRaise(socketPath);
        startupLock_.Unlock();
        return Result::AnotherRunning;
    }
    socket_.Listen(socketPath);
    return Result::First;
}

void InstanceGuard::Release()
{
    startupLock_.Unlock();
    instanceLock_.Unlock();
}

} // namespace kesto::host
