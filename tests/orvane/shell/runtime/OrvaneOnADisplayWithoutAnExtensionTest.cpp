// The real application on a display that lacks one X extension its desktop uses. Without one the keys need (XTest,
// XKB) its desktop services stand down at once with a line naming the extension, and Qt's windows still show; without
// an optional one (RandR, X-Resource, XInput 2) the desktop connects and does without. Either way a termination signal
// ends it promptly and cleanly: a request of an absent extension used to shut the desktop's connection down, and the
// process then waited for ever for that connection's reader.
//
// Another client has made a window of its own frontmost before the application starts (as an EWMH window manager
// would, without _NET_WM_PID on it), so the desktop asks for that window's process as it connects; the accessibility
// bus answers, so the application registers its hotkey and listens to the keyboard's raw keys. No window manager, sound
// server or tray runs: nothing here needs them.
#include "platform/linux/x11/X11Connection.h"
#include "tests/orvane/shell/runtime/OrvaneProcess.h"
#include "tests/support/AbsentX11Extension.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/PrivateMessageBus.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux_host::X11Connection;
using orvane::testsupport::OrvaneProcess;

// Only a process that hangs takes this long to end after the signal, on however loaded a machine.
constexpr auto kPromptExitLimit = 60s;

class OrvaneOnADisplayWithoutAnExtension : public ::testing::TestWithParam<orvane::testsupport::AbsentX11Extension> {};

TEST_P(OrvaneOnADisplayWithoutAnExtension, StartsAndEndsPromptlyOnATerminationSignal) {
    const auto& extension = GetParam().name;
    auto display =
        orvane::testsupport::XvfbDisplay::start(orvane::testsupport::XvfbDisplay::OpenGl::offered, {extension});
    if (!display)
        GTEST_SKIP() << display.error();
    auto other = X11Connection::open((*display)->name());
    ASSERT_TRUE(other) << other.error();
    orvane::testsupport::makeAnotherClientsWindowActive(**other);
    auto bus = orvane::testsupport::PrivateMessageBus::start();
    ASSERT_TRUE(bus) << bus.error();
    orvane::testsupport::TemporaryDirectory home;

    OrvaneProcess app(home.path(), {"DISPLAY=" + (*display)->name(), "DBUS_SESSION_BUS_ADDRESS=" + (*bus)->address(),
                                    "AT_SPI_BUS_ADDRESS=" + (*bus)->address(),
                                    "LSAN_OPTIONS=suppressions=" + std::string(orvane::testsupport::kSourceDirectory) +
                                        "/ui/qt/LeakSanitizer.supp"});
    ASSERT_TRUE(app.waitForOutput("desktop_host toolkit=qt")) << app.output();
    if (GetParam().keysNeedIt) {
        ASSERT_TRUE(app.waitForOutput("x11_desktop_unavailable")) << app.output();
        const auto line = app.output().substr(app.output().find("x11_desktop_unavailable"));
        EXPECT_NE(line.substr(0, line.find('\n')).find(extension), std::string::npos) << app.output();
    } else {
        ASSERT_TRUE(app.waitForOutput("x11_desktop_connected")) << app.output();
    }
    ASSERT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 2)) << app.output();

    app.signal(SIGTERM);
    const auto status = app.waitForExit(kPromptExitLimit);
    ASSERT_TRUE(status) << "still running " << kPromptExitLimit.count() << " s after the signal\n" << app.output();
    ASSERT_TRUE(WIFEXITED(*status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << app.output();
    EXPECT_NE(app.output().find("application_terminating signal=15"), std::string::npos) << app.output();
    EXPECT_EQ(app.output().find("x11_desktop_connection_broken"), std::string::npos) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Extensions, OrvaneOnADisplayWithoutAnExtension,
                         ::testing::Values(orvane::testsupport::AbsentX11Extension{"XTEST", true},
                                           orvane::testsupport::AbsentX11Extension{"XKEYBOARD", true},
                                           orvane::testsupport::AbsentX11Extension{"RANDR"},
                                           orvane::testsupport::AbsentX11Extension{"X-Resource"},
                                           orvane::testsupport::AbsentX11Extension{"XInputExtension"}),
                         [](const auto& info) { return orvane::testsupport::testNameOf(info.param); });

} // namespace
