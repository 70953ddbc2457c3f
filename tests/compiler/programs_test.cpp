// Programs compiled from the script language and played in the headless engine; their
// variables are read back from the state dump.
#include <gtest/gtest.h>

#include "support/compiled_program.hpp"

namespace kesto::test {
namespace {

using Values = std::vector<std::string>;

// Shared check for every test here. ASSERT_* inside this void helper only returns from the helper,
// so after a failed compile the calling test still goes on to its own value checks.
void ExpectRan(const ProgramRun& run)
{
    // The compile diagnostics are printed only when compiling failed, since without a compiled
    // program nothing else here means anything.
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_FALSE(run.result.timedOut);
    // An empty dump leaves no variables to read back, so the engine's status and output are shown
    // to explain why.
    ASSERT_FALSE(run.dump.empty()) << "status " << run.result.status << ": " << run.result.output;
    // The dump and the engine output are printed so that a runtime error can be located.
    EXPECT_TRUE(run.Errors().empty()) << run.dump << run.result.output;
}

TEST(Programs, EveryControlFlowForm)
{
    // LoopCounter counts passes from 1, so repeat 4 hits each branch once. The while sums 1 to 5
    // for 15, repeat 2 + 1 runs three passes adding 1+2+3 = 6, and repeat 0 never runs its body.
    const auto run = CompileAndRun({ { "main.kts", R"(
global int branch[4]
global int whileSum = 0
global int repeatPasses = 0
global int zeroPasses = 0
global int endless = 0
global text order = ""
global int continued = 0
global int jumped = 0
global int again = 0
global int found = 0
global int callsInLoop = 0
local int i = 0
local int n = 0

SYSTEM_START:
    repeat 4
        n = LoopCounter
        if n == 1
            branch[0] = 10
        elif n == 2
            branch[1] = 20
        else if n == 3
            branch[2] = 30
        else
            branch[3] = 40
        end
    end
    while i < 5
        i += 1
        whileSum += i
    end
    repeat 2 + 1
        repeatPasses += LoopCounter
    end
    repeat 0
        zeroPasses += 1
    end
    loop
        endless += 1
        if endless == 7
            break
        end
    end
    // break 2 leaves a while and the repeat around it
    repeat 3
        i = 0
        while true
            i += 1
            if LoopCounter == 2 and i == 2
                break 2
            end
            order += str(LoopCounter) + str(i) + " "
            if i == 3
                break
            end
        end
    end
    // continue in a while, and continue 2 from a while to the next pass of a repeat
    i = 0
    while i < 6
        i += 1
        if i % 2 == 0
            continue
        end
        continued += i
    end
    repeat 3
        i = 0
        while i < 10
            i += 1
            if i == 2
                continue 2
            end
            continued += 100
        end
    end
    // goto out of two blocks, and back to a label inside a loop
    repeat 5
        if LoopCounter == 3
            goto out
        end
        jumped += 1
    end
out:
    jumped += 10
    repeat 2
retry:
        again += 1
        if again == 1
            goto retry
        end
    end
    // a return from inside blocks of a sub leaves the caller's loop as it was
    repeat 3
        call find(LoopCounter) -> found
        callsInLoop += LoopCounter
    end

sub find(int k)
    n = 0
    while true
        repeat 5
            n += 1
            if n == k
                return n * 100
            end
        end
    end
end
)" } });
    ExpectRan(run);
    EXPECT_EQ(run.Values("branch"), (Values { "10", "20", "30", "40" }));
    EXPECT_EQ(run.Value("whileSum"), "15");
    EXPECT_EQ(run.Value("repeatPasses"), "6");
    EXPECT_EQ(run.Value("zeroPasses"), "0");
    EXPECT_EQ(run.Value("endless"), "7");
    // Pass 1 appends i = 1, 2 and 3, then a plain break leaves only the while. In pass 2, i = 2
    // triggers break 2 before appending, so only "21 " follows and pass 3 never runs.
    EXPECT_EQ(run.Value("order"), "11 12 13 21 ");
    // The odd i of the first while give 1+3+5 = 9. Each of the three repeat passes adds 100 at i =
    // 1, then continue 2 at i = 2 moves to the next pass, adding 300 in all.
    EXPECT_EQ(run.Value("continued"), "309");
    // Passes 1 and 2 add 1 each, pass 3 jumps to out before adding, and out adds 10, giving 12.
    EXPECT_EQ(run.Value("jumped"), "12");
    // The jump back to retry in pass 1 adds a second increment without using up a pass, so pass 2
    // brings the total to 3.
    EXPECT_EQ(run.Value("again"), "3");
    // find(k) returns k * 100 from inside its repeat and while, and the last call has k = 3.
    // callsInLoop = 1+2+3 = 6 shows the caller's LoopCounter kept counting after each return.
    EXPECT_EQ(run.Value("found"), "300");
    EXPECT_EQ(run.Value("callsInLoop"), "6");
}

// combine's three results are assigned in order to the targets after the arrow: combine(2, 3.5,
// "a", 4) gives 2*4 = 8, 3.5*2 = 7 and "a-" + str(2).
TEST(Programs, CallsAcrossFilesWithArgumentsAndResults)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global int product = 0
global real doubled = 0.0
global text label = ""
global int givenCount = 0
global int factorial = 0
global int dynamicProduct = 0
global text dynamicLabel = ""

SYSTEM_START:
    call combine(2, 3.5, "a", 4) -> product, doubled, label
    count_given(7) -> givenCount
    call factorial_of(10) -> factorial
    call ("comb" + "ine")(3, 0.25, "b", 5) -> dynamicProduct, doubled, dynamicLabel
)" },
        { "lib/math.kts", R"(
local int partial = 0

sub combine(int a, real b, text c, int d)
    return a * d, b * 2, c + "-" + str(a)
end

sub count_given(int a, int b)
    return given(a) + given(b)
end

sub factorial_of(int n)
    if n <= 1
        return 1
    end
    call factorial_of(n - 1) -> partial
    return n * partial
end
)" } });
    ExpectRan(run);
    EXPECT_EQ(run.Value("product"), "8");
    EXPECT_EQ(run.Value("label"), "a-2");
    // count_given is called without the call keyword and with one of its two arguments. given(a) +
    // given(b) equalling 1 means only a counts as passed.
    EXPECT_EQ(run.Value("givenCount"), "1");
    // factorial_of recurses through the shared local partial, which is read right after each inner
    // call stores into it, and the parameter n keeps its own value at each level, giving 10! =
    // 3628800.
    EXPECT_EQ(run.Value("factorial"), "3628800");
    // The callee name is built at run time from "comb" + "ine", so combine runs with 3 and 5 for
    // 15 and "b-" + str(3).
    EXPECT_EQ(run.Value("dynamicProduct"), "15");
    // doubled held 7 after the first call and is overwritten by the dynamic call's 0.25 * 2.
    EXPECT_EQ(run.Value("doubled"), "0.5");
    EXPECT_EQ(run.Value("dynamicLabel"), "b-3");
}

TEST(Programs, LocalVariablesStartWhenTheirScriptLoads)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global int first = 0
global int second = 0
global text trail = ""
local int counter = 5

SYSTEM_START:
    call bump() -> first, trail
    call bump() -> second, trail
)" },
        { "counter.kts", R"(
local int counter = 40
local text marks = "start"

sub bump()
    counter += 1
    marks += "+"
    return counter, marks
end
)" } });
    ExpectRan(run);
    // counter.kts's counter starts from its own 40 rather than main.kts's 5, so bump yields 41
    // then 42, and marks gains one "+" per call.
    EXPECT_EQ(run.Value("first"), "41");
    EXPECT_EQ(run.Value("second"), "42");
    EXPECT_EQ(run.Value("trail"), "start++");
    // The second argument picks which of the two same-named locals is read, and main.kts's counter
    // stays at its initial 5.
    EXPECT_EQ(run.Value("counter", 0), "5");
    EXPECT_EQ(run.Value("counter", 1), "42");
}

