#pragma once

// A private X display with the application's X11 desktop ports on it, and, where a test asks, openbox as its window
// manager and Tk text entries as the applications in front. Tests skip where no Xvfb can run.

#include "platform/linux/x11/X11Desktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace orvane::platform::linux_host {

class X11DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
    }
    void TearDown() override {
        desktop.reset();
        entries.clear();
        windowManager.reset();
        display.reset();
    }

    void startWindowManager() {
        auto started = testsupport::OpenboxWindowManager::start(*display);
        ASSERT_TRUE(started) << started.error();
        windowManager = std::move(*started);
    }
    // None (with the test failed) when the ports cannot connect.
    X11Desktop* connect() {
        auto connected = X11Desktop::connect(executor, {.display = display->name()});
        if (!connected) {
            ADD_FAILURE() << connected.error();
            return nullptr;
        }
        desktop = std::move(*connected);
        return desktop.get();
    }
    // None (with the test failed) when it cannot start.
    testsupport::TkTextEntry* startEntry(const std::string& title) {
        auto started = testsupport::TkTextEntry::start(*display, title);
        if (!started) {
            ADD_FAILURE() << started.error();
            return nullptr;
        }
        entries.push_back(std::move(*started));
        return entries.back().get();
    }
    // The user brings the window to the front (as a click would).
    void activateWindow(const testsupport::TkTextEntry& entry) {
        auto activated = testsupport::runX11Peer(*display, "xdotool", {"windowactivate", "--sync", entry.window()});
        ASSERT_TRUE(activated) << activated.error();
        ASSERT_TRUE(testsupport::waitForActiveWindow(*display, entry.window(), testsupport::kRealWaitLimit));
    }
    void xdotool(const std::vector<std::string>& arguments) {
        auto ran = testsupport::runX11Peer(*display, "xdotool", arguments);
        ASSERT_TRUE(ran) << ran.error();
    }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
    // For a reading that changes with the display rather than with work posted to the executor (runUntil would look
    // again only at its limit): reads again every few milliseconds, as the application's own readings come.
    bool readUntil(const std::function<bool()>& reading) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        for (;;) {
            executor.runDueWork();
            if (reading())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::vector<std::unique_ptr<testsupport::TkTextEntry>> entries;
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<X11Desktop> desktop;
};

} // namespace orvane::platform::linux_host
