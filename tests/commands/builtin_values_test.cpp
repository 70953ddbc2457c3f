/*
 * Tests the script engine's built-in values (variables 0-999), the MathFunction command and the
 * LayoutCompute command by running small games in-process. Each test assembles a GameSpec with the
 * writer helpers. Game puts its instructions at SYSTEM_START in script 0, ends them with a long
 * wait, and declares every built-in plus four result variables. The scripts copy what they read
 * into the result arrays kIntegers, kReals and kTexts, which the test then reads back from the
 * VM's variable records after Play or Step. An element the script never wrote keeps kUnwritten,
 * which tells "nothing stored" apart from a stored 0.
 */
#include <gtest/gtest.h>

#include "formats/command_numbers.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "commands/builtin_values.hpp"
#include "commands/math_commands.hpp"
#include "commands/variable_commands.hpp"
#include "platform/system_info.hpp"
#include "support/game_run.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;
using namespace commands;

namespace w = formats::writer;

using Errors = std::vector<ErrorCode>;

// Stored variables the scripts below write their observations into.
constexpr uint16_t kIntegers = 1000;
constexpr uint16_t kReals = 1001;
constexpr uint16_t kTexts = 1002;
constexpr uint16_t kCounter = 1003;
// Initial value of every result element, integer and real alike, so an untouched element stays
// recognisable.
constexpr int64_t kUnwritten = -77;

// Instruction slots used as opcodes for Call, Return, LoopBegin, LoopEnd and the wait instruction.
constexpr uint8_t kCallSlot = 29;
constexpr uint8_t kReturnSlot = 62;
constexpr uint8_t kLoopBeginSlot = 41;
constexpr uint8_t kLoopEndSlot = 44;
constexpr uint8_t kWaitSlot = 86;

// Builds one argument. Kind is the evaluator kind, and the helpers below use 1 for integer, 2 for
// real and 3 for text. Attribute 1 makes an assignment add to its target, as the "+=" cases below
// use.
w::ArgumentSpec Arg(uint8_t parameter, const w::Bytes& code, uint8_t kind = 1, uint8_t attribute = 0)
{
    w::ArgumentSpec argument;
    argument.parameterIndex = parameter;
    argument.evaluatorKind = kind;
    argument.attribute = attribute;
    argument.code = code;
    return argument;
}

// Element `element` of variable `number` ("V" ... ")").
w::Bytes At(uint16_t number, int64_t element)
{
    return w::Expression().ArrayStart(number).Integer(element).ArrayEnd();
}

w::InstructionSpec Set(const w::Bytes& target, const w::Bytes& value, uint8_t kind = 1)
{
    // An assignment takes the target as parameter 0 and the value, evaluated with the given kind,
    // as parameter 1.
    return { formats::slot::kAssign, { Arg(0, target), Arg(1, value, kind) } };
}

// Observations: element i of the integer, real or text result variable.
w::InstructionSpec KeepInteger(int64_t i, const w::Bytes& value, uint8_t kind = 1)
{
    return Set(At(kIntegers, i), value, kind);
}
w::InstructionSpec KeepReal(int64_t i, const w::Bytes& value, uint8_t kind = 2)
{
    return Set(At(kReals, i), value, kind);
}
w::InstructionSpec KeepText(int64_t i, const w::Bytes& value)
{
    return Set(At(kTexts, i), value, 3);
}

// Declares a one-dimensional array of size elements, with every integer, real and text slot set to
// kUnwritten or "-".
w::DeclarationSpec Declare(uint16_t number, uint8_t type, uint32_t size)
{
    w::DeclarationSpec declaration;
    declaration.variable = number;
    declaration.type = type;
    declaration.dimensions = { size };
    declaration.integerValue = kUnwritten;
    declaration.realValue = static_cast<double>(kUnwritten);
    declaration.textCode = w::TextCode("-");
    return declaration;
}

// The built-in values the tests read, declared as the compiler declares them (type and a
// size that covers the elements used), and the stored result variables.
std::vector<w::DeclarationSpec> Declarations()
{
    std::vector<w::DeclarationSpec> declarations;
    // Every built-in number gets 64 elements. The listed numbers are declared real (type 2) or
    // text (type 3), and all the others integer.
    for (int n = 0; n < 1000; ++n) {
        uint8_t type = 1;
        switch (n) {
        case 10:
        case 51:
        case 55:
        case 59:
            type = 2;
            break;
        case 12:
        case 14:
        case 52:
        case 56:
        case 60:
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
        case 90:
        case 91:
        case 93:
        case 96:
        case 97:
        case 98:
        case 99:
            type = 3;
            break;
        default:
            break;
        }
        declarations.push_back(Declare(static_cast<uint16_t>(n), type, 64));
        // Built-ins start at 0, 0.0 and the empty text rather than at the unwritten marker.
        declarations.back().integerValue = 0;
        declarations.back().realValue = 0.0;
        declarations.back().textCode = w::TextCode("");
    }
    declarations.push_back(Declare(kIntegers, 1, 64));
    declarations.push_back(Declare(kReals, 2, 64));
    declarations.push_back(Declare(kTexts, 3, 64));
    // The loop counter has one element and starts at 0, so its first increment makes it 1.
    declarations.push_back(Declare(kCounter, 1, 1));
    declarations.back().integerValue = 0;
    return declarations;
}

