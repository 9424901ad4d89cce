// The loader of the desktop host's module: it opens nothing without a display, and on one it refuses a module that is
// missing, is no module, or lacks the entry point, naming the file. The real module on a display is the application's
// own process test (tests/orvane/shell/runtime/OrvaneProcessTest.cpp).
#include "platform/linux/app/DesktopHostModule.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(DesktopHostModule, WithoutADisplayThatAnswersNothingIsOpenedAndTheProcessRunsHeadless) {
    testsupport::TemporaryDirectory folder;
    for (const std::string display : {":4093", "no-such-host:0", "/no/such/socket:0"}) {
        EXPECT_FALSE(x11DisplayAnswers(display)) << display;
        // A module that does not exist would be an error, were it opened.
        const auto started = DesktopHostModule::startOnDisplay(folder.path() / "missing.so", display);
        ASSERT_TRUE(started.has_value()) << display << ": " << started.error();
        EXPECT_EQ(*started, nullptr) << display;
    }
}

TEST(DesktopHostModule, OnADisplayAModuleThatCannotServeIsRefusedByName) {
    auto display = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    if (!display)
        GTEST_SKIP() << display.error();
    ASSERT_TRUE(x11DisplayAnswers((*display)->name()));
    testsupport::TemporaryDirectory folder;
    testsupport::writeFile(folder.path() / "text.so", "not a shared object");
    struct Case {
        std::filesystem::path module;
        std::string reason;
    };
    const Case cases[] = {
        {folder.path() / "missing.so", "cannot open " + (folder.path() / "missing.so").string()},
        {folder.path() / "text.so", "cannot open " + (folder.path() / "text.so").string()},
        // A real shared library, but not a desktop host.
        {"/lib/x86_64-linux-gnu/libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1 has no orvaneStartDesktopHost"},
    };
    for (const auto& [module, reason] : cases) {
        const auto started = DesktopHostModule::startOnDisplay(module, (*display)->name());
        ASSERT_FALSE(started.has_value()) << module;
        EXPECT_TRUE(started.error().starts_with(reason)) << started.error();
    }
}

} // namespace
} // namespace orvane::platform::linux_host
