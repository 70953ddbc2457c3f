/*
 * Drives the script machine's expression evaluator and argument evaluation without an engine
 * around it. Code assembles token streams by hand, and EvaluatorFixture builds a Machine with stub
 * built-ins, a stub host and a few shaped variables. Each test passes that code through
 * EvaluateNumber, EvaluateText or EvaluateArgumentRecords. It then checks the result, the reported
 * error codes, the stop flag, the evaluator status and the record of the last variable read. The
 * global allocation operators are replaced so that one test can show a repeated evaluation
 * allocates nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "resources/file_access.hpp"
#include "script/arguments.hpp"
#include "script/evaluator.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"

// Counts every allocation of the test program, so that a test can show that a stretch of code
// allocates nothing. The replacements pair malloc with free, which the compiler cannot see
// through when it inlines them. The sanitizers bring their own allocator, so checked builds
// count nothing.
#if defined(KESTO_CHECKED_BUILD)
#define KESTO_COUNTS_ALLOCATIONS 0
#else
#define KESTO_COUNTS_ALLOCATIONS 1
#endif
namespace {
// Every operator new and operator new[] call adds one here, and tests compare two loads taken
// around a stretch of code rather than reading an absolute count.
std::atomic<long> allocationCount { 0 };
}

#if KESTO_COUNTS_ALLOCATIONS
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A zero-byte request is raised to one byte, because malloc(0) may return null, which would
// otherwise be taken as a failure and throw bad_alloc.
void* operator new(size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once, not twice.
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The sized forms ignore the size, since free needs only the pointer that malloc returned.
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
#endif

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;

// Expression code, token by token: {operator, 16-bit operand length, operand}.
struct Code {
    std::vector<uint8_t> bytes;

    // The length goes low byte first, so a three-byte operand gives the header op, 3, 0, and a
    // token with no operand takes exactly three bytes.
    Code& Token(char op, std::vector<uint8_t> operand = {})
    {
        bytes.push_back(static_cast<uint8_t>(op));
        bytes.push_back(static_cast<uint8_t>(operand.size()));
        bytes.push_back(static_cast<uint8_t>(operand.size() >> 8));
        bytes.insert(bytes.end(), operand.begin(), operand.end());
        return *this;
    }
    // Writes the low size bytes of value, least significant first, so Constant('W', 0x8000, 2)
    // gives the operand 00 80, which the evaluator reads back as -32768 by sign extension.
    Code& Constant(char op, uint64_t value, int size)
    {
        std::vector<uint8_t> operand;
        for (int i = 0; i < size; ++i) {
            operand.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return Token(op, operand);
    }
    // An 'L' token always carries all eight bytes, so Int(x) takes 3 + 8 = 11 bytes of code.
    Code& Int(int64_t value) { return Constant('L', static_cast<uint64_t>(value), 8); }
    // The double's bit pattern is stored unchanged, so the evaluator sees the exact value,
    // including the sign of -2.9.
    Code& Real(double value) { return Constant('F', std::bit_cast<uint64_t>(value), 8); }
    // The delimiter opens and closes the operand, so Text("abc") has a five-byte operand and takes
    // eight bytes of code in all.
    Code& Text(std::string_view text, char delimiter = '"')
    {
        std::vector<uint8_t> operand { static_cast<uint8_t>(delimiter) };
        operand.insert(operand.end(), text.begin(), text.end());
        operand.push_back(static_cast<uint8_t>(delimiter));
        return Token('M', operand);
    }
    // The operand is three bytes: the sigil, then the variable number low byte first.
    Code& Variable(char op, int number, char sigil = '$')
    {
        return Token(op,
            { static_cast<uint8_t>(sigil), static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8) });
    }
    // 'H' reads a whole variable, 'V' opens an element access whose indices follow and end at ')',
    // and 'v' names a variable by reference, whose sigil is recorded as well.
    Code& Value(int number) { return Variable('H', number); }
    Code& Element(int number) { return Variable('V', number); }
    Code& Reference(int number, char sigil = '$') { return Variable('v', number, sigil); }
    Code& Op(char op) { return Token(op); }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

constexpr int kInteger = 1000; // 5
constexpr int kReal = 1001; // 2.5
constexpr int kText = 1002; // "hi"
constexpr int kGrid = 1003; // integers 2 x 3, element (1, 2) = 42
constexpr int kWords = 1004; // texts, 4 elements
// Inside the variable table but never shaped, so reading it reports 108010.
constexpr int kUndeclared = 1500;
constexpr int kPi = 10; // a real built-in value
// Shaped with 16 elements in SetUp, but its values come from TestBuiltins, so element 10 reads 100
// + 10 = 110.
constexpr int kDate = 0; // an integer built-in array

// Pi and the date array as the built-in values; every other built-in reads as 0.
class TestBuiltins : public BuiltinValues {
public:
    // Element e of kDate reads 100 + e, which lets a test see which index reached the built-in.
    int64_t ReadInteger(int number, int64_t element) override { return number == kDate ? 100 + element : 0; }
    double ReadReal(int number, int64_t) override { return number == kPi ? std::numbers::pi : 0.0; }
};

// The main window's size of the check kinds 25 and 26.
class TestHost : public MachineHost {
public:
    int WindowWidth() override { return width; }
    int WindowHeight() override { return height; }
    // With 640 x 480, check kind 25 accepts 639 but rejects 640 and -1, and kind 26 accepts 479
    // but rejects 480.
    int width = 0;
    int height = 0;
};

// A machine on its own, without an engine around it.
struct EvaluatorFixture : ::testing::Test {
    base::ReportState report;
    resources::ResourceStore resources;
    std::unique_ptr<Machine> machine;
    // Points into the TestHost that machine->host owns, kept so tests can set the window size
    // after SetUp.
    TestHost* host = nullptr;

    void SetUp() override
    {
        machine = std::make_unique<Machine>(report, resources);
        machine->builtins = std::make_unique<TestBuiltins>();
        auto testHost = std::make_unique<TestHost>();
        host = testHost.get();
        machine->host = std::move(testHost);
        // The table must exist before any ShapeVariable call; numbers up to kUndeclared fall
        // inside it, while 4000 is used as a number beyond it.
        ASSERT_EQ(AllocateVariableTable(*machine, 1999), 0);
        const uint32_t one[] = { 1 };
        const uint32_t grid[] = { 2, 3 };
        const uint32_t words[] = { 4 };
        const uint32_t dates[] = { 16 };
        // An empty size list makes a scalar, while kReal gets one dimension of size 1, and both
        // are stored and read at element 0.
        ASSERT_EQ(ShapeVariable(*machine, kInteger, kTypeInteger, {}), 0);
        ASSERT_EQ(ShapeVariable(*machine, kReal, kTypeReal, one), 0);
        ASSERT_EQ(ShapeVariable(*machine, kText, kTypeText, {}), 0);
        ASSERT_EQ(ShapeVariable(*machine, kGrid, kTypeInteger, grid), 0);
        ASSERT_EQ(ShapeVariable(*machine, kWords, kTypeText, words), 0);
        ASSERT_EQ(ShapeVariable(*machine, kPi, kTypeReal, {}), 0);
        ASSERT_EQ(ShapeVariable(*machine, kDate, kTypeInteger, dates), 0);
        StoreNumber(*machine, kInteger, 0, 5);
        StoreReal(*machine, kReal, 0, 2.5);
        StoreText(*machine, kText, 0, "hi");
        // In the 2 x 3 grid, element (i, j) is stored at i * 3 + j, so (1, 2) is element 5 and (1,
        // 0) is element 3.
        StoreNumber(*machine, kGrid, 5, 42);
        // Element 3 is the last of the four texts; elements 0 to 2 keep their initial contents.
        StoreText(*machine, kWords, 3, "last");
    }

    // The error codes reported so far, in order; tests clear it before each case so that codes do
    // not carry over.
    std::vector<base::ErrorCode>& History() { return machine->report.history; }

    // The kind selects the numeric mode and the result type, following the table checked in
    // EvaluatorKindTable.
    NumberResult Number(int kind, const Code& code)
    {
        return EvaluateNumber(*machine, kind, code.bytes.data(), code.size());
    }

    // The buffer is filled with initial first, so a case that writes nothing returns "unchanged",
    // and a positive length must match strlen, which shows the text ends at that length.
    std::string Text(int kind, const Code& code, std::string initial = "unchanged")
    {
        std::vector<char> buffer(kTextCapacity, '\0');
        std::memcpy(buffer.data(), initial.c_str(), initial.size() + 1);
        const int length = EvaluateText(*machine, kind, buffer.data(), code.bytes.data(), code.size());
        if (length > 0) {
            EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(length));
        }
        return buffer.data();
    }
};

TEST_F(EvaluatorFixture, IntegerOperators)
{
    struct Case {
        const char* name;
        Code code;
        int64_t expected;
        base::ErrorCode error;
    };
    const int64_t kMin = INT64_MIN;
    // Tokens are in postfix order, so 3 - 10 * 2 is coded 3, 10, 2, '*', '-', giving 3 - 20 = -17.
    // Other letters name operators: 'R' negates, 'Z' is >=, 'S' is <=, '!' is !=, 'A', 'O' and '^'
    // are bitwise, and 'i' turns a text into a number. A zero divisor gives 0 with no report, and
    // ',' between operands leaves 1 + 2 = 3 unchanged.
    const Case cases[] = {
        { "7 / 0", Code().Int(7).Int(0).Op('/'), 0, 0 },
        { "7 % 0", Code().Int(7).Int(0).Op('%'), 0, 0 },
        { "-7 / 2", Code().Int(-7).Int(2).Op('/'), -3, 0 },
        { "-7 % 2", Code().Int(-7).Int(2).Op('%'), -1, 0 },
        { "7 % -2", Code().Int(7).Int(-2).Op('%'), 1, 0 },
        { "min / -1 wraps", Code().Int(kMin).Int(-1).Op('/'), kMin, 0 },
        { "min % -1", Code().Int(kMin).Int(-1).Op('%'), 0, 0 },
        { "max + 1 wraps", Code().Int(INT64_MAX).Int(1).Op('+'), kMin, 0 },
        { "3 - 10 * 2", Code().Int(3).Int(10).Int(2).Op('*').Op('-'), -17, 0 },
        { "negate", Code().Int(4).Op('R'), -4, 0 },
        { "B sign-extends", Code().Constant('B', 0xFF, 1), -1, 0 },
        { "W sign-extends", Code().Constant('W', 0x8000, 2), -32768, 0 },
        { "I sign-extends", Code().Constant('I', 0xFFFFFFFE, 4), -2, 0 },
        { "F truncates", Code().Real(-2.9), -2, 0 },
        { "3 > 2", Code().Int(3).Int(2).Op('>'), 1, 0 },
        { "3 < 2", Code().Int(3).Int(2).Op('<'), 0, 0 },
        { "2 >= 2", Code().Int(2).Int(2).Op('Z'), 1, 0 },
        { "2 <= 1", Code().Int(2).Int(1).Op('S'), 0, 0 },
        { "5 = 5", Code().Int(5).Int(5).Op('='), 1, 0 },
        { "5 != 5", Code().Int(5).Int(5).Op('!'), 0, 0 },
        { "2 && 0", Code().Int(2).Int(0).Op('&'), 0, 0 },
        { "2 || 0", Code().Int(2).Int(0).Op('|'), 1, 0 },
        { "bit and", Code().Int(12).Int(10).Op('A'), 8, 0 },
        { "bit or", Code().Int(12).Int(10).Op('O'), 14, 0 },
        { "bit xor", Code().Int(12).Int(10).Op('^'), 6, 0 },
        { "separator", Code().Int(1).Op(',').Int(2).Op('+'), 3, 0 },
        { "texts equal", Code().Text("abc").Text("abc").Op('='), 1, 0 },
        { "texts differ", Code().Text("abc").Text("abd").Op('!'), 1, 0 },
        { "hex text", Code().Text("0x1F").Op('i'), 31, 0 },
        { "hex stops at a non-digit", Code().Text("0x1Fg7").Op('i'), 31, 0 },
        { "16 hex digits", Code().Text("0xFFFFFFFFFFFFFFFF").Op('i'), -1, 0 },
        { "decimal text", Code().Text("-123").Op('i'), -123, 0 },
        { "decimal saturates", Code().Text("99999999999999999999").Op('i'), INT64_MAX, 0 },
        { "fraction truncated", Code().Text("-1.5").Op('i'), -1, 0 },
        { "empty text", Code().Text("").Op('i'), 0, 0 },
        { "text with a letter", Code().Text("12a").Op('i'), 0, 108210 },
        { "two-byte text", Code().Text("1\x82\x50").Op('i'), 0, 108210 },
        { "text plus number", Code().Text("abc").Int(1).Op('+'), 0, 160010 },
        { "number equals text", Code().Int(1).Text("1").Op('='), 1, 160010 },
        { "unknown operator", Code().Int(1).Op('Q'), 1, 900030 },
        { "missing operand", Code().Int(1).Op('+'), 1, 900030 },
        { "short operand", Code().Constant('L', 1, 4), 0, 900030 },
        { "empty expression", Code(), 0, 0 },
    };
    // Where an error is expected, the integer is the value reached before it, such as 1 for
    // "unknown operator", or 1 for 1 = "1" even though 160010 is reported.
    for (const Case& c : cases) {
        History().clear();
        // A reported error sets stopFlag to 1, so it is cleared here; otherwise the next case
        // would start already stopped.
        machine->report.stopFlag = 0;
        const NumberResult result = Number(1, c.code);
        EXPECT_EQ(result.integer, c.expected) << c.name;
        EXPECT_FALSE(result.isReal) << c.name;
        if (c.error == 0) {
            EXPECT_TRUE(History().empty()) << c.name;
            EXPECT_EQ(machine->evaluator.status, EvaluationStatus::kOk) << c.name;
        } else {
            ASSERT_EQ(History().size(), 1u) << c.name;
            EXPECT_EQ(History()[0], c.error) << c.name;
            EXPECT_EQ(machine->report.stopFlag, 1) << c.name;
            EXPECT_EQ(machine->evaluator.status, EvaluationStatus::kReported) << c.name;
        }
    }
}

TEST_F(EvaluatorFixture, BadHexadecimalTextsStopWithoutAMessage)
{
    // Each of these stops with kFailed and reports nothing: "0x" has no digits, "0xg" starts with
    // a non-digit, and the last text has 17 hex digits, one more than the 16 that "16 hex digits"
    // accepts.
    for (const char* text : { "0x", "0xg", "0x11112222333344445" }) {
        Number(1, Code().Text(text).Op('i').Int(1).Op('+'));
        EXPECT_EQ(machine->evaluator.status, EvaluationStatus::kFailed) << text;
        EXPECT_TRUE(History().empty()) << text;
    }
}

TEST_F(EvaluatorFixture, MalformedTokensNeverReadPastTheExpression)
{
    // Each expression is cut short of what its last token claims.
    const Code whole = Code().Int(1).Text("abc").Value(kInteger);
    for (uint32_t length = 1; length < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.bytes.begin(), whole.bytes.begin() + length);
        History().clear();
        EvaluateNumber(*machine, 1, cut.data(), length);
        // Int(1) takes 11 bytes and Text("abc") takes 8 more, so lengths 11 and 19 end exactly
        // between tokens and evaluate without a report, while every other cut falls inside a token
        // and must report an error.
        const bool boundary = length == 11 || length == 19;
        EXPECT_EQ(History().empty(), boundary) << length;
    }
}

TEST_F(EvaluatorFixture, RealArithmeticAndKinds)
{
    struct Case {
        const char* name;
        int kind;
        Code code;
        double real;
        int64_t integer;
    };
    // Kinds 2, 4 and 7 compute 7 / 2 = 3.5 in real arithmetic and give the integer truncated to 3,
    // while kinds 1 and 6 divide as integers, so their real reads 3.0. In real mode remainder and
    // the bitwise operators keep the left operand, so 7.5 % 2 stays 7.5. Kinds 5 and 15 have no
    // evaluator and give 0 for both results.
    const Case cases[] = {
        { "7 / 2 real", 7, Code().Int(7).Int(2).Op('/'), 3.5, 3 },
        { "7 / 2 kind 2", 2, Code().Int(7).Int(2).Op('/'), 3.5, 3 },
        { "7 / 2 kind 1", 1, Code().Int(7).Int(2).Op('/'), 3.0, 3 },
        { "7 / 2 kind 6", 6, Code().Int(7).Int(2).Op('/'), 3.0, 3 },
        { "-7 / 2 kind 4", 4, Code().Int(-7).Int(2).Op('/'), -3.5, -3 },
        { "7 / 0 real", 7, Code().Int(7).Int(0).Op('/'), 0.0, 0 },
        { "remainder keeps left", 9, Code().Real(7.5).Int(2).Op('%'), 7.5, 7 },
        { "bit and keeps left", 11, Code().Real(6.5).Int(3).Op('A'), 6.5, 6 },
        { "bit or keeps left", 12, Code().Real(6.5).Int(3).Op('O'), 6.5, 6 },
        { "bit xor keeps left", 13, Code().Real(6.5).Int(3).Op('^'), 6.5, 6 },
        { "comparison gives 1.0", 14, Code().Real(2.5).Real(2.4).Op('>'), 1.0, 1 },
        { "real equality", 7, Code().Real(0.5).Real(0.5).Op('='), 1.0, 1 },
        { "negate", 7, Code().Real(2.25).Op('R'), -2.25, -2 },
        { "fraction text", 7, Code().Text("-1.5").Op('i'), -1.5, -1 },
        { "integer text", 7, Code().Text("12").Op('i'), 12.0, 12 },
        { "pi in real", 7, Code().Value(kPi), std::numbers::pi, 3 },
        { "pi in integer", 1, Code().Value(kPi), 3.0, 3 },
        { "real variable in integer", 1, Code().Value(kReal).Int(2).Op('*'), 4.0, 4 },
        { "real variable in real", 7, Code().Value(kReal).Int(2).Op('*'), 5.0, 5 },
        // An array index is integer arithmetic even inside a real expression.
        { "index truncated", 7, Code().Element(kGrid).Real(1.9).Real(2.7).Op(')').Real(0.5).Op('+'), 42.5,
            42 },
        { "no evaluator", 5, Code().Int(7), 0.0, 0 },
        { "no evaluator 15", 15, Code().Int(7), 0.0, 0 },
    };
    for (const Case& c : cases) {
        History().clear();
        const NumberResult result = Number(c.kind, c.code);
        // Exact equality is used because every expected value here, from 3.5 to pi as returned by
        // TestBuiltins, is produced without rounding.
        EXPECT_EQ(result.real, c.real) << c.name;
        EXPECT_EQ(result.integer, c.integer) << c.name;
        EXPECT_TRUE(History().empty()) << c.name;
    }
}

TEST_F(EvaluatorFixture, EvaluatorKindTable)
{
    struct Case {
        int kind;
        EvaluationMode numeric;
        bool real;
        EvaluationMode text;
    };
    // Of kinds 1 to 4, only kind 4 has real text evaluation. Kinds 6 to 14 have no text mode, and
    // all of them except 10 give real results. Kinds 0, 5, 10, 15, 16 and 255 have neither mode.
    const Case cases[] = {
        { 0, kModeNone, false, kModeNone },
        { 1, kModeInteger, false, kModeTextInteger },
        { 2, kModeReal, false, kModeTextInteger },
        { 3, kModeInteger, false, kModeTextInteger },
        { 4, kModeReal, false, kModeTextReal },
        { 5, kModeNone, false, kModeNone },
        { 6, kModeInteger, true, kModeNone },
        { 7, kModeReal, true, kModeNone },
        { 8, kModeInteger, true, kModeNone },
        { 9, kModeReal, true, kModeNone },
        { 10, kModeNone, false, kModeNone },
        { 11, kModeReal, true, kModeNone },
        { 12, kModeReal, true, kModeNone },
        { 13, kModeReal, true, kModeNone },
        { 14, kModeReal, true, kModeNone },
        { 15, kModeNone, false, kModeNone },
        { 16, kModeNone, false, kModeNone },
        { 255, kModeNone, false, kModeNone },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumericMode(c.kind), c.numeric) << c.kind;
        EXPECT_EQ(NumericResultIsReal(c.kind), c.real) << c.kind;
        EXPECT_EQ(TextMode(c.kind), c.text) << c.kind;
    }
}

TEST_F(EvaluatorFixture, Texts)
{
    struct Case {
        const char* name;
        int kind;
        Code code;
        std::string expected;
        base::ErrorCode error;
    };
    // Two 3000-character literals joined make 6000, which is cut to 4095. Likewise 4094 characters
    // plus a two-byte character would make 4096, so the pair is dropped whole and 4094 remain.
    const std::string big(3000, 'x');
    const std::string twoByte = "\x83\x5C"; // a trail byte equal to the backslash
    const Case cases[] = {
        { "line feed escape", 3, Code().Text("a\\nb"), "a\nb", 0 },
        { "tab and backslash", 3, Code().Text("\\t\\\\"), "\t\\", 0 },
        { "other escape dropped", 3, Code().Text("\\q"), "q", 0 },
        { "escaped delimiter still ends", 3, Code().Text("ab\\\"cd"), "ab", 0 },
        { "other delimiter", 3, Code().Text("a\"b", '\''), "a\"b", 0 },
        { "two-byte characters whole", 3, Code().Text(twoByte + "n"), twoByte + "n", 0 },
        { "concatenation", 3, Code().Text("abc").Text("def").Op('+'), "abcdef", 0 },
        { "integer to text", 3, Code().Int(-42).Op('s'), "-42", 0 },
        { "real to text", 4, Code().Int(3).Int(2).Op('/').Op('s'), "1.500000", 0 },
        { "real cut in integer text", 3, Code().Real(1.5).Op('s'), "1", 0 },
        { "text variable", 3, Code().Value(kText).Text("!").Op('+'), "hi!", 0 },
        { "text element", 1, Code().Element(kWords).Int(3).Op(')'), "last", 0 },
        { "number result leaves buffer", 3, Code().Int(5), "unchanged", 0 },
        { "no text evaluator", 5, Code().Text("x"), "unchanged", 0 },
        { "cut at 4095", 3, Code().Text(big).Text(big).Op('+'), std::string(4095, 'x'), 0 },
        { "cut literal", 3, Code().Text(std::string(5000, 'y')), std::string(4095, 'y'), 0 },
        // Cutting never leaves half a two-byte character.
        { "cut before two-byte", 3, Code().Text(std::string(4094, 'z')).Text(twoByte).Op('+'),
            std::string(4094, 'z'), 0 },
        { "NUL ends a literal", 3, Code().Text(std::string("ab\0cd", 5)), "ab", 0 },
        // A failed evaluation gives what entry 0 holds.
        { "text plus number", 3, Code().Text("a").Int(1).Op('+'), "a", 160010 },
    };
    for (const Case& c : cases) {
        History().clear();
        EXPECT_EQ(Text(c.kind, c.code), c.expected) << c.name;
        if (c.error == 0) {
            EXPECT_TRUE(History().empty()) << c.name;
        } else {
            // Compared as a whole vector, so a second report would fail the case as well.
            EXPECT_EQ(History(), std::vector<base::ErrorCode> { c.error }) << c.name;
        }
    }
    // The std::string overload replaces the string's contents and returns the new length, 3 for
    // "new".
    std::string text = "old";
    const Code code = Code().Text("new");
    EXPECT_EQ(EvaluateText(*machine, 2, text, code.bytes.data(), code.size()), 3);
    EXPECT_EQ(text, "new");
}

TEST_F(EvaluatorFixture, VariablesAndArrays)
{
    struct Case {
        const char* name;
        Code code;
        int64_t expected;
        base::ErrorCode error;
        int32_t number;
        int64_t element;
    };
    // Indices are full expressions, so (0, 1 + 1) reads element 0 * 3 + 2 = 2. An index may itself
    // read the grid: (1, grid(0, 2) + 2) is (1, 0 + 2), element 5, value 42. An index equal to the
    // size, a negative index, or more indices than dimensions report 107010, and a text index
    // reports 160010.
    const Case cases[] = {
        { "scalar", Code().Value(kInteger).Int(1).Op('+'), 6, 0, kInteger, 0 },
        { "element (1, 2) is 5", Code().Element(kGrid).Int(1).Int(2).Op(')'), 42, 0, kGrid, 5 },
        { "index expression", Code().Element(kGrid).Int(0).Int(1).Int(1).Op('+').Op(')'), 0, 0, kGrid, 2 },
        { "nested arrays",
            Code().Element(kGrid).Int(1).Element(kGrid).Int(0).Int(2).Op(')').Int(2).Op('+').Op(')'), 42, 0,
            kGrid, 5 },
        { "built-in element", Code().Element(kDate).Int(10).Op(')'), 110, 0, kDate, 10 },
        { "index at the size", Code().Element(kGrid).Int(2).Int(0).Op(')'), 0, 107010, kGrid, 0 },
        { "negative index", Code().Element(kGrid).Int(-1).Int(0).Op(')'), 0, 107010, kGrid, 0 },
        { "index beyond the dimensions", Code().Element(kInteger).Int(0).Int(0).Op(')'), 0, 107010, kInteger,
            0 },
        { "text index", Code().Element(kGrid).Text("1").Int(0).Op(')'), 0, 160010, kGrid, 0 },
        { "undeclared", Code().Value(kUndeclared), 0, 108010, kUndeclared, 0 },
        { "undeclared element", Code().Element(kUndeclared).Int(0).Op(')'), 0, 108010, 0, 0 },
        { "beyond the table", Code().Value(4000), 0, 108010, 4000, 0 },
        { "unmatched end", Code().Int(1).Op(')'), 1, 900030, 0, 0 },
    };
    for (const Case& c : cases) {
        History().clear();
        EXPECT_EQ(Number(1, c.code).integer, c.expected) << c.name;
        if (c.error == 0) {
            EXPECT_TRUE(History().empty()) << c.name;
            // The recorded access is the one that finished last, so in "nested arrays" it is the
            // outer read of element 5, not the inner read of element 2.
            EXPECT_EQ(machine->evaluator.last.number, c.number) << c.name;
            EXPECT_EQ(machine->evaluator.last.element, c.element) << c.name;
        } else {
            EXPECT_EQ(History(), std::vector<base::ErrorCode> { c.error }) << c.name;
        }
    }
}

TEST_F(EvaluatorFixture, ReferencesRecordTheVariable)
{
    struct Case {
        Code code;
        VariableReference expected;
    };
    // With 'v', sigil '`' is recorded as reference 1 and sigil 1, and '#' as reference 1 and sigil
    // 2, while reads through 'H' or 'V' leave both at 0; (1, 0) records element 3.
    const Case cases[] = {
        { Code().Reference(kWords, '`'), { kWords, 0, 1, 1, true } },
        { Code().Reference(kInteger, '#'), { kInteger, 0, 1, 2, true } },
        { Code().Value(kText), { kText, 0, 0, 0, true } },
        { Code().Element(kGrid).Int(1).Int(0).Op(')'), { kGrid, 3, 0, 0, true } },
        { Code().Value(kDate), { kDate, 0, 0, 0, true } },
        // Code without a variable names none, which is not variable 0.
        { Code().Int(4), { 0, 0, 0, 0, false } },
    };
    // last is not reset between cases, so the final case shows that an evaluation with no variable
    // clears named even after a variable was recorded.
    for (const Case& c : cases) {
        Number(1, c.code);
        const VariableReference& last = machine->evaluator.last;
        EXPECT_EQ(last.number, c.expected.number);
        EXPECT_EQ(last.element, c.expected.element);
        EXPECT_EQ(last.reference, c.expected.reference);
        EXPECT_EQ(last.sigil, c.expected.sigil);
        EXPECT_EQ(last.named, c.expected.named);
    }
}

TEST_F(EvaluatorFixture, LoadModeFailsTheVariableOperators)
{
    // In load mode every variable token, whether 'H', 'V' or 'v', sets notConstant and fails the
    // evaluation with kFailed and no report.
    SetLoadMode(*machine, true);
    const Code variableCodes[] = {
        Code().Text("a").Value(kText).Op('+'),
        Code().Element(kWords).Int(0).Op(')'),
        Code().Reference(kInteger),
    };
    for (const Code& code : variableCodes) {
        // Cleared before each case, so each case must set the flag itself.
        machine->evaluator.notConstant = false;
        char buffer[kTextCapacity] = "";
        EvaluateText(*machine, 3, buffer, code.bytes.data(), code.size());
        EXPECT_TRUE(machine->evaluator.notConstant);
        EXPECT_EQ(machine->evaluator.status, EvaluationStatus::kFailed);
    }
    machine->evaluator.notConstant = false;
    // Literals and operators alone still evaluate in load mode, and they leave notConstant false.
    EXPECT_EQ(Text(3, Code().Text("SCENE").Text("_1").Op('+')), "SCENE_1");
    EXPECT_FALSE(machine->evaluator.notConstant);
    EXPECT_TRUE(History().empty());
    // Once load mode is off, the same variables read normally again.
    SetLoadMode(*machine, false);
    EXPECT_EQ(Text(3, Code().Value(kText)), "hi");
}

TEST_F(EvaluatorFixture, DeclarationModeCollectsSizes)
{
    machine->evaluator.declarationMode = true;
    // In declaration mode the indices of an undeclared variable are taken as sizes, not read as an
    // element: (4, 2 + 3) gives sizes 4 and 5, with no report.
    Number(1, Code().Element(kUndeclared).Int(4).Int(2).Int(3).Op('+').Op(')'));
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(machine->evaluator.last.number, kUndeclared);
    ASSERT_EQ(machine->evaluator.declaredCount, 2);
    EXPECT_EQ(machine->evaluator.declaredSizes[0], 4);
    EXPECT_EQ(machine->evaluator.declaredSizes[1], 5);
}

TEST_F(EvaluatorFixture, OneEvaluationAllocatesNothingAfterWarmUp)
{
    if (!KESTO_COUNTS_ALLOCATIONS) {
        GTEST_SKIP() << "allocations are not counted in checked builds";
    }
    const Code codes[] = {
        Code().Value(kInteger).Int(3).Op('+').Element(kGrid).Int(1).Int(2).Op(')').Op('*').Int(2).Op('R').Op(
            '/'),
        Code().Text("abc").Value(kText).Op('+').Int(12).Op('s').Op('+').Element(kWords).Int(3).Op(')').Op(
            '+'),
    };
    char buffer[kTextCapacity];
    // The first pass may allocate while internal buffers grow, so only the second pass must leave
    // the count unchanged.
    for (int pass = 0; pass < 2; ++pass) {
        const long before = allocationCount.load();
        Number(1, codes[0]);
        EvaluateText(*machine, 3, buffer, codes[1].bytes.data(), codes[1].size());
        if (pass == 1) {
            EXPECT_EQ(allocationCount.load(), before);
        }
    }
    // The text expression joins "abc", kText's "hi", the integer 12 as text, and element 3 of
    // kWords.
    EXPECT_STREQ(buffer, "abchi12last");
}

// ---- Arguments --------------------------------------------------------------------------

struct ArgumentBuilder {
    std::vector<uint8_t> records;
    std::vector<uint8_t> expressions;

    // The code is appended to the shared expression section, and its start offset goes into the
    // record, as the evaluator expects.
    ArgumentBuilder& Add(int parameter, int kind, const Code& code, int attribute = 0)
    {
        const auto offset = static_cast<uint32_t>(expressions.size());
        expressions.insert(expressions.end(), code.bytes.begin(), code.bytes.end());
        return Raw(parameter, kind, code.size(), offset, attribute);
    }
    // A record is the parameter byte, a zero byte, the kind, the attribute, then the length and
    // offset as little-endian 32-bit values; tests call this directly to give a length or offset
    // that reaches outside the section.
    ArgumentBuilder& Raw(int parameter, int kind, uint32_t length, uint32_t offset, int attribute = 0)
    {
        const uint8_t record[kArgumentRecordSize] = { static_cast<uint8_t>(parameter), 0,
            static_cast<uint8_t>(kind), static_cast<uint8_t>(attribute), static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(offset),
            static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset >> 16),
            static_cast<uint8_t>(offset >> 24) };
        records.insert(records.end(), record, record + kArgumentRecordSize);
        return *this;
    }
    // Assumes records holds whole records only, which Raw ensures by always appending
    // kArgumentRecordSize bytes.
    int Count() const { return static_cast<int>(records.size() / kArgumentRecordSize); }
};

struct ArgumentFixture : EvaluatorFixture {
    CommandDefinition definition;

    void SetUp() override
    {
        EvaluatorFixture::SetUp();
        definition.name = "layer";
        // Parameter i takes valueForms[i] and checkKinds[i]; the checks are all kind 0 here, and
        // CheckKinds swaps in other kinds for parameter 1.
        definition.parameterNames = { "path", "x", "name", "code", "mode" };
        definition.valueForms = { kFormNumber, kFormNumber, kFormText, kFormUnevaluated, kFormNone };
        definition.checkKinds = { 0, 0, 0, 0, 0 };
    }

    // Returns 0 when every record evaluates and passes its check, and -1 when one reports an
    // error.
    int Evaluate(const ArgumentBuilder& arguments, bool callVariant = false)
    {
        return EvaluateArgumentRecords(*machine, definition, arguments.records.data(), arguments.Count(),
            arguments.expressions.data(), static_cast<uint32_t>(arguments.expressions.size()), callVariant);
    }
    const ArgumentSlot* Slot(int parameter) { return FindArgument(machine->arguments, parameter); }
};

TEST_F(ArgumentFixture, ValueFormsFillTheTable)
{
    ArgumentBuilder arguments;
    // Record kind 2 divides 7 / 2 in real arithmetic, and the slot stores 3, with attribute 3 kept
    // as given.
    arguments.Add(1, 2, Code().Int(7).Int(2).Op('/'), 3)
        .Add(2, 1, Code().Text("pic").Text(".png").Op('+'))
        .Add(3, 1, Code().Int(99))
        .Add(0, 1, Code().Reference(kInteger))
        .Add(4, 1, Code().Int(1).Op('Q'));
    ASSERT_EQ(Evaluate(arguments), 0);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(machine->arguments.argumentCount, 5);
    // Here presence[1] is 1, and it is 3 in LaterRecordOfAParameterWins, where the later record
    // for parameter 1 sits at index 2.
    EXPECT_EQ(machine->arguments.presence[1], 1);
    EXPECT_EQ(Slot(1)->value, 3);
    EXPECT_EQ(Slot(1)->attribute, 3);
    EXPECT_EQ(Slot(1)->evaluatorKind, 2);
    EXPECT_EQ(ArgumentText(*Slot(2)), "pic.png");
    const ArgumentSlot* code = Slot(3);
    EXPECT_EQ(code->code, arguments.expressions.data() + code->offset);
    // The slot points into the caller's expression section rather than holding a copy, and Int(99)
    // takes 3 + 8 = 11 bytes.
    EXPECT_EQ(code->codeLength, 11u);
    EXPECT_EQ(Slot(0)->variable, kInteger);
    // A 'v' reference records the variable number and a reference flag of 1.
    EXPECT_EQ(Slot(0)->reference, 1);
    // A parameter that is not evaluated is only recorded, so its bad code is never run.
    EXPECT_TRUE(HasArgument(machine->arguments, 4));
    // Parameter 5 lies past the five the definition names, and 99 was never given, so neither is
    // present.
    EXPECT_FALSE(HasArgument(machine->arguments, 5));
    EXPECT_FALSE(HasArgument(machine->arguments, 99));
}

TEST_F(ArgumentFixture, LaterRecordOfAParameterWins)
{
    ArgumentBuilder arguments;
    arguments.Add(1, 1, Code().Int(10)).Add(0, 1, Code().Int(5)).Add(1, 1, Code().Int(20));
    ASSERT_EQ(Evaluate(arguments), 0);
    EXPECT_EQ(machine->arguments.presence[1], 3);
    EXPECT_EQ(Slot(1)->value, 20);
    // A new instruction clears what the last one gave.
    ASSERT_EQ(Evaluate(ArgumentBuilder().Add(0, 1, Code().Int(1))), 0);
    EXPECT_FALSE(HasArgument(machine->arguments, 1));
}

TEST_F(ArgumentFixture, CallVariantEvaluatesTextsWithKind3)
{
    // The label record's kind byte holds a label index, not a kind.
    ArgumentBuilder arguments;
    // Without the call variant the kind byte yields no text, so parameter 2 stays empty; with it
    // the same code is evaluated as kind 3 text.
    arguments.Add(2, 0x17, Code().Text("SUB"));
    ASSERT_EQ(Evaluate(arguments), 0);
    EXPECT_EQ(ArgumentText(*Slot(2)), "");
    ASSERT_EQ(Evaluate(arguments, true), 0);
    EXPECT_EQ(ArgumentText(*Slot(2)), "SUB");
}

TEST_F(ArgumentFixture, EvaluationErrorsFailTheCall)
{
    ArgumentBuilder arguments;
    // An error in any record fails the whole call with -1, and only that error is reported.
    arguments.Add(1, 1, Code().Value(kUndeclared)).Add(0, 1, Code().Int(1));
    EXPECT_EQ(Evaluate(arguments), -1);
    EXPECT_EQ(History(), std::vector<base::ErrorCode> { 108010 });
    // An expression that reaches outside the section is cut at its end.
    History().clear();
    ArgumentBuilder outside;
    // This record claims 100 bytes from offset 5, but the section holds only the 11 bytes of
    // Int(1), so the expression is cut to the 6 bytes left and its short token reports 900030.
    outside.Add(1, 1, Code().Int(1)).Raw(0, 1, 100, 5);
    EXPECT_EQ(Evaluate(outside), -1);
    EXPECT_EQ(History(), std::vector<base::ErrorCode> { 900030 });
}

TEST_F(ArgumentFixture, CheckKinds)
{
    host->width = 640;
    host->height = 480;
    struct Case {
        int kind;
        int64_t value;
        base::ErrorCode error;
    };
    // Kind 12 accepts 1 to 256, kind 23 accepts -1 to 16777215, and kind 24 accepts 0 to 16777215,
    // each reporting its own code. Kind 3 accepts 1 and also 0x100000001, whose low 32 bits are 1,
    // but rejects 2. Kind 27 accepts 3 and rejects 4 and 0x100000000 with 101210, and -1 with
    // 101220. Kinds 0 and 28 accept -5.
    const Case cases[] = {
        { 1, 0, 0 },
        { 1, -1, 101010 },
        { 2, 1, 0 },
        { 2, 0, 101010 },
        { 3, 1, 0 },
        { 3, 2, 101000 },
        { 3, 0x100000001, 0 },
        { 6, 0, 101000 },
        { 10, 18, 0 },
        { 10, 19, 101000 },
        { 12, 0, 101000 },
        { 12, 1, 0 },
        { 12, 256, 0 },
        { 12, 257, 101000 },
        { 12, -1, 101000 },
        { 16, 127, 101000 },
        { 16, 128, 0 },
        { 22, 8192, 0 },
        { 22, 8193, 101000 },
        { 23, -1, 0 },
        { 23, 16777215, 0 },
        { 23, 16777216, 101020 },
        { 23, -2, 101020 },
        { 24, 0, 0 },
        { 24, 16777215, 0 },
        { 24, -1, 101030 },
        { 25, 639, 0 },
        { 25, 640, 101000 },
        { 25, -1, 101000 },
        { 26, 479, 0 },
        { 26, 480, 101000 },
        { 27, 3, 0 },
        { 27, 4, 101210 },
        { 27, -1, 101220 },
        { 27, 0x100000000, 101210 },
        { 0, -5, 0 },
        { 28, -5, 0 },
    };
    for (const Case& c : cases) {
        History().clear();
        // Only parameter 1 is checked, so a list of two entries is enough to carry the kind under
        // test.
        definition.checkKinds = { 0, static_cast<uint8_t>(c.kind) };
        const int result = Evaluate(ArgumentBuilder().Add(1, 1, Code().Int(c.value)));
        if (c.error == 0) {
            EXPECT_EQ(result, 0) << c.kind << " " << c.value;
            EXPECT_TRUE(History().empty()) << c.kind << " " << c.value;
        } else {
            EXPECT_EQ(result, -1) << c.kind << " " << c.value;
            EXPECT_EQ(History(), std::vector<base::ErrorCode> { c.error }) << c.kind << " " << c.value;
        }
    }
}

TEST_F(ArgumentFixture, RangeMessageCarriesTheValueAsTwoHalves)
{
    // An error-text file with one text for 101000.
    std::vector<uint8_t> kte(16, 0);
    kte[8] = 1;
    const uint32_t code = 101000;
    for (int i = 0; i < 4; ++i) {
        kte.push_back(static_cast<uint8_t>(code >> (8 * i)));
    }
    // The format receives the command name, the parameter name, the value as two 32-bit halves,
    // and the check's lower and upper bounds.
    const std::string text = "%s %s %d %d %d %d";
    kte.insert(kte.end(), text.begin(), text.end());
    kte.push_back(0);
    ASSERT_EQ(base::LoadErrorTextTable(machine->report.table, kte), 0);
    definition.checkKinds = { 0, 12 };
    // -0x100000000 + 300 has a low half of 300 and a high half of 0xFFFFFFFF, printed as -1, and
    // kind 12 adds its bounds 1 and 256, giving "layer x 300 -1 1 256".
    EXPECT_EQ(Evaluate(ArgumentBuilder().Add(1, 1, Code().Int(-0x100000000 + 300))), -1);
    EXPECT_EQ(machine->report.message, "layer x 300 -1 1 256");
}

TEST_F(ArgumentFixture, AccessorsAnswerWhateverTheForm)
{
    ArgumentBuilder arguments;
    arguments.Add(0, 1, Code().Element(kGrid).Int(1).Int(2).Op(')'))
        .Add(1, 1, Code().Reference(kInteger, '#'))
        .Add(2, 2, Code().Int(7).Int(2).Op('/'))
        .Add(3, 1, Code().Text("a").Text("b").Op('+'))
        .Add(4, 1, Code().Int(5));
    // 0 number, 1 text, 2 unevaluated, 3 and above not evaluated.
    for (const uint8_t form : { 0, 1, 2, 3, 7 }) {
        // Every parameter gets the same form, so each accessor is tried on a slot that was
        // evaluated, left unevaluated, or not evaluated at all.
        definition.valueForms.assign(5, form);
        ASSERT_EQ(Evaluate(arguments), 0) << int(form);
        // Only forms 0 and 1 evaluate the code at record time; the accessors below give the same
        // answers in every case, so they also work from the stored code.
        EXPECT_EQ(Slot(0)->evaluated, form <= kFormText) << int(form);
        EXPECT_EQ(Slot(0)->form, form);

        VariableElement element;
        ASSERT_EQ(ArgumentVariable(*machine, *Slot(0), element), 0);
        EXPECT_TRUE(element.named);
        EXPECT_EQ(element.number, kGrid);
        EXPECT_EQ(element.element, 5);
        EXPECT_EQ(element.reference, 0);
        // A whole variable named for writing keeps its reference flag and sigil.
        ASSERT_EQ(ArgumentVariable(*machine, *Slot(1), element), 0);
        EXPECT_EQ(element.number, kInteger);
        EXPECT_EQ(element.reference, 1);
        EXPECT_EQ(element.sigil, 2);
        // A plain number names no variable, yet the call still succeeds.
        ASSERT_EQ(ArgumentVariable(*machine, *Slot(4), element), 0);
        EXPECT_FALSE(element.named) << int(form);

        // 7 / 2 with the record's kind 2 (real arithmetic, truncated), in real arithmetic, and
        // with integer kind 1.
        EXPECT_EQ(ArgumentInteger(*machine, *Slot(2)), 3) << int(form);
        EXPECT_EQ(ArgumentReal(*machine, *Slot(2)), 3.5) << int(form);
        EXPECT_EQ(ArgumentNumber(*machine, *Slot(2), 1).real, 3.0) << int(form);
        EXPECT_EQ(ArgumentText(*machine, *Slot(3), 3), "ab") << int(form);
        // Text kind 7 has no text evaluator.
        EXPECT_EQ(ArgumentText(*machine, *Slot(3), 7), "") << int(form);
        // No accessor call reports anything under any form, including the one that finds no text
        // evaluator.
        EXPECT_TRUE(History().empty());
    }
}

TEST_F(ArgumentFixture, ParameterEvaluatedInDeclarationModeIsLeftToItsCommand)
{
    // Sizes 5 x 7 for the 2 x 3 grid: read as an element, index 5 is out of range.
    ArgumentBuilder arguments;
    arguments.Add(0, 1, Code().Element(kGrid).Int(5).Int(7).Op(')')).Add(1, 1, Code().Int(9));
    definition.valueForms = { kFormNumber, kFormNumber };
    // Evaluated normally, (5, 7) is read as an element of the 2 x 3 grid and reports 107010.
    EXPECT_EQ(Evaluate(arguments), -1);
    EXPECT_EQ(History(), std::vector<base::ErrorCode> { 107010 });
    History().clear();
    // RawParameter(0) leaves parameter 0 unevaluated, so the call succeeds while parameter 1 is
    // still evaluated to 9.
    ASSERT_EQ(EvaluateArgumentRecords(*machine, definition, arguments.records.data(), arguments.Count(),
                  arguments.expressions.data(), static_cast<uint32_t>(arguments.expressions.size()), false,
                  RawParameter(0)),
        0);
    EXPECT_TRUE(History().empty());
    EXPECT_FALSE(Slot(0)->evaluated);
    EXPECT_EQ(Slot(1)->value, 9);
    VariableElement declared;
    // DeclaredVariable runs the slot's code with the indices taken as sizes, which gives 5 and 7,
    // and declaration mode is off again afterwards.
    ASSERT_EQ(DeclaredVariable(*machine, *Slot(0), declared), 0);
    EXPECT_TRUE(declared.named);
    EXPECT_EQ(declared.number, kGrid);
    ASSERT_EQ(machine->evaluator.declaredCount, 2);
    EXPECT_EQ(machine->evaluator.declaredSizes[0], 5);
    EXPECT_EQ(machine->evaluator.declaredSizes[1], 7);
    EXPECT_FALSE(machine->evaluator.declarationMode);
}

TEST_F(ArgumentFixture, CurrentInstructionOfTheRunningScript)
{
    ArgumentBuilder arguments;
    arguments.Add(1, 1, Code().Int(11)).Add(2, 1, Code().Text("t"));
    LoadedScript script;
    script.instructionCount = 2;
    script.argumentCounts = { 0, 2 };
    // Instruction 0 has no arguments, so both entries can point at the same records, and only
    // instruction 1 reads the two of them.
    script.arguments = { arguments.records.data(), arguments.records.data() };
    script.expressions = arguments.expressions.data();
    script.expressionLength = static_cast<uint32_t>(arguments.expressions.size());
    // EvaluateArguments is given command number 1 and reads the records of the instruction at
    // instructionIndex in the running script.
    machine->scripts.commands[1] = definition;
    machine->scripts.execution.script = &script;
    machine->scripts.execution.instructionIndex = 1;
    ASSERT_EQ(EvaluateArguments(*machine, 1), 0);
    EXPECT_EQ(Slot(1)->value, 11);
    EXPECT_EQ(ArgumentText(*Slot(2)), "t");
    machine->scripts.execution.instructionIndex = 0;
    // The call variant on instruction 0, which has no records, still clears the table left by
    // instruction 1.
    ASSERT_EQ(EvaluateCallArguments(*machine, 1), 0);
    EXPECT_EQ(machine->arguments.argumentCount, 0);
    EXPECT_FALSE(HasArgument(machine->arguments, 1));
    // script is a local, so the machine's pointer to it is cleared before it goes out of scope.
    machine->scripts.execution.script = nullptr;
}

} // namespace
} // namespace kesto::script