// Script 0: `instructions` at "SYSTEM_START", then a long wait; `labels` name further places.
w::GameSpec Game(std::vector<w::InstructionSpec> instructions, std::vector<w::LabelSpec> labels = {})
{
    // The wait keeps the script in its first turn for the rest of the run, so the script never
    // runs off its end.
    instructions.push_back({ kWaitSlot, { w::NumberArgument(0, 1000000) } });
    w::GameSpec game;
    // Built-in value 92 reads this count back (321 in IntegerValuesReadTheEngineState).
    game.builtinCount = 321;
    game.scripts.push_back({ "main.kts", { std::move(instructions) } });
    // SYSTEM_START is at instruction 0 of script 0. Extra labels give their instruction index, as
    // SUB at 8 does below.
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    for (auto& label : labels) {
        game.labels.push_back(std::move(label));
    }
    game.declarations = Declarations();
    return game;
}

// Starts the game and runs its first frame (the script's first turn); a second frame ends the
// run when the turn reported.
std::unique_ptr<test::GameRun> Play(const w::GameSpec& game)
{
    // Two frames: the first runs the script's turn and the second ends the run.
    return test::RunGameInProcess(game, 2);
}

const VariableRecord& Variable(const test::GameRun& run, int number)
{
    // at() throws on a missing record, which fails the test.
    return run.engine->vm.variables.records.at(static_cast<size_t>(number));
}
int64_t KeptInteger(const test::GameRun& run, int i)
{
    return Variable(run, kIntegers).integers.at(static_cast<size_t>(i));
}
double KeptReal(const test::GameRun& run, int i)
{
    return Variable(run, kReals).reals.at(static_cast<size_t>(i));
}
const std::string& KeptText(const test::GameRun& run, int i)
{
    return Variable(run, kTexts).texts.at(static_cast<size_t>(i));
}

// ---- Readers -------------------------------------------------------------------------------

TEST(BuiltInValues, DateFieldsNowAndAtStartUp)
{
    // The local time read before and after the run brackets what the script saw.
    const platform::LocalTime before = platform::ReadLocalTime();
    std::vector<w::InstructionSpec> script;
    // Elements 0 to 16 of built-in 0 go to observations 0 to 16.
    for (int e = 0; e <= 16; ++e) {
        script.push_back(KeepInteger(e, At(0, e)));
    }
    const auto run = Play(Game(script));
    const platform::LocalTime after = platform::ReadLocalTime();
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});

    // A read may fall on either side of midnight; it matches one of the two readings.
    const auto matches = [&](int field, int64_t (*pick)(const platform::LocalTime&)) {
        const int64_t value = KeptInteger(*run, field);
        return value == pick(before) || value == pick(after);
    };
    EXPECT_TRUE(matches(0, [](const platform::LocalTime& t) -> int64_t { return t.year; }));
    EXPECT_TRUE(matches(1, [](const platform::LocalTime& t) -> int64_t { return t.month; }));
    EXPECT_TRUE(matches(2, [](const platform::LocalTime& t) -> int64_t { return t.day; }));
    EXPECT_TRUE(matches(3, [](const platform::LocalTime& t) -> int64_t { return t.dayOfWeek; }));
    // Elements 8 to 15 must equal the engine's start-up time fields one for one.
    const platform::LocalTime& startup = run->engine->system.startupTime;
    const int64_t startupFields[] = { startup.year, startup.month, startup.day, startup.dayOfWeek,
        startup.hour, startup.minute, startup.second, startup.milliseconds };
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(KeptInteger(*run, 8 + e), startupFields[e]) << "element " << 8 + e;
    }
    // Element 10 is the start-up day, which must also equal today's date at one of the two
    // readings.
    EXPECT_TRUE(KeptInteger(*run, 10) == before.day || KeptInteger(*run, 10) == after.day);
    // Element 7 must lie in 0..999.
    EXPECT_GE(KeptInteger(*run, 7), 0);
    EXPECT_LE(KeptInteger(*run, 7), 999);
    // Element 16, past the time fields, reads 0.
    EXPECT_EQ(KeptInteger(*run, 16), 0);
}

