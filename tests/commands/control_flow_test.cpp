/*
 * Builds small games from writer instruction specs, plays them in the engine for a few frames, and
 * checks the results. The checks read a trace text the scripts append marks to, integer answer
 * variables, the SYSTEM task's block, loop and call depths, its call-value frames and the reported
 * errors. The helpers below give each control-flow slot a named constructor. Game wraps a program
 * as main.kts with SYSTEM_START at instruction 0 and declares the shared variables. Play runs it,
 * and Trace, Value and TaskNamed read the state back. Each test builds a fresh game, so no state
 * carries between cases.
 */
#include "commands/control_flow.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "formats/script_writer.hpp"
#include "script/tasks.hpp"
#include "script/variables.hpp"
#include "support/game_run.hpp"
#include "support/script_game.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;
using namespace commands;

namespace w = formats::writer;
using Ins = w::InstructionSpec;
using Program = std::vector<Ins>;

// Variables of every test game: a text the scripts append marks to, integer counters and
// answers, and a text holding a label name.
constexpr uint16_t kTrace = 1000;
constexpr uint16_t kCounter = 1001;
constexpr uint16_t kAnswerA = 1002;
constexpr uint16_t kAnswerB = 1003;
constexpr uint16_t kLabelName = 1004;

// Instruction slots the tests write.
constexpr uint8_t kAssign = 39;
constexpr uint8_t kTaskSet = 77;
constexpr uint8_t kTaskInfo = 79;
constexpr uint8_t kWait = 86;

// The evaluator kind selects how the code is read: kind 1 is used for references and comparisons,
// and kind 3 for a label name taken from a variable. On an assignment target, the attribute
// selects the operator: 0 sets and 1 adds or appends, as Set and Mark use it.
w::ArgumentSpec Code(uint8_t parameter, uint8_t kind, const w::Bytes& code, uint8_t attribute = 0)
{
    w::ArgumentSpec argument;
    argument.parameterIndex = parameter;
    argument.evaluatorKind = kind;
    argument.attribute = attribute;
    argument.code = code;
    return argument;
}

// A reference argument names the variable an instruction writes to, such as an assignment target
// or the result slot of a TaskInfo or label query.
w::ArgumentSpec Reference(uint8_t parameter, uint16_t variable, uint8_t attribute = 0)
{
    return Code(parameter, 1, w::Expression().Reference(variable), attribute);
}

// A condition: a constant, or `variable op value` with the comparison operators '<', 'Z' (>=).
w::ArgumentSpec Constant(int64_t value)
{
    // If treats this as its condition: Constant(1) always enters the block and Constant(0) always
    // skips it, as the Blocks cases show.
    return w::NumberArgument(0, value);
}
w::ArgumentSpec Compare(uint16_t variable, char op, int64_t value)
{
    // The expression is written in postfix order: variable, value, operator. For example,
    // Compare(kCounter, 'Z', 3) is true once the counter reaches 3.
    return Code(0, 1, w::Expression().Variable(variable).Integer(value).Operator(op));
}

// Appends a mark to the trace text.
Ins Mark(const char* text)
{
    // Attribute 1 on the trace reference makes the assignment append. So Mark("a") followed by
    // Mark("z") leaves "az", which is what the cases compare against.
    return { kAssign, { Reference(0, kTrace, 1), w::TextArgument(1, text) } };
}
// variable = value (operator 0) or variable += value (operator 1).
Ins Set(uint16_t variable, int64_t value, uint8_t op = 0)
{
    return { kAssign, { Reference(0, variable, op), w::NumberArgument(1, value) } };
}
// TaskInfo of the current task: parameter 16 block depth, 17 call depth, 18 loop depth,
// 7 script number.
Ins Info(uint8_t parameter, uint16_t variable)
{
    // The query is chosen by which parameter index carries the number 1. Parameter 1 is the result
    // variable, so Info(16, kAnswerA) stores the current block depth in kAnswerA.
    return { kTaskInfo, { Reference(1, variable), w::NumberArgument(parameter, 1) } };
}
Ins Wait(int64_t frames = 100000)
{
    // The long default wait parks the task after its work, so the frames a test plays leave the
    // state still. Wait(1) lets a test step one frame at a time instead.
    return { kWait, { w::NumberArgument(0, frames) } };
}

