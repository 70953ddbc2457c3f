/*
 * Checks WalkCsv by collecting every element it passes to its callback and comparing the lists
 * with expected ones. The cases cover line ends, quotes, leading and trailing blanks, two-byte
 * characters and the cut applied to long fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "savedata/csv_table.hpp"

namespace kesto::savedata {
namespace {

// Views the text as the byte span WalkCsv takes, and copies each element into an owned string so
// the result does not depend on how long the callback's views stay valid.
std::vector<std::string> Walk(std::string_view text)
{
    std::vector<std::string> elements;
    WalkCsv(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        [&](std::string_view element) { elements.emplace_back(element); });
    return elements;
}

TEST(CsvTable, Walk)
{
    // A line end of any kind (CR, LF or CRLF) is reported as the element "\r", so the expected
    // lists use r as that marker.
    const std::string r = "\r";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        { "two lines of two fields", "a,b\r\nc,d\r\n", { "a", "b", r, "c", "d", r } },
        { "a line without a comma", "a\r\n", { r } },
        { "no final line break", "a,b", { "a" } },
        { "three commas", ",,,\r\n", { "", "", "", "" } },
        { "quoted comma kept with its quotes", "\"x,y\",z\n", { "\"x,y\"", "z", r } },
        // A line end still ends the line inside single quotes, but the quote stays open.
        { "single quotes outlive the line end", "'a\n,b',c\n", { r, ",b'", "c", r } },
        { "double quotes end at the line end", "\"a\nb,c\n", { r, "b", "c", r } },
        { "leading comma", ",a\n", { "", "a", r } },
        { "empty lines", "\r\n\n\r", {} },
        { "leading blanks dropped, trailing kept", "  a ,\tb \n", { "a ", "b ", r } },
        { "lone CR and lone LF", "a,b\rc,d\n", { "a", "b", r, "c", "d", r } },
        // The second byte 0x2C of a two-byte character is not a comma.
        { "two-byte character", "\x82\x2C,x\n", { "\x82\x2C", "x", r } },
    };
    for (const Case& c : cases) {
        // The case's description goes into the failure message, so a failing row can be told
        // apart.
        EXPECT_EQ(Walk(c.text), c.elements) << c.what;
    }
}

TEST(CsvTable, LongFieldsAreCut)
{
    const std::string field(5000, 'q');
    // The field is cut, not split, so there are still three elements: the cut field, x and the
    // line-end marker.
    const auto elements = Walk(field + ",x\n");
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].size(), kMaxCsvField);
}

} // namespace
} // namespace kesto::savedata