TEST(BuiltInValues, IntegerValuesReadTheEngineState)
{
    struct Case {
        int number;
        int64_t element;
        int64_t expected;
    };
    // The run's own state, as this in-process start leaves it: no arguments, one task group
    // under the task root, the first frame and the first script pass.
    const Case cases[] = {
        { 2, 0, 255 }, // no Windows build number: the unknown version
        { 3, 0, 0 }, { 4, 0, 1 }, { 9, 0, 0 }, { 11, 0, 0 }, { 13, 0, 0 }, { 15, 0, 0 },
        { 48, 0, 0 }, // outside loops
        { 49, 0, 999 }, { 50, 1, 0 }, { 58, 1, 0 }, { 76, 0, 470 }, { 77, 0, 1 }, { 78, 0, 1 }, { 80, 0, 0 },
        { 85, 0, 0 }, { 89, 0, 0 }, { 92, 0, 321 }, { 94, 0, 1 }, { 100, 0, 0 }, { 101, 0, 0 }, { 111, 0, 0 },
        { 112, 0, 0 }, // element 0 is below the first key
        { 377, 0, 0 },
        // Key numbers: the alias table (entries 0-7 mouse, 8 on the keyboard keys in order: 8, 9, 13)
        // and the joystick controls.
        { 383, 0, 0 }, { 393, 0, 13 }, { 511, 0, 384 }, { 514, 1, 384 + 36 + 3 }, { 515, 33, 388 + 36 + 1 },
        { 515, 31, 388 + 31 }, { 999, 0, 0 }, // unlisted
    };
    std::vector<w::InstructionSpec> script;
    // Observation i stores case i, so the table must stay within the 64 declared elements.
    for (size_t i = 0; i < std::size(cases); ++i) {
        script.push_back(KeepInteger(
            static_cast<int64_t>(i), At(static_cast<uint16_t>(cases[i].number), cases[i].element)));
    }
    const auto run = Play(Game(script));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(KeptInteger(*run, static_cast<int>(i)), cases[i].expected)
            << "value " << cases[i].number << "[" << cases[i].element << "]";
    }
    // Screen metrics and memory come from the system.
    const auto again
        = Play(Game({ KeepInteger(0, At(82, 0)), KeepInteger(1, At(83, 0)), KeepInteger(2, At(84, 0)),
            KeepInteger(3, At(5, 0)), KeepInteger(4, At(6, 0)), KeepInteger(5, At(7, 0)) }));
    ASSERT_EQ(again->errors(), Errors {});
    EXPECT_EQ(KeptInteger(*again, 0), run->engine->system.screenDepth);
    EXPECT_EQ(KeptInteger(*again, 1), run->engine->system.screenWidth);
    EXPECT_EQ(KeptInteger(*again, 2), run->engine->system.screenHeight);
    // Value 5 must be positive, value 6 must lie in 0..100, and value 7 must not exceed value 5.
    EXPECT_GT(KeptInteger(*again, 3), 0);
    EXPECT_GE(KeptInteger(*again, 4), 0);
    EXPECT_LE(KeptInteger(*again, 4), 100);
    EXPECT_LE(KeptInteger(*again, 5), KeptInteger(*again, 3));
}

TEST(BuiltInValues, ClocksCountFromTheirBasesAndStandStillWhileStopped)
{
    // Zero frames, so the test can change the clocks before the script's turn runs.
    auto run = test::RunGameInProcess(
        Game({ KeepInteger(0, At(1, 0)), KeepInteger(1, At(1, 1)), KeepInteger(2, At(1, 2)),
            KeepInteger(3, At(79, 0)), KeepInteger(4, At(1, 5)) }),
        0);
    ASSERT_EQ(run->startResult, 0);
    // Moving clock 0's base back by 1234 ms makes element 1 read 1234 more than the time since the
    // old base.
    run->engine->loop.pausableClocks[0] -= 1234;
    // Clock 1 is stopped with its stop time 500 past its base, so element 2 reads exactly 500
    // however long the run takes.
    run->engine->loop.clockRunning[1] = false;
    run->engine->loop.clockStopTimes[1] = run->engine->loop.pausableClocks[1] + 500;
    run->Step(1);
    ASSERT_EQ(run->errors(), Errors {});
    const int64_t now = run->engine->backend.NowMs();
    // The frame's script step ran before its pacing moved the clock on.
    EXPECT_LE(KeptInteger(*run, 0), now);
    EXPECT_GE(KeptInteger(*run, 1), 1234);
    // Element 0 is the absolute time t and element 1 is t minus the clock base. With base P moved
    // to P - 1234, element 1 - 1234 equals element 0 - P.
    EXPECT_EQ(
        KeptInteger(*run, 1) - 1234, KeptInteger(*run, 0) - (run->engine->loop.pausableClocks[0] + 1234));
    EXPECT_EQ(KeptInteger(*run, 2), 500);
    // Value 79 reads the same as element 1 of value 1.
    EXPECT_EQ(KeptInteger(*run, 3), KeptInteger(*run, 1));
    // Element 5 of value 1 reads 0.
    EXPECT_EQ(KeptInteger(*run, 4), 0);
}

