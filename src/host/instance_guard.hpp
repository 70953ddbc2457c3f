// One running engine per game folder. A start-up lock plays the role of the engine-wide
// mutex, an instance lock the role of the instance mutex; a second start asks the running
// one, through a local socket, to raise its window and ends silently.
#pragma once

#include <memory>
#include <string>

#include "platform/process.hpp"

namespace kesto::host {

class InstanceGuard {
public:
    enum class Result { First, AnotherStarting, AnotherRunning, Unavailable };

    // Takes the locks for the game folder (host path).
    Result Acquire(const std::string& gameFolder);
    // Releases the start-up lock once the instance lock is held.
    void EndStartUp() { startupLock_.Unlock(); }
    bool PollRaiseRequest() { return socket_.PollRaiseRequest(); }
    void Release();

    // The lock and socket paths for a game folder.
    static std::string KeyFor(const std::string& gameFolder);

private:
    platform::LockFile startupLock_;
    platform::LockFile instanceLock_;
    platform::InstanceSocket socket_;
};

} // namespace kesto::host
