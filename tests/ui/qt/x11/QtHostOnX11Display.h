#pragma once

// A private X display (Xvfb) with openbox, and the application's Qt host started on it: what the host does on a real
// X server. Derived fixtures start it first in their SetUp and return when it skipped or failed; their own members
// go before the host and the display do.

#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/qt/host/QtHost.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace orvane::ui::testing {

class QtHostOnX11Display : public ::testing::Test {
protected:
    // Skips the test where Xvfb cannot start; fails it where openbox or Qt do not.
    void startHostOnDisplay() {
        auto started = testsupport::XvfbDisplay::start();
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
        auto startedManager = testsupport::OpenboxWindowManager::start(*display);
        ASSERT_TRUE(startedManager) << startedManager.error();
        windowManager = std::move(*startedManager);
        host = QtHost::start({.display = display->name()});
        ASSERT_NE(host, nullptr) << "Qt does not start on " << display->name();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    bool hostStarted() const { return !IsSkipped() && !HasFatalFailure(); }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::unique_ptr<QtHost> host;
};

} // namespace orvane::ui::testing
