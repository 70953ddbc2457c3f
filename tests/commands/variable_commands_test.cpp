/*
 * Exercises the engine's variable commands end to end by building small games in memory, running
 * them, and reading the variable records back. Helper functions turn numbers and indexes into
 * expression bytes, arguments, instructions and declarations. `Game` wraps a list of instructions
 * into a one-script game that starts at "SYSTEM_START". `Play` runs that game in process for two
 * frames. Each test then checks the resulting error list, messages and the stored integers, reals
 * or texts. The last test runs the built program headless instead and searches its JSON dump.
 */
#include <gtest/gtest.h>

#include "formats/command_numbers.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "base/cp932_text.hpp"
#include "commands/variable_commands.hpp"
#include "platform/cp932.hpp"
#include "support/game_run.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;
using namespace commands;

namespace w = formats::writer;

// Converts a UTF-8 literal through platform::Utf8ToCp932, so the expected texts hold the same
// bytes the engine stores and compares.
std::string J(const char* utf8)
{
    return platform::Utf8ToCp932(utf8);
}

// Expression bytes that name a whole variable, with no indexes.
w::Bytes Ref(uint16_t number)
{
    return w::Expression().Reference(number);
}

// Expression bytes for one element of an array: ArrayStart, then one integer per index in order,
// then ArrayEnd. For example, At(1000, { 1, 2 }) is row 1, column 2.
w::Bytes At(uint16_t number, std::vector<int64_t> indexes)
{
    w::Expression code;
    code.ArrayStart(number);
    for (const int64_t index : indexes) {
        code.Integer(index);
    }
    code.ArrayEnd();
    return code;
}

// Builds one instruction argument. `kind` chooses how the code is evaluated: the tests use 1 for
// integer reading and 2 for real reading. `attribute` carries extra data; AssignTo stores its
// operator there.
w::ArgumentSpec Arg(uint8_t parameter, const w::Bytes& code, uint8_t kind = 1, uint8_t attribute = 0)
{
    w::ArgumentSpec argument;
    argument.parameterIndex = parameter;
    argument.evaluatorKind = kind;
    argument.attribute = attribute;
    argument.code = code;
    return argument;
}

// An assignment: parameter 0 is the target and carries the operator as its attribute, and
// parameter 1 is the value. The tests use 0 to set, 1 to add or append, 2 to subtract, 3 to
// multiply, 4 to divide and 5 for remainder. Codes 6 to 8 give 12 & 10 = 8, 12 | 3 = 15 and 12 ^
// 10 = 6.
w::InstructionSpec AssignTo(const w::Bytes& target, uint8_t op, const w::Bytes& value, uint8_t kind = 1)
{
    return { formats::slot::kAssign, { Arg(0, target, 1, op), Arg(1, value, kind) } };
}

// A dimension command. The slot picks the element type. The indexes in `target` are the sizes, and
// `value` fills every element.
w::InstructionSpec Dimension(uint8_t slot, const w::Bytes& target, const w::Bytes& value, uint8_t kind = 1)
{
    return { slot, { Arg(0, target), Arg(1, value, kind) } };
}

// A VariableTool or VariableInfo instruction on variable `source` with further arguments.
w::InstructionSpec Tool(uint8_t slot, uint16_t source, std::vector<w::ArgumentSpec> more)
{
    // Putting the source first makes it parameter 0, whatever arguments the caller passes.
    more.insert(more.begin(), Arg(0, Ref(source)));
    return { slot, std::move(more) };
}

// A global declaration. The fourth field is the type, which the tests read back as 1 integer, 2
// real and 3 text. An empty dimension list declares a single value, and `value` fills every
// element.
w::DeclarationSpec Integer(uint16_t number, int64_t value, std::vector<uint32_t> dimensions = {})
{
    return { 1, 0, number, 1, std::move(dimensions), value, 0.0, {} };
}

w::DeclarationSpec Real(uint16_t number, double value, std::vector<uint32_t> dimensions = {})
{
    return { 1, 0, number, 2, std::move(dimensions), 0, value, {} };
}

// A text declaration. Its initial text goes through w::TextCode, and every element starts as a
// copy of it.
w::DeclarationSpec Text(uint16_t number, const std::string& value, std::vector<uint32_t> dimensions = {})
{
    return { 1, 0, number, 3, std::move(dimensions), 0, 0.0, w::TextCode(value) };
}

