// The compiler's peak memory against the size of its source: ktcom builds generated projects of
// about 10 MB each in a child process, whose own peak resident size is read as it ends. The
// counter "peak_per_source_byte" is that peak over the source's size. The projects: a line
// of 1+1+... that the compiler refuses (it must not hold the line while refusing it), short
// statements (about 880,000 of them), the same statements as the body of one sub, and a
// game-like mix of messages, commands and conditions.
#include <benchmark/benchmark.h>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kSourceBytes = 10u << 20;

std::string LongExpression()
{
    std::string text = "global int x = 0\nSYSTEM_START:\n    x = 1";
    while (text.size() < kSourceBytes) {
        text += "+1";
    }
    return text + "\n";
}

std::string ShortStatements()
{
    std::string text = "global int x = 0\nSYSTEM_START:\n";
    for (int i = 0; text.size() < kSourceBytes; ++i) {
        text += "    x += " + std::to_string(i % 97) + "\n";
    }
    return text;
}

// The same statements as the body of one sub, which is read a statement at a time too.
std::string ShortStatementsInSub()
{
    std::string text = "global int x = 0\nSYSTEM_START:\n    call body()\n    EndProgram\nsub body()\n";
    for (int i = 0; text.size() < kSourceBytes; ++i) {
        text += "    x += " + std::to_string(i % 97) + "\n";
    }
    return text + "end\n";
}

std::string GameLike()
{
    std::string text = "global int flags[100]\nglobal text name = \"\"\nSYSTEM_START:\n";
    for (int i = 0; text.size() < kSourceBytes; ++i) {
        const std::string n = std::to_string(i % 100);
        text += "    if flags[" + n
            + "] == 0\n"
              "        >「今日は"
            + n
            + "番目の場面です。」\n"
              "        >{name}はそう言って、窓の外を眺めた。\n"
              "        flags["
            + n
            + "] = 1\n"
              "    else\n"
              "        Wait Frames = "
            + n
            + "\n"
              "    end\n";
    }
    return text;
}

// ktcom's own peak resident size in kilobytes, read from /proc when it stops on its way out
// (traced with an exit stop, before its memory is released). The kernel's rusage figure for a
// child also holds what the parent had when it started the child, so it serves only when tracing
// is not allowed. -1 when ktcom could not be run.
long PeakOfChild(std::vector<char*>& argv)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    long peak = -1;
    int status = 0;
    rusage usage {};
    bool traced = false;
    while (::wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        int forward = 0;
        const int event = status >> 16;
        if (!traced && WSTOPSIG(status) == SIGTRAP && event == 0) {
            // The stop after exec: ask for a stop at exit too.
            traced = ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
        } else if (event == PTRACE_EVENT_EXIT) {
            std::ifstream statusFile("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(statusFile, line)) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    peak = std::strtol(line.c_str() + 6, nullptr, 10);
                }
            }
        } else if (WSTOPSIG(status) != SIGTRAP) {
            forward = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(forward)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        return -1;
    }
    return peak >= 0 ? peak : usage.ru_maxrss;
}

// Writes the project and returns ktcom's peak resident size in kilobytes (-1 when it could not
// run).
long PeakOfBuild(const std::string& script, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "kesto.project") << "title = memory\nwidth = 640\nheight = 480\n";
    std::ofstream(folder / "main.kts", std::ios::binary) << script;
    const std::string ktcom = std::string(KESTO_BINARY_DIR) + "/ktcom";
    const std::string project = folder.string();
    const std::string out = (folder / "out").string();
    std::vector<char*> argv
        = { const_cast<char*>(ktcom.c_str()), const_cast<char*>("build"), const_cast<char*>(project.c_str()),
              const_cast<char*>("-o"), const_cast<char*>(out.c_str()), nullptr };
    return PeakOfChild(argv);
}

void CompilerPeakMemory(benchmark::State& state, std::string (*generate)())
{
    const std::string script = generate();
    const auto folder = std::filesystem::temp_directory_path()
        / ("kesto-compiler-memory-" + std::to_string(::getpid()) + "-" + std::to_string(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        peak = PeakOfBuild(script, folder);
    }
    std::filesystem::remove_all(folder);
    if (peak < 0) {
        state.SkipWithError("ktcom could not be run");
        return;
    }
    state.counters["source_bytes"] = static_cast<double>(script.size());
    state.counters["peak_kb"] = static_cast<double>(peak);
    state.counters["peak_per_source_byte"]
        = static_cast<double>(peak) * 1024.0 / static_cast<double>(script.size());
}

BENCHMARK_CAPTURE(CompilerPeakMemory, long_expression, LongExpression)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompilerPeakMemory, short_statements, ShortStatements)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompilerPeakMemory, short_statements_in_a_sub, ShortStatementsInSub)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompilerPeakMemory, game_like, GameLike)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