Ins If(w::ArgumentSpec condition, uint32_t nextBranch, uint32_t end)
{
    // Slot 30 takes the condition, the index of the next branch (0 when there is none) and the
    // index of the block's BlockEnd. When the condition is false and there is no next branch,
    // control goes to the end, as the "false condition" case shows.
    return { 30, { condition, w::TargetArgument(1, nextBranch), w::TargetArgument(2, end) } };
}
Ins ElseIf(w::ArgumentSpec condition, uint32_t nextBranch)
{
    // ElseIf and Else share slot 11. The form with no arguments acts as the final else branch.
    return { 11, { condition, w::TargetArgument(1, nextBranch) } };
}
Ins Else()
{
    return { 11, {} };
}
Ins JumpEnd()
{
    // Leaves the taken branch for its block's BlockEnd. Used outside a block, it is reported as
    // [BlockBranch], like Else.
    return { 31, {} };
}
Ins BlockEnd()
{
    return { 34, {} };
}
Ins BlockBreak(int64_t count)
{
    // The count is the number of nested block levels to leave. BlockBreak(2) from an inner block
    // lands at the outer block's end target. A count of 0 does nothing.
    return { 32, { w::NumberArgument(0, count) } };
}
Ins BlockRepeat(int64_t count)
{
    // Returns to the block's condition, which is tested again. This is what turns an If block into
    // a while loop in ConditionLoop.
    return { 33, { w::NumberArgument(0, count) } };
}
Ins Loop(int64_t count, uint32_t exit)
{
    // Parameter 1 is the count and parameter 2 is the index of the matching LoopEnd. The
    // CountedLoops cases show the count semantics: 0 never runs, -1 runs until LoopBreak, and
    // other negative counts run once.
    return { 41, { w::TargetArgument(0, 0), w::NumberArgument(1, count), w::TargetArgument(2, exit) } };
}
Ins LoopEnd()
{
    return { 44, {} };
}
Ins LoopBreak(int64_t count)
{
    return { 42, { w::NumberArgument(0, count) } };
}
Ins LoopContinue(int64_t count)
{
    return { 43, { w::NumberArgument(0, count) } };
}
Ins Goto(const char* label)
{
    return { 28, { w::TextArgument(0, label) } };
}
Ins Call(const char* label, std::vector<w::ArgumentSpec> arguments = {})
{
    // The label name goes in front of the arguments as parameter 0. Parameters 1–10, 11–20 and
    // 21–30 then fill the integer, real and text parts of call slots 1–10. For example, parameter
    // 25 fills the text of slot 5.
    arguments.insert(arguments.begin(), w::TextArgument(0, label));
    return { 29, std::move(arguments) };
}
Ins Return(std::vector<w::ArgumentSpec> results = {})
{
    // Results use parameter 0 for the integer of result 1 and 22 for the text of result 3, as
    // ReturnResultFramesAndDepths checks.
    return { 62, std::move(results) };
}

// A game whose "SYSTEM_START" is instruction 0 of main.kts; further scripts follow it.
w::GameSpec Game(Program main, std::vector<w::LabelSpec> labels = {}, std::vector<Program> others = {})
{
    w::GameSpec game;
    game.scripts.push_back({ "main.kts", { std::move(main) } });
    // The extra programs become other1.kts, other2.kts and so on. A label spec's third field is
    // the script index, so script 1 is other1.kts.
    for (size_t i = 0; i < others.size(); ++i) {
        game.scripts.push_back({ "other" + std::to_string(i + 1) + ".kts", { std::move(others[i]) } });
    }
    // A label spec is {name, instruction, script, block depth, loop depth}. SYSTEM_START is always
    // added, at instruction 0 of script 0.
    labels.push_back({ "SYSTEM_START", 0, 0, 0, 0 });
    game.labels = std::move(labels);
    w::DeclarationSpec trace;
    trace.variable = kTrace;
    trace.type = kTypeText;
    trace.textCode = w::TextCode("");
    game.declarations.push_back(trace);
    for (const uint16_t number : { kCounter, kAnswerA, kAnswerB }) {
        w::DeclarationSpec integer;
        integer.variable = number;
        integer.type = kTypeInteger;
        game.declarations.push_back(integer);
    }
    // The copy keeps the text type of the trace declaration. The variable holds "far2", which is a
    // label only in JumpsAndCallsAcrossScripts; in the Errors test it names a missing label.
    w::DeclarationSpec label = trace;
    label.variable = kLabelName;
    label.textCode = w::TextCode("far2");
    game.declarations.push_back(label);
    return game;
}

