/*
 * Checks that CreateBackend builds the backend for an exact name and hands the options' input
 * script to it. An unknown name or a script the backend refuses makes it return nothing, with the
 * reason in error.
 */
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/temp_folder.hpp"

namespace kesto::platform {
namespace {

TEST(BackendRegistry, MakesTheNamedBackendWithItsOptions)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("input.txt", "1 key-down 13\n"));
    BackendOptions options;
    options.inputPath = folder.Join("input.txt");
    std::string error;
    // The input script is read while the backend is made, so its events are ready to poll.
    auto backend = CreateBackend("headless", options, error);
    ASSERT_TRUE(backend) << error;
    EXPECT_TRUE(backend->IsHeadless());
    EXPECT_FALSE(backend->HasViewer());
    EXPECT_EQ(backend->StartError(), "");
    backend->CreateWindow({});
    // The script's frame-1 key-down is polled once frame 1 has begun.
    backend->BeginFrame(1);
    Event event;
    ASSERT_TRUE(backend->PollEvent(event));
    EXPECT_EQ(event.kind, EventKind::KeyDown);
    EXPECT_EQ(event.code, 13);
}

TEST(BackendRegistry, RefusesUnknownNamesAndOptionsTheBackendRefuses)
{
    std::string error;
    // Names match case-sensitively: "Headless" is refused, although "headless" works.
    EXPECT_FALSE(CreateBackend("Headless", {}, error));
    EXPECT_EQ(error, "unknown backend 'Headless'");
    EXPECT_FALSE(CreateBackend("", {}, error));
    EXPECT_EQ(error, "unknown backend ''");

    test::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile("input.txt", "1 jump\n"));
    BackendOptions options;
    options.inputPath = folder.Join("input.txt");
    EXPECT_FALSE(CreateBackend("headless", options, error));
    EXPECT_NE(error.find("input.txt:1: "), std::string::npos) << error;
}

} // namespace
} // namespace kesto::platform
