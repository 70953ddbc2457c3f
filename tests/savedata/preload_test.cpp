// Preload groups: a full group drops its oldest entry, and a file already in the group moves to
// its last place without being read again.
#include <gtest/gtest.h>

#include <string>

#include "base/error_report.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"
#include "savedata/preload.hpp"
#include "support/temp_folder.hpp"

namespace kesto::savedata {
namespace {

std::string Name(int i)
{
    return "img\\p" + std::to_string(i) + ".png";
}

TEST(Preload, EvictsTheOldestAndMovesWithoutReading)
{
    test::TempFolder folder;
    base::ReportState report;
    resources::ResourceStore store;
    store.report = &report;
    store.gameFolder = folder.path();
    for (int i = 0; i < 514; ++i) {
        ASSERT_TRUE(folder.WriteFile("img/p" + std::to_string(i) + ".png", std::string(i % 7 + 1, 'x')));
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(PreloadFile(store, 2, "img/p" + std::to_string(i), resources::kMediaImage), PreloadStatus::kAdded);
    }
    EXPECT_EQ(PreloadGroupEntries(store, 2), 512u);

    // p0 is already in the group: it moves to the end even though its file is gone, so the
    // file was not read again. p1 is now the oldest, and the 513th file evicts it.
    ASSERT_TRUE(platform::RemoveFile(folder.Join("img/p0.png")));
    EXPECT_EQ(PreloadFile(store, 2, "IMG/P0", resources::kMediaImage), PreloadStatus::kMoved);
    EXPECT_EQ(PreloadFile(store, 2, "img/p512", resources::kMediaImage), PreloadStatus::kAdded);
    const auto& group = store.preload.groups[1];
    ASSERT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, Name(2));
    EXPECT_EQ(group[510].name, Name(0));
    EXPECT_EQ(group.back().name, Name(512));
    EXPECT_EQ(group.back().bytes.size(), 512u % 7 + 1);

    struct Case {
        int64_t group;
        const char* name;
        PreloadStatus status;
    };
    const Case cases[] = {
        { 0, "img/p513", PreloadStatus::kBadGroup },
        { 5, "img/p513", PreloadStatus::kBadGroup },
        { 1, "img/none", PreloadStatus::kNotFound },
        { 1, "img/p513", PreloadStatus::kAdded },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreloadFile(store, c.group, c.name, resources::kMediaImage), c.status) << c.group << c.name;
    }
    EXPECT_EQ(PreloadGroupEntries(store, 1), 1u);
    EXPECT_EQ(PreloadGroupBytes(store, 1), 513u % 7 + 1);
}

} // namespace
} // namespace kesto::savedata