TEST(Programs, TextsWithEscapesAndTwoByteCharacters)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global text escaped = "tab\there \"quoted\" back\\slash\nnext"
global text joined = ""
global text real_text = ""
global text delimiters = ""
global int same = 0
global int different = 0
global int parsed = 0
global real parsedReal = 0.0
const NAME = "太郎"
global text fromConstant = NAME + "さん"

SYSTEM_START:
    joined = "日本" + "語" + str(12) + str(-3)
    real_text = "x=" + str(1.5)
    delimiters = "\"'`|#~^$@!?;:"
    same = "日本語" == "日本" + "語"
    different = "ア" != "イ"
    parsed = val("0x1F") + val("12")
    parsedReal = val("-1.5")
)" } });
    ExpectRan(run);
    EXPECT_EQ(run.Value("escaped"), "tab\there \"quoted\" back\\slash\nnext");
    EXPECT_EQ(run.Value("joined"), "日本語12-3");
    // str of a real prints six decimals here, while str(-3) keeps its sign.
    EXPECT_EQ(run.Value("real_text"), "x=1.500000");
    EXPECT_EQ(run.Value("delimiters"), "\"'`|#~^$@!?;:");
    // Text comparisons yield 1 or 0, stored here into int globals.
    EXPECT_EQ(run.Value("same"), "1");
    EXPECT_EQ(run.Value("different"), "1");
    // val also parses hexadecimal text: 0x1F is 31, plus 12 gives 43.
    EXPECT_EQ(run.Value("parsed"), "43");
    EXPECT_EQ(run.Value("parsedReal"), "-1.5");
    // A const text can be used in a global's initializer.
    EXPECT_EQ(run.Value("fromConstant"), "太郎さん");
}

