/*
 * Checks that ReplaceFileAtomically writes the new contents whole and sweeps leftover temporary
 * files. It removes only leftovers of the same target that are old and of the usual suffix form;
 * recent ones, other targets' and other names survive. It also leaves none of its own behind and
 * returns nonzero when the target's folder is missing.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/file_operations.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace kesto::platform {
namespace {

// Sets both the access and modification times to the given number of seconds ago. The ASSERT only
// ends this helper, not the test that calls it.
void Age(const std::string& path, int seconds)
{
    const timeval now { ::time(nullptr) - seconds, 0 };
    const timeval times[2] = { now, now };
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(ReplaceFileAtomically, ReplacesWholeAndSweepsOnlyStaleLeftovers)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("game.sd", std::string("old")));
    // Leftovers of interrupted replacements: one old, one recent; and unrelated files.
    ASSERT_TRUE(folder.WriteFile("game.sd.tmp-abc123", std::string("x")));
    ASSERT_TRUE(folder.WriteFile("game.sd.tmp-def456", std::string("x")));
    ASSERT_TRUE(folder.WriteFile("other.sd.tmp-abc123", std::string("x")));
    ASSERT_TRUE(folder.WriteFile("game.sd.tmp-toolongname", std::string("x")));
    // Of game.sd's leftovers, only abc123 is both old and of the usual suffix form, so it alone
    // should be swept.
    Age(folder.Join("game.sd.tmp-abc123"), 3600);
    Age(folder.Join("other.sd.tmp-abc123"), 3600);
    Age(folder.Join("game.sd.tmp-toolongname"), 3600);

    const std::string text = "new contents";
    ASSERT_EQ(ReplaceFileAtomically(
                  folder.Join("game.sd"), reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        0);
    const auto bytes = folder.ReadFile("game.sd");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_FALSE(FileExists(folder.Join("game.sd.tmp-abc123")));
    EXPECT_TRUE(FileExists(folder.Join("game.sd.tmp-def456")));
    EXPECT_TRUE(FileExists(folder.Join("other.sd.tmp-abc123")));
    EXPECT_TRUE(FileExists(folder.Join("game.sd.tmp-toolongname")));
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(ListFolder(folder.path(), entries));
    // The four left are game.sd, the recent leftover, the other target's leftover and the
    // long-named one.
    EXPECT_EQ(entries.size(), 4u) << "the replacement's own temporary file is gone";

    // A missing folder makes the replacement fail with a nonzero result.
    EXPECT_NE(ReplaceFileAtomically(folder.Join("absent/x.sd"), bytes.data(), bytes.size()), 0);
}

} // namespace
} // namespace kesto::platform
