// A display without one of the extensions the X11 desktop uses. libxcb shuts down a connection that sends a request of
// an extension the server lacks, so each is asked for first: without one the keys need (XTest, XKB) the desktop is
// refused at once with the extension named; without an optional one every port still answers, with that one thing
// less, and the connection stays whole. XKEYBOARD and XInputExtension, which Xvfb always offers, are hidden from the
// desktop's connection by a relay in front of it (tests/support/X11ExtensionHider).
//
// No short-lived peer takes part (Debian's Xvfb without XFixes aborts when a client closes its connection after
// selections were used): the keys are posted by the desktop's own keyboard, and the other application is a second
// connection of this process that stays open, which also sets the properties a window manager would.
#include "platform/linux/x11/X11Desktop.h"

#include "concurrency/Spawn.h"
#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/AbsentX11Extension.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

class X11DesktopWithoutAnExtension : public ::testing::TestWithParam<testsupport::AbsentX11Extension> {
protected:
    bool lacks(std::string_view extension) const { return GetParam().name == extension; }
};

TEST_P(X11DesktopWithoutAnExtension, IsRefusedNamingItOrEveryPortAnswersOnAWholeConnection) {
    auto display = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut, {GetParam().name});
    if (!display)
        GTEST_SKIP() << display.error();
    testsupport::TestThreadExecutor executor;
    auto connected = X11Desktop::connect(executor, {.display = (*display)->name()});
    if (GetParam().keysNeedIt) {
        ASSERT_FALSE(connected) << "connected without " << GetParam().name;
        EXPECT_NE(connected.error().find(GetParam().name), std::string::npos) << connected.error();
        return;
    }
    ASSERT_TRUE(connected) << connected.error();
    auto& desktop = **connected;
    auto* xcb = desktop.connection()->xcb();

    // The keys: a hot key pressed and let go through XTest, heard by raw-key monitors where XInput 2 is there.
    std::vector<std::uint32_t> hotKeyKinds;
    auto handler = desktop.globalHotKeys().installHandler([&](const HotKeyEvent& event) {
        hotKeyKinds.push_back(event.kind);
        return hot_key_status::noError;
    });
    ASSERT_TRUE(handler);
    constexpr std::uint16_t kSpace = 49;
    auto registered = desktop.globalHotKeys().registerHotKey(
        kSpace, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {0x4f52564e, 7});
    ASSERT_TRUE(registered);
    std::vector<std::uint16_t> monitored;
    auto monitor = desktop.keyboard().addGlobalMonitor(
        key_event_mask::keyDown, [&](const KeyEvent& event) { monitored.push_back(event.keyCode); });
    EXPECT_EQ(monitor.has_value(), !lacks("XInputExtension"));
    EXPECT_FALSE(desktop.keyboard().isSecureEventInputEnabled());
    EXPECT_FALSE(desktop.keyboard().pipelinedSecureEventInputState());
    for (const auto type : {KeyEventType::keyDown, KeyEventType::keyUp})
        ASSERT_TRUE(desktop.keyboard().post(
            {.type = type, .keyCode = kSpace, .modifierFlags = modifier_flag::control | modifier_flag::option}));
    EXPECT_TRUE(executor.runUntil([&] { return hotKeyKinds.size() >= 2 && (!monitor || !monitored.empty()); },
                                  testsupport::kRealWaitLimit));
    EXPECT_EQ(hotKeyKinds, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released}));
    if (monitor) {
        EXPECT_EQ(monitored, std::vector<std::uint16_t>{kSpace});
    }

    // The clipboard, both ways, with another application.
    auto otherConnection = X11Connection::open((*display)->name());
    ASSERT_TRUE(otherConnection) << otherConnection.error();
    auto& other = **otherConnection;
    auto otherPasteboard = X11Pasteboard::create(*otherConnection, {});
    desktop.pasteboard().clearContents();
    ASSERT_TRUE(desktop.pasteboard().writeItems({PasteboardItem::text("ours")}));
    auto seen = otherPasteboard->items();
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().stringForType(pasteboard_type::string), "ours");
    otherPasteboard->clearContents();
    ASSERT_TRUE(otherPasteboard->writeItems({PasteboardItem::text("theirs")}));
    const auto items = desktop.pasteboard().items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().stringForType(pasteboard_type::string), "theirs");

    // The primary selection, which nobody holds: read, or unavailable without XFixes.
    auto read =
        concurrency::spawn(executor, desktop.primarySelection().readHeldBy(static_cast<std::int32_t>(::getpid()),
                                                                           {.timeLimit = 5s, .maximumBytes = 1024}));
    ASSERT_TRUE(executor.runUntil([&] { return read.isDone(); }, testsupport::kRealWaitLimit));
    EXPECT_EQ(read.get(), lacks("XFIXES") ? PrimarySelectionRead::unavailable() : PrimarySelectionRead::notHeld());

    // One display the size of the root window (Xvfb's single monitor, or the root itself without RandR).
    const auto screens = desktop.screens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens.front().frame, (Rect{{0, 0}, {320, 240}}));

    // The frontmost application's window: its process is known from the server's record, unless X-Resource is missing.
    testsupport::makeAnotherClientsWindowActive(other);
    const auto front = desktop.workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, lacks("X-Resource") ? 0 : ::getpid());

    desktop.connection()->sync();
    EXPECT_EQ(xcb_connection_has_error(xcb), 0) << "the desktop's connection broke";
}

INSTANTIATE_TEST_SUITE_P(Extensions, X11DesktopWithoutAnExtension,
                         ::testing::Values(testsupport::AbsentX11Extension{"XTEST", true},
                                           testsupport::AbsentX11Extension{"XKEYBOARD", true},
                                           testsupport::AbsentX11Extension{"RANDR"},
                                           testsupport::AbsentX11Extension{"X-Resource"},
                                           testsupport::AbsentX11Extension{"XInputExtension"},
                                           testsupport::AbsentX11Extension{"XFIXES"}),
                         [](const auto& info) { return testsupport::testNameOf(info.param); });

} // namespace
} // namespace orvane::platform::linux_host
