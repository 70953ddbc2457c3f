#include "script/tasks.hpp"

#include <gtest/gtest.h>

#include "base/object_tree.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "script/assignment.hpp"
#include "script/variables.hpp"
#include "support/game_run.hpp"
#include "support/script_builders.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;

using test::Mark;
using test::Set;
using test::StartTask;
using test::WaitFrames;
namespace w = formats::writer;

constexpr uint16_t kTrace = 1000;
constexpr uint16_t kCounter = 1001;
constexpr uint16_t kAnswer = 1002;

// A game whose scripts are given as labelled pieces of script 0: each piece starts at its
// label. Declares the trace text and two integers.
w::GameSpec Game(const std::vector<std::pair<std::string, std::vector<w::InstructionSpec>>>& pieces)
{
    w::GameSpec game;
    w::ScriptSpec script;
    for (const auto& [label, instructions] : pieces) {
        game.labels.push_back({ label, static_cast<int32_t>(script.instructions.size()), 0 });
        script.instructions.insert(script.instructions.end(), instructions.begin(), instructions.end());
    }
    game.scripts.push_back({ "main.kts", script });
    game.declarations.push_back({ 1, 0, kTrace, 3 });
    game.declarations.push_back({ 1, 0, kCounter, 1 });
    game.declarations.push_back({ 1, 0, kAnswer, 1 });
    return game;
}

std::string Trace(test::GameRun& run)
{
    return std::string(ReadText(run.engine->vm, kTrace, 0));
}

TEST(Tasks, WalkOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<w::InstructionSpec>>> pieces;
        int frames;
        std::string trace;
    };
    const Case cases[] = {
        // The later sibling (greater order key) runs first; new tasks wait for the next pass
        // once the walk has passed their place.
        { "keys",
            { { "SYSTEM_START",
                  { StartTask("a", 1, "A"), StartTask("b", 2, "B"), Mark(kTrace, "s"), WaitFrames() } },
                { "A", { Mark(kTrace, "a"), WaitFrames() } }, { "B", { Mark(kTrace, "b"), WaitFrames() } } },
            2, "sba" },
        // p, walked before x, creates q in front of x: q runs in the same pass, x (moved behind
        // the walk) in the next one, and nobody twice.
        { "created during the pass",
            { { "SYSTEM_START", { StartTask("x", 10, "X"), StartTask("p", 50, "P"), WaitFrames() } },
                { "X", { Mark(kTrace, "x"), WaitFrames() } },
                { "P", { Mark(kTrace, "p"), StartTask("q", 5, "Q"), WaitFrames() } },
                { "Q", { Mark(kTrace, "q"), WaitFrames() } } },
            2, "pq" },
        { "created during the pass, next frame",
            { { "SYSTEM_START", { StartTask("x", 10, "X"), StartTask("p", 50, "P"), WaitFrames() } },
                { "X", { Mark(kTrace, "x"), WaitFrames() } },
                { "P", { Mark(kTrace, "p"), StartTask("q", 5, "Q"), WaitFrames() } },
                { "Q", { Mark(kTrace, "q"), WaitFrames() } } },
            3, "pqx" },
        // A new task's key starts from 1, and subtracting below 1 gives 1: "b" lands after "a"
        // (equal keys keep their insertion order), so the walk takes "b" first.
        { "order operators",
            { { "SYSTEM_START", { StartTask("a", 1, "A"), StartTask("b", 5, "B", 2), WaitFrames() } },
                { "A", { Mark(kTrace, "a"), WaitFrames() } }, { "B", { Mark(kTrace, "b"), WaitFrames() } } },
            2, "ba" },
    };
    for (const auto& c : cases) {
        auto run = test::RunGameInProcess(Game(c.pieces), c.frames);
        ASSERT_EQ(run->startResult, 0) << c.name;
        EXPECT_EQ(Trace(*run), c.trace) << c.name;
        EXPECT_TRUE(run->errors().empty()) << c.name;
    }
}

