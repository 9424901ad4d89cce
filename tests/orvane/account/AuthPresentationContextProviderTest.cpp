/*
 * Tests how the presentation anchor is chosen. The key window comes first, then the main window,
 * then the frontmost other window. A new window is made only when none is open. The checks run on
 * both the simulated and the headless Linux window sets.
 */
#include "orvane/account/AuthPresentationContextProvider.h"

#include "platform/linux/HeadlessApplicationWindows.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/sim/SimApplicationWindows.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AuthPresentationContextProvider, TheAnchorIsTheKeyThenTheMainThenTheFirstWindowElseANewOne) {
    enum class Expect { key, main, front, made };
    struct Case {
        const char* name;
        bool keyOpen;
        bool mainOpen;
        bool otherOpen;
        Expect anchor;
    };
    const Case cases[] = {
        {"key, main and another window", true, true, true, Expect::key},
        {"main and another window", false, true, true, Expect::main},
        {"only a window that is neither key nor main", false, false, true, Expect::front},
        {"no window at all", false, false, false, Expect::made},
    };
    // Each case builds its own screens and windows, so window order and made counts cannot leak
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::linux_host::HeadlessScreens screens;
        platform::sim::SimApplicationWindows windows(screens);
        // The main window first, shown and then left by the keyboard when another window (or none) takes it.
        std::optional<platform::WindowID> main;
        if (c.mainOpen) {
            main = windows.makeWindow({.title = "main"}, {});
            windows.makeKeyAndOrderFront(*main);
            windows.resignKey();
        }
        std::optional<platform::WindowID> key;
        if (c.keyOpen) {
            key = windows.makeWindow({.title = "key"}, {});
            windows.makeKeyAndOrderFront(*key);
        }
        std::optional<platform::WindowID> other;
        if (c.otherOpen) {
            other = windows.makeWindow({.title = "other"}, {});
            windows.orderFrontRegardless(*other); // in front of the others
        }
        // Counting made windows before the provider runs lets the last check prove that a window
        // is made only in the no-window case.
        const std::size_t madeBefore = windows.madeCount();
        AuthPresentationContextProvider provider(windows);
        // The anchor is asked for after all windows are arranged, so it sees the final key, main
        // and front order.
        const platform::WindowID anchor = provider.presentationAnchor();
        switch (c.anchor) {
        case Expect::key:
            EXPECT_EQ(anchor, key);
            break;
        case Expect::main:
            EXPECT_EQ(anchor, main);
            break;
        case Expect::front:
            EXPECT_EQ(anchor, other);
            break;
        case Expect::made:
            // With nothing open, the made anchor must be the only window listed.
            EXPECT_EQ(windows.windows(), std::vector{anchor});
            break;
        }
        EXPECT_EQ(windows.madeCount() - madeBefore, c.anchor == Expect::made ? 1u : 0u);
    }
}

TEST(AuthPresentationContextProvider, OnAHeadlessLinuxTheAnchorIsAWindowMadeForIt) {
    platform::linux_host::HeadlessScreens screens;
    platform::linux_host::HeadlessApplicationWindows windows(screens);
    AuthPresentationContextProvider provider(windows);
    // The headless set starts empty, so this first call has to make the window.
    const platform::WindowID first = provider.presentationAnchor();
    EXPECT_EQ(windows.windows(), std::vector{first});
    EXPECT_EQ(provider.presentationAnchor(), first); // the made window is listed and is asked again
}

} // namespace
} // namespace orvane
