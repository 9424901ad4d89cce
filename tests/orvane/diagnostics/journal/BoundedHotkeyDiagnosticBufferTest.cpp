/*
 * BoundedHotkeyDiagnosticBuffer holds up to 64 hotkey events until drained. append returns true
 * only for the first event after a drain, so the caller asks for one drain at a time. When full it
 * gives up an other-key event before any main-key event, or refuses a new other-key event. The
 * first drained event carries droppedBefore, the count of events lost since the last drain.
 */
#include "orvane/diagnostics/journal/BoundedHotkeyDiagnosticBuffer.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// An event is a main-key event when its keyCode equals expectedMainKeyCode; 49 matches and 12 does
// not.
HotkeyMonitorDiagnosticEvent handOffEvent(double uptime, bool mainKey = true) {
    HotkeyMonitorDiagnosticEvent event;
    event.uptime = uptime;
    event.shortcut = "controlOptionSpace";
    event.keyCode = mainKey ? 49 : 12;
    event.expectedMainKeyCode = 49;
    return event;
}

TEST(BoundedHotkeyDiagnosticBuffer, AsksForOneDrainUntilItRuns) {
    BoundedHotkeyDiagnosticBuffer buffer;
    EXPECT_TRUE(buffer.append(handOffEvent(1)));
    // A drain is already requested, so this append does not ask again.
    EXPECT_FALSE(buffer.append(handOffEvent(2)));
    const auto drained = buffer.drain();
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].uptime, 1);
    EXPECT_EQ(drained[0].droppedBefore, 0);
    EXPECT_TRUE(buffer.append(handOffEvent(3)));
    // The append after a drain asks again, and the next drain leaves the buffer empty.
    EXPECT_TRUE(buffer.drain().size() == 1u);
    EXPECT_TRUE(buffer.drain().empty());
}

TEST(BoundedHotkeyDiagnosticBuffer, EvictsTheOldestWhenFullOfMainKeyEvents) {
    BoundedHotkeyDiagnosticBuffer buffer;
    // 65 main-key events into 64 places evict the first, so the front is event 2 with one dropped.
    for (int i = 1; i <= 65; ++i) {
        buffer.append(handOffEvent(i));
    }
    const auto drained = buffer.drain();
    ASSERT_EQ(drained.size(), 64u);
    EXPECT_EQ(drained.front().uptime, 2);
    EXPECT_EQ(drained.front().droppedBefore, 1);
    buffer.append(handOffEvent(100));
    // droppedBefore resets to 0 at each drain.
    EXPECT_EQ(buffer.drain().front().droppedBefore, 0) << "the count starts again after a drain";
}

TEST(BoundedHotkeyDiagnosticBuffer, GivesUpAnOtherKeyEventBeforeAnyMainKeyEvent) {
    BoundedHotkeyDiagnosticBuffer buffer;
    buffer.append(handOffEvent(1));
    buffer.append(handOffEvent(2, false));
    // The buffer fills with the other-key event 2 among main-key events; event 65 then removes
    // event 2 rather than the oldest, event 1.
    for (int i = 3; i <= 65; ++i) {
        buffer.append(handOffEvent(i));
    }
    auto drained = buffer.drain();
    ASSERT_EQ(drained.size(), 64u);
    EXPECT_EQ(drained.front().uptime, 1) << "the other-key event went, not the oldest";
    EXPECT_TRUE(std::all_of(drained.begin(), drained.end(), [](const auto& e) { return e.isMainKeyEvent(); }));

    // A fresh buffer full of 64 main-key events has no other-key event to give up.
    for (int i = 1; i <= 64; ++i) {
        buffer.append(handOffEvent(i));
    }
    // A new other-key event is refused rather than displacing a main-key one, and the refusal
    // counts as a drop.
    EXPECT_FALSE(buffer.append(handOffEvent(99, false))) << "refused";
    drained = buffer.drain();
    EXPECT_EQ(drained.size(), 64u);
    EXPECT_EQ(drained.back().uptime, 64);
    EXPECT_EQ(drained.front().droppedBefore, 1);
}

} // namespace
} // namespace orvane
