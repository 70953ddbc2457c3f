#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/platform.hpp"

#if defined(KESTO_CHECKED_BUILD)
#include <sanitizer/lsan_interface.h>
#endif

namespace kesto::platform {
namespace {

// What the calls in `body` wrote to standard error.
template <typename Body> std::string StandardErrorOf(Body body)
{
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(capture);
    return text;
}

// The engine writes each message to standard error itself, one line each; the backend's boxes
// add nothing there. SDL's offscreen driver has no message boxes, so they fail at once.
TEST(SdlBackend, MessageBoxesWriteNothingOfTheirOwn)
{
#if defined(KESTO_CHECKED_BUILD)
    // SDL's video drivers keep what they allocate while loading for the life of the process.
    __lsan::ScopedDisabler keepSdlAllocations;
#endif
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto backend = CreateSdlBackend();
    ASSERT_EQ(backend->StartError(), "");
    const int window = backend->CreateWindow({});
    ASSERT_GE(window, 0);
    const std::string written = StandardErrorOf([&] {
        backend->MessageBox("caption", "a message");
        EXPECT_EQ(backend->ErrorDialog("caption", "an error", true, true), DialogAnswer::Exit);
        EXPECT_FALSE(backend->AskYesNo("caption", "a question"));
    });
    EXPECT_EQ(written, "");
    backend->DestroyWindow(window);
}

} // namespace
} // namespace kesto::platform