// Script 0 runs the instructions at "SYSTEM_START" and then waits out the run.
w::GameSpec Game(
    std::vector<w::InstructionSpec> instructions, std::vector<w::DeclarationSpec> declarations = {})
{
    // Appended after the caller's instructions, so it always comes last in the script.
    instructions.push_back({ 86, { w::NumberArgument(0, 1000000) } });
    w::GameSpec game;
    game.scripts.push_back({ "main.kts", { std::move(instructions) } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    game.declarations = std::move(declarations);
    return game;
}

// Runs a game for two frames: the script's first turn, then a frame that ends the run when
// the turn reported an error.
std::unique_ptr<test::GameRun> Play(const w::GameSpec& game)
{
    return test::RunGameInProcess(game, 2);
}

// Reads a record by variable number straight from the engine's VM. Array elements are stored flat,
// in row-major order.
const VariableRecord& Variable(const test::GameRun& run, int number)
{
    return run.engine->vm.variables.records.at(static_cast<size_t>(number));
}

std::vector<std::string> Texts(const test::GameRun& run, int number)
{
    return Variable(run, number).texts;
}

using Errors = std::vector<ErrorCode>;

// Declarations are applied before the script runs. This test checks their types, dimension counts,
// fill values, and one element overwritten by the first instruction.
TEST(VariableDeclarations, GlobalsAtStartUpWithTheirShapesAndValues)
{
    const auto run = Play(Game(
        {
            // Element (1, 2) of a 2 x 3 array is element 5.
            AssignTo(At(1000, { 1, 2 }), 0, w::IntegerCode(99)),
        },
        {
            Integer(1000, 7, { 2, 3 }),
            Real(1001, 2.5),
            Text(1002, J("あa"), { 2 }),
            Integer(1003, -1, { 2000, 2000 }),
            // Another type has no storage: the variable stays undeclared.
            { 1, 0, 1004, 9, { 3 }, 0, 0.0, {} },
        }));
    // A nonzero start result means start-up refused the game, and then the records below would not
    // be meaningful.
    ASSERT_EQ(run->startResult, 0);
    EXPECT_EQ(run->errors(), Errors {});
    const VariableRecord& grid = Variable(*run, 1000);
    EXPECT_EQ(grid.type, kTypeInteger);
    EXPECT_EQ(grid.dimensionCount, 2);
    EXPECT_EQ(grid.elementCount, 6);
    // Index (1, 2) in a 2 x 3 array is 1 * 3 + 2 = 5, so only the last element holds 99.
    EXPECT_EQ(grid.integers, (std::vector<int64_t> { 7, 7, 7, 7, 7, 99 }));
    EXPECT_EQ(Variable(*run, 1001).reals, std::vector<double> { 2.5 });
    EXPECT_EQ(Texts(*run, 1002), (std::vector<std::string> { J("あa"), J("あa") }));
    const VariableRecord& large = Variable(*run, 1003);
    // 2000 x 2000 = 4,000,000 elements is accepted. The Limits tests show that one element more is
    // refused.
    EXPECT_EQ(large.elementCount, 4000000);
    EXPECT_EQ(large.integers.back(), -1);
    EXPECT_EQ(Variable(*run, 1004).type, kTypeUndeclared);
}

TEST(VariableDeclarations, LimitsStopTheStartUp)
{
    struct Case {
        std::vector<uint32_t> dimensions;
        ErrorCode error;
    };
    // 2000 x 2001 = 4,002,000 elements exceeds the limit and gives 101100. A zero size in any
    // dimension gives 101110.
    const Case cases[] = { { { 2000, 2001 }, 101100 }, { { 4, 0 }, 101110 } };
    for (const Case& c : cases) {
        const auto run = Play(Game({}, { Integer(1000, 0, c.dimensions) }));
        EXPECT_NE(run->startResult, 0);
        EXPECT_EQ(run->errors(), Errors { c.error });
        // A refused declaration leaves the variable without a type, and start-up fails with
        // exactly one error.
        EXPECT_EQ(Variable(*run, 1000).type, kTypeUndeclared);
    }
}

TEST(VariableDeclarations, ScriptOwnedOnesWhenTheScriptLoads)
{
    // "SYSTEM" starts a task at a label of script 1, which loads that script and declares its
    // variable 1500; script 2 is never loaded, so 1600 stays undeclared.
    w::GameSpec game = Game({ { 77, { w::TextArgument(0, "T"), w::TextArgument(34, "SUB") } } });
    game.scripts.push_back({ "sub.kts",
        { { AssignTo(Ref(1500), 1, w::IntegerCode(1)), { 86, { w::NumberArgument(0, 1000000) } } } } });
    game.scripts.push_back({ "other.kts", { { { 86, { w::NumberArgument(0, 1000000) } } } } });
    game.labels.push_back({ "SUB", 0, 1 });
    // Declarations with first field 2 belong to the script whose index is in the second field.
    // Here 1500 belongs to script 1 and 1600 to script 2, with initial values 41 and 5.
    game.declarations = { { 2, 1, 1500, 1, {}, 41, 0.0, {} }, { 2, 2, 1600, 1, {}, 5, 0.0, {} } };
    // Runs three frames instead of Play's two.
    const auto run = test::RunGameInProcess(game, 3);
    ASSERT_EQ(run->startResult, 0);
    EXPECT_EQ(run->errors(), Errors {});
    // The declared 41 plus the sub script's add-1 assignment gives 42. That proves the declaration
    // happened before the script's first instruction ran.
    EXPECT_EQ(Variable(*run, 1500).integers, std::vector<int64_t> { 42 });
    EXPECT_EQ(Variable(*run, 1600).type, kTypeUndeclared);
}

TEST(Assign, IntegerOperators)
{
    struct Case {
        int64_t start;
        uint8_t op;
        int64_t value;
        int64_t expected;
    };
    // Integer division and remainder truncate toward zero: -7 / 2 = -3 and -7 % 2 = -1. A zero
    // divisor or an unknown operator code leaves the target unchanged. INT64_MAX + 1 wraps, and
    // INT64_MIN / -1 is expected to stay INT64_MIN.
    const Case cases[] = {
        { 5, 0, 9, 9 }, { 5, 1, 9, 14 }, { 5, 2, 9, -4 }, { 5, 3, -3, -15 }, { -7, 4, 2, -3 },
        { 7, 4, 0, 7 }, // divide by 0: unchanged
        { -7, 5, 2, -1 }, { 7, 5, 0, 7 }, // remainder by 0: unchanged
        { 12, 6, 10, 8 }, { 12, 7, 3, 15 }, { 12, 8, 10, 6 }, { INT64_MAX, 1, 1, INT64_MIN }, // wraps
        { INT64_MIN, 4, -1, INT64_MIN }, { 7, 9, 1, 7 }, // no such operator
    };
    std::vector<w::InstructionSpec> instructions;
    std::vector<w::DeclarationSpec> declarations;
    // Each case gets its own variable 1000 + i. All cases run in one game, so a single error would
    // fail them all through the ASSERT below.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto number = static_cast<uint16_t>(1000 + i);
        declarations.push_back(Integer(number, cases[i].start));
        instructions.push_back(AssignTo(Ref(number), cases[i].op, w::IntegerCode(cases[i].value)));
    }
    // The value is read with its own kind: 7 / 2 in real arithmetic, truncated, is 3.
    declarations.push_back(Integer(1100, 0));
    // Kind 2 evaluates 7 / 2 as the real 3.5. Storing it in an integer target truncates it to 3,
    // whereas integer evaluation would already give 3 without the truncation.
    instructions.push_back(AssignTo(Ref(1100), 0, w::Expression().Integer(7).Integer(2).Operator('/'), 2));
    const auto run = Play(Game(instructions, declarations));
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Variable(*run, static_cast<int>(1000 + i)).integers[0], c.expected)
            << c.start << " op " << int(c.op) << " " << c.value;
    }
    EXPECT_EQ(Variable(*run, 1100).integers[0], 3);
}

