/*
 * Tests the repaste monitor owned by the delivery service, which, once armed with an origin, a
 * bundle and a log prefix, watches global key presses for a user's ⌘V in that bundle and logs a
 * suspected manual re-paste. Each arming increments a generation and gives the monitor ten
 * seconds. A newer arming replaces the single global monitor and outlives the older expiry. Key
 * presses carrying kSyntheticEventTag, other keys and ⌘V in other applications are not counted. A
 * refused global monitor leaves the monitor disarmed without advancing the generation.
 */
#include "orvane/injection/routes/BlindPasteRepasteMonitor.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class BlindPasteRepasteMonitorTest : public testsupport::DeliveryTestBase {
protected:
    // The same monitor instance the delivery routes arm after a blind paste.
    BlindPasteRepasteMonitor& monitor = delivery.repasteMonitor();
    fixtures::TextFieldHost editor = fixtures::nativeTextEditor(desktop);

    void userPastes() {
        desktop.keyboard().userPressesKey(platform::key_code::v, platform::modifier_flag::command);
        time.runUntilIdle();
    }
    // Counts suspected re-paste log lines, the monitor's only visible output.
    std::size_t suspected() { return desktop.log().count("blind_browser_paste suspected_manual_repaste"); }
};

TEST_F(BlindPasteRepasteMonitorTest, LogsAUsersOwnPasteButNeverOurTaggedOne) {
    monitor.arm("dark_tree", "com.apple.TextEdit", "blind_browser_paste");
    EXPECT_TRUE(monitor.isArmed());
    EXPECT_EQ(monitor.generation(), 1);
    // The route's own tagged ⌘V must not count as a user re-paste.
    ASSERT_TRUE(delivery.sendSyntheticCommandV(kSyntheticEventTag, nullptr, KeystrokeReceiver::application));
    time.runUntilIdle();
    EXPECT_EQ(suspected(), 0u);
    userPastes();
    userPastes();
    EXPECT_EQ(suspected(), 2u);
    const auto line = desktop.log().last("blind_browser_paste suspected_manual_repaste");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("origin"), "dark_tree");
    EXPECT_EQ(line->field("bundle"), "com.apple.TextEdit");
    // Another key, or Command-V in another application, is not a re-paste of the transcript.
    desktop.keyboard().userPressesKey(platform::key_code::c, platform::modifier_flag::command);
    // After another application comes to the front, a ⌘V there does not match the armed bundle.
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    userPastes();
    EXPECT_EQ(suspected(), 2u);
}

TEST_F(BlindPasteRepasteMonitorTest, AnyApplicationCountsForTheLiteralNil) {
    // The literal string "nil" as bundle matches whichever application is frontmost.
    monitor.arm("manual_hud_copy_pill", "nil", "blind_browser_paste");
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    userPastes();
    EXPECT_EQ(suspected(), 1u);
}

TEST_F(BlindPasteRepasteMonitorTest, ANewerArmingOutlivesTheOlderExpiry) {
    monitor.arm("first", "com.apple.TextEdit", "blind_browser_paste");
    time.advance(4s);
    // Re-arming at 4 s keeps one global monitor and starts a new ten-second window that ends at 14
    // s.
    monitor.arm("second", "com.apple.TextEdit", "blind_browser_paste");
    EXPECT_EQ(monitor.generation(), 2);
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), 1u);
    time.advance(6s); // the first arming's ten seconds are over
    EXPECT_TRUE(monitor.isArmed());
    userPastes();
    EXPECT_EQ(desktop.log().last("blind_browser_paste suspected_manual_repaste")->field("origin"), "second");
    time.advance(4s); // the second arming's ten seconds are over
    EXPECT_FALSE(monitor.isArmed());
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), 0u);
    userPastes();
    EXPECT_EQ(suspected(), 1u);
}

TEST_F(BlindPasteRepasteMonitorTest, ARefusedMonitorArmsNothing) {
    monitor.arm("first", "com.apple.TextEdit", "blind_browser_paste");
    // Once monitors are refused, re-arming removes the earlier monitor first and then fails, so
    // nothing is armed and the generation stays at 1.
    desktop.keyboard().refuseGlobalMonitors(true);
    monitor.arm("second", "com.apple.TextEdit", "blind_browser_paste");
    // The earlier monitor was removed first, and the generation stays.
    EXPECT_FALSE(monitor.isArmed());
    EXPECT_EQ(monitor.generation(), 1);
    userPastes();
    EXPECT_EQ(suspected(), 0u);
    // Disarming an already idle monitor leaves the generation unchanged.
    monitor.disarm();
    EXPECT_EQ(monitor.generation(), 1);
}

} // namespace
} // namespace orvane
