#include <gtest/gtest.h>

#include <set>

#include "base/error_codes.hpp"
#include "formats/script_writer.hpp"

namespace kesto::base {
namespace {

// The named codes, the texts built into reporting and the texts the compiler writes into
// ktbin\kte.kbn are one set: a code reported without a text would show the fallback text, a
// text without a name is never reported.
TEST(ErrorCodes, EveryNamedCodeHasOneTextAndEveryTextAName)
{
    std::set<ErrorCode> named;
    ErrorCode previous = 0;
    for (const ErrorCodeName& entry : ErrorCodeNames()) {
        EXPECT_GT(entry.code, previous) << entry.name << " is out of order or named twice";
        previous = entry.code;
        named.insert(entry.code);
    }
    std::set<ErrorCode> written;
    for (const auto& entry : formats::writer::EngineErrorTexts()) {
        EXPECT_TRUE(written.insert(entry.code).second) << entry.code << " has two texts";
        EXPECT_FALSE(IsBuiltInErrorCode(entry.code)) << entry.code << " is built in and written as well";
        EXPECT_TRUE(named.count(entry.code)) << entry.code << " has a text but no name";
    }
    for (const ErrorCode code : named) {
        EXPECT_TRUE(IsBuiltInErrorCode(code) || written.count(code)) << code << " has a name but no text";
    }
}

} // namespace
} // namespace kesto::base