TEST(Assign, RealOperators)
{
    struct Case {
        double start;
        uint8_t op;
        double value;
        double expected;
    };
    // Remainder truncates both operands first: 7.9 % 2.5 becomes 7 % 2 = 1. Codes 6 to 8 also work
    // on truncated values: 6 & 3 = 2, 6 | 1 = 7, 6 ^ 3 = 5.
    const Case cases[] = {
        { 1.5, 0, 2.25, 2.25 },
        { 1.5, 1, 2.25, 3.75 },
        { 1.5, 2, 2.25, -0.75 },
        { 1.5, 3, 2.0, 3.0 },
        { 7.0, 4, 2.0, 3.5 },
        { 7.5, 4, 0.0, 7.5 }, // divide by 0: unchanged
        { 7.9, 5, 2.5, 1.0 }, // 7 % 2
        { 7.9, 5, 0.5, 7.9 }, // the divisor truncates to 0: unchanged
        { 6.5, 6, 3.2, 2.0 },
        { 6.5, 7, 1.9, 7.0 },
        { 6.5, 8, 3.2, 5.0 },
    };
    std::vector<w::InstructionSpec> instructions;
    std::vector<w::DeclarationSpec> declarations;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto number = static_cast<uint16_t>(1000 + i);
        declarations.push_back(Real(number, cases[i].start));
        instructions.push_back(AssignTo(Ref(number), cases[i].op, w::Expression().Real(cases[i].value), 2));
    }
    // Real arithmetic whatever the value's kind.
    declarations.push_back(Real(1100, 0.0));
    // Here the value is evaluated with kind 1, yet the real target still receives 7 / 2 = 3.5.
    instructions.push_back(AssignTo(Ref(1100), 0, w::Expression().Integer(7).Integer(2).Operator('/'), 1));
    const auto run = Play(Game(instructions, declarations));
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_DOUBLE_EQ(Variable(*run, static_cast<int>(1000 + i)).reals[0], c.expected)
            << c.start << " op " << int(c.op) << " " << c.value;
    }
    EXPECT_EQ(Variable(*run, 1100).reals[0], 3.5);
}

TEST(Assign, TextsSetAndAppend)
{
    // Operator 0 replaces the text and operator 1 appends to it. Every element starts as "ab" from
    // the declaration.
    const auto run = Play(Game(
        {
            AssignTo(At(1000, { 0 }), 0, w::TextCode(J("x"))),
            AssignTo(At(1000, { 1 }), 1, w::TextCode(J("c"))),
            AssignTo(At(1000, { 2 }), 1, w::TextCode(J("う"))),
            // A long text grows the element as far as it needs.
            AssignTo(At(1000, { 3 }), 1, w::TextCode(std::string(3000, 'y'))),
            AssignTo(At(1000, { 3 }), 1, w::TextCode(std::string(3000, 'z'))),
        },
        { Text(1000, J("ab"), { 4 }) }));
    ASSERT_EQ(run->errors(), Errors {});
    const auto texts = Texts(*run, 1000);
    EXPECT_EQ(texts[0], "x");
    EXPECT_EQ(texts[1], "abc");
    // "ab" plus one two-byte character is four bytes but three characters. CharacterCount counts
    // characters, not bytes.
    EXPECT_EQ(texts[2], J("abう"));
    EXPECT_EQ(CharacterCount(texts[2]), 3u);
    EXPECT_EQ(texts[3], "ab" + std::string(3000, 'y') + std::string(3000, 'z'));
}

TEST(Assign, Errors)
{
    struct Case {
        const char* name;
        w::InstructionSpec instruction;
        ErrorCode error;
    };
    // Each case must report exactly its own code. 101140 covers an operator the text type lacks,
    // 101150 a write to variable 2, 108010 an undeclared target, and 107010 an index past the end
    // of a single value.
    const Case cases[] = {
        { "text subtract", AssignTo(Ref(1002), 2, w::TextCode("a")), 101140 },
        { "built-in version code", AssignTo(Ref(2), 0, w::IntegerCode(1)), 101150 },
        { "undeclared", AssignTo(Ref(1500), 0, w::IntegerCode(1)), 108010 },
        { "index out of range", AssignTo(At(1000, { 1 }), 0, w::IntegerCode(1)), 107010 },
    };
    for (const Case& c : cases) {
        // The trailing assignment of 5 to 1000 checks that nothing runs after the failing
        // instruction.
        const auto run = Play(Game({ c.instruction, AssignTo(Ref(1000), 0, w::IntegerCode(5)) },
            { Integer(1000, 1), Text(1002, "t") }));
        EXPECT_EQ(run->errors(), Errors { c.error }) << c.name;
        EXPECT_TRUE(run->ended) << c.name;
        // The run stops after the failing instruction.
        EXPECT_EQ(Variable(*run, 1000).integers[0], 1) << c.name;
    }
}