TEST(BuiltInValues, LoopCounterReadsOneTwoThree)
{
    // 0 LoopBegin 3 (exit at 3); 1 counter += 1; 2 observation[counter] = value 48; 3 LoopEnd;
    // 4 observation[4] = value 48 after the loop.
    w::InstructionSpec loop { kLoopBeginSlot, { w::NumberArgument(1, 3), w::TargetArgument(2, 3) } };
    w::Expression pass;
    // The element index comes from kCounter, so each pass writes a different element.
    pass.ArrayStart(kIntegers).Variable(kCounter).ArrayEnd();
    const auto run = Play(Game({
        loop,
        { formats::slot::kAssign,
            { Arg(0, w::Expression().Reference(kCounter), 1, 1), Arg(1, w::IntegerCode(1)) } },
        Set(pass, w::Expression().Variable(48)),
        { kLoopEndSlot, {} },
        KeepInteger(4, w::Expression().Variable(48)),
    }));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    const auto& kept = Variable(*run, kIntegers).integers;
    // Passes write 1, 2 and 3 into elements 1 to 3. Element 0 is never reached, and element 4,
    // read after the loop, is 0.
    EXPECT_EQ(std::vector<int64_t>(kept.begin(), kept.begin() + 5),
        (std::vector<int64_t> { kUnwritten, 1, 2, 3, 0 }));
}

TEST(BuiltInValues, CallArgumentsAndResultsOfTheCurrentLevel)
{
    // 0 Call SUB with real argument 1 = 2.5, integer argument 2 = 7 and text argument 4 = "abc";
    // 1-6 the results of the return as the caller sees them; 7 wait.
    // SUB (8): the arguments as the callee sees them, then Return with integer result 1 = 11,
    // real result 2 = 0.25 and text result 3 = "xyz".
    std::vector<w::InstructionSpec> script = {
        { kCallSlot,
            { w::TextArgument(0, "SUB"), Arg(11, w::Expression().Real(2.5), 2), w::NumberArgument(2, 7),
                w::TextArgument(24, "abc") } },
        KeepInteger(10, At(54, 1)),
        KeepInteger(11, At(57, 1)),
        KeepInteger(12, At(57, 2)),
        KeepReal(10, At(55, 2)),
        KeepText(10, At(56, 3)),
        KeepInteger(13, At(57, 4)),
        { kWaitSlot, { w::NumberArgument(0, 1000000) } },
        KeepInteger(0, At(50, 2)),
        KeepInteger(1, At(53, 2)),
        KeepInteger(2, At(50, 3)),
        KeepInteger(3, At(53, 3)),
        KeepInteger(4, At(53, 1)),
        KeepInteger(5, At(50, 11)), // beyond the ten slots
        KeepReal(0, At(51, 1)),
        KeepText(0, At(52, 4)),
        KeepText(1, At(52, 1)), // slot 1 holds a real, so its text stays empty
        { kReturnSlot,
            { w::NumberArgument(0, 11), Arg(11, w::Expression().Real(0.25), 2),
                w::TextArgument(22, "xyz") } },
    };
    // SUB names instruction 8, the first of the callee's observations.
    const auto run = Play(Game(script, { { "SUB", 8, 0 } }));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    // Inside the subroutine: argument 2 is 7 and given; 3 is neither; 1 was given as a real.
    EXPECT_EQ(KeptInteger(*run, 0), 7);
    EXPECT_EQ(KeptInteger(*run, 1), 1);
    EXPECT_EQ(KeptInteger(*run, 2), 0);
    EXPECT_EQ(KeptInteger(*run, 3), 0);
    EXPECT_EQ(KeptInteger(*run, 4), 1);
    EXPECT_EQ(KeptInteger(*run, 5), 0);
    EXPECT_EQ(KeptReal(*run, 0), 2.5);
    EXPECT_EQ(KeptText(*run, 0), "abc");
    EXPECT_EQ(KeptText(*run, 1), "");
    // Back in the caller: the results of the return.
    EXPECT_EQ(KeptInteger(*run, 10), 11);
    EXPECT_EQ(KeptInteger(*run, 11), 1);
    EXPECT_EQ(KeptInteger(*run, 12), 1);
    EXPECT_EQ(KeptReal(*run, 10), 0.25);
    EXPECT_EQ(KeptText(*run, 10), "xyz");
    EXPECT_EQ(KeptInteger(*run, 13), 0);
}

TEST(BuiltInValues, PiIsRealInRealExpressionsAndThreeInIntegerOnes)
{
    // Value 10 is pi. With kind 1 it is taken as 3 before the multiplication, and with kind 2 it
    // stays real.
    const auto times100 = w::Expression().Variable(10).Integer(100).Operator('*');
    const auto run = Play(Game({
        KeepReal(0, w::Expression().Variable(10)),
        KeepReal(1, times100, 2),
        // Integer arithmetic takes pi as 3 before it meets the other operand.
        KeepInteger(0, times100, 1),
        KeepInteger(1, w::Expression().Variable(10), 1),
        // Real arithmetic truncated at the end.
        KeepInteger(2, times100, 2),
    }));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    EXPECT_EQ(KeptReal(*run, 0), 3.141592653589793);
    EXPECT_DOUBLE_EQ(KeptReal(*run, 1), 314.1592653589793);
    // Integer kind gives 3 * 100 = 300. Real kind gives 314.159..., which storing into an integer
    // element cuts to 314.
    EXPECT_EQ(KeptInteger(*run, 0), 300);
    EXPECT_EQ(KeptInteger(*run, 1), 3);
    EXPECT_EQ(KeptInteger(*run, 2), 314);
}