std::unique_ptr<test::GameRun> Play(const w::GameSpec& game, int frames = 3)
{
    auto run = test::RunGameInProcess(game, frames);
    // EXPECT rather than ASSERT, so a failed start is reported and the caller still inspects the
    // run.
    EXPECT_EQ(run->startResult, 0);
    return run;
}

std::string Trace(test::GameRun& run)
{
    return std::string(ReadText(run.engine->vm, kTrace, 0));
}
int64_t Value(test::GameRun& run, uint16_t variable)
{
    return ReadInteger(run.engine->vm, variable, 0);
}
TaskContext* TaskNamed(test::GameRun& run, const char* name)
{
    // Looks the task up by name in the top task group. A null result means the task does not
    // exist, which is how a test sees that a task has ended.
    ObjectNode* node
        = FindByPath(run.engine->report, TaskTopGroup(run.engine->vm.tasks), name, NodeKind::Leaf);
    return node ? static_cast<TaskContext*>(node->payload) : nullptr;
}
TaskContext& System(test::GameRun& run)
{
    // Dereferences without a check, so it must only be used while the SYSTEM task exists.
    return *TaskNamed(run, "SYSTEM");
}
bool MessageHas(test::GameRun& run, const std::string& text)
{
    return run.engine->report.message.find(text) != std::string::npos;
}

// An if / else-if / else chain on the counter.
Program Chain(int64_t value)
{
    // The If jumps to the ElseIf at 4 when false, and the ElseIf falls to the Else at 7. Each
    // branch's JumpEnd goes to the shared BlockEnd at 10, so exactly one mark is made before "z".
    // For example, Chain(2) gives "bz".
    return {
        Set(kCounter, value), // 0
        If(Compare(kCounter, '=', 1), 4, 10), // 1
        Mark("a"), // 2
        JumpEnd(), // 3
        ElseIf(Compare(kCounter, '=', 2), 7), // 4
        Mark("b"), // 5
        JumpEnd(), // 6
        Else(), // 7
        Mark("c"), // 8
        JumpEnd(), // 9
        BlockEnd(), // 10
        Mark("z"), // 11
        Wait(), // 12
    };
}

// while (counter < 3) { mark; counter += 1 }
Program ConditionLoop(int64_t start)
{
    // The If has no next branch and ends at 5. BlockRepeat at 4 re-tests the condition at 1.
    // Starting from 0, the counter takes the values 0, 1 and 2 inside the body, giving "aaaz".
    return {
        Set(kCounter, start), // 0
        If(Compare(kCounter, '<', 3), 0, 5), // 1
        Mark("a"), // 2
        Set(kCounter, 1, 1), // 3
        BlockRepeat(1), // 4
        BlockEnd(), // 5
        Mark("z"), // 6
        Wait(), // 7
    };
}

