/*
 * Runs built programs as POSIX child processes. RunProgram forks, sends the child's standard
 * output and error into one pipe, reads that pipe until it closes or a deadline passes, then reaps
 * the child along with its peak memory. RunningProgram forks a child whose output goes to
 * /dev/null and keeps its pid until IsRunning sees the child exit or Stop ends it.
 */
#include "support/program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kesto::test {
namespace {

// Runs only in the forked child and never returns: exit 126 when chdir fails, 127 when execv
// fails. execv does no PATH search, so argv[0] must be a path.
[[noreturn]] void Exec(const std::vector<std::string>& argv,
    const std::map<std::string, std::string>& environment, const std::string& folder)
{
    for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<char*> pointers;
    for (const auto& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}

} // namespace

std::string BuiltProgram(const std::string& name)
{
    return std::string(KESTO_BINARY_DIR) + "/" + name;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds,
    const std::map<std::string, std::string>& environment, const std::string& folder)
{
    ProgramResult result;
    int fds[2];
    if (::pipe(fds) != 0) {
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        Exec(argv, environment, folder);
    }
    ::close(fds[1]);
    // One deadline covers the whole read loop, so a program that keeps writing is still stopped
    // after timeoutSeconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Zero means end of file, which needs every write end closed; this is why the parent
        // closed fds[1] before reading.
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    // A timed-out or signal-killed child gives -1, so a SIGKILLed run never shows its own exit
    // code.
    result.status = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunningProgram::RunningProgram(
    const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        Exec(argv, environment, {});
    }
}

RunningProgram::~RunningProgram()
{
    // SIGKILL goes first, so Stop's SIGTERM has no effect and its waitpid only reaps the child.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Stop();
    }
}

bool RunningProgram::IsRunning()
{
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    // With WNOHANG this returns 0 while the child still runs; once reaped, pid_ becomes -1, so
    // later calls return false and Stop returns the stored status.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
    }
    return true;
}

int RunningProgram::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return status_;
}

} // namespace kesto::test