TEST(BuiltInValues, TextValues)
{
    const auto run = Play(Game({
        KeepText(0, At(93, 0)),
        KeepText(1, At(96, 0)),
        KeepText(2, At(97, 0)),
        KeepText(3, At(98, 0)),
        KeepText(4, At(99, 0)),
        KeepText(5, At(73, 0)),
        KeepText(6, At(12, 0)),
        KeepText(7, At(12, 9)),
        KeepText(8, At(14, 0)),
        KeepText(9, At(71, 0)),
        KeepText(10, At(60, 1)),
    }));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    // Values 96, 97 and 99 give the top group names of the layer, sound and menu trees. Value 12
    // element 0 is the first argument text, and element 9 is empty. Value 14 is empty because no
    // files were dropped.
    const std::string expected[] = { "SYSTEM", "W0", "S0", "", "M0", "save\\",
        run->engine->paths.argumentTexts[0], "", "", run->engine->paths.moduleFolder, "" };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(KeptText(*run, static_cast<int>(i)), expected[i]) << i;
    }
    // The argument text must not be empty, or the comparison above would pass vacuously.
    EXPECT_FALSE(run->engine->paths.argumentTexts[0].empty());
    // A text value is computed into the built-in's own element.
    EXPECT_EQ(Variable(*run, 93).texts.at(0), "SYSTEM");
}

// ---- Assignment ----------------------------------------------------------------------------

TEST(BuiltInValues, AssignableValuesWriteTheStateTheyStandFor)
{
    const auto run = Play(Game({
        Set(At(85, 0), w::IntegerCode(0x1234)),
        KeepInteger(0, At(85, 0)),
        Set(At(100, 0), w::IntegerCode(30001)),
        Set(At(15, 0), w::IntegerCode(2)),
        KeepText(0, At(14, 1)), // no names were dropped: empty whatever the count says
        Set(At(113, 0), w::IntegerCode(65)),
        Set(At(114, 0), w::IntegerCode(4)),
        Set(At(112, 5), w::IntegerCode(3)),
        { formats::slot::kAssign, { Arg(0, At(112, 5), 1, 1), Arg(1, w::IntegerCode(2)) } }, // += 2
        KeepInteger(1, At(112, 5)),
        Set(At(125, 0), w::IntegerCode(-6)), // held counter of alias 10: key 13
        Set(At(259, 0), w::IntegerCode(9)), // press count of key 13
        KeepInteger(2, At(259, 0)),
        Set(At(377, 0), w::IntegerCode(8)), // press count of alias 128 (key 0 in this table)
        Set(At(244, 1), w::IntegerCode(12)), // joystick 1 up: key 420
        Set(At(248, 33), w::IntegerCode(13)), // joystick 1 button 2: key 425
        Set(At(382, 33), w::IntegerCode(14)),
        Set(At(244, 40), w::IntegerCode(1)), // joystick 40 names no key: nothing happens
        Set(At(90, 0), w::TextCode("hello")),
        { formats::slot::kAssign, { Arg(0, At(90, 0), 1, 1), Arg(1, w::TextCode("!"), 3) } },
        KeepText(1, At(90, 0)),
        Set(At(91, 0), w::TextCode("12C")),
        Set(At(96, 0), w::TextCode("W1")),
        KeepText(2, At(96, 0)),
        Set(At(99, 0), w::TextCode("M1/sub")),
    }));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    const engine::Engine& engine = *run->engine;
    // The full 0x1234 reaches the window state, but reading value 85 back yields only 0x34, the
    // low byte.
    EXPECT_EQ(engine.windowEvents.maximiseRequest, 0x1234);
    EXPECT_EQ(KeptInteger(*run, 0), 0x34);
    EXPECT_EQ(engine.windowEvents.lastCommandId, 30001);
    EXPECT_EQ(engine.windowEvents.droppedFileCount, 2);
    EXPECT_EQ(KeptText(*run, 0), "");
    EXPECT_EQ(engine.input.lastKey, 65);
    EXPECT_EQ(engine.input.lastMouseButton, 4);
    // The frame after the script's pass sampled the table once more: keys that are up count
    // on from what the script wrote (5 was written, it reads 4 now).
    EXPECT_EQ(engine.input.keys.keys[5].held, 4);
    EXPECT_EQ(KeptInteger(*run, 1), 5);
    EXPECT_EQ(engine.input.keys.keys[13].held, -7);
    EXPECT_EQ(engine.input.keys.keys[13].presses, 9u);
    EXPECT_EQ(KeptInteger(*run, 2), 9);
    EXPECT_EQ(engine.input.keys.keys[0].presses, 8u);
    EXPECT_EQ(engine.input.keys.keys[420].held, 12);
    EXPECT_EQ(engine.input.keys.keys[425].held, 13);
    EXPECT_EQ(engine.input.keys.keys[425].presses, 14u);
    // The text buffer holds "hello", and the attribute-1 assignment appended "!".
    EXPECT_EQ(std::string(engine.message.text.data()), "hello!");
    EXPECT_EQ(KeptText(*run, 1), "hello!");
    EXPECT_EQ(std::string(engine.message.itemKinds.data()), "12C");
    // Writing value 96 renames the layer tree's top group. Writing value 99 sets the menu tree's
    // top group to a path.
    EXPECT_EQ(engine.layers.Tree().TopGroupName(), "W1");
    EXPECT_EQ(KeptText(*run, 2), "W1");
    EXPECT_EQ(engine.trees.menus.TopGroupName(), "M1/sub");
}

