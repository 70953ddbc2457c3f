/*
 * Compiles small scripts and checks what the compiler writes: instruction slots, argument records
 * with their targets, kinds and parameter indexes, labels with their depths, variable numbers and
 * declarations, and diagnostics. Compile is the shared entry point, and it reads each written
 * script file back into records, which At, Target and Slots then read. Other tests drive the
 * command-line tool on temporary folders: build, dump of every table, a damaged file, packing, a
 * loose rebuild and usage errors. The project-file parser and a seeded run of random edits are
 * checked too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/builtin_names.hpp"
#include "compiler/compiler.hpp"
#include "compiler/compiler_tool.hpp"
#include "compiler/disassembler.hpp"
#include "compiler/project.hpp"
#include "formats/command_catalogue.hpp"
#include "platform/cp932.hpp"
#include "support/compiled_program.hpp"
#include "support/temp_folder.hpp"

namespace kesto::compiler {
namespace {

namespace writer = formats::writer;

CompileOutput Compile(const std::string& main, const std::vector<CompileSource>& more = {})
{
    // main.kts is always the first source, so it is script 0, and the others follow in the given
    // order.
    std::vector<CompileSource> sources = { { "main.kts", main } };
    sources.insert(sources.end(), more.begin(), more.end());
    CompileOutput output;
    Diagnostics diagnostics;
    // A failed compile is reported through EXPECT_TRUE, but the output is still returned, so the
    // caller's checks run on whatever it holds.
    EXPECT_TRUE(CompileScripts(sources, output, diagnostics)) << FormatDiagnostics(diagnostics);
    // The compiler writes each script's file as it goes; the tests look at its records.
    for (auto& script : output.game.scripts) {
        // At, Slots and the other helpers read script.script, so it is filled here from the file
        // the compiler wrote.
        script.script = ReadScriptRecords(script.file);
    }
    return output;
}

const writer::InstructionSpec& At(const CompileOutput& output, size_t index, int script = 0)
{
    // instructions.at throws std::out_of_range for an index past the end, and gtest reports the
    // throw as a test failure instead of reading out of bounds.
    return output.game.scripts[static_cast<size_t>(script)].script.instructions.at(index);
}

uint32_t Target(const writer::InstructionSpec& instruction, size_t record)
{
    // A record without a target gives 0xFFFFFFFF, which no expected index matches. A missing
    // record throws from at.
    return instruction.arguments.at(record).target.value_or(0xFFFFFFFF);
}

const writer::LabelSpec* FindLabel(const CompileOutput& output, std::string_view name)
{
    // Returns the first label with that name, or nullptr when there is none.
    for (const auto& label : output.game.labels) {
        if (label.name == name) {
            return &label;
        }
    }
    return nullptr;
}

std::string Slots(const CompileOutput& output, int script = 0)
{
    std::string text;
    for (const auto& instruction : output.game.scripts[static_cast<size_t>(script)].script.instructions) {
        // Each instruction's slot is an index into the command catalogue. The names are joined
        // with single spaces, for example "BlockBegin Assign BlockEnd".
        text += (text.empty() ? "" : " ") + formats::CommandCatalogue()[instruction.slot].name;
    }
    return text;
}

TEST(Compiler, ErrorsNameFileLineAndColumn)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    // Each source is compiled alone as main.kts and only has to contain the expected text, so
    // other errors may follow it. Lines and columns count from 1. For example, in "  a = \"t\""
    // the text's opening quote stands at column 7.
    const Case cases[] = {
        { "SYSTEM_START:\n    x = 1\n", "main.kts:2:5: unknown name 'x'" },
        { "global int a\nSYSTEM_START:\n  a = \"t\"\n", "main.kts:3:7: the variable 'a' needs a number" },
        { "SYSTEM_START:\n  Foo Bar = 1\n", "main.kts:2:3: unknown command 'Foo'" },
        { "SYSTEM_START:\n  LayerSet Bogus = 1\n", "main.kts:2:12: LayerSet has no parameter 'Bogus'" },
        { "SYSTEM_START:\n  FrameRateSet FrameRate = 0\n",
            "main.kts:2:28: FrameRateSet FrameRate accepts 1 … 1024" },
        { "SYSTEM_START:\n  Wait Frames = 1, Frames = 2\n", "main.kts:2:20: Frames is given twice" },
        { "SYSTEM_START:\n  if 1\n  Wait\n", "main.kts:4:1: 'if' opened at line 2 is not closed with 'end'" },
        { "SYSTEM_START:\n  while 1\n  end if\n", "main.kts:3:7: 'end if' closes 'while' opened at line 2" },
        { "SYSTEM_START:\n  break\n", "main.kts:2:3: 'break' outside a while, repeat or loop" },
        { "SYSTEM_START:\n  repeat 2\n    continue 2\n  end\n",
            "main.kts:3:5: 'continue 2' but only 1 loop is open here" },
        { "SYSTEM_START:\n  goto nowhere\n", "main.kts:2:8: unknown label 'nowhere'" },
        { "SYSTEM_START:\n  goto inner\n  repeat 2\ninner:\n  end\n",
            "main.kts:2:8: 'inner' is inside a block (line 3) that this goto is not in" },
        { "SYSTEM_START:\nSYSTEM_START:\n",
            "main.kts:2:1: 'SYSTEM_START' is already defined (main.kts, line 1)" },
        { "global int a\n", "main.kts: no label SYSTEM_START" },
        { "SYSTEM_START:\n  Wait Frames = \"abc\n", "main.kts:2:17: this text is not closed" },
        { "SYSTEM_START:\n  Wait Frames = 1 +\n",
            "main.kts:2:20: expected a value, found the end of the line" },
        { "global text s\nSYSTEM_START:\n  s = \"a\" + 1\n",
            "main.kts:3:11: '+' cannot join a text and a number" },
        { "global real r\nSYSTEM_START:\n  r = 5 % 2\n",
            "main.kts:3:9: '%' works on ints, but this value is computed in real arithmetic" },
        { "global text s\nSYSTEM_START:\n  s = \"a\" + str(1) + str(2.5)\n",
            "main.kts:3:13: str() of an int in a value computed in real arithmetic" },
        { "global text s = \"\xF0\x9F\x98\x80\"\nSYSTEM_START:\n",
            "main.kts:1:17: the character '\xF0\x9F\x98\x80' has no Shift-JIS" },
        { "SYSTEM_START:\n  Wait \xFF\n", "main.kts:2:8: the file is not valid UTF-8 here (byte 0xFF)" },
        { "SYSTEM_START:\n  return\n", "main.kts:2:3: 'return' outside a sub or task" },
        { "SYSTEM_START:\n  call SYSTEM_START\n", "main.kts:2:8: 'SYSTEM_START' is not a sub" },
        { "SYSTEM_START:\n  call f(1, 2)\nsub f(int a)\nend\n", "main.kts:2:13: 'f' takes 1 argument" },
        { "SYSTEM_START:\n  call f() -> x\nsub f()\nend\n", "main.kts:2:15: unknown name 'x'" },
        { "global int x\nSYSTEM_START:\n  call f() -> x\nsub f()\nend\n",
            "main.kts:3:15: 'f' returns no result 1" },
        { "SYSTEM_START:\n  BlockBegin Condition = 1\n",
            "main.kts:2:3: BlockBegin belongs to the structure of the script; write if or while instead" },
        { "SYSTEM_START:\n> Hello {name\n", "main.kts:2:9: '{' in message text is not closed with '}'" },
        { "SYSTEM_START:\n> Hello [shake]\n", "main.kts:2:9: unknown tag [shake] in message text" },
        { "SYSTEM_START:\n  Pi = 3\n", "main.kts:2:3: the built-in value 'Pi' cannot be assigned" },
        { "global int Pi\nSYSTEM_START:\n", "main.kts:1:12: 'Pi' is the name of a built-in value" },
        { "global int a[2]\nSYSTEM_START:\n  a[1, 2] = 3\n",
            "main.kts:3:3: 'a' has 1 dimension, but 2 indexes are given" },
        { "global int a[0]\nSYSTEM_START:\n", "main.kts:1:14: an array size must be 1 to 4000000" },
        { "sub f(int a)\n  a = 2\nend\nSYSTEM_START:\n", "main.kts:2:3: parameter 'a' cannot be assigned" },
    };
    for (const auto& c : cases) {
        const std::string errors = test::CompileErrors({ { "main.kts", c.source } });
        EXPECT_NE(errors.find(c.expected), std::string::npos) << c.source << "\n--- got:\n" << errors;
    }
}

// Three unknown names in two files are all reported, so the compiler goes on after the first
// error. Exit code 1 and an empty ktc.kbn show that nothing was written.
TEST(Compiler, ReportsEveryErrorOfARunAndWritesNothing)
{
    test::TempFolder project;
    ASSERT_TRUE(project.WriteFile("main.kts", "SYSTEM_START:\n  a = 1\n  Wait Frames = 1\n  b = 2\n"));
    ASSERT_TRUE(project.WriteFile("other.kts", "sub s()\n  c = 3\nend\n"));
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> arguments = { "build", project.path() };
    EXPECT_EQ(RunCompilerTool(arguments, out, err), 1);
    const std::string text = err.str();
    EXPECT_NE(text.find("main.kts:2:3: unknown name 'a'"), std::string::npos) << text;
    EXPECT_NE(text.find("main.kts:4:3: unknown name 'b'"), std::string::npos) << text;
    EXPECT_NE(text.find("other.kts:2:3: unknown name 'c'"), std::string::npos) << text;
    EXPECT_NE(text.find("3 errors; nothing was written"), std::string::npos) << text;
    EXPECT_TRUE(project.ReadFile("ktbin/ktc.kbn").empty());
}

TEST(Compiler, BlocksJumpToTheirBranchesAndEnds)
{
    const auto output = Compile(R"(global int x
SYSTEM_START:
    if x == 1
        x = 2
    elif x == 2
        x = 3
    else
        x = 4
    end
    while x < 10
        x += 1
    end
)");
    // Indexes: the if is BlockBegin at 0, the elif BlockBranch at 3, the else BlockBranch at 6 and
    // the BlockEnd at 8. The while is BlockBegin at 9, BlockRepeat at 11 and BlockEnd at 12. Each
    // branch before the last ends in a BlockJumpEnd.
    EXPECT_EQ(Slots(output),
        "BlockBegin Assign BlockJumpEnd BlockBranch Assign BlockJumpEnd BlockBranch Assign BlockEnd "
        "BlockBegin Assign BlockRepeat BlockEnd EndProgram");
    // if: a false condition goes to the elif, the elif's to the else, every branch ends at 8.
    EXPECT_EQ(Target(At(output, 0), 1), 3u);
    EXPECT_EQ(Target(At(output, 0), 2), 8u);
    // The elif's BlockBranch goes on a false condition to the else's BlockBranch at 6, and that
    // one has no condition and no records.
    EXPECT_EQ(Target(At(output, 3), 1), 6u);
    EXPECT_TRUE(At(output, 6).arguments.empty());
    // while: no next branch, so a false condition goes to its BlockEnd.
    EXPECT_EQ(Target(At(output, 9), 1), 0u);
    EXPECT_EQ(Target(At(output, 9), 2), 12u);
}

TEST(Compiler, LoopsBreaksAndLabelDepths)
{
    const auto output = Compile(R"(global int x
SYSTEM_START:
    while 1
        repeat 3
inside:
            if x
                break 2
            end
            continue
        end
    end
    loop
        while 1
            if x
                break 2
            end
            continue 2
        end
    end
)");
    // while becomes BlockBegin ... BlockRepeat BlockEnd on the block stack, and repeat and loop
    // become LoopBegin ... LoopEnd. A break or continue takes the command of the stack that holds
    // its target. So break 2 in the first nest is a BlockBreak aimed at the while, while break 2
    // and continue 2 in the second are LoopBreak and LoopContinue aimed at the loop.
    EXPECT_EQ(Slots(output),
        "BlockBegin LoopBegin BlockBegin BlockBreak BlockEnd LoopContinue LoopEnd BlockRepeat BlockEnd "
        "LoopBegin BlockBegin BlockBegin LoopBreak BlockEnd LoopContinue BlockRepeat BlockEnd LoopEnd "
        "EndProgram");
    // LoopBegin: record 0 unread, the count, the exit at its LoopEnd.
    EXPECT_EQ(At(output, 1).arguments.size(), 3u);
    EXPECT_EQ(Target(At(output, 1), 2), 6u);
    // break 2 from the if leaves the if and the while: two levels of the block stack.
    ASSERT_EQ(At(output, 3).arguments.size(), 1u);
    const auto& count = At(output, 3).arguments[0].code;
    EXPECT_EQ(DescribeExpression(count.data(), count.size()), "2");
    // The others count one level of their stack, which the command takes without a count.
    EXPECT_TRUE(At(output, 5).arguments.empty());
    EXPECT_TRUE(At(output, 12).arguments.empty());
    EXPECT_TRUE(At(output, 14).arguments.empty());
    // loop is a repeat with the count -1.
    const auto& endless = At(output, 9).arguments[1].code;
    EXPECT_EQ(DescribeExpression(endless.data(), endless.size()), "-1");
    const auto* inside = FindLabel(output, "inside");
    ASSERT_NE(inside, nullptr);
    // inside stands just before the if's BlockBegin at 2, within the while's block and the
    // repeat's loop, so both depths are 1.
    EXPECT_EQ(inside->instruction, 2);
    EXPECT_EQ(inside->blockDepth, 1);
    EXPECT_EQ(inside->loopDepth, 1);
}

TEST(Compiler, SubsCallsResultsAndNestedReturns)
{
    const auto output = Compile(R"(global int n
global real r
SYSTEM_START:
    call f(1, 2, "t") -> n, r
sub f(int a, real b, text c)
    while 1
        return a, b
    end
    return 0, 1.5
end
)");
    // Index 0 is the Call, and its two Assigns store the results in n and r. The Goto at 3 skips
    // over f, which runs from its BlockBegin at 4. The Goto at 5 is the return inside the while, 6
    // is its Return, 9 is return 0, 1.5, and 10 is the Return at the sub's end.
    EXPECT_EQ(Slots(output),
        "Call Assign Assign Goto BlockBegin Goto Return BlockRepeat BlockEnd Return Return EndProgram");
    // The arguments go to the parameters of their type: Integer1, Real2, Text3.
    const auto& call = At(output, 0);
    // The Call holds four records, one more than its three arguments.
    ASSERT_EQ(call.arguments.size(), 4u);
    EXPECT_EQ(call.arguments[1].parameterIndex, 1);
    EXPECT_EQ(call.arguments[2].parameterIndex, 12);
    EXPECT_EQ(call.arguments[2].evaluatorKind, 2);
    EXPECT_EQ(call.arguments[3].parameterIndex, 23);
    // A return inside a block first jumps to a label of depth 0 on the Return itself.
    const auto& nested = At(output, 5);
    std::string label;
    ASSERT_FALSE(nested.arguments.empty());
    // The loop takes the one label whose name starts with "@return" and checks that it points at
    // the Return at 6. The Goto's first record must be that label's name as text code.
    for (const auto& spec : output.game.labels) {
        if (spec.name.rfind("@return", 0) == 0) {
            label = spec.name;
            EXPECT_EQ(spec.instruction, 6);
            EXPECT_EQ(spec.blockDepth, 0);
        }
    }
    EXPECT_EQ(nested.arguments[0].code, writer::TextCode(label));
    // Results: Integer1 and Real2 as parameters 0 and 11.
    EXPECT_EQ(At(output, 6).arguments[1].parameterIndex, 11);
    // Code above the sub runs past it: the Goto before it names the label after its Return.
    const auto* after = FindLabel(output, "@after:0:1");
    ASSERT_NE(after, nullptr);
    // @after:0:1 points at EndProgram at 11, so code above the sub jumps over all of f.
    EXPECT_EQ(after->instruction, 11);
    EXPECT_EQ(FindLabel(output, "f")->instruction, 4);
}

TEST(Compiler, EvaluatorKindsFollowTheValueAndItsDestination)
{
    struct Case {
        const char* statement;
        size_t record;
        int kind;
        const char* code;
    };
    // Variables are numbered in declaration order, so i is $1000, r is $1001, s is $1002 and a is
    // $1003. A value that holds a real, or goes into one, takes kind 2: 7 / 2 stored into r is
    // kind 2 though both operands are ints. !i is written as $1000 == 0 and ~i as $1000 ^ -1. A
    // command's records follow its parameters in the order given.
    const Case cases[] = {
        { "i = 1 + 2 * 3", 1, 1, "1 + 2 * 3" },
        { "i = 7 / 2.0", 1, 2, "7 / 2.0" },
        { "r = 7 / 2", 1, 2, "7 / 2" },
        { "s = \"a\\tb\" + str(i)", 1, 3, "\"a\\tb\" + str($1000)" },
        { "s = str(r)", 1, 4, "str($1001)" },
        { "a[i + 1, 2] -= -i", 0, 1, "$1003[$1000 + 1, 2]" },
        { "i = !i || ~i & 3 ^ 1", 1, 1, "$1000 == 0 || ($1000 ^ -1) & 3 ^ 1" },
        { "i = a[1.9, 0]", 1, 1, "$1003[1.9, 0]" },
        { "LayerSet LayerPath = s, PosX += 10, Opacity = r", 1, 1, "10" },
        { "LayerSet LayerPath = s, PosX += 10, Opacity = r", 2, 2, "$1001" },
        { "LayerSet LayerPath = \"bg/\" + s", 0, 3, "\"bg/\" + $1002" },
        { "TaskInfo TaskPath = \"x\", Result = s, Exists", 1, 3, "$1002" },
        { "TaskInfo TaskPath = \"x\", Result = s, Exists", 2, 1, "1" },
        { "MathFunction Result = r, X = r, Abs", 1, 1, "$1001" },
        { "MathFunction Result = i, X = i, Abs", 1, 0, "$1000" },
        { "MathFunction Result = r, X = i, Y = 2.5, Power", 2, 2, "2.5" },
        { "i = val(\"0x1F\") + DateTime[2]", 1, 1, "val(\"0x1F\") + DateTime[2]" },
        { "i = 9223372036854775807 + -9223372036854775808", 1, 1,
            "9223372036854775807 + -9223372036854775808" },
    };
    for (const auto& c : cases) {
        const std::string source
            = std::string("global int i\nglobal real r\nglobal text s\nglobal int a[3][4]\n"
                          "SYSTEM_START:\n    ")
            + c.statement + "\n";
        // Each statement is compiled alone after the same declarations, so it is instruction 0.
        const auto output = Compile(source);
        const auto& instruction = At(output, 0);
        ASSERT_GT(instruction.arguments.size(), c.record) << c.statement;
        const auto& argument = instruction.arguments[c.record];
        EXPECT_EQ(argument.evaluatorKind, c.kind) << c.statement;
        // DescribeExpression reads the compiled code back into text for the comparison.
        EXPECT_EQ(DescribeExpression(argument.code.data(), argument.code.size()), c.code) << c.statement;
    }
}

TEST(Compiler, AssignmentOperatorsAreTheAttribute)
{
    const auto output
        = Compile("global int i\nglobal text s\nSYSTEM_START:\n  i = 1\n  i += 1\n  i -= 1\n  i *= 1\n"
                  "  i /= 1\n  i %= 1\n  i &= 1\n  i |= 1\n  i ^= 1\n  s += \"x\"\n");
    // The nine operators =, +=, -=, *=, /=, %=, &=, |= and ^= give attributes 0 to 8 on the target
    // record. Each instruction keeps its own source line, counting from 4.
    for (int op = 0; op <= 8; ++op) {
        EXPECT_EQ(At(output, static_cast<size_t>(op)).arguments[0].attribute, op);
        EXPECT_EQ(At(output, static_cast<size_t>(op)).line, 4 + op);
    }
    // += on a text uses attribute 1, the same as on an int.
    EXPECT_EQ(At(output, 9).arguments[0].attribute, 1);
}

TEST(Compiler, MessagesCarryTheirTextValuesControlsAndIdentity)
{
    const auto output
        = Compile("global text name = \"花子\"\nSYSTEM_START:\n> こんにちは、{name}さん。[wait]\n"
                  ">   {1.5}\\[x\\] [page]\n\n> second\n");
    // The two > lines join into one message, which the blank line ends, and the last > starts a
    // second one. The spaces after the second > are dropped, and \[ and \] write plain brackets.
    // The line break between the joined lines becomes a MessageSettings of its own.
    EXPECT_EQ(Slots(output),
        "MessageText MessageValue MessageText MessageSettings MessageSettings MessageValue MessageText "
        "MessageSettings MessageEnd MessageText MessageEnd EndProgram");
    // Message text is stored in CP932, so the expected code is built from the converted text.
    EXPECT_EQ(At(output, 0).arguments[0].code, writer::TextCode(platform::Utf8ToCp932("こんにちは、")));
    EXPECT_EQ(At(output, 1).arguments[0].evaluatorKind, 3);
    EXPECT_EQ(At(output, 3).arguments[0].parameterIndex, 15); // [wait]
    EXPECT_EQ(At(output, 4).arguments[0].parameterIndex, 11); // the line break between the lines
    EXPECT_EQ(At(output, 5).arguments[0].evaluatorKind, 2);
    EXPECT_EQ(At(output, 6).arguments[0].code, writer::TextCode("[x] "));
    EXPECT_EQ(At(output, 7).arguments[0].parameterIndex, 12); // [page]
    // Identity: script 0, message 1 of the script; then the CRC of the text as written.
    const auto& raw = *At(output, 8).arguments[0].raw;
    // Byte 0 is the message's number within the script and bytes 1 to 3 are 0. Bytes 4 to 7 hold
    // the checksum with its low byte first.
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1] | raw[2] | raw[3], 0);
    // The checksum covers the lines as joined: the leading spaces are gone, the escapes are kept
    // and a single \n stands between the lines.
    const uint32_t checksum = writer::LabelChecksum("こんにちは、{name}さん。[wait]\n{1.5}\\[x\\] [page]");
    EXPECT_EQ(raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<uint32_t>(raw[7]) << 24, checksum);
    // The second message of the script is numbered 2.
    EXPECT_EQ((*At(output, 10).arguments[0].raw)[0], 2);
    EXPECT_EQ(At(output, 9).line, 6);
}

TEST(Compiler, DeclarationsNumberVariablesAndDeclareTheBuiltInValues)
{
    const auto output
        = Compile("const N = 2 * 3\nglobal int a[N][2] = -5\nlocal real r = 1\nlocal text t = \"x\" + \"y\"\n"
                  "SYSTEM_START:\n",
            { { "other.kts", "local int r = 4\nglobal text g\n" } });
    const auto* a = FindCompiledVariable(output, "a");
    ASSERT_NE(a, nullptr);
    // Numbers run from 1000 across both files in order: a is 1000, main's r 1001, t 1002, other's
    // r 1003 and g 1004. const N takes no number, and its 2 * 3 gives a its first dimension of 6.
    EXPECT_EQ(a->number, 1000);
    EXPECT_EQ(a->dimensions, (std::vector<uint32_t> { 6, 2 }));
    // The two locals named r are separate variables, told apart by the script index.
    EXPECT_EQ(FindCompiledVariable(output, "r", 0)->number, 1001);
    EXPECT_EQ(FindCompiledVariable(output, "r", 1)->number, 1003);
    EXPECT_EQ(FindCompiledVariable(output, "g", 1)->number, 1004);
    EXPECT_EQ(output.game.highestVariable, 1004);
    EXPECT_EQ(output.game.builtinCount, 5);
    bool sawDateTime = false;
    // Built-in values such as DateTime, which is variable 0 with 16 entries, are declared beside
    // the script's variables. A global has scope 1 and a local has scope 2 with its script as
    // owner. Constant initial values are folded, as "x" + "y" is to "xy".
    for (const auto& declaration : output.game.declarations) {
        if (declaration.variable == 0) {
            sawDateTime = true;
            EXPECT_EQ(declaration.dimensions, std::vector<uint32_t> { 16 });
        }
        if (declaration.variable == 1000) {
            EXPECT_EQ(declaration.scope, 1);
            EXPECT_EQ(declaration.integerValue, -5);
        }
        if (declaration.variable == 1003) {
            EXPECT_EQ(declaration.scope, 2);
            EXPECT_EQ(declaration.owner, 1);
        }
        if (declaration.variable == 1002) {
            EXPECT_EQ(declaration.textCode, writer::TextCode("xy"));
        }
    }
    EXPECT_TRUE(sawDateTime);
    EXPECT_EQ(output.game.declarations.size(), BuiltinValues().size() + 5);
}

TEST(Compiler, ATextHoldingEveryDelimiterIsJoinedFromParts)
{
    const auto output = Compile("global text s\nSYSTEM_START:\n  s = \"\\\"'`|#~^$@!?;:\"\n");
    const auto& code = At(output, 0).arguments[1].code;
    // A text that holds every one of these delimiters is written as two texts joined by +, the
    // first running up to ~ and the second starting at ^.
    EXPECT_EQ(DescribeExpression(code.data(), code.size()), "\"\\\"'`|#~\" + \"^$@!?;:\"");
}

TEST(Compiler, BuiltInValueNamesAreDocumented)
{
    // Reads docs/language.md beside the test data. If the file cannot be read, the text is empty
    // and the marker asserts fail.
    const std::string path = std::string(KESTO_TEST_DATA_DIR) + "/../../docs/language.md";
    std::ifstream file(path);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    const std::string begin = "<!-- built-in values: generated -->\n";
    const std::string end = "<!-- end of built-in values -->";
    const size_t from = text.find(begin);
    const size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string table = RenderBuiltinValueTable();
    // With KESTO_UPDATE_DOCS set, the table is written between the markers and the test returns
    // without comparing.
    if (std::getenv("KESTO_UPDATE_DOCS")) {
        // The replaced span starts just after the begin marker and ends at the end marker, which
        // stays in place.
        text.replace(from + begin.size(), to - from - begin.size(), table);
        std::ofstream(path) << text;
        return;
    }
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), table)
        << "regenerate with KESTO_UPDATE_DOCS=1 build/tests/tests_compiler --gtest_filter='*Documented'";
}

TEST(ProjectFile, SettingsAndTheirErrors)
{
    ProjectFile project;
    Diagnostics diagnostics;
    // yes/no, on/off and true/false all parse as flags. Extensions may be written with or without
    // a dot and separated by spaces or commas, and the unused order entries are 0. sources is
    // split at commas with the spaces trimmed.
    EXPECT_TRUE(
        ParseProjectFile("# a game\ntitle = \"デモ\"\nwidth = 800\nheight = 600\nshow_window = no\n"
                         "image_order = .jpg gif\nsound_order = wav\ndevelopment = yes\nresizable = on\n"
                         "caption = false\nframe_thread = 0\nsound = off\nsources = a.kts, b/c.kts\n",
            "kesto.project", project, diagnostics))
        << FormatDiagnostics(diagnostics);
    const auto& s = project.settings;
    // The title is stored in CP932, not UTF-8.
    EXPECT_EQ(s.title, platform::Utf8ToCp932("デモ"));
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.showFlag, 0);
    EXPECT_EQ(s.imageExtensionOrder, (std::array<uint8_t, 4> { 3, 4, 0, 0 }));
    EXPECT_EQ(s.soundExtensionOrder, (std::array<uint8_t, 2> { 2, 0 }));
    EXPECT_EQ(s.developmentFlag, 1);
    EXPECT_EQ(s.resizable, 1);
    EXPECT_EQ(s.caption, 0);
    EXPECT_EQ(s.soundOn, 0);
    EXPECT_EQ(project.sources, (std::vector<std::string> { "a.kts", "b/c.kts" }));

    // Each text alone must fail to parse and report the expected message. width = 127 is one under
    // the smallest width. The title case is over 128 ASCII bytes.
    const struct {
        const char* text;
        const char* expected;
    } errors[] = {
        { "width = 127\n", "kesto.project: the window is 128 … 8192 wide" },
        { "width = 0\nheight = 0\nsound = maybe\n", "kesto.project:3:1: sound is yes or no" },
        { "\ncolour = red\n", "kesto.project:2:1: unknown key 'colour'" },
        { "image_order = png, tiff\n", "unknown extension 'tiff'" },
        { "sound_order = ogg ogg\n", "'ogg' is listed twice" },
        { "title = "
          "01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
          "89"
          "0123456789012345678901234567890\n",
            "the title holds at most 128 bytes" },
        { "height\n", "kesto.project:1:1: expected 'key = value'" },
    };
    for (const auto& c : errors) {
        ProjectFile other;
        Diagnostics found;
        EXPECT_FALSE(ParseProjectFile(c.text, "kesto.project", other, found)) << c.text;
        EXPECT_NE(FormatDiagnostics(found).find(c.expected), std::string::npos) << FormatDiagnostics(found);
    }
}

TEST(CompilerTool, BuildsDumpsAndPacks)
{
    test::TempFolder project;
    test::TempFolder game;
    ASSERT_TRUE(project.WriteFile("kesto.project", "title = Dump\n"));
    ASSERT_TRUE(project.WriteFile(
        "main.kts", "global int x\nSYSTEM_START:\n    repeat 2\n        x += LoopCounter\n    end\n"));
    // A script file no longer produced by the project must be removed by the build.
    ASSERT_TRUE(project.WriteFile("ktbin/ktt00007.kbn", "stale"));
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> arguments = { "build", project.path() };
    ASSERT_EQ(RunCompilerTool(arguments, out, err), 0) << err.str();
    // repeat 2 with one statement gives four instructions: LoopBegin, Assign, the loop's end and
    // EndProgram.
    EXPECT_NE(out.str().find("compiled 1 script (4 instructions)"), std::string::npos) << out.str();
    EXPECT_TRUE(project.ReadFile("ktbin/ktt00007.kbn").empty()) << "a stale script stays behind";

    // The dump shows each instruction's source line, command and arguments.
    std::ostringstream dump;
    arguments = { "dump", project.Join("ktbin/ktt00000.kbn") };
    ASSERT_EQ(RunCompilerTool(arguments, dump, err), 0) << err.str();
    const std::string text = dump.str();
    // Each dump line gives the instruction index, its source line, the command, and every record
    // with its target or kind.
    EXPECT_NE(text.find("    0      3  LoopBegin Reserved->0, Count=2 [kind 1], Exit->2"), std::string::npos)
        << text;
    EXPECT_NE(text.find("    1      4  Assign Target+=&$1000 [kind 1], Value=LoopCounter [kind 1]"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("    3      5  EndProgram"), std::string::npos) << text;
    // Every table must dump to more than 40 characters.
    for (const char* table :
        { "ktc.kbn", "kte.kbn", "ktt.kbn", "ktt_list.kbn", "ktv.kbn", "ktl.kbn", "ktcfg.kbn" }) {
        std::ostringstream shown;
        arguments = { "dump", project.Join(std::string("ktbin/") + table) };
        EXPECT_EQ(RunCompilerTool(arguments, shown, err), 0) << table << err.str();
        EXPECT_GT(shown.str().size(), 40u) << table;
    }

    // A damaged file is shown as far as it goes; an unknown name is refused.
    auto bytes = project.ReadFile("ktbin/ktt00000.kbn");
    // Cutting 20 bytes from the end makes the dump stop with "!! damaged" and exit with 1. A file
    // that is not a known table exits with 2.
    bytes.resize(bytes.size() - 20);
    ASSERT_TRUE(project.WriteFile("cut/ktt00000.kbn", bytes));
    std::ostringstream damaged;
    arguments = { "dump", project.Join("cut/ktt00000.kbn") };
    EXPECT_EQ(RunCompilerTool(arguments, damaged, err), 1);
    EXPECT_NE(damaged.str().find("!! damaged"), std::string::npos) << damaged.str();
    arguments = { "dump", project.Join("kesto.project") };
    EXPECT_EQ(RunCompilerTool(arguments, damaged, err), 2);

    // --pack writes one pack that the engine plays as distributed data.
    arguments = { "build", project.path(), "-o", game.path(), "--pack" };
    ASSERT_EQ(RunCompilerTool(arguments, out, err), 0) << err.str();
    EXPECT_FALSE(game.ReadFile("ktbin.kpf").empty());
    EXPECT_TRUE(game.ReadFile("ktbin/ktc.kbn").empty());
    // The packed game is played headless for 10 frames. Variable 1000, x, must hold 3, the sum of
    // LoopCounter over both rounds.
    const auto run = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "--frames=10",
        "--dump=" + game.Join("dump.json"), game.path() });
    const auto dumped = game.ReadFile("dump.json");
    EXPECT_NE(std::string(dumped.begin(), dumped.end())
                  .find("\"1000\": {\"type\": 1, \"dims\": [], \"values\": [3]}"),
        std::string::npos)
        << run.output;

    // A loose build into the same folder takes the pack away again.
    arguments = { "build", project.path(), "-o", game.path() };
    ASSERT_EQ(RunCompilerTool(arguments, out, err), 0) << err.str();
    EXPECT_TRUE(game.ReadFile("ktbin.kpf").empty());
    EXPECT_FALSE(game.ReadFile("ktbin/ktc.kbn").empty());

    // Usage errors.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> { {}, { "build" },
             { "build", project.Join("missing") }, { "build", project.path(), "--fast" }, { "frob" } }) {
        std::ostringstream ignored;
        EXPECT_EQ(RunCompilerTool(bad, ignored, ignored), 2);
    }
}

TEST(CompilerTool, SurvivesAnyInput)
{
    // A fixed-seed sample of what the fuzz target explores: random bytes and cut-up programs.
    const std::string program = "global int a[3]\nglobal text t = \"é\"\nSYSTEM_START:\n  if a[1] > 2\n"
                                "    call f(1, \"x\") -> a[0]\n  end\n> Hi {t}[wait]\nsub f(int x, text y)\n"
                                "  return x\nend\n";
    uint32_t seed = 12345;
    // A linear congruential generator on uint32_t, which wraps modulo 2^32, so the same 300 rounds
    // are replayed on every run.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
    for (int round = 0; round < 300; ++round) {
        std::string text = program;
        // Each round makes 1 to 6 edits on a fresh copy of the program.
        const int edits = 1 + static_cast<int>(next() % 6);
        for (int e = 0; e < edits; ++e) {
            // at may equal text.size(), which insert and erase both accept. erase also shortens a
            // count that runs past the end.
            const size_t at = next() % (text.size() + 1);
            switch (next() % 3) {
            case 0:
                // The inserted byte comes from bits 8 and up of the generator's value, so any byte
                // value may be inserted.
                text.insert(at, 1, static_cast<char>(next() >> 8));
                break;
            case 1:
                text.erase(at, next() % 8);
                break;
            default:
                text.insert(at, "(((");
                break;
            }
        }
        CompileOutput output;
        Diagnostics diagnostics;
        const std::vector<CompileSource> sources = { { "main.kts", text } };
        // The result is ignored: the round only has to return.
        CompileScripts(sources, output, diagnostics);
    }
    // A chain of operators as long as a line can be is refused before the passes that walk
    // expressions recursively see it.
    std::string chain = "global int i\nSYSTEM_START:\n    i = 1";
    for (int k = 0; k < 100000; ++k) {
        chain += " + 1";
    }
    const std::string errors = test::CompileErrors({ { "main.kts", chain + "\n" } });
    EXPECT_NE(errors.find("main.kts:3:"), std::string::npos) << errors.substr(0, 200);
    EXPECT_NE(errors.find("too many operators"), std::string::npos) << errors.substr(0, 200);
}

} // namespace
} // namespace kesto::compiler
