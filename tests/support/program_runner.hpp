// Runs one of the built programs (kesto, ktcfg, ...) and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kesto::test {

struct ProgramResult {
    int status = -1; // exit status; -1 when killed or not started
    bool timedOut = false;
    std::string output; // standard output and standard error together
    long peakKilobytes = 0; // the program's peak resident memory
};

// The host path of a program in the build folder.
std::string BuiltProgram(const std::string& name);

// Runs argv (argv[0] a host path) in `folder` (when not empty) with extra environment
// variables; kills it after timeoutSeconds.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutSeconds = 60,
    const std::map<std::string, std::string>& environment = {}, const std::string& folder = {});

// Starts a program without waiting; Stop sends SIGTERM and waits for its end.
class RunningProgram {
public:
    RunningProgram(
        const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    bool IsRunning();
    int Stop();

private:
    int pid_ = -1;
    int status_ = -1;
};

} // namespace kesto::test