TEST(BuiltInValues, OtherValuesRefuseAssignment)
{
    struct Case {
        int number;
        w::Bytes value;
        uint8_t kind;
    };
    // Each case writes a value that refuses assignment, in its own run.
    const Case cases[] = {
        { 2, w::IntegerCode(5), 1 }, // the version code
        { 49, w::IntegerCode(5), 1 },
        { 383, w::IntegerCode(5), 1 }, // a key number itself
        { 10, w::Expression().Real(3.0), 2 }, // pi
        { 97, w::TextCode("S1"), 3 }, // the sound tree's base
        { 93, w::TextCode("x"), 3 },
    };
    for (const Case& c : cases) {
        const auto run = Play(Game({ Set(At(static_cast<uint16_t>(c.number), 0), c.value, c.kind),
            KeepInteger(0, w::IntegerCode(1)) }));
        ASSERT_EQ(run->startResult, 0);
        // A refused write logs 101150 and ends the run, so the following observation keeps
        // kUnwritten.
        EXPECT_EQ(run->errors(), Errors { 101150 }) << c.number;
        EXPECT_TRUE(run->ended) << c.number;
        EXPECT_EQ(KeptInteger(*run, 0), kUnwritten) << c.number;
    }
    // Nothing moved: the sound tree keeps its base.
    const auto run = Play(Game({ Set(At(97, 0), w::TextCode("S1"), 3) }));
    EXPECT_EQ(run->engine->trees.sound.TopGroupName(), "S0");
}

// ---- MathFunction --------------------------------------------------------------------------

w::InstructionSpec Math(
    int64_t resultElement, std::vector<w::ArgumentSpec> arguments, uint16_t result = kReals)
{
    // The result target becomes parameter 0. Results go to the real array unless another array is
    // named.
    arguments.insert(arguments.begin(), Arg(0, At(result, resultElement)));
    return { formats::slot::kMathFunction, std::move(arguments) };
}
w::ArgumentSpec Selector(uint8_t selector)
{
    // A selector is the presence of that parameter number, given the value 1.
    return w::NumberArgument(selector, 1);
}
w::ArgumentSpec X(const w::Bytes& code, uint8_t kind)
{
    return Arg(1, code, kind);
}
w::ArgumentSpec Y(const w::Bytes& code, uint8_t kind)
{
    return Arg(2, code, kind);
}

TEST(MathFunction, EverySelector)
{
    const auto half = w::Expression().Real(0.5);
    const auto two = w::IntegerCode(2);
    // 7 / 2 is 3 in integer arithmetic and 3.5 in real arithmetic.
    const auto sevenHalves = w::Expression().Integer(7).Integer(2).Operator('/');
    struct Case {
        std::vector<w::ArgumentSpec> arguments;
        double expected;
    };
    // The expected values trace the kind byte. Log (17) of 7 / 2 with kind 1 is log(3), whereas
    // sin reads the same X as 3.5. Pow (19) gives 3^2 = 9 with kind 1 and 3.5^2 = 12.25 with kind
    // 2. Selector 18 of 1000 gives 3.
    const Case cases[] = {
        { { Selector(4), X(sevenHalves, 1) }, std::sin(3.5) }, // sin and cos read X as a double always
        { { Selector(5), X(half, 2) }, std::asin(0.5) },
        { { Selector(6), X(two, 1) }, std::sinh(2.0) },
        { { Selector(7), X(sevenHalves, 1) }, std::cos(3.5) },
        { { Selector(8), X(half, 2) }, std::acos(0.5) },
        { { Selector(9), X(two, 1) }, std::cosh(2.0) },
        { { Selector(10), X(half, 2) }, std::tan(0.5) },
        { { Selector(11), X(two, 3) }, std::atan(2.0) },
        { { Selector(12), X(two, 1), Y(half, 4) }, std::atan2(2.0, 0.5) },
        { { Selector(13), X(half, 4) }, std::tanh(0.5) },
        { { Selector(14), X(two, 1) }, std::sqrt(2.0) },
        { { Selector(16), X(sevenHalves, 2) }, std::exp(3.5) },
        { { Selector(17), X(sevenHalves, 1) }, std::log(3.0) },
        { { Selector(18), X(w::IntegerCode(1000), 1) }, 3.0 },
        { { Selector(19), X(sevenHalves, 1), Y(two, 1) }, 9.0 },
        { { Selector(19), X(sevenHalves, 2), Y(two, 1) }, 12.25 },
        // The first selector in the fixed order decides: cos before asin before pow.
        { { Selector(19), Selector(5), Selector(7), X(half, 2), Y(two, 1) }, std::cos(0.5) },
        { { Selector(19), Selector(5), X(half, 2), Y(two, 1) }, std::asin(0.5) },
        // The absolute value follows the kind byte of X: 0 integer, 1 integer made a double.
        { { Selector(15), X(w::Expression().Integer(-7).Integer(2).Operator('/'), 1) }, 3.0 },
        { { Selector(15), X(w::IntegerCode(-5), 0) }, 5.0 },
        { { Selector(15), X(w::IntegerCode(-5), 2) }, static_cast<double>(kUnwritten) },
        // Without a selector nothing is stored.
        { { X(two, 1) }, static_cast<double>(kUnwritten) },
    };
    // Observation i of the real array holds case i.
    std::vector<w::InstructionSpec> script;
    for (size_t i = 0; i < std::size(cases); ++i) {
        script.push_back(Math(static_cast<int64_t>(i), cases[i].arguments));
    }
    const auto run = Play(Game(script));
    ASSERT_EQ(run->startResult, 0);
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_DOUBLE_EQ(KeptReal(*run, static_cast<int>(i)), cases[i].expected) << "case " << i;
    }
}

