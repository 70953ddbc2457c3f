/*
 * Tests the script machine's variable table. It checks how AllocateVariableTable sizes the table,
 * how ShapeVariable sets a type and dimensions within limits, and how stores and reads convert
 * between integer, real and text elements. It also checks how built-in numbers read through a
 * BuiltinValues object. Every fixture test starts from a machine whose table reaches number 1100
 * and inspects the machine's report history after each call. A refused call returns -1 and appends
 * exactly one code, and a refused shape also sets the stop flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "resources/file_access.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"

namespace kesto::script {
namespace {
using namespace base;
using namespace formats;

// A machine on its own, without an engine around it.
struct VariablesFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the machine built from report and resources goes
    // before either of them.
    base::ReportState report;
    resources::ResourceStore resources;
    std::unique_ptr<Machine> machine;

    void SetUp() override
    {
        machine = std::make_unique<Machine>(report, resources);
        // A highest number of 1100 gives 1101 records (numbers 0 to 1100), as the TableSize cases
        // confirm.
        ASSERT_EQ(AllocateVariableTable(*machine, 1100), 0);
    }

    // With no dimensions the variable holds a single element, as the first ShapesAndLimits case
    // shows.
    int Shape(int number, uint8_t type, std::vector<uint32_t> dimensions = {})
    {
        return ShapeVariable(*machine, number, type, dimensions);
    }
    // Returned by reference so each case can clear the history before its calls.
    std::vector<base::ErrorCode>& History() { return machine->report.history; }
};

TEST_F(VariablesFixture, TableSize)
{
    struct Case {
        int32_t highest;
        size_t records;
    };
    // The record count is highest + 1, capped at 65536, and a negative highest gives an empty
    // table. For example, INT32_MAX still gives 65536 records. Every call reallocates the same
    // machine's table, so each case sees only its own size.
    const Case cases[] = { { 1100, 1101 }, { 0, 1 }, { -1, 0 }, { 65535, 65536 }, { INT32_MAX, 65536 } };
    for (const Case& c : cases) {
        ASSERT_EQ(AllocateVariableTable(*machine, c.highest), 0);
        EXPECT_EQ(machine->variables.records.size(), c.records) << c.highest;
    }
    // After the last allocation (INT32_MAX, so 65536 records), 65535 is the highest valid number,
    // and both 65536 and -1 find no record.
    EXPECT_EQ(FindVariable(machine->variables, 65536), nullptr);
    EXPECT_EQ(FindVariable(machine->variables, -1), nullptr);
    // A record that exists but was never shaped reads as kTypeUndeclared.
    EXPECT_EQ(FindVariable(machine->variables, 65535)->type, kTypeUndeclared);
}

TEST_F(VariablesFixture, ShapesAndLimits)
{
    struct Case {
        std::vector<uint32_t> dimensions;
        int64_t count;
        base::ErrorCode error;
    };
    // 2000 × 2000 = 4,000,000 elements is accepted, while 2000 × 2001 = 4,002,000 is refused with
    // 101100. A zero size and the four sizes of 65536, whose product 2^64 wraps to 0, are refused
    // alike with 101110. With nine sizes, only the first eight multiply, to 2.
    const Case cases[] = {
        { {}, 1, 0 }, { { 2, 3 }, 6, 0 }, { { 2000, 2000 }, 4000000, 0 }, { { 2000, 2001 }, 0, 101100 },
        { { 5, 0 }, 0, 101110 },
        // The 64-bit product wraps to 0.
        { { 65536, 65536, 65536, 65536 }, 0, 101110 },
        { { 1, 1, 1, 1, 1, 1, 1, 2, 1000 }, 2, 0 }, // sizes beyond the eighth are not taken
    };
    for (const Case& c : cases) {
        History().clear();
        // Before each case the variable is reshaped as 7 integers, so that a refused reshape can
        // be seen to keep that shape.
        ASSERT_EQ(Shape(1000, kTypeInteger, { 7 }), 0);
        const int result = Shape(1000, kTypeReal, c.dimensions);
        const VariableRecord& record = *FindVariable(machine->variables, 1000);
        if (c.error == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(record.type, kTypeReal);
            EXPECT_EQ(record.elementCount, c.count);
            EXPECT_EQ(record.reals.size(), static_cast<size_t>(c.count));
            // After reshaping to real, only the real storage is filled and the old integer
            // elements are released.
            EXPECT_TRUE(record.integers.empty());
            EXPECT_TRUE(History().empty());
        } else {
            // A refused shape leaves the variable as it was.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(History(), std::vector<base::ErrorCode> { c.error });
            EXPECT_EQ(machine->report.stopFlag, 1);
            EXPECT_EQ(record.type, kTypeInteger);
            EXPECT_EQ(record.elementCount, 7);
        }
    }
}

TEST_F(VariablesFixture, StoresAndReadsConvert)
{
    ASSERT_EQ(Shape(1000, kTypeInteger, { 3 }), 0);
    ASSERT_EQ(Shape(1001, kTypeReal, { 3 }), 0);
    ASSERT_EQ(Shape(1002, kTypeText, { 3 }), 0);
    struct Case {
        const char* name;
        int (*store)(Machine&);
        int number;
        int64_t element;
        int64_t integer;
        double real;
        std::string text;
        base::ErrorCode error;
    };
    // Each store is followed by all three readers. Crossing types on a read converts between
    // integer and real, truncating reals, and gives "" or 0 between numbers and text without a
    // report. Elements outside 0..2 ignore the store and read as zero or empty. A store of the
    // wrong kind into a declared variable returns -1 with 101140 and leaves the element at its
    // default.
    const Case cases[] = {
        { "integer", [](Machine& e) { return StoreNumber(e, 1000, 1, -9); }, 1000, 1, -9, -9.0, "", 0 },
        { "real into integer truncates", [](Machine& e) { return StoreReal(e, 1000, 2, -2.7); }, 1000, 2, -2,
            -2.0, "", 0 },
        { "integer into real", [](Machine& e) { return StoreNumber(e, 1001, 0, 3); }, 1001, 0, 3, 3.0, "",
            0 },
        { "real read as integer", [](Machine& e) { return StoreReal(e, 1001, 1, 2.9); }, 1001, 1, 2, 2.9, "",
            0 },
        { "text", [](Machine& e) { return StoreText(e, 1002, 2, "abc"); }, 1002, 2, 0, 0.0, "abc", 0 },
        { "text ends at a NUL",
            [](Machine& e) { return StoreText(e, 1002, 1, std::string_view("ab\0c", 4)); }, 1002, 1, 0, 0.0,
            "ab", 0 },
        { "element outside is ignored", [](Machine& e) { return StoreNumber(e, 1000, 3, 5); }, 1000, 3, 0,
            0.0, "", 0 },
        { "negative element", [](Machine& e) { return StoreNumber(e, 1000, -1, 5); }, 1000, -1, 0, 0.0, "",
            0 },
        { "number into text", [](Machine& e) { return StoreNumber(e, 1002, 0, 1); }, 1002, 0, 0, 0.0, "",
            101140 },
        { "real into text", [](Machine& e) { return StoreReal(e, 1002, 0, 1.0); }, 1002, 0, 0, 0.0, "",
            101140 },
        { "text into integer", [](Machine& e) { return StoreText(e, 1000, 0, "1"); }, 1000, 0, 0, 0.0, "",
            101140 },
        { "undeclared", [](Machine& e) { return StoreNumber(e, 1050, 0, 1); }, 1050, 0, 0, 0.0, "", 108010 },
        { "beyond the table", [](Machine& e) { return StoreText(e, 5000, 0, "x"); }, 5000, 0, 0, 0.0, "",
            108010 },
    };
    for (const Case& c : cases) {
        History().clear();
        EXPECT_EQ(c.store(*machine), c.error == 0 ? 0 : -1) << c.name;
        // Reading an undeclared variable reports as well.
        const size_t reports = c.error == 108010 ? 4 : (c.error ? 1 : 0);
        EXPECT_EQ(ReadInteger(*machine, c.number, c.element), c.integer) << c.name;
        EXPECT_EQ(ReadReal(*machine, c.number, c.element), c.real) << c.name;
        EXPECT_EQ(ReadText(*machine, c.number, c.element), c.text) << c.name;
        ASSERT_EQ(History().size(), reports) << c.name;
        for (base::ErrorCode code : History()) {
            EXPECT_EQ(code, c.error) << c.name;
        }
    }
}

TEST_F(VariablesFixture, TextCapacityGrowsAndIsKept)
{
    ASSERT_EQ(Shape(1000, kTypeText), 0);
    const std::string longText(300, 'q');
    ASSERT_EQ(StoreText(*machine, 1000, 0, longText), 0);
    // The capacity after storing 300 characters, which a later shorter store must not shrink.
    const size_t capacity = FindVariable(machine->variables, 1000)->texts[0].capacity();
    ASSERT_EQ(StoreText(*machine, 1000, 0, "ab"), 0);
    EXPECT_EQ(ReadText(*machine, 1000, 0), "ab");
    EXPECT_EQ(FindVariable(machine->variables, 1000)->texts[0].capacity(), capacity);
}

TEST_F(VariablesFixture, BuiltInValuesGoThroughTheReaders)
{
    // Without the engine's values installed every built-in value reads 0 or empty.
    EXPECT_EQ(ReadInteger(*machine, 2, 0), 0);
    EXPECT_EQ(ReadText(*machine, 12, 0), "");
    ASSERT_EQ(Shape(10, kTypeReal), 0);
    ASSERT_EQ(Shape(12, kTypeText, { 9 }), 0);
    class Values : public BuiltinValues {
    public:
        int64_t ReadInteger(int number, int64_t element) override { return number * 100 + element; }
        double ReadReal(int, int64_t) override { return 3.75; }
        int ReadText(int number, int64_t element, char* buffer) override
        {
            // The formatted text is limited to kBuiltInTextCapacity including its NUL, and its
            // length is returned.
            return std::snprintf(buffer, kBuiltInTextCapacity, "arg%d.%d", number, static_cast<int>(element));
        }
    };
    machine->builtins = std::make_unique<Values>();
    // 2 × 100 + 7 = 207. The real reader gives the same value converted.
    EXPECT_EQ(ReadInteger(*machine, 2, 7), 207); // undeclared built-ins read as integers
    EXPECT_EQ(ReadReal(*machine, 2, 7), 207.0);
    EXPECT_EQ(ReadReal(*machine, 10, 0), 3.75);
    // The built-in real 3.75 read as an integer truncates to 3.
    EXPECT_EQ(ReadInteger(*machine, 10, 0), 3);
    EXPECT_EQ(ReadText(*machine, 12, 3), "arg12.3");
    // The computed text is kept in the built-in's own element.
    EXPECT_EQ(FindVariable(machine->variables, 12)->texts[3], "arg12.3");
    // An element the record lacks still reads the computed text.
    EXPECT_EQ(ReadText(*machine, 12, 20), "arg12.20");
    EXPECT_TRUE(History().empty());
}

TEST(TruncateToInteger, EdgeValues)
{
    struct Case {
        double value;
        int64_t expected;
    };
    // Values truncate toward zero. -2^63 is exact and gives INT64_MIN, and 9223372036854774784
    // (2^63 − 1024, the largest double below 2^63) converts exactly. 2^63, both infinities and NaN
    // fall outside int64_t, and each gives INT64_MIN.
    const Case cases[] = {
        { -1.5, -1 },
        { 2.999, 2 },
        { -9223372036854775808.0, INT64_MIN },
        { 9223372036854774784.0, 9223372036854774784 },
        { 9223372036854775808.0, INT64_MIN },
        { std::numeric_limits<double>::infinity(), INT64_MIN },
        { -std::numeric_limits<double>::infinity(), INT64_MIN },
        { std::numeric_limits<double>::quiet_NaN(), INT64_MIN },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateToInteger(c.value), c.expected) << c.value;
    }
}

} // namespace
} // namespace kesto::script