TEST(ControlFlow, Blocks)
{
    struct Case {
        const char* name;
        Program program;
        std::string trace;
        int64_t answer = 0; // kAnswerA
    };
    // In the endless-loop case, the counter reaches 3 on the third pass. The inner If is then
    // true, and BlockBreak(2) leaves both blocks for the instruction after 8, giving "aaaz". The
    // last case shows that BlockBreak(0) and BlockRepeat(-1) fall through.
    const Case cases[] = {
        { "first branch", Chain(1), "az" },
        { "else-if branch", Chain(2), "bz" },
        { "else branch", Chain(3), "cz" },
        { "false condition without a next branch jumps to the end",
            { If(Constant(0), 0, 2), Mark("a"), BlockEnd(), Mark("z"), Wait() }, "z" },
        { "condition loop runs while true", ConditionLoop(0), "aaaz" },
        { "condition loop false at once never runs its body", ConditionLoop(5), "z" },
        { "endless condition loop left by a break from an inner block",
            {
                Set(kCounter, 0), // 0
                If(Constant(1), 0, 8), // 1
                Set(kCounter, 1, 1), // 2
                Mark("a"), // 3
                If(Compare(kCounter, 'Z', 3), 0, 6), // 4
                BlockBreak(2), // 5
                BlockEnd(), // 6
                BlockRepeat(1), // 7
                BlockEnd(), // 8
                Mark("z"), // 9
                Wait(), // 10
            },
            "aaaz" },
        // The outer block's end target is the depth query just before its BlockEnd, so the
        // query sees the depth the break leaves before the end removes the level.
        { "BlockBreak 2 lands on the outer end with depth 1",
            {
                If(Constant(1), 0, 6), // 0
                If(Constant(1), 0, 5), // 1
                Mark("a"), // 2
                BlockBreak(2), // 3
                Mark("x"), // 4
                BlockEnd(), // 5
                Info(16, kAnswerA), // 6
                BlockEnd(), // 7
                Mark("z"), // 8
                Wait(), // 9
            },
            "az", 1 },
        { "a count of 0 does nothing",
            { If(Constant(1), 0, 4), BlockBreak(0), BlockRepeat(-1), Mark("a"), BlockEnd(), Wait() }, "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Play(Game(c.program));
        EXPECT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
        EXPECT_EQ(Trace(*run), c.trace);
        EXPECT_EQ(Value(*run, kAnswerA), c.answer);
        // Every case, including the breaks, must unwind every block level it opened.
        EXPECT_EQ(System(*run).blockDepth, 0);
    }
}

TEST(ControlFlow, CountedLoops)
{
    // for count { mark }
    const auto counted = [](int64_t count) -> Program {
        // Exit target 2 is the LoopEnd, so the body is the single Mark.
        return { Loop(count, 2), Mark("a"), LoopEnd(), Mark("z"), Wait() };
    };
    struct Case {
        const char* name;
        Program program;
        std::string trace;
    };
    // In the -1 case, the break fires when the counter reaches 5, after five marks. It also drops
    // the enclosing If block, so both depths end at 0. In the LoopContinue case, the "x" mark is
    // skipped on each of the four passes.
    const Case cases[] = {
        { "count 3 runs three times", counted(3), "aaaz" },
        { "count 0 never runs", counted(0), "z" },
        { "a negative count other than -1 runs once", counted(-2), "az" },
        { "count -1 runs until LoopBreak, also from inside a block",
            {
                Set(kCounter, 0), // 0
                Loop(-1, 7), // 1
                Set(kCounter, 1, 1), // 2
                Mark("a"), // 3
                If(Compare(kCounter, 'Z', 5), 0, 6), // 4
                LoopBreak(1), // 5
                BlockEnd(), // 6
                LoopEnd(), // 7
                Mark("z"), // 8
                Wait(), // 9
            },
            "aaaaaz" },
        { "LoopContinue counts on",
            {
                Loop(4, 6), // 0
                Mark("a"), // 1
                If(Constant(1), 0, 5), // 2
                LoopContinue(1), // 3
                Mark("x"), // 4
                BlockEnd(), // 5
                LoopEnd(), // 6
                Mark("z"), // 7
                Wait(), // 8
            },
            "aaaaz" },
        { "LoopBreak 2 leaves both loops",
            {
                Loop(3, 7), // 0
                Mark("a"), // 1
                Loop(3, 6), // 2
                Mark("b"), // 3
                LoopBreak(2), // 4
                Mark("x"), // 5
                LoopEnd(), // 6
                LoopEnd(), // 7
                Mark("z"), // 8
                Wait(), // 9
            },
            "abz" },
        { "LoopBreak 0 does nothing", { Loop(2, 3), LoopBreak(0), Mark("a"), LoopEnd(), Wait() }, "aa" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Play(Game(c.program));
        EXPECT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
        EXPECT_EQ(Trace(*run), c.trace);
        EXPECT_EQ(System(*run).loopDepth, 0);
        EXPECT_EQ(System(*run).blockDepth, 0);
    }
}

// Commands outside their construct, labels that do not exist and stacks that overflow.
TEST(ControlFlow, Errors)
{
    // Sixty-four copies of an opening instruction followed by a Wait at index 64. Each copy's end
    // target is that Wait, so no level ever closes.
    const auto repeated = [](const Ins& instruction) {
        Program program(64, instruction);
        program.push_back(Wait());
        return program;
    };
    struct Case {
        const char* name;
        w::GameSpec game;
        ErrorCode code;
        std::vector<std::string> texts; // in the reported message
    };
    // The expected codes are 101300 for a command outside its construct, 108120 for LoopEnd with
    // no loop, 108180 for a missing label and 101600 for a refused 64th level. The message texts
    // check that the command and the construct it needs are both named.
    const Case cases[] = {
        { "BlockEnd", Game({ BlockEnd(), Wait() }), 101300, { "[BlockEnd]", "[BlockBegin]" } },
        { "BlockBranch", Game({ Else(), Wait() }), 101300, { "[BlockBranch]", "[BlockBegin]" } },
        { "BlockJumpEnd", Game({ JumpEnd(), Wait() }), 101300, { "[BlockBranch]", "[BlockBegin]" } },
        { "BlockRepeat", Game({ BlockRepeat(1), Wait() }), 101300, { "[BlockRepeat]", "[BlockBegin]" } },
        { "BlockBreak past the outer block",
            Game({ If(Constant(1), 0, 2), BlockBreak(2), BlockEnd(), Wait() }), 101300,
            { "[BlockBreak]", "[BlockBegin]" } },
        { "LoopBreak", Game({ LoopBreak(1), Wait() }), 101300, { "[LoopBreak]", "[LoopBegin]" } },
        { "LoopContinue", Game({ LoopContinue(1), Wait() }), 101300, { "[LoopContinue]", "[LoopBegin]" } },
        { "LoopEnd", Game({ LoopEnd(), Wait() }), 108120, {} },
        { "Return in SYSTEM", Game({ Return(), Wait() }), 101300, { "[Return]", "[Call]" } },
        { "Goto to a missing label", Game({ Goto("nowhere"), Wait() }), 108180, { "[nowhere]" } },
        { "Call of a missing label", Game({ Call("nowhere"), Wait() }), 108180, { "[nowhere]" } },
        { "Goto to a label named by a variable that is missing",
            Game({ { 28, { Code(0, 3, w::Expression().Variable(kLabelName)) } }, Wait() }), 108180,
            { "[far2]" } },
        { "64 nested blocks", Game(repeated(If(Constant(1), 0, 64))), 101600, { "[BlockBegin]", "64" } },
        { "64 nested loops", Game(repeated(Loop(1, 64))), 101600, { "[LoopBegin]", "64" } },
        { "64 nested calls", Game({ Call("self"), Wait() }, { { "self", 0, 0, 0, 0 } }), 101600,
            { "[Call]", "64" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Play(c.game);
        // Exactly one error, and each error also ends the run with the stop flag set.
        EXPECT_EQ(run->errors(), std::vector<ErrorCode> { c.code });
        for (const auto& text : c.texts) {
            EXPECT_TRUE(MessageHas(*run, text)) << run->engine->report.message;
        }
        EXPECT_TRUE(run->ended);
        EXPECT_EQ(run->engine->report.stopFlag, 1);
    }
    // The stacks keep their 63 levels when the 64th is refused.
    auto blocks = Play(cases[12].game);
    EXPECT_EQ(System(*blocks).blockDepth, 63);
    auto loops = Play(cases[13].game);
    EXPECT_EQ(System(*loops).loopDepth, 63);
    auto calls = Play(cases[14].game);
    EXPECT_EQ(System(*calls).callDepth, 63);
}

TEST(ControlFlow, CallArgumentFrames)
{
    // Each call waits a frame inside the subroutine, where the test reads the new level.
    std::vector<w::ArgumentSpec> all;
    // Parameters 1–10 carry 101–110, filling the integer part of every slot.
    for (uint8_t i = 1; i <= 10; ++i) {
        all.push_back(w::NumberArgument(i, 100 + i));
    }
    const Program program = {
        Call("sub", all), // 0
        Call("sub",
            { w::NumberArgument(3, 7), w::TextArgument(25, "five"),
                Code(12, 7, w::Expression().Real(2.5)) }), // 1
        Call("sub"), // 2
        Wait(), // 3
        Wait(1), // 4: sub
        Return(), // 5
    };
    // Plays one frame. The first call is then waiting inside sub at instruction 4, and each
    // Step(1) moves on to the next call.
    auto run = Play(Game(program, { { "sub", 4, 0, 0, 0 } }), 1);
    ASSERT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    TaskContext& task = System(*run);

    struct Slot {
        bool given;
        int64_t integer;
        double real;
        const char* text;
    };
    const auto expectFrame = [&](const char* name, const std::array<Slot, kCallValues>& expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(task.callDepth, 1);
        ASSERT_GE(task.callValues.size(), 2u);
        // Frames are indexed by call depth. Index 1 is the frame the depth-1 call received.
        const auto& frame = task.callValues[1].arguments;
        for (size_t i = 0; i < kCallValues; ++i) {
            EXPECT_EQ(frame[i].given, expected[i].given) << "slot " << i + 1;
            EXPECT_EQ(frame[i].integer, expected[i].integer) << "slot " << i + 1;
            EXPECT_EQ(frame[i].real, expected[i].real) << "slot " << i + 1;
            EXPECT_EQ(frame[i].text, expected[i].text) << "slot " << i + 1;
        }
    };
    const Slot none { false, 0, 0.0, "" };
    std::array<Slot, kCallValues> first;
    for (size_t i = 0; i < kCallValues; ++i) {
        // Slot i holds 101 + i, because parameter i + 1 carried 100 + i + 1.
        first[i] = { true, static_cast<int64_t>(101 + i), 0.0, "" };
    }
    expectFrame("ten integers", first);
    run->Step(1);
    // Parameter 3 fills slot 3's integer (7), 12 fills slot 2's real (2.5) and 25 fills slot 5's
    // text. Slots with no argument are reset rather than keeping the first call's values.
    expectFrame("integer 3, real 2 and text 5",
        { none, Slot { true, 0, 2.5, "" }, Slot { true, 7, 0.0, "" }, none, Slot { true, 0, 0.0, "five" },
            none, none, none, none, none });
    run->Step(1);
    std::array<Slot, kCallValues> cleared;
    cleared.fill(none);
    // A call with only a label clears every slot of the frame.
    expectFrame("label only", cleared);
    run->Step(1);
    EXPECT_EQ(task.callDepth, 0);
    EXPECT_EQ(task.programCounter, 4); // waiting at instruction 3
    EXPECT_TRUE(run->errors().empty());
}

TEST(ControlFlow, ReturnResultFramesAndDepths)
{
    // The call site lies inside a block and an endless loop. The results subroutine opens a block
    // of its own and returns from inside it. The return must drop that block and restore the
    // caller's depths of 1 and 1.
    const Program program = {
        If(Constant(1), 0, 100), // 0: the call site lies inside a block and a loop
        Loop(-1, 100), // 1
        Call("results"), // 2
        Mark("b"), // 3
        Info(16, kAnswerA), // 4
        Info(18, kAnswerB), // 5
        Wait(1), // 6
        Call("empty"), // 7
        Wait(), // 8
        Mark("a"), // 9: results; returns from inside a block of its own
        If(Constant(1), 0, 100), // 10
        Return({ w::NumberArgument(0, 5), w::TextArgument(22, "r") }), // 11
        Return(), // 12: empty
    };
    auto run = Play(Game(program, { { "results", 9, 0, 0, 0 }, { "empty", 12, 0, 0, 0 } }), 1);
    ASSERT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    TaskContext& task = System(*run);
    EXPECT_EQ(Trace(*run), "ab");
    EXPECT_EQ(task.callDepth, 0);
    // The caller goes on at the depths it called from.
    EXPECT_EQ(Value(*run, kAnswerA), 1);
    EXPECT_EQ(Value(*run, kAnswerB), 1);
    // Results land in the caller's frame, index 0 for depth 0. Slots the Return did not name stay
    // ungiven.
    const auto& results = task.callValues[0].results;
    EXPECT_TRUE(results[0].given);
    EXPECT_EQ(results[0].integer, 5);
    EXPECT_FALSE(results[1].given);
    EXPECT_TRUE(results[2].given);
    EXPECT_EQ(results[2].text, "r");
    for (size_t i = 3; i < kCallValues; ++i) {
        EXPECT_FALSE(results[i].given);
    }
    // The next frame passes Wait(1) and calls "empty". Its bare Return resets every result slot in
    // frame 0.
    run->Step(1);
    ASSERT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    for (const auto& result : task.callValues[0].results) {
        EXPECT_FALSE(result.given);
        EXPECT_EQ(result.integer, 0);
        EXPECT_EQ(result.text, "");
    }
}

TEST(ControlFlow, ReturnWithoutACallEndsATask)
{
    // Slot 77 starts a task named "worker" at the label "work". The worker calls sub, marks "w"
    // after returning, and then reaches a Return at call depth 0.
    const Program program = {
        { kTaskSet, { w::TextArgument(0, "worker"), w::TextArgument(34, "work") } }, // 0
        Wait(), // 1
        Call("sub"), // 2: work
        Mark("w"), // 3
        Return(), // 4
        Mark("s"), // 5: sub
        Return(), // 6
    };
    auto run = Play(Game(program, { { "work", 2, 0, 0, 0 }, { "sub", 5, 0, 0, 0 } }), 5);
    EXPECT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    // A Return with no call ends only the worker task. The run and the SYSTEM task go on.
    EXPECT_FALSE(run->ended);
    EXPECT_EQ(Trace(*run), "sw");
    EXPECT_EQ(TaskNamed(*run, "worker"), nullptr);
    EXPECT_NE(TaskNamed(*run, "SYSTEM"), nullptr);
}

TEST(ControlFlow, GotoIntoASubroutineAddsItsBase)
{
    struct Case {
        uint8_t labelBlock;
        uint8_t labelLoop;
        int64_t block; // the depths seen at the label
        int64_t loop;
        std::vector<ErrorCode> errors;
        const char* name;
    };
    // The call site lies at block depth 2 and loop depth 1.
    const Case cases[] = {
        { 1, 2, 3, 3, {}, "" },
        { 62, 0, 0, 0, { 101600 }, "[BlockBegin]" },
        { 0, 63, 0, 0, { 101600 }, "[LoopBegin]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.labelBlock) + "/" + testing::PrintToString(c.labelLoop));
        const Program program = {
            If(Constant(1), 0, 100), // 0
            If(Constant(1), 0, 100), // 1
            Loop(-1, 100), // 2
            Call("sub"), // 3
            Wait(), // 4
            Goto("inner"), // 5: sub
            Mark("x"), // 6
            Info(16, kAnswerA), // 7: inner
            Info(18, kAnswerB), // 8
            Wait(), // 9
        };
        auto run
            = Play(Game(program, { { "sub", 5, 0, 0, 0 }, { "inner", 7, 0, c.labelBlock, c.labelLoop } }));
        EXPECT_EQ(run->errors(), c.errors);
        EXPECT_TRUE(MessageHas(*run, c.name));
        // The Goto skips Mark("x") when it succeeds. When it is refused, no Info runs, so the
        // answers keep their initial 0.
        EXPECT_EQ(Trace(*run), "");
        EXPECT_EQ(Value(*run, kAnswerA), c.block);
        EXPECT_EQ(Value(*run, kAnswerB), c.loop);
    }
}

TEST(ControlFlow, JumpsAndCallsAcrossScripts)
{
    const Program main = {
        Call("far"), // 0
        Mark("b"), // 1
        { 28, { Code(0, 3, w::Expression().Variable(kLabelName)) } }, // 2: the label "far2" from a variable
    };
    // Becomes other1.kts, which is script 1. "far" is its instruction 0 and "far2" its instruction
    // 2.
    const Program other = {
        Mark("a"), // 0: far
        Return(), // 1
        Mark("c"), // 2: far2
        Info(7, kAnswerA), // 3
        Wait(), // 4
    };
    // Call "far" marks "a" and returns to main, which marks "b". Main then jumps to the label
    // named by kLabelName ("far2") and marks "c". The script-number query then gives 1.
    auto run = Play(Game(main, { { "far", 0, 1, 0, 0 }, { "far2", 2, 1, 0, 0 } }, { other }));
    EXPECT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    EXPECT_EQ(Trace(*run), "abc");
    EXPECT_EQ(Value(*run, kAnswerA), 1);
    EXPECT_EQ(System(*run).scriptNumber, 1);
    EXPECT_EQ(System(*run).callDepth, 0);
}

TEST(ControlFlow, AJumpIntoAScriptThatCannotBeLoadedIsRefused)
{
    for (const Ins& jump : { Goto("far"), Call("far") }) {
        // Slot 28 is Goto and slot 29 is Call.
        SCOPED_TRACE(jump.slot == 28 ? "Goto" : "Call");
        const Program main = { Wait(1), jump, Mark("after"), Wait() };
        const Program other = { Mark("far"), Wait() };
        // Zero frames, so nothing has run before the compiled file of script 1 is removed.
        auto run = Play(Game(main, { { "far", 0, 1, 0, 0 } }, { other }), 0);
        // The file goes away before the first jump loads it.
        ASSERT_TRUE(std::filesystem::remove(run->folder.Join(test::GameFilePath("ktbin\\ktt00001.kbn"))));
        // The first frame runs Wait(1). A later frame reaches the jump, which fails to load script
        // 1, reports 104060 and ends the run. The task stays in script 0 at call depth 0.
        run->Step(3);
        EXPECT_EQ(run->errors(), std::vector<ErrorCode> { 104060 });
        EXPECT_TRUE(MessageHas(*run, "ktt00001.kbn")) << run->engine->report.message;
        EXPECT_TRUE(run->ended);
        EXPECT_EQ(Trace(*run), "");
        const TaskContext& task = System(*run);
        EXPECT_EQ(task.scriptNumber, 0);
        EXPECT_EQ(task.callDepth, 0);
        EXPECT_EQ(task.programCounter, 2); // the instruction after the refused jump
    }
}

TEST(ControlFlow, LabelQueryAndEngineSwitches)
{
    // Slot 38 with parameter 2 set to 1 stores whether the label exists: 1 for SYSTEM_START and 0
    // for "nowhere". Slot 13 sets parameter n into command switch n − 1, and the test expects
    // 0x105 to be stored as 5. Slot 35 sets the input switches. Slot 12 with 1 ends the program.
    const Program program = {
        { 38, { w::TextArgument(0, "SYSTEM_START"), Reference(1, kAnswerA), w::NumberArgument(2, 1) } },
        { 38, { w::TextArgument(0, "nowhere"), Reference(1, kAnswerB), w::NumberArgument(2, 1) } },
        Set(kCounter, 7),
        { 38, { w::TextArgument(0, "SYSTEM_START"), Reference(1, kCounter) } }, // no query: nothing stored
        { 13, { w::NumberArgument(2, 0), w::NumberArgument(99, 0x105) } },
        { 35, { w::NumberArgument(0, 0), w::NumberArgument(2, 256) } },
        { 12, { w::NumberArgument(0, 1) } },
        Mark("x"),
        Wait(),
    };
    auto run = Play(Game(program));
    EXPECT_TRUE(run->errors().empty()) << testing::PrintToString(run->errors());
    EXPECT_EQ(Value(*run, kAnswerA), 1);
    EXPECT_EQ(Value(*run, kAnswerB), 0);
    EXPECT_EQ(Value(*run, kCounter), 7);
    EXPECT_EQ(run->engine->run.commandSwitches[1], 0);
    EXPECT_EQ(run->engine->run.commandSwitches[98], 5);
    EXPECT_EQ(run->engine->run.commandSwitches[2], 1);
    EXPECT_FALSE(run->engine->run.keyboardInput);
    EXPECT_TRUE(run->engine->run.joystickInput);
    // Keyboard parameter 0 is 0 and mouse parameter 2 is 256. Joystick got no argument and is
    // expected to stay on.
    EXPECT_FALSE(run->engine->run.mouseInput); // the low byte of 256 is 0

    // The end of the program stops the run after its turn, asking for a restart.
    EXPECT_TRUE(run->ended);
    EXPECT_TRUE(run->engine->loop.restartOnExit);
    // Mark("x") never runs, because the end takes effect with the ending instruction's turn.
    EXPECT_EQ(Trace(*run), "");
}

} // namespace
} // namespace kesto::script