TEST(MathFunction, RandomNumbersFromTheEnginesGeneratorAndCrc32)
{
    struct Range {
        int64_t x;
        int64_t y;
    };
    // Ranges may be given high first. They cover a single value, the full int64 range, and a span
    // wider than 32 bits.
    const Range ranges[] = { { 5, 1 }, { 1, 5 }, { -3, -3 }, { 0, 1 },
        { std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() }, { -10, 4294967296 } };
    std::vector<w::InstructionSpec> script;
    for (size_t i = 0; i < std::size(ranges); ++i) {
        script.push_back(Math(static_cast<int64_t>(i),
            { Selector(20), X(w::IntegerCode(ranges[i].x), 1), Y(w::IntegerCode(ranges[i].y), 1) },
            kIntegers));
    }
    script.push_back(Math(10, { Selector(21), Arg(3, w::TextCode("123456789"), 3) }, kIntegers));
    script.push_back(Math(11, { Selector(21), Arg(3, w::TextCode(""), 3) }, kIntegers));
    script.push_back(
        Math(12, { Selector(21), Arg(3, w::Expression().Text("ab").Text("c").Operator('+'), 3) }, kIntegers));

    // Zero frames, so the generator can be copied before the script draws from it.
    auto run = test::RunGameInProcess(Game(script), 0);
    ASSERT_EQ(run->startResult, 0);
    // A copy of the engine's generator replays the same draws, one 32-bit draw per call and in
    // script order.
    std::mt19937 generator = run->engine->tables.random;
    run->Step(2);
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(ranges); ++i) {
        const int64_t low = std::min(ranges[i].x, ranges[i].y);
        const int64_t high = std::max(ranges[i].x, ranges[i].y);
        // The span is computed in uint64. The full int64 range gives 2^64, which wraps to 0, and
        // then the raw draw is added to low. For {5, 1}, low is 1 and the span 5, so the result is
        // 1 + r % 5. For {-10, 4294967296}, the span exceeds any 32-bit draw, so the result is -10
        // + r.
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
        const uint32_t r = static_cast<uint32_t>(generator());
        const int64_t expected = static_cast<int64_t>(static_cast<uint64_t>(low) + (span ? r % span : r));
        EXPECT_EQ(KeptInteger(*run, static_cast<int>(i)), expected) << "range " << i;
        EXPECT_GE(KeptInteger(*run, static_cast<int>(i)), low);
        EXPECT_LE(KeptInteger(*run, static_cast<int>(i)), high);
    }
    // Selector 21 takes the text from parameter 3. The empty text gives 0, and the concatenation
    // "ab" + "c" must match zlib's crc32 of "abc".
    EXPECT_EQ(KeptInteger(*run, 10), int64_t { 0xCBF43926 });
    EXPECT_EQ(KeptInteger(*run, 11), 0);
    EXPECT_EQ(
        KeptInteger(*run, 12), static_cast<int64_t>(crc32(0, reinterpret_cast<const Bytef*>("abc"), 3)));
}

// ---- LayoutCompute -------------------------------------------------------------------------

constexpr uint16_t kLayoutIntegers = 1010;
// The settings array has 8 integer elements. The real array holds the inputs in its low elements
// and receives the outputs in elements 31 to 35.
constexpr uint16_t kLayoutReals = 1011;

// Fills the two arrays and runs LayoutCompute on them.
std::vector<w::InstructionSpec> Layout(const std::vector<std::pair<int, int64_t>>& integers,
    const std::vector<std::pair<int, double>>& reals, uint16_t realArray = kLayoutReals)
{
    std::vector<w::InstructionSpec> script;
    for (const auto& [k, value] : integers) {
        script.push_back(Set(At(kLayoutIntegers, k), w::IntegerCode(value)));
    }
    for (const auto& [k, value] : reals) {
        script.push_back(Set(At(realArray, k), w::Expression().Real(value), 2));
    }
    script.push_back({ formats::slot::kLayoutCompute,
        { Arg(0, w::Expression().Reference(kLayoutIntegers)),
            Arg(1, w::Expression().Reference(realArray)) } });
    return script;
}

