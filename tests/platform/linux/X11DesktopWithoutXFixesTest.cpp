// A display without the XFixes extension (which tells clients of a selection's new owner): the X11 desktop runs on it
// all the same, keys, hot keys and clipboard, and only the primary selection goes unread.
//
// Debian's Xvfb without XFixes aborts when a client closes its connection after selections were used (an assertion in
// its clean-up of the client), so no short-lived peer (xdotool, xclip) takes part: the keys are posted through XTest
// by the desktop's own keyboard, and the other application on the clipboard is a second connection that stays open.
#include "platform/linux/x11/X11Desktop.h"

#include "concurrency/Spawn.h"
#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xfixes.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

TEST(X11DesktopWithoutXFixes, KeysHotKeysAndTheClipboardWorkAndThePrimarySelectionReadsNothing) {
    auto display = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut, {"XFIXES"});
    if (!display)
        GTEST_SKIP() << display.error();
    testsupport::TestThreadExecutor executor;
    auto connected = X11Desktop::connect(executor, {.display = (*display)->name()});
    ASSERT_TRUE(connected) << connected.error();
    auto& desktop = **connected;
    ASSERT_FALSE(desktop.connection()->firstEvent(xcb_xfixes_id)) << "the display offers XFixes after all";
    // The reason, for the one line the platform logs.
    ASSERT_TRUE(desktop.primarySelectionUnavailable());
    EXPECT_NE(desktop.primarySelectionUnavailable()->find("XFixes"), std::string::npos);

    // The hot key is taken and pressed.
    std::vector<std::uint32_t> hotKeyKinds;
    auto handler = desktop.globalHotKeys().installHandler([&](const HotKeyEvent& event) {
        hotKeyKinds.push_back(event.kind);
        return hot_key_status::noError;
    });
    ASSERT_TRUE(handler);
    constexpr std::uint16_t kSpace = 49;
    auto registered = desktop.globalHotKeys().registerHotKey(
        kSpace, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {0x4f52564e, 1});
    ASSERT_TRUE(registered);
    for (const auto type : {KeyEventType::keyDown, KeyEventType::keyUp})
        ASSERT_TRUE(desktop.keyboard().post(
            {.type = type, .keyCode = kSpace, .modifierFlags = modifier_flag::control | modifier_flag::option}));
    EXPECT_TRUE(executor.runUntil([&] { return hotKeyKinds.size() >= 2; }, testsupport::kRealWaitLimit));
    EXPECT_EQ(hotKeyKinds, (std::vector<std::uint32_t>{hot_key_event_kind::pressed, hot_key_event_kind::released}));

    // The clipboard: what we write the other application reads, and its copy moves our count and reads back.
    auto otherConnection = X11Connection::open((*display)->name());
    ASSERT_TRUE(otherConnection) << otherConnection.error();
    auto other = X11Pasteboard::create(*otherConnection, {});
    auto& pasteboard = desktop.pasteboard();
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("видно всем")}));
    auto seen = other->items();
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().stringForType(pasteboard_type::string), "видно всем");
    const auto before = pasteboard.changeCount();
    other->clearContents();
    ASSERT_TRUE(other->writeItems({PasteboardItem::text("copied elsewhere")}));
    EXPECT_NE(pasteboard.changeCount(), before);
    const auto items = pasteboard.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().stringForType(pasteboard_type::string), "copied elsewhere");

    // The primary selection is there, and says it cannot be read, whoever holds it.
    auto read =
        concurrency::spawn(executor, desktop.primarySelection().readHeldBy(static_cast<std::int32_t>(::getpid()),
                                                                           {.timeLimit = 1s, .maximumBytes = 1024}));
    ASSERT_TRUE(executor.runUntil([&] { return read.isDone(); }, testsupport::kRealWaitLimit));
    EXPECT_EQ(read.get(), PrimarySelectionRead::unavailable());
}

} // namespace
} // namespace orvane::platform::linux_host