TEST(Tasks, Waits)
{
    struct Case {
        const char* name;
        std::vector<w::InstructionSpec> loop;
        int frames;
        int64_t counter;
    };
    const Case cases[] = {
        // Counted once per frame: a wait of 1 frame resumes in the next frame.
        { "one frame", { Set(kCounter, 1, 1), WaitFrames(1), test::GotoLabel("SYSTEM_START") }, 10, 10 },
        { "three frames", { Set(kCounter, 1, 1), WaitFrames(3), test::GotoLabel("SYSTEM_START") }, 10, 4 },
        // 0 frames and 0 ms do not yield.
        { "zero",
            { Set(kCounter, 1, 1), WaitFrames(0), test::WaitMilliseconds(0), Set(kCounter, 1, 1),
                WaitFrames() },
            3, 2 },
        // 100 ms at 16.67 ms a frame: the task runs in frames 1, 8 and 14.
        { "milliseconds",
            { Set(kCounter, 1, 1), test::WaitMilliseconds(100), test::GotoLabel("SYSTEM_START") }, 14, 3 },
    };
    for (const auto& c : cases) {
        auto run = test::RunGameInProcess(Game({ { "SYSTEM_START", c.loop } }), c.frames);
        ASSERT_EQ(run->startResult, 0) << c.name;
        EXPECT_EQ(ReadInteger(run->engine->vm, kCounter, 0), c.counter) << c.name;
        EXPECT_TRUE(run->errors().empty()) << c.name;
    }
}

TEST(Tasks, EndingTasks)
{
    const w::InstructionSpec endSelf { test::kTaskEndSlot, {} };
    const w::InstructionSpec endSystem { test::kTaskEndSlot, { w::TextArgument(0, "SYSTEM") } };
    const w::InstructionSpec endA { test::kTaskEndSlot, { w::TextArgument(0, "a") } };
    const w::InstructionSpec endMissing { test::kTaskEndSlot, { w::TextArgument(0, "none") } };
    const w::InstructionSpec existsA { test::kTaskInfoSlot,
        { test::Reference(1, kAnswer), w::TextArgument(0, "a"), w::NumberArgument(2, 1) } };
    struct Case {
        const char* name;
        std::vector<w::InstructionSpec> system;
        std::string trace;
        std::vector<base::ErrorCode> errors;
        int64_t answer;
    };
    const Case cases[] = {
        { "SYSTEM ends itself", { endSelf, Mark(kTrace, "!"), WaitFrames() }, "", { 101420 }, 0 },
        { "SYSTEM by name", { endSystem, WaitFrames() }, "", { 101420 }, 0 },
        { "missing task", { endMissing, WaitFrames() }, "", { 101400 }, 0 },
        // Another task ends: it no longer exists and never runs again.
        { "another task",
            { StartTask("a", 1, "A"), existsA, Mark(kTrace, "s"), WaitFrames(2), endA, existsA,
                WaitFrames() },
            "sa", {}, 0 },
    };
    for (const auto& c : cases) {
        auto run = test::RunGameInProcess(
            Game({ { "SYSTEM_START", c.system },
                { "A", { Mark(kTrace, "a"), WaitFrames(1), test::GotoLabel("A") } } }),
            3);
        ASSERT_EQ(run->startResult, 0) << c.name;
        EXPECT_EQ(Trace(*run), c.trace) << c.name;
        EXPECT_EQ(run->errors(), c.errors) << c.name;
        EXPECT_EQ(ReadInteger(run->engine->vm, kAnswer, 0), c.answer) << c.name;
    }
}

// A task's node and context are freed once it has ended, whether it ends itself, is ended by
// another task or returns from its own level, so a game that starts and ends a task every
// frame keeps the task tree at its size.
TEST(Tasks, EndedTasksAreReclaimed)
{
    const w::InstructionSpec endSelf { test::kTaskEndSlot, {} };
    const w::InstructionSpec endT { test::kTaskEndSlot, { w::TextArgument(0, "t") } };
    const w::InstructionSpec returnFromTask { formats::slot::kReturn, {} };
    struct Case {
        const char* name;
        std::vector<w::InstructionSpec> system;
        std::vector<w::InstructionSpec> task;
    };
    const Case cases[] = {
        { "ends itself", { StartTask("t", 1, "T"), WaitFrames(1), test::GotoLabel("SYSTEM_START") },
            { Set(kCounter, 1, 1), endSelf } },
        { "returns from its own level",
            { StartTask("t", 1, "T"), WaitFrames(1), test::GotoLabel("SYSTEM_START") },
            { Set(kCounter, 1, 1), returnFromTask } },
        { "ended by another task",
            { StartTask("t", 1, "T"), WaitFrames(1), endT, test::GotoLabel("SYSTEM_START") },
            { Set(kCounter, 1, 1), WaitFrames() } },
    };
    constexpr int kFrames = 200;
    for (const auto& c : cases) {
        auto run = test::RunGameInProcess(Game({ { "SYSTEM_START", c.system }, { "T", c.task } }), kFrames);
        ASSERT_EQ(run->startResult, 0) << c.name;
        EXPECT_TRUE(run->errors().empty()) << c.name;
        // Started and ended again and again.
        EXPECT_GE(ReadInteger(run->engine->vm, kCounter, 0), kFrames / 2) << c.name;
        const TaskRuntime& tasks = run->engine->vm.tasks;
        // The root, the top group, SYSTEM and at most the one task of this frame.
        EXPECT_LE(tasks.tree.NodeCount(), 4u) << c.name;
        EXPECT_LE(tasks.contexts.size(), 3u) << c.name;
        EXPECT_TRUE(tasks.ended.empty()) << c.name;
    }
}