TEST(DimensionCommands, ShapeTypeAndInitialValue)
{
    // The sizes come from the indexes of the target expression, so At(1000, { 2, 3 }) means a 2 x
    // 3 array.
    const auto twoThree = At(1000, { 2, 3 });
    const auto run = Play(Game(
        {
            Dimension(formats::slot::kDimensionInteger, twoThree, w::IntegerCode(4)),
            AssignTo(At(1000, { 1, 2 }), 0, w::IntegerCode(8)),
            // A real value evaluated with an integer kind is read as an integer.
            Dimension(formats::slot::kDimensionReal, At(1001, { 3 }),
                w::Expression().Integer(7).Integer(2).Operator('/'), 1),
            Dimension(formats::slot::kDimensionReal, At(1002, { 2 }),
                w::Expression().Integer(7).Integer(2).Operator('/'), 2),
            // The declared type does not matter: 1003 becomes a text array.
            Dimension(formats::slot::kDimensionText, At(1003, { 2 }), w::TextCode(J("かa"))),
            // Without indexes the variable is a single value.
            Dimension(formats::slot::kDimensionInteger, Ref(1004), w::IntegerCode(-2)),
            Dimension(formats::slot::kDimensionInteger, At(1005, { 2000, 2000 }), w::IntegerCode(1)),
            Dimension(
                formats::slot::kDimensionInteger, At(1006, { 1, 1, 1, 1, 1, 1, 1, 2 }), w::IntegerCode(3)),
        },
        { Integer(1003, 5, { 9 }) }));
    // Each dimension command replaces any earlier shape and contents, including the declared
    // 9-element integer array of 1003.
    ASSERT_EQ(run->errors(), Errors {});
    const VariableRecord& grid = Variable(*run, 1000);
    EXPECT_EQ(grid.dimensionCount, 2);
    EXPECT_EQ(grid.dimensions[0], 2u);
    EXPECT_EQ(grid.dimensions[1], 3u);
    EXPECT_EQ(grid.integers, (std::vector<int64_t> { 4, 4, 4, 4, 4, 8 }));
    // Kind 1 evaluates 7 / 2 as the integer 3, which is then stored as the real 3.0. Kind 2 in the
    // next variable keeps 3.5.
    EXPECT_EQ(Variable(*run, 1001).reals, (std::vector<double> { 3.0, 3.0, 3.0 }));
    EXPECT_EQ(Variable(*run, 1002).reals, (std::vector<double> { 3.5, 3.5 }));
    EXPECT_EQ(Variable(*run, 1003).type, kTypeText);
    // Changing the type to text discards the old integer storage rather than keeping it alongside.
    EXPECT_TRUE(Variable(*run, 1003).integers.empty());
    EXPECT_EQ(Texts(*run, 1003), (std::vector<std::string> { J("かa"), J("かa") }));
    EXPECT_EQ(Variable(*run, 1004).dimensionCount, 0);
    EXPECT_EQ(Variable(*run, 1004).integers, std::vector<int64_t> { -2 });
    EXPECT_EQ(Variable(*run, 1005).elementCount, 4000000);
    EXPECT_EQ(Variable(*run, 1006).dimensionCount, 8);
    // Eight dimensions of sizes 1, 1, 1, 1, 1, 1, 1, 2 give a product of two elements.
    EXPECT_EQ(Variable(*run, 1006).integers, (std::vector<int64_t> { 3, 3 }));
}

TEST(DimensionCommands, Limits)
{
    struct Case {
        std::vector<int64_t> sizes;
        ErrorCode error;
    };
    // Sizes are checked as 64-bit values. 2^32 is refused for its size rather than wrapping to
    // zero, and negative sizes report the same code as zero.
    const Case cases[] = {
        { { 2000, 2001 }, 101100 },
        { { 4000001 }, 101100 },
        { { 0x100000000LL }, 101100 }, // does not wrap to 0 in 32 bits
        { { 3, 0 }, 101110 },
        { { -1 }, 101110 },
        { { -1, -1 }, 101110 },
    };
    for (const Case& c : cases) {
        const auto run
            = Play(Game({ Dimension(formats::slot::kDimensionInteger, At(1000, c.sizes), w::IntegerCode(1)) },
                { Integer(1000, 6, { 2 }) }));
        // The first size labels the failing case in the test output.
        EXPECT_EQ(run->errors(), Errors { c.error }) << c.sizes[0];
        // A refused shape leaves the variable as it was.
        EXPECT_EQ(Variable(*run, 1000).integers, (std::vector<int64_t> { 6, 6 })) << c.sizes[0];
    }
}

TEST(VariableTool, ConversionsBetweenNumbersAndTexts)
{
    // Parameter 1 names the destination variable and parameter 6 asks for a conversion between a
    // number and a text.
    const auto convert = [](uint16_t source, uint16_t destination) {
        return Tool(
            formats::slot::kVariableTool, source, { Arg(1, Ref(destination)), w::NumberArgument(6, 1) });
    };
    const auto run = Play(Game(
        {
            convert(1000, 1010),
            convert(1001, 1011),
            convert(1002, 1020),
            convert(1003, 1021),
            convert(1004, 1022),
            convert(1005, 1023),
        },
        {
            Integer(1000, -42),
            Real(1001, 2.5),
            Text(1002, "0x1F"),
            Text(1003, "-1.5"),
            Text(1004, "-1.5"),
            Text(1005, "12"),
            Text(1010, ""),
            Text(1011, ""),
            Integer(1020, 0),
            Integer(1021, 0),
            Real(1022, 0),
            Real(1023, 0),
        }));
    ASSERT_EQ(run->errors(), Errors {});
    EXPECT_EQ(Texts(*run, 1010)[0], "-42");
    // A real becomes text with six decimals, so 2.5 gives "2.500000". The next checks show that
    // text parsing accepts the hex form "0x1F" as 31 and truncates "-1.5" into an integer.
    EXPECT_EQ(Texts(*run, 1011)[0], "2.500000");
    EXPECT_EQ(Variable(*run, 1020).integers[0], 31);
    EXPECT_EQ(Variable(*run, 1021).integers[0], -1);
    EXPECT_EQ(Variable(*run, 1022).reals[0], -1.5);
    EXPECT_EQ(Variable(*run, 1023).reals[0], 12.0);
}

// The texts in variables 1000 and 1001 after one VariableTool instruction on 1000 (result into
// 1001 when `intoOther`).
struct TextCase {
    const char* name;
    std::string text;
    std::vector<w::ArgumentSpec> arguments;
    std::string expected;
    bool intoOther = false;
};

