// Loops whose body is integer Assigns only run fused (their passes in one piece) and must leave
// everything exactly as dispatching every instruction does: variables, loop counters, program
// counters, the instruction that reported an error, errors and their messages, frames and other
// tasks. Each program is played twice in the headless engine, fused and not, and the two state
// dumps compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/project.hpp"
#include "formats/command_numbers.hpp"
#include "host/startup.hpp"
#include "script/fused_loops.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"
#include "support/game_run.hpp"
#include "support/temp_folder.hpp"

namespace kesto {
namespace {

struct Played {
    std::string dump;
    std::vector<base::ErrorCode> errors;
    std::vector<std::string> messages;
    int framesRun = 0;
    bool ended = false;
    // Loop bodies that the fused run may take at once, with the command layer's handlers.
    int fusable = 0;
    // Element 0 of every stored integer variable, by number.
    std::map<int, int64_t> integers;
    int lastLine = 0;
};

Played Play(const std::vector<formats::writer::GameFile>& files, bool fuse, int frames)
{
    Played played;
    auto run = test::RunGameFilesInProcess(files, 0);
    EXPECT_EQ(run->startResult, 0);
    if (run->startResult != 0) {
        return played;
    }
    script::Machine& machine = run->engine->vm;
    machine.fuseLoops = fuse;
    run->Step(frames);
    // Where the run stopped: the source line of the last instruction run (the one that
    // reported, when one did).
    const script::ExecutionState& execution = machine.scripts.execution;
    if (execution.script != nullptr) {
        played.lastLine = script::SourceLine(*execution.script, execution.instructionIndex);
    }
    for (const auto& slot : machine.scripts.scripts) {
        if (!slot.script) {
            continue;
        }
        const script::LoadedScript& script = *slot.script;
        for (size_t i = 0; i < script.loopBodies.size(); ++i) {
            played.fusable += script.loopBodies[i] != 0
                    && script.handlers[1][i] == machine.scripts.coreHandlers.integerAssign
                    && script.handlers[1][i + script.loopBodies[i]] == machine.scripts.coreHandlers.loopEnd
                ? 1
                : 0;
        }
    }
    const auto& records = machine.variables.records;
    for (size_t n = script::kFirstStoredVariable; n < records.size(); ++n) {
        if (records[n].type == script::kTypeInteger && !records[n].integers.empty()) {
            played.integers[static_cast<int>(n)] = records[n].integers[0];
        }
    }
    test::TempFolder folder;
    EXPECT_TRUE(host::WriteStateDump(*run->engine, folder.Join("dump.json")));
    std::ifstream in(folder.Join("dump.json"));
    std::stringstream text;
    text << in.rdbuf();
    played.dump = text.str();
    played.errors = run->errors();
    played.messages = run->messages();
    played.framesRun = run->framesRun;
    played.ended = run->ended;
    return played;
}

struct Case {
    const char* name;
    const char* source;
    int frames;
    // Variables and the values both runs must end with.
    std::vector<std::pair<std::string, int64_t>> expected;
    bool errors = false;
    int errorLine = 0; // the line that reported
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string FuseCaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

class FusedLoops : public testing::TestWithParam<Case> { };

TEST_P(FusedLoops, LeaveWhatDispatchingEveryInstructionLeaves)
{
    const Case& c = GetParam();
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    ASSERT_TRUE(compiler::BuildFromSources({ { "main.kts", c.source } }, {}, built, diagnostics))
        << compiler::FormatDiagnostics(diagnostics);
    const Played fused = Play(built.files, true, c.frames);
    const Played dispatched = Play(built.files, false, c.frames);
    EXPECT_GT(fused.fusable, 0) << "no loop of the program can be fused";
    EXPECT_EQ(fused.dump, dispatched.dump);
    EXPECT_EQ(fused.errors, dispatched.errors);
    EXPECT_EQ(fused.messages, dispatched.messages);
    EXPECT_EQ(fused.lastLine, dispatched.lastLine);
    if (c.errors) {
        EXPECT_EQ(fused.lastLine, c.errorLine);
    }
    EXPECT_EQ(fused.framesRun, dispatched.framesRun);
    EXPECT_EQ(fused.ended, dispatched.ended);
    EXPECT_EQ(!fused.errors.empty(), c.errors);
    for (const auto& [name, value] : c.expected) {
        const auto variable = std::find_if(built.compiled.variables.begin(), built.compiled.variables.end(),
            [&](const compiler::CompiledVariable& v) { return v.name == name; });
        ASSERT_NE(variable, built.compiled.variables.end()) << name;
        EXPECT_EQ(fused.integers.at(variable->number), value) << name;
    }
}

// x: the sum over k = 1 ... 1000 of k % 7 (142 weeks of 21, then 1 + ... + 6 = 3003).
// Each outer pass k subtracts 3 * (1 + ... + 50) = 3825; y collects 0 (after the first loop)
// and the outer counters 1 + 2 + 3.
const Case kCases[] = {
    { "CountedLoops",
        "global int x = 0\n"
        "global int y = 0\n"
        "global int z = 0\n"
        "global int n = 25\n"
        "SYSTEM_START:\n"
        "    repeat 1000\n"
        "        x += LoopCounter % 7\n"
        "    end\n"
        "    y = LoopCounter\n"
        "    repeat 3\n"
        "        repeat 50\n"
        "            x -= LoopCounter * 3\n"
        "        end\n"
        "        y += LoopCounter\n"
        "    end\n"
        "    repeat 0\n"
        "        x = 99\n"
        "    end\n"
        "    repeat -4\n"
        "        z += 1000\n"
        "    end\n"
        "    repeat n\n"
        "        z += n\n"
        "    end\n"
        "    repeat 10\n"
        "        z += LoopCounter / 0\n"
        "    end\n",
        3, { { "x", -8472 }, { "y", 6 }, { "z", 1625 } } },
    { "ArrayElements",
        "global int a[11]\n"
        "global int b[3, 4]\n"
        "global int sum = 0\n"
        "global int bits = 0\n"
        "SYSTEM_START:\n"
        "    repeat 10\n"
        "        a[LoopCounter] = LoopCounter * LoopCounter\n"
        "    end\n"
        "    repeat 5\n"
        "        repeat 10\n"
        "            sum += a[LoopCounter] * 2\n"
        "        end\n"
        "    end\n"
        "    repeat 10\n"
        "        bits ^= a[LoopCounter]\n"
        "    end\n"
        "    repeat 2\n"
        "        b[LoopCounter, 3] = sum\n"
        "    end\n"
        "    repeat 3\n"
        "        sum += b[1, LoopCounter] + a[sum % 11]\n"
        "    end\n",
        3, { { "sum", 7700 }, { "bits", 101 } } },
    // Element 5 of a 5-element array stops the game at the Assign's line, in the sixth pass.
    { "IndexOutOfRange",
        "global int a[5] = 3\n"
        "global int sum = 0\n"
        "global int after = 0\n"
        "SYSTEM_START:\n"
        "    repeat 8\n"
        "        sum += a[LoopCounter] + 1\n"
        "    end\n"
        "    after = 1\n",
        3, { { "sum", 16 }, { "after", 0 } }, true, 6 },
    // Bodies of several Assigns; the second one's index leaves the array in the fifth pass of
    // the second loop, after the first Assign of that pass ran. Nine Assigns are not fused.
    { "LongerBodies",
        "global int a[5] = 3\n"
        "global int x = 0\n"
        "global int y = 0\n"
        "global int sum = 0\n"
        "SYSTEM_START:\n"
        "    repeat 6\n"
        "        x += LoopCounter\n"
        "        y = y * 2 + x\n"
        "        a[LoopCounter % 5] += y\n"
        "    end\n"
        "    repeat 3\n"
        "        x += 1; x += 1; x += 1; x += 1; x += 1; x += 1; x += 1; x += 1; x += 1\n"
        "    end\n"
        "    repeat 8\n"
        "        x += LoopCounter\n"
        "        sum += a[LoopCounter] + 1\n"
        "        y -= x\n"
        "    end\n",
        3, { { "x", 63 }, { "y", 7 }, { "sum", 299 } }, true, 16 },
    // Loops that yield between their fused inner loops, beside another task doing the same.
    { "TasksThatWait",
        "global int x = 0\n"
        "global int frames = 0\n"
        "task counter()\n"
        "    repeat 5\n"
        "        repeat 100\n"
        "            x += LoopCounter\n"
        "        end\n"
        "        Wait Frames = 1\n"
        "    end\n"
        "end\n"
        "SYSTEM_START:\n"
        "    start counter() as \"c\"\n"
        "    repeat 10\n"
        "        repeat 20\n"
        "            frames += 2\n"
        "        end\n"
        "        Wait Frames = 1\n"
        "    end\n"
        "    Wait Frames = 1000\n",
        6, { { "x", 25250 } } },
    // Values the fused run cannot take at once: reals, a shape other than one operator between
    // two operands, a loop left by break, an element target, a text.
    { "OtherValues",
        "global real r = 1.5\n"
        "global int x = 0\n"
        "global int w = 1\n"
        "global text t = \"\"\n"
        "SYSTEM_START:\n"
        "    repeat 10\n"
        "        r += LoopCounter\n"
        "    end\n"
        "    repeat 10\n"
        "        x += r\n"
        "    end\n"
        "    repeat 10\n"
        "        x = x * 3 + LoopCounter\n"
        "    end\n"
        "    repeat 5\n"
        "        x += -LoopCounter\n"
        "    end\n"
        "    repeat 4\n"
        "        x /= 2\n"
        "    end\n"
        "    loop\n"
        "        w += w\n"
        "        if w > 50\n"
        "            break\n"
        "        end\n"
        "    end\n"
        "    repeat 3\n"
        "        t += str(LoopCounter)\n"
        "    end\n",
        3, { { "w", 64 } } },
};

INSTANTIATE_TEST_SUITE_P(Programs, FusedLoops, testing::ValuesIn(kCases), FuseCaseName);

} // namespace
} // namespace kesto