TEST(Programs, EveryOperator)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Each case is stored into an int element, so real results are truncated toward zero (7.9 to
    // 7, -7.9 to -7, 2.5 * 3 = 7.5 to 7). Division and remainder by zero give 0, and the largest
    // int64 plus 1 wraps to the smallest.
    const Case integers[] = {
        { "7 + 3", "10" },
        { "7 - 10", "-3" },
        { "6 * 7", "42" },
        { "7 / 2", "3" },
        { "-7 / 2", "-3" },
        { "7 / 0", "0" },
        { "7 % 3", "1" },
        { "-7 % 2", "-1" },
        { "7 % 0", "0" },
        { "5 == 5", "1" },
        { "5 != 5", "0" },
        { "3 < 4", "1" },
        { "3 > 4", "0" },
        { "3 <= 3", "1" },
        { "4 >= 5", "0" },
        { "1 && 0", "0" },
        { "1 || 0", "1" },
        { "2 and 3", "1" },
        { "0 or 0", "0" },
        { "12 & 10", "8" },
        { "12 | 10", "14" },
        { "12 ^ 10", "6" },
        { "-(-5)", "5" },
        { "!0", "1" },
        { "not 7", "0" },
        { "~0", "-1" },
        { "2 + 3 * 4", "14" },
        { "(2 + 3) * 4", "20" },
        { "10 - 2 - 3", "5" },
        { "100 / 10 / 5", "2" },
        { "1 + 2 == 3 && 4 > 3", "1" },
        { "0x10 + 1_000", "1016" },
        { "\"ab\" == \"ab\"", "1" },
        { "\"ab\" != \"ab\"", "0" },
        { "true + true", "2" },
        { "9223372036854775807 + 1", "-9223372036854775808" },
        { "7.9", "7" },
        { "-7.9", "-7" },
        { "2.5 * 3", "7" },
        { "2.5 > 2", "1" },
        { "Pi > 3.14", "1" },
    };
    // Stored into real elements, the same 7 / 2 gives 3.5. Values print without trailing zeros and
    // with up to 17 significant digits, as 0.1 + 0.2 and Pi show.
    const Case reals[] = {
        { "7.0 / 2", "3.5" },
        { "7 / 2", "3.5" },
        { "1.5 * 4", "6" },
        { "0.1 + 0.2", "0.30000000000000004" },
        { "-2.5", "-2.5" },
        { "real(7) / 2", "3.5" },
        { "1e3", "1000" },
        { "7.5 / 0", "0" },
        { "Pi", "3.1415926535897931" },
    };
    // Array lengths come from the case tables, so adding a case needs no other change, and each
    // case becomes one assignment at its own index.
    std::string source = "global int results[" + std::to_string(std::size(integers)) + "]\nglobal real reals["
        + std::to_string(std::size(reals)) + "]\nglobal int ops = 10\nSYSTEM_START:\n";
    for (size_t i = 0; i < std::size(integers); ++i) {
        source += "    results[" + std::to_string(i) + "] = " + integers[i].expression + "\n";
    }
    for (size_t i = 0; i < std::size(reals); ++i) {
        source += "    reals[" + std::to_string(i) + "] = " + reals[i].expression + "\n";
    }
    // 10 + 5 = 15, - 3 = 12, * 4 = 48, / 5 = 9, % 5 = 4, & 6 = 4, | 8 = 12, ^ 3 = 15
    source += "    ops += 5\n    ops -= 3\n    ops *= 4\n    ops /= 5\n    ops %= 5\n    ops &= 6\n    ops "
              "|= 8\n"
              "    ops ^= 3\n";
    const auto run = CompileAndRun({ { "main.kts", source } });
    ExpectRan(run);
    const auto results = run.Values("results");
    // Checking the count first keeps the index loop within results.
    ASSERT_EQ(results.size(), std::size(integers));
    for (size_t i = 0; i < std::size(integers); ++i) {
        // The expression is printed so a failing case can be found by its text.
        EXPECT_EQ(results[i], integers[i].expected) << integers[i].expression;
    }
    const auto realResults = run.Values("reals");
    ASSERT_EQ(realResults.size(), std::size(reals));
    for (size_t i = 0; i < std::size(reals); ++i) {
        EXPECT_EQ(realResults[i], reals[i].expected) << reals[i].expression;
    }
    EXPECT_EQ(run.Value("ops"), "15");
}

TEST(Programs, TasksRunBesideTheMainTaskAndEnd)
{
    // start runs worker beside SYSTEM_START under the name given after as. Main keeps running for
    // three frames, one Wait per pass, while worker waits one frame before writing its results.
    const auto run = CompileAndRun({ { "main.kts", R"(
global int doubled = 0
global text name = ""
global int mainFrames = 0

SYSTEM_START:
    start worker(21, 2.5) as "helper", Order = 5
    repeat 3
        mainFrames += 1
        Wait Frames = 1
    end
)" },
        { "worker.kts", R"(
task worker(int x, real whole)
    Wait Frames = 1
    doubled = x * whole
    name = "w" + TaskName
end
)" } });
    ExpectRan(run);
    EXPECT_EQ(run.Value("doubled"), "42");
    // TaskName reads the name given with as, so name becomes "w" + "helper".
    EXPECT_EQ(run.Value("name"), "whelper");
    EXPECT_EQ(run.Value("mainFrames"), "3");
    // The task ended at its end.
    EXPECT_EQ(run.dump.find("\"name\": \"helper\""), std::string::npos) << run.dump;
}

} // namespace
} // namespace kesto::test