// Runs all cases in one game. Case i uses variable 1000 + 2i as its source and 1001 + 2i as its
// destination, the destination starting as "-". With `intoOther` it also checks that the source
// text is untouched.
void CheckTextCases(const std::vector<TextCase>& cases)
{
    std::vector<w::InstructionSpec> instructions;
    std::vector<w::DeclarationSpec> declarations;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Stepping by two keeps every case's source and destination pair apart from its
        // neighbours.
        const auto number = static_cast<uint16_t>(1000 + 2 * i);
        auto arguments = cases[i].arguments;
        if (cases[i].intoOther) {
            arguments.push_back(Arg(1, Ref(static_cast<uint16_t>(number + 1))));
        }
        instructions.push_back(Tool(formats::slot::kVariableTool, number, arguments));
        declarations.push_back(Text(number, cases[i].text));
        declarations.push_back(Text(static_cast<uint16_t>(number + 1), "-"));
    }
    const auto run = Play(Game(instructions, declarations));
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < cases.size(); ++i) {
        const TextCase& c = cases[i];
        const int number = static_cast<int>(1000 + 2 * i);
        // Without `intoOther` the result replaces the source itself.
        EXPECT_EQ(Texts(*run, number + (c.intoOther ? 1 : 0))[0], c.expected) << c.name;
        if (c.intoOther) {
            EXPECT_EQ(Texts(*run, number)[0], c.text) << c.name << ": the source is kept";
        }
    }
}

TEST(VariableTool, SubstringAndRemove)
{
    // Flag 2 removes and flag 3 takes a substring. Parameter 4 is the start and parameter 5 the
    // length, and a negative argument to the lambda leaves that parameter out. Positions count
    // characters from 1, so start 2 and length 3 on "abcdef" give "bcd", and removing them leaves
    // "aef".
    const auto range = [](int flag, int64_t start, int64_t length) {
        std::vector<w::ArgumentSpec> arguments = { w::NumberArgument(static_cast<uint8_t>(flag), 1) };
        if (start >= 0) {
            arguments.push_back(w::NumberArgument(4, start));
        }
        if (length >= 0) {
            arguments.push_back(w::NumberArgument(5, length));
        }
        return arguments;
    };
    // Start 0 and a missing start both act as the first character. A missing length acts as zero,
    // so the result is empty.
    CheckTextCases({
        { "substring", "abcdef", range(3, 2, 3), "bcd", true },
        { "start 0 is the first", "abcdef", range(3, 0, 2), "ab" },
        { "no start", "abcdef", range(3, -1, 2), "ab" },
        { "to the end", "abcdef", range(3, 4, 3), "def" },
        { "length 0", "abcdef", range(3, 2, 0), "" },
        { "no length", "abcdef", range(3, 2, -1), "" },
        { "two-byte characters", J("あいうえ"), range(3, 2, 2), J("いう") },
        { "mixed", J("aあbい"), range(3, 2, 2), J("あb") },
        { "remove", "abcdef", range(2, 2, 3), "aef", true },
        { "remove two-byte", J("あいうえ"), range(2, 2, 2), J("あえ") },
        { "remove nothing", "abc", range(2, 2, 0), "abc" },
        // A single operation: substring wins over remove and the case changes.
        { "first of 6, 3, 2", "abcdef",
            [&] {
                auto a = range(3, 1, 2);
                a.push_back(w::NumberArgument(2, 1));
                a.push_back(w::NumberArgument(7, 1));
                return a;
            }(),
            "ab" },
    });
}

TEST(VariableTool, WidthAndCase)
{
    // Sets each listed parameter to 1. Parameter 11 converts to full width, 12 to half width, 7
    // and 9 upper- and lower-case ASCII letters, and 8 and 10 also the two-byte letters.
    const auto flags = [](std::vector<int> parameters) {
        std::vector<w::ArgumentSpec> arguments;
        for (const int p : parameters) {
            arguments.push_back(w::NumberArgument(static_cast<uint8_t>(p), 1));
        }
        return arguments;
    };
    // In "full width then upper", 11 runs first and turns "ab" into "ａｂ", and 8 then raises it to
    // "ＡＢ", even though 8 is listed first.
    CheckTextCases({
        { "full width", J("Az09 !~\\ｶﾞｰ｡"), flags({ 11 }), J("Ａｚ０９　！￣￥カ゛ー。"), true },
        { "full width keeps two-byte", J("あＡ"), flags({ 11 }), J("あＡ") },
        { "half width", J("Ａｚ０９　！￣￥カ゛ー。"), flags({ 12 }), J("Az09 !~\\ｶﾞｰ｡") },
        // A voiced kana has no one-byte form of its own.
        { "half width keeps", J("ガあ漢"), flags({ 12 }), J("ガあ漢") },
        { "upper ascii", J("abzｂア"), flags({ 7 }), J("ABZｂア") },
        { "upper multibyte", J("abzａｚア"), flags({ 8 }), J("ABZＡＺア") },
        // The second byte of "ア" is 'A' and of "ミ" is '~': two-byte characters stay whole.
        { "lower ascii", J("ABZＡアミ"), flags({ 9 }), J("abzＡアミ") },
        { "lower multibyte", J("ABZＡＺア"), flags({ 10 }), J("abzａｚア") },
        // Applied in the order 11, 12, 7, 8, 9, 10, each on the result of the one before.
        { "full width then upper", "ab", flags({ 8, 11 }), J("ＡＢ") },
        { "upper then lower", "aB", flags({ 7, 9 }), "ab" },
    });
}