// The order key operators reach the smallest 64-bit key without trapping: dividing it by -1
// wraps to itself, and a key that an operator leaves at 0 or below becomes 1.
TEST(Tasks, OrderKeyDividedAtTheSmallestKey)
{
    const w::InstructionSpec divide { test::kTaskSetSlot,
        { w::TextArgument(0, "a"), w::NumberArgument(3, -1, kAssignDivide) } };
    const w::InstructionSpec orderOfA { test::kTaskInfoSlot,
        { test::Reference(1, kAnswer), w::TextArgument(0, "a"), w::NumberArgument(5, 1) } };
    auto run = test::RunGameInProcess(
        Game({ { "SYSTEM_START", { StartTask("a", INT64_MIN, "A"), divide, orderOfA, WaitFrames() } },
            { "A", { WaitFrames() } } }),
        1);
    ASSERT_EQ(run->startResult, 0);
    EXPECT_TRUE(run->errors().empty());
    EXPECT_EQ(ReadInteger(run->engine->vm, kAnswer, 0), 1);
}

TEST(Tasks, StateText)
{
    auto run = test::RunGameInProcess(Game({ { "SYSTEM_START", { WaitFrames() } } }), 1);
    ASSERT_EQ(run->startResult, 0);
    Machine& machine = run->engine->vm;
    TaskContext task;
    task.blockDepth = 2;
    task.blocks[1] = { 3, 10, 20 };
    task.callDepth = 1;
    task.calls[0] = { 2, 1, 77, 0 };
    task.loopDepth = 1;
    task.loops[0] = { 1, 5, 9, -3, -1 };
    task.messageIdentity[0] = 0xCAFE;
    task.programCounter = 42;
    const std::string text = EncodeTaskState(machine.scripts, task);
    EXPECT_EQ(text.substr(0, 8), std::string("\1\2\3\4\5\6\7\10"));
    // Every field after the mark is written with the letters a-p.
    EXPECT_EQ(text.find_first_not_of("abcdefghijklmnop", 8), std::string::npos);

    TaskContext restored;
    EXPECT_EQ(DecodeTaskState(machine, text, &restored), static_cast<int>(text.size()));
    EXPECT_EQ(restored.blockDepth, 2);
    EXPECT_EQ(restored.blocks[1].end, 20);
    EXPECT_EQ(restored.calls[0].returnInstruction, 77);
    EXPECT_EQ(restored.loops[0].counter, -3); // sign-extended from 32 bits
    EXPECT_EQ(restored.loops[0].limit, -1);
    EXPECT_EQ(restored.programCounter, 42);
    EXPECT_EQ(restored.messageIdentity[0], 0xCAFEu);
    EXPECT_TRUE(machine.report.history.empty());

    struct Bad {
        const char* name;
        std::string text;
        base::ErrorCode error;
    };
    std::string unknownScript = text;
    // The name's letters at the end: "main.kts" becomes "main.ktx".
    unknownScript[unknownScript.size() - 1] = 'i';
    const Bad bad[] = {
        { "first byte not 1", "\2" + text.substr(1), 900000 },
        { "cut short", text.substr(0, text.size() - 6), 900000 },
        { "depth above the stacks", text.substr(0, 8) + "ebaa", 900000 },
        { "unknown script", unknownScript, 102130 },
    };
    for (const auto& b : bad) {
        machine.report.history.clear();
        TaskContext target;
        target.programCounter = 7;
        target.scriptNumber = 0;
        EXPECT_EQ(DecodeTaskState(machine, b.text, &target), 0) << b.name;
        EXPECT_EQ(machine.report.history, std::vector<base::ErrorCode> { b.error }) << b.name;
        if (b.error == 900000) {
            EXPECT_EQ(target.programCounter, 7) << b.name; // left unchanged
        } else {
            EXPECT_EQ(target.programCounter, 42) << b.name; // fields before the name keep their values
            EXPECT_EQ(target.scriptNumber, 0) << b.name;
        }
    }
    EXPECT_EQ(DecodeTaskState(machine, "", &task), -1);
    EXPECT_EQ(DecodeTaskState(machine, text, nullptr), -1);
}

} // namespace
} // namespace kesto::script
