// The script interpreter against Lua 5.4 on the same work, measured in one run: a counted loop
// of integer arithmetic, a sum over an integer array and text building. Each Kesto program is
// compiled by the compiler library, played by the headless engine through its real start-up
// and frame step, and timed over the frame that does the work; the Lua program runs the same
// loop through the Lua C API. The counters are nanoseconds per loop iteration for both and their
// ratio (Kesto over Lua). A fourth benchmark times the task walk of a frame over 1,000 tasks
// that wait.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "compiler/diagnostics.hpp"
#include "compiler/project.hpp"
#include "engine/engine.hpp"
#include "host/frame_loop.hpp"
#include "host/startup.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "script/tasks.hpp"

namespace {

using namespace kesto;
// The processor time of this thread: both languages run here, and on a busy machine the
// wall clock would count other processes' turns.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    }
};

double Seconds(double start)
{
    return Clock::now() - start;
}

// A compiled game in a folder of its own, started in the headless engine.
class KestoGame {
public:
    explicit KestoGame(const std::string& source)
    {
        compiler::BuiltProject built;
        compiler::Diagnostics diagnostics;
        if (!compiler::BuildFromSources({ { "main.kts", source } }, {}, built, diagnostics)) {
            error_ = compiler::FormatDiagnostics(diagnostics);
            return;
        }
        char pattern[] = "/tmp/kesto-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            error_ = "no temporary folder";
            return;
        }
        folder_ = pattern;
        for (const auto& file : built.files) {
            std::string name = file.name;
            for (char& c : name) {
                c = c == '\\' ? '/' : c;
            }
            const std::filesystem::path path = std::filesystem::path(folder_) / name;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.bytes.data()),
                    static_cast<std::streamsize>(file.bytes.size()));
        }
        std::string problem;
        backend_ = platform::CreateHeadlessBackend({}, problem);
        if (!backend_) {
            error_ = problem;
            return;
        }
        engine_ = std::make_unique<engine::Engine>(*backend_);
        engine_->options.headless = true;
        engine_->options.gameFolder = folder_;
        host::FillPaths(engine_->paths, platform::ExecutablePath(), folder_);
        engine_->report.dialogs = backend_.get();
        engine_->report.engineFolder = engine_->paths.moduleFolderHost;
        if (host::EngineInit(*engine_) != 0) {
            error_ = "the engine did not start";
        }
    }
    ~KestoGame()
    {
        if (engine_) {
            host::ShutdownEngine(*engine_);
        }
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    const std::string& error() const { return error_; }
    engine::Engine& engine() { return *engine_; }

    // Runs one frame step; false once the game has ended.
    bool Frame()
    {
        engine_->backend.BeginFrame(engine_->loop.frameCalls + 1);
        return host::FrameStep(*engine_) != 1;
    }
    // Seconds taken by the next frame step.
    double TimedFrame()
    {
        const auto start = Clock::now();
        Frame();
        return Seconds(start);
    }
    int64_t Integer(int variable)
    {
        return engine_->vm.variables.records[static_cast<size_t>(variable)].integers[0];
    }
    size_t TextLength(int variable)
    {
        return engine_->vm.variables.records[static_cast<size_t>(variable)].texts[0].size();
    }

private:
    std::string error_;
    std::string folder_;
    std::unique_ptr<platform::Backend> backend_;
    std::unique_ptr<engine::Engine> engine_;
};

// Seconds that Lua takes for `chunk`, whose global `result` is then read as an integer.
double TimeLua(const std::string& chunk, int64_t& result)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const auto start = Clock::now();
    const int status = luaL_dostring(lua, chunk.c_str());
    const double seconds = Seconds(start);
    lua_getglobal(lua, "result");
    result = status == 0 ? lua_tointeger(lua, -1) : -1;
    lua_close(lua);
    return seconds;
}

void Report(benchmark::State& state, double kestoSeconds, double luaSeconds, double iterations)
{
    const double kesto = kestoSeconds * 1e9 / iterations;
    const double lua = luaSeconds * 1e9 / iterations;
    state.counters["kesto_ns_per_iteration"] = kesto;
    state.counters["lua_ns_per_iteration"] = lua;
    state.counters["ratio_to_lua"] = kesto / lua;
    state.SetIterationTime(kestoSeconds);
}

// Each game first waits one frame, so that the timed frame does the work and nothing else.
constexpr int64_t kLoopCount = 20000000;