TEST(VariableTool, TextErrors)
{
    struct Case {
        const char* name;
        uint16_t source;
        std::vector<w::ArgumentSpec> arguments;
        ErrorCode error;
    };
    // The range codes differ for substring and remove. For "abc", start 4 is past the end; start 2
    // with length 3 would end at character 4; and start 3 with length 2 overruns in the same way.
    const Case cases[] = {
        { "convert number to number", 1001, { Arg(1, Ref(1002)), w::NumberArgument(6, 1) }, 108200 },
        { "convert back into itself", 1000, { w::NumberArgument(6, 1) }, 108200 },
        { "not a number", 1003, { Arg(1, Ref(1001)), w::NumberArgument(6, 1) }, 108210 },
        { "two-byte digits", 1004, { Arg(1, Ref(1001)), w::NumberArgument(6, 1) }, 108210 },
        { "substring of a number", 1001, { w::NumberArgument(3, 1), w::NumberArgument(5, 1) }, 108220 },
        { "substring into a number", 1000, { Arg(1, Ref(1001)), w::NumberArgument(3, 1) }, 108220 },
        { "case of a number", 1001, { w::NumberArgument(7, 1) }, 108220 },
        { "start past the end", 1000,
            { w::NumberArgument(3, 1), w::NumberArgument(4, 4), w::NumberArgument(5, 1) }, 120010 },
        { "length past the end", 1000,
            { w::NumberArgument(3, 1), w::NumberArgument(4, 2), w::NumberArgument(5, 3) }, 120020 },
        { "remove start past the end", 1000,
            { w::NumberArgument(2, 1), w::NumberArgument(4, 4), w::NumberArgument(5, 1) }, 120110 },
        { "remove length past the end", 1000,
            { w::NumberArgument(2, 1), w::NumberArgument(4, 3), w::NumberArgument(5, 2) }, 120120 },
        { "negative start", 1000, { w::NumberArgument(3, 1), w::NumberArgument(4, -1) }, 101010 },
    };
    for (const Case& c : cases) {
        // Every case gets the same fixed set of variables: 1000 is the text "abc", 1001 and 1002
        // are integers, and 1003 and 1004 are texts that do not parse as numbers.
        const auto run = Play(Game({ Tool(formats::slot::kVariableTool, c.source, c.arguments) },
            { Text(1000, J("abc")), Integer(1001, 7), Integer(1002, 8), Text(1003, "12a"),
                Text(1004, J("１２")) }));
        EXPECT_EQ(run->errors(), Errors { c.error }) << c.name;
        // A failed tool instruction changes neither the text source nor the number destination.
        EXPECT_EQ(Texts(*run, 1000)[0], "abc") << c.name;
        EXPECT_EQ(Variable(*run, 1001).integers[0], 7) << c.name;
    }
}

TEST(VariableTool, ArrayOperationsMoveElements)
{
    struct Case {
        const char* name;
        uint8_t parameter;
        int64_t value;
        uint8_t attribute;
        std::vector<int64_t> expected;
    };
    // Each array starts as { 1, 2, 3 }. Insert (14) and delete (15) keep the size: insert drops
    // the last element and delete appends a zero. An index at or past the size changes nothing.
    // Resize (13) takes its attribute as an operator on the current size: 0 sets it, and 3 - 1 =
    // 2, 3 * 2 = 6, 3 + 0 = 3. A divisor of 0 leaves the size as it is.
    const Case cases[] = {
        { "insert at 0", 14, 0, 0, { 0, 1, 2 } },
        { "delete 0", 15, 0, 0, { 2, 3, 0 } },
        { "insert at the last", 14, 2, 0, { 1, 2, 0 } },
        { "delete the last", 15, 2, 0, { 1, 2, 0 } },
        { "insert beyond the end", 14, 3, 0, { 1, 2, 3 } },
        { "delete beyond the end", 15, 7, 0, { 1, 2, 3 } },
        { "resize to 5", 13, 5, 0, { 1, 2, 3, 0, 0 } },
        { "resize by -1", 13, 1, 2, { 1, 2 } },
        { "resize times 2", 13, 2, 3, { 1, 2, 3, 0, 0, 0 } },
        { "resize by adding 0", 13, 0, 1, { 1, 2, 3 } },
        { "resize divided by 0", 13, 0, 4, { 1, 2, 3 } },
    };
    std::vector<w::InstructionSpec> instructions;
    std::vector<w::DeclarationSpec> declarations;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto number = static_cast<uint16_t>(1000 + i);
        // Declared as three zeros, then filled with 1, 2 and 3 by separate assignments.
        declarations.push_back(Integer(number, 0, { 3 }));
        for (int64_t e = 0; e < 3; ++e) {
            instructions.push_back(AssignTo(At(number, { e }), 0, w::IntegerCode(e + 1)));
        }
        const Case& c = cases[i];
        instructions.push_back(Tool(
            formats::slot::kVariableTool, number, { w::NumberArgument(c.parameter, c.value, c.attribute) }));
    }
    // Texts and reals move the same way and their freed element is empty or 0.0.
    declarations.push_back(Text(1100, "", { 3 }));
    declarations.push_back(Real(1101, 0.0, { 3 }));
    for (int64_t e = 0; e < 3; ++e) {
        instructions.push_back(AssignTo(At(1100, { e }), 0, w::TextCode(std::string(1, char('a' + e)))));
        instructions.push_back(AssignTo(At(1101, { e }), 0, w::Expression().Real(0.5 + double(e)), 2));
    }
    // Inserting at index 1 of { "a", "b", "c" } drops "c" and leaves an empty text at index 1.
    instructions.push_back(Tool(formats::slot::kVariableTool, 1100, { w::NumberArgument(14, 1) }));
    // Starting from { 0.5, 1.5, 2.5 }, deleting index 1 gives { 0.5, 2.5, 0.0 }, and resizing to 4
    // then appends one more 0.0.
    instructions.push_back(
        Tool(formats::slot::kVariableTool, 1101, { w::NumberArgument(15, 1), w::NumberArgument(13, 4) }));
    const auto run = Play(Game(instructions, declarations));
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VariableRecord& record = Variable(*run, static_cast<int>(1000 + i));
        EXPECT_EQ(record.integers, cases[i].expected) << cases[i].name;
        // The element count and the first dimension both follow the new size, not just the vector
        // length.
        EXPECT_EQ(record.elementCount, static_cast<int64_t>(cases[i].expected.size())) << cases[i].name;
        EXPECT_EQ(record.dimensions[0], cases[i].expected.size()) << cases[i].name;
    }
    EXPECT_EQ(Texts(*run, 1100), (std::vector<std::string> { "a", "", "b" }));
    // Delete, then resize, in the order of the parameters.
    EXPECT_EQ(Variable(*run, 1101).reals, (std::vector<double> { 0.5, 2.5, 0.0, 0.0 }));
}

