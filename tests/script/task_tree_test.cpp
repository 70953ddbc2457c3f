/*
 * Checks that building the task tree on a fresh machine gives an unnamed top group at order key
 * 100, whose first child is the SYSTEM task at the same key, with nothing reported.
 */
#include <gtest/gtest.h>

#include "base/error_report.hpp"
#include "resources/file_access.hpp"
#include "script/machine.hpp"
#include "script/tasks.hpp"

namespace kesto::script {
namespace {

TEST(TaskTree, TheTopGroupHoldsTheStartTask)
{
    base::ReportState report;
    resources::ResourceStore resources;
    Machine machine(report, resources);
    // Zero means success; the checks below need the tree, so anything else stops the test.
    ASSERT_EQ(CreateTaskTree(machine), 0);
    const base::ObjectNode* top = TaskTopGroup(machine.tasks);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->group);
    EXPECT_EQ(top->name, "");
    EXPECT_EQ(top->orderKey, 100);
    ASSERT_NE(top->firstChild, nullptr);
    EXPECT_EQ(top->firstChild->name, "SYSTEM");
    EXPECT_FALSE(top->firstChild->group);
    EXPECT_EQ(top->firstChild->orderKey, 100);
    EXPECT_TRUE(report.history.empty());
}

} // namespace
} // namespace kesto::script