void BM_CountedLoop(benchmark::State& state)
{
    const std::string source = "global int x = 0\n"
                               "SYSTEM_START:\n"
                               "    Wait Frames = 1\n"
                               "    repeat "
        + std::to_string(kLoopCount)
        + "\n"
          "        x += LoopCounter % 7\n"
          "    end\n"
          "    Wait Frames = 1000000\n";
    const std::string lua = "local x = 0\n"
                            "for i = 1, "
        + std::to_string(kLoopCount)
        + " do x = x + i % 7 end\n"
          "result = x\n";
    for (auto _ : state) {
        KestoGame game(source);
        if (!game.error().empty()) {
            state.SkipWithError(game.error().c_str());
            return;
        }
        game.Frame();
        const double kesto = game.TimedFrame();
        int64_t expected = 0;
        const double reference = TimeLua(lua, expected);
        if (game.Integer(1000) != expected) {
            state.SkipWithError("Kesto and Lua computed different sums");
            return;
        }
        Report(state, kesto, reference, static_cast<double>(kLoopCount));
    }
}
BENCHMARK(BM_CountedLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kArraySize = 10000;
constexpr int kArrayPasses = 200;

void BM_ArraySum(benchmark::State& state)
{
    // Element 0 is left unused so that both languages index 1 ... 10,000.
    const std::string size = std::to_string(kArraySize);
    const std::string passes = std::to_string(kArrayPasses);
    const std::string source = "global int a[" + std::to_string(kArraySize + 1)
        + "]\n"
          "global int sum = 0\n"
          "SYSTEM_START:\n"
          "    repeat "
        + size
        + "\n"
          "        a[LoopCounter] = LoopCounter\n"
          "    end\n"
          "    Wait Frames = 1\n"
          "    repeat "
        + passes
        + "\n"
          "        repeat "
        + size
        + "\n"
          "            sum += a[LoopCounter] * 2\n"
          "        end\n"
          "    end\n"
          "    Wait Frames = 1000000\n";
    const std::string lua = "local a = {}\n"
                            "for i = 1, "
        + size
        + " do a[i] = i end\n"
          "local sum = 0\n"
          "for r = 1, "
        + passes
        + " do\n"
          "    for i = 1, "
        + size
        + " do sum = sum + a[i] * 2 end\n"
          "end\n"
          "result = sum\n";
    for (auto _ : state) {
        KestoGame game(source);
        if (!game.error().empty()) {
            state.SkipWithError(game.error().c_str());
            return;
        }
        game.Frame();
        const double kesto = game.TimedFrame();
        int64_t expected = 0;
        // The Lua chunk also fills its table; that part is timed separately and taken off.
        int64_t ignored = 0;
        const double filling
            = TimeLua("local a = {} for i = 1, " + size + " do a[i] = i end result = 0", ignored);
        const double reference = TimeLua(lua, expected) - filling;
        if (game.Integer(1001) != expected) {
            state.SkipWithError("Kesto and Lua computed different sums");
            return;
        }
        Report(state, kesto, reference, static_cast<double>(kArraySize) * kArrayPasses);
    }
}
BENCHMARK(BM_ArraySum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kTextPieces = 10000;
constexpr int kTextPasses = 20;

void BM_TextBuilding(benchmark::State& state)
{
    const std::string pieces = std::to_string(kTextPieces);
    const std::string passes = std::to_string(kTextPasses);
    const std::string source = "global text s = \"\"\n"
                               "global int total = 0\n"
                               "SYSTEM_START:\n"
                               "    Wait Frames = 1\n"
                               "    repeat "
        + passes
        + "\n"
          "        repeat "
        + pieces
        + "\n"
          "            s += str(LoopCounter)\n"
          "        end\n"
          "        total += 1\n"
          "        s = \"\"\n"
          "    end\n"
          "    repeat "
        + pieces
        + "\n"
          "        s += str(LoopCounter)\n"
          "    end\n"
          "    Wait Frames = 1000000\n";
    const std::string lua = "local s = ''\n"
                            "for r = 1, "
        + passes
        + " do\n"
          "    for i = 1, "
        + pieces
        + " do s = s .. tostring(i) end\n"
          "    s = ''\n"
          "end\n"
          "for i = 1, "
        + pieces
        + " do s = s .. tostring(i) end\n"
          "result = #s\n";
    for (auto _ : state) {
        KestoGame game(source);
        if (!game.error().empty()) {
            state.SkipWithError(game.error().c_str());
            return;
        }
        game.Frame();
        const double kesto = game.TimedFrame();
        int64_t expected = 0;
        const double reference = TimeLua(lua, expected);
        if (static_cast<int64_t>(game.TextLength(1000)) != expected) {
            state.SkipWithError("Kesto and Lua built texts of different lengths");
            return;
        }
        Report(state, kesto, reference, static_cast<double>(kTextPieces) * (kTextPasses + 1));
    }
}
BENCHMARK(BM_TextBuilding)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kWaitingTasks = 1000;

// The task walk of one frame over 1,000 tasks that wait (and "SYSTEM", which waits too).
void BM_ThousandWaitingTasks(benchmark::State& state)
{
    const std::string source = "task sleeper()\n"
                               "    Wait Frames = 1000000\n"
                               "end\n"
                               "SYSTEM_START:\n"
                               "    repeat "
        + std::to_string(kWaitingTasks)
        + "\n"
          "        start sleeper() as \"s\" + str(LoopCounter)\n"
          "    end\n"
          "    Wait Frames = 1000000\n";
    KestoGame game(source);
    if (!game.error().empty()) {
        state.SkipWithError(game.error().c_str());
        return;
    }
    game.Frame();
    game.Frame();
    engine::Engine& engine = game.engine();
    const auto* top = script::TaskTopGroup(engine.vm.tasks);
    if (top == nullptr || top->childCount != kWaitingTasks + 1) {
        state.SkipWithError("the tasks were not created");
        return;
    }
    uint64_t pass = 1u << 30;
    constexpr int kFrames = 1000;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            script::RunTaskTree(engine.vm, engine, ++pass);
        }
        seconds = Seconds(start);
        state.SetIterationTime(seconds);
    }
    state.counters["ns_per_frame"] = seconds * 1e9 / kFrames;
    state.counters["ns_per_task"] = seconds * 1e9 / kFrames / (kWaitingTasks + 1);
}
BENCHMARK(BM_ThousandWaitingTasks)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