TEST(VariableTool, ArrayMessagesDoNotStopTheEngine)
{
    struct Case {
        const char* name;
        uint8_t parameter;
        int64_t value;
        const char* message;
    };
    // Each array operation on a variable that is not a one-dimensional array only posts a message.
    // The script goes on and no error is recorded.
    const Case cases[] = {
        { "resize", 13, 4, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。" },
        { "insert", 14, 0, "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。" },
        { "delete", 15, 0, "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。" },
    };
    for (const Case& c : cases) {
        for (const uint16_t number : { uint16_t(1000), uint16_t(1001) }) {
            // 1000 has two dimensions, 1001 none. The script goes on after the message.
            const auto run = Play(Game(
                { Tool(formats::slot::kVariableTool, number, { w::NumberArgument(c.parameter, c.value) }),
                    AssignTo(Ref(1002), 0, w::IntegerCode(1)) },
                { Integer(1000, 5, { 2, 2 }), Integer(1001, 5), Integer(1002, 0) }));
            EXPECT_EQ(run->errors(), Errors {}) << c.name;
            // The message list is checked against the CP932 form of each expected text, after the
            // ": " prefix.
            EXPECT_EQ(run->messages(), std::vector<std::string> { ": " + J(c.message) }) << c.name;
            EXPECT_FALSE(run->ended) << c.name;
            EXPECT_EQ(Variable(*run, 1002).integers[0], 1) << c.name;
            EXPECT_EQ(Variable(*run, number).integers[0], 5) << c.name;
        }
    }
    // Size requests of 0 (set to 0), 3 - 3 = 0 and 3 * -1 = -3 each post the invalid-size message
    // and keep the three elements.
    for (const auto& [value, attribute] : { std::pair { 0, 0 }, std::pair { 3, 2 }, std::pair { -1, 3 } }) {
        const auto run = Play(Game({ Tool(formats::slot::kVariableTool, 1000,
                                       { w::NumberArgument(13, value, uint8_t(attribute)) }) },
            { Integer(1000, 5, { 3 }) }));
        EXPECT_EQ(run->errors(), Errors {});
        EXPECT_EQ(run->messages(), std::vector<std::string> { ": " + J("変更後の配列サイズが不正です。") });
        EXPECT_EQ(Variable(*run, 1000).elementCount, 3);
    }
    // A size above the element limit is an error, 101100, the same code the dimension commands
    // report, rather than a message.
    const auto run
        = Play(Game({ Tool(formats::slot::kVariableTool, 1000, { w::NumberArgument(13, 4000001) }) },
            { Integer(1000, 5, { 3 }) }));
    EXPECT_EQ(run->errors(), Errors { 101100 });
}

TEST(VariableInfo, Answers)
{
    struct Case {
        const char* name;
        w::Bytes subject;
        std::vector<w::ArgumentSpec> arguments;
        int64_t expected;
    };
    const auto flag = [](uint8_t parameter) { return w::NumberArgument(parameter, 1); };
    // Selector 2 answers the type as 1 integer, 2 real, 3 text, or 0 for undeclared. Selector 3
    // gives the byte width of the first character. Selector 4 gives the number of dimensions, and
    // 5 to 7 give the size of each dimension, with 0 beyond the last. Selector 13 counts
    // characters. Selector 14 searches for the value in 15, 16 or 17 starting from the index in
    // 18, and answers the index or -1. When several selectors are set, type comes before
    // dimensions.
    const Case cases[] = {
        { "type integer", Ref(1000), { flag(2) }, 1 },
        { "type real", Ref(1001), { flag(2) }, 2 },
        { "type text", Ref(1002), { flag(2) }, 3 },
        { "type undeclared", Ref(1500), { flag(2) }, 0 },
        { "first one-byte", At(1002, { 0 }), { flag(3) }, 1 },
        { "first two-byte", At(1002, { 1 }), { flag(3) }, 2 },
        { "dimensions", Ref(1000), { flag(4) }, 2 },
        { "size 1", Ref(1000), { flag(5) }, 2 },
        { "size 2", Ref(1000), { flag(6) }, 3 },
        { "size 3", Ref(1000), { flag(7) }, 0 },
        { "length", At(1002, { 1 }), { flag(13) }, 3 },
        { "length of one byte", At(1002, { 0 }), { flag(13) }, 1 },
        { "type before dimensions", Ref(1000), { flag(4), flag(2) }, 1 },
        { "search integer", Ref(1003), { flag(14), w::NumberArgument(15, 4) }, 1 },
        { "search from", Ref(1003), { flag(14), w::NumberArgument(15, 4), w::NumberArgument(18, 2) }, 3 },
        { "search missing", Ref(1003), { flag(14), w::NumberArgument(15, 9) }, -1 },
        { "search start past the end", Ref(1003),
            { flag(14), w::NumberArgument(15, 4), w::NumberArgument(18, 9) }, -1 },
        { "search real", Ref(1004), { flag(14), Arg(16, w::Expression().Real(2.5), 7) }, 2 },
        { "search text", Ref(1005), { flag(14), w::TextArgument(17, J("い")) }, 1 },
        { "search text bytes", Ref(1005), { flag(14), w::TextArgument(17, "I") }, -1 },
        { "no selector", Ref(1000), {}, -7 },
    };
    // 1002 holds "a" and three two-byte characters, 1003 the numbers 1 4 2 4 5, 1004 the reals
    // 0.5 1.5 2.5, 1005 the texts "あ" "い" "う".
    std::vector<w::InstructionSpec> instructions = { AssignTo(At(1002, { 1 }), 0, w::TextCode(J("かきく"))) };
    // With 1 4 2 4 5, a search for 4 finds index 1, while a search starting at index 2 finds index
    // 3.
    const int64_t numbers[] = { 1, 4, 2, 4, 5 };
    for (int64_t e = 0; e < 5; ++e) {
        instructions.push_back(AssignTo(At(1003, { e }), 0, w::IntegerCode(numbers[e])));
    }
    for (int64_t e = 0; e < 3; ++e) {
        instructions.push_back(AssignTo(At(1004, { e }), 0, w::Expression().Real(0.5 + double(e)), 2));
        instructions.push_back(AssignTo(At(1005, { e }), 0,
            w::TextCode(J(e == 0 ? "あ"
                    : e == 1     ? "い"
                                 : "う"))));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto arguments = cases[i].arguments;
        // Inserted before the subject, so the subject ends up as parameter 0 and the answer
        // element of case i as parameter 1.
        arguments.insert(arguments.begin(), Arg(1, At(1100, { int64_t(i) })));
        arguments.insert(arguments.begin(), Arg(0, cases[i].subject));
        instructions.push_back({ formats::slot::kVariableInfo, arguments });
    }
    // The answer also goes into a real element.
    instructions.push_back(
        { formats::slot::kVariableInfo, { Arg(0, Ref(1000)), Arg(1, Ref(1101)), flag(6) } });
    // Every answer slot starts at -7. A case with no selector therefore leaves -7 behind, which
    // shows that nothing was written.
    const auto run = Play(Game(instructions,
        {
            Integer(1000, 0, { 2, 3 }),
            Real(1001, 0),
            Text(1002, "a", { 2 }),
            Integer(1003, 0, { 5 }),
            Real(1004, 0, { 3 }),
            Text(1005, "", { 3 }),
            Integer(1100, -7, { static_cast<uint32_t>(std::size(cases)) }),
            Real(1101, 0),
        }));
    ASSERT_EQ(run->errors(), Errors {});
    const auto& answers = Variable(*run, 1100).integers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i], cases[i].expected) << cases[i].name;
    }
    // Size 2 of a 2 x 3 array is 3, stored as the real 3.0.
    EXPECT_EQ(Variable(*run, 1101).reals[0], 3.0);
}