// realType and realSize let tests hand LayoutCompute a short or mistyped second array.
w::GameSpec LayoutGame(std::vector<w::InstructionSpec> script, uint8_t realType = 2, uint32_t realSize = 40)
{
    w::GameSpec game = Game(std::move(script));
    w::DeclarationSpec integers = Declare(kLayoutIntegers, 1, 8);
    integers.integerValue = 0;
    w::DeclarationSpec reals = Declare(kLayoutReals, realType, realSize);
    reals.realValue = 0.0;
    reals.integerValue = 0;
    game.declarations.push_back(integers);
    game.declarations.push_back(reals);
    return game;
}

TEST(LayoutCompute, TheFourBranches)
{
    // Settings chosen so that every power of two is exact: p(0) = 100, p(100) = 200.
    const std::vector<std::pair<int, double>> reals
        = { { 3, 8 }, { 4, 2 }, { 5, 100 }, { 6, 30 }, { 7, 20 }, { 9, 4 }, { 10, 6 }, { 11, 10 }, { 12, 3 },
              { 13, 50 }, { 14, 30 }, { 15, 100 }, { 16, 40 }, { 17, 50 }, { 18, 10 }, { 19, 20 }, { 20, 50 },
              { 21, 200 }, { 22, 10 }, { 23, 5 }, { 25, 5 }, { 26, 10 } };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int64_t>> integers;
        double u, v, g, h;
    };
    // Halves of 641 and -481 truncate toward zero: 320 and -240.
    const Case cases[] = {
        { "fixed place", { { 7, 1 } }, 46, 20, 40, 50 },
        { "I1 = I2", { { 5, 641 }, { 6, -481 } }, 375, -204, 40, 50 },
        { "I1 != I2, I4 set", { { 1, 1 }, { 4, 1 }, { 5, 641 }, { 6, -481 } }, 419, -102, 80, 100 },
        { "I1 != I2, I4 clear", { { 1, 1 }, { 5, 641 }, { 6, -481 } }, 398, -152, 40, 50 },
    };
    for (const Case& c : cases) {
        const auto run = Play(LayoutGame(Layout(c.integers, reals)));
        ASSERT_EQ(run->startResult, 0);
        ASSERT_EQ(run->errors(), Errors {}) << c.name;
        const auto& out = Variable(*run, kLayoutReals).reals;
        EXPECT_EQ(out.at(31), c.u) << c.name;
        EXPECT_EQ(out.at(32), c.v) << c.name;
        EXPECT_EQ(out.at(33), c.g) << c.name;
        EXPECT_EQ(out.at(34), c.h) << c.name;
        EXPECT_EQ(out.at(35), 0.0) << c.name;
    }
}

TEST(LayoutCompute, ShortAndMistypedArrays)
{
    // U = R13 - R18 * R16 / 100, G = R16.
    const std::vector<std::pair<int, double>> fixedPlace = { { 13, 50.5 }, { 16, 40 }, { 18, 1 } };
    // A real array of 33 elements receives U and V only.
    {
        // With 33 elements only 31 and 32 exist. U fills 31, and V at 32 is still 0.
        const auto run = Play(LayoutGame(Layout({ { 7, 1 } }, fixedPlace), 2, 33));
        ASSERT_EQ(run->errors(), Errors {});
        const auto& out = Variable(*run, kLayoutReals).reals;
        ASSERT_EQ(out.size(), 33u);
        EXPECT_DOUBLE_EQ(out.at(31), 50.1);
        EXPECT_EQ(out.at(32), 0.0);
    }
    // An integer array (holding 50, 40 and 1) receives the results truncated toward zero.
    {
        // Stored in an integer array, 50.5 becomes 50, so U = 50 - 0.4 = 49.6, which truncates to
        // 49, and G = 40.
        const auto run = Play(LayoutGame(Layout({ { 7, 1 } }, fixedPlace), 1, 40));
        ASSERT_EQ(run->errors(), Errors {});
        EXPECT_EQ(Variable(*run, kLayoutReals).integers.at(31), 49);
        EXPECT_EQ(Variable(*run, kLayoutReals).integers.at(33), 40);
    }
    // A text array cannot take the results.
    {
        // The second array is declared as text here, so the results have nowhere to go and error
        // 101140 is logged.
        const auto run = Play(LayoutGame({ { formats::slot::kLayoutCompute,
                                             { Arg(0, w::Expression().Reference(kLayoutIntegers)),
                                                 Arg(1, w::Expression().Reference(kLayoutReals)) } } },
            3, 40));
        EXPECT_EQ(run->errors(), Errors { 101140 });
    }
    // Without the second array nothing happens.
    {
        // With only the integer array given, element 31 stays 0.
        const auto run = Play(LayoutGame(
            { { formats::slot::kLayoutCompute, { Arg(0, w::Expression().Reference(kLayoutIntegers)) } } }, 2,
            40));
        ASSERT_EQ(run->errors(), Errors {});
        EXPECT_EQ(Variable(*run, kLayoutReals).reals.at(31), 0.0);
    }
}

} // namespace
} // namespace kesto::script
