/*
 * Tests how the session coordinator handles hotkey debug texts. Every text updates
 * lastHotkeyDebugMessage, but only timeline texts become hotkey_debug trace events. Texts from the
 * monitor callback are traced on a later turn of the virtual time, and that queued delivery does
 * not keep the coordinator alive.
 */
#include "tests/orvane/session/SessionCoordinatorFixture.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

class DictationSessionCoordinatorHotkeyRoutingTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Counts the trace events with this name recorded so far.
    std::size_t routingCount(std::string_view name) const {
        const auto names = traceEventNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
};

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest, OnlyTimelineDebugTextsAreTraced) {
    makeCoordinator();
    time.runUntilIdle();
    // The baseline is taken after startup has settled, so events emitted during startup are not
    // counted.
    const auto before = routingCount("hotkey_debug");
    coordinator->handleHotkeyDebugMessage("Global shortcut updated to Fn.");
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "Global shortcut updated to Fn.");
    // The text is published but not traced, whereas the "Hotkey pressed" text below is both
    // published and traced.
    EXPECT_EQ(routingCount("hotkey_debug"), before);
    coordinator->handleHotkeyDebugMessage("Hotkey pressed: Fn");
    EXPECT_EQ(coordinator->published().lastHotkeyDebugMessage.get(), "Hotkey pressed: Fn");
    EXPECT_EQ(routingCount("hotkey_debug"), before + 1);
}

TEST_F(DictationSessionCoordinatorHotkeyRoutingTest,
       MonitorDebugTextsArriveInALaterTurnAndNotAfterTheCoordinatorIsGone) {
    makeCoordinator();
    time.runUntilIdle();
    auto& monitor = hotkeyMonitor();
    ASSERT_TRUE(monitor.onDebugEvent);
    const auto before = routingCount("hotkey_debug");
    monitor.onDebugEvent("Hotkey released: Fn");
    // Nothing is traced synchronously; the event appears only after runUntilIdle.
    EXPECT_EQ(routingCount("hotkey_debug"), before);
    time.runUntilIdle();
    EXPECT_EQ(routingCount("hotkey_debug"), before + 1);

    // Queued before the coordinator is released. Draining afterwards must not revive it, and weak
    // must expire.
    monitor.onDebugEvent("Hotkey pressed: Fn");
    const std::weak_ptr<DictationSessionCoordinator> weak = coordinator;
    coordinator.reset();
    time.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace orvane