TEST(VariableInfo, Errors)
{
    struct Case {
        const char* name;
        uint16_t subject;
        uint8_t selector;
        ErrorCode error;
    };
    // Asking for the first character of an empty text gives 101450. Asking for the first character
    // or length of a number gives 101140, and an undeclared subject gives 108010.
    const Case cases[] = {
        { "first character of an empty text", 1001, 3, 101450 },
        { "first character of a number", 1000, 3, 101140 },
        { "length of a number", 1000, 13, 101140 },
        { "length of an undeclared variable", 1500, 13, 108010 },
    };
    for (const Case& c : cases) {
        const auto run = Play(
            Game({ { formats::slot::kVariableInfo,
                     { Arg(0, Ref(c.subject)), Arg(1, Ref(1000)), w::NumberArgument(c.selector, 1) } } },
                { Integer(1000, 5), Text(1001, "") }));
        EXPECT_EQ(run->errors(), Errors { c.error }) << c.name;
        // The destination 1000 keeps its 5 whenever the query fails.
        EXPECT_EQ(Variable(*run, 1000).integers[0], 5) << c.name;
    }
}

TEST(VariableInfo, EmptyTextMessageNamesTheCommandAndParameter)
{
    // No destination argument is given here. The empty-text error is raised before any answer
    // would be stored.
    const auto run
        = Play(Game({ { formats::slot::kVariableInfo, { Arg(0, Ref(1001)), w::NumberArgument(3, 1) } } },
            { Text(1001, "") }));
    ASSERT_EQ(run->errors(), Errors { 101450 });
    // The report text is checked for the command name and the parameter name, so the message
    // points at the failing part of the script.
    EXPECT_NE(run->engine->report.message.find("VariableInfo"), std::string::npos)
        << run->engine->report.message;
    EXPECT_NE(run->engine->report.message.find("FirstCharacter"), std::string::npos)
        << run->engine->report.message;
}

TEST(VariableCommands, TheProgramDumpsWhatTheScriptAssigned)
{
    test::TempFolder folder;
    const auto game = Game(
        {
            Dimension(formats::slot::kDimensionInteger, At(1000, { 2, 3 }), w::IntegerCode(1)),
            AssignTo(At(1000, { 1, 2 }), 1, w::IntegerCode(6)),
            AssignTo(Ref(1001), 1, w::TextCode("c")),
            Tool(formats::slot::kVariableTool, 1001, { w::NumberArgument(11, 1) }),
        },
        { Text(1001, "ab") });
    ASSERT_TRUE(test::WriteGameFolder(folder, game));
    // Runs the built program as a separate process: headless, for three frames, writing a JSON
    // dump of errors and variables into the temporary folder.
    const auto result = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "--frames=3",
        "--dump=" + folder.Join("dump.json"), folder.path() });
    ASSERT_EQ(result.status, 0) << result.output;
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    EXPECT_NE(dump.find("\"errors\": []"), std::string::npos) << dump;
    // Element (1, 2) is 1 + 6 = 7. The text 1001 was "ab", had "c" appended, and was then widened
    // by parameter 11 to "ａｂｃ".
    EXPECT_NE(dump.find("\"1000\": {\"type\": 1, \"dims\": [2, 3], \"values\": [1, 1, 1, 1, 1, 7]}"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\"1001\": {\"type\": 3, \"dims\": [], \"values\": [\"ａｂｃ\"]}"), std::string::npos)
        << dump;
}

} // namespace
} // namespace kesto::script
