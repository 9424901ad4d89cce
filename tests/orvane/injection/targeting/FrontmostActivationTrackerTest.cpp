/*
 * Tests FrontmostActivationTracker on virtual time against a simulated workspace. beginWindow
 * opens a recording window: it notes the frontmost pid and bundle at that point, registers one
 * workspace observer and clears earlier samples. Activation notifications reach the tracker only
 * when virtual time runs, and each becomes a sample with uptime seconds, pid and bundle. Helper
 * settle() drains pending deliveries before any assertion. The tests cover the sample cap,
 * stopObserving, reopening a window, late deliveries and lastActivation matching.
 */
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class FrontmostActivationTrackerTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimRunningApp& mail = desktop.launchFrontmost({.bundleIdentifier = "com.apple.mail"});
    platform::sim::SimRunningApp& notes = desktop.launch({.bundleIdentifier = "com.apple.Notes"});
    // Helper has no bundle identifier, so its samples carry nullopt.
    platform::sim::SimRunningApp& helper = desktop.launch({.bundleIdentifier = std::nullopt, .name = "helper"});
    // Held in a shared_ptr so one test can release it while a notification is still pending.
    std::shared_ptr<FrontmostActivationTracker> tracker =
        std::make_shared<FrontmostActivationTracker>(time, desktop.workspace());

    // Converts virtual uptime to double seconds, the unit of each sample's uptimeSeconds.
    double uptimeSeconds() { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }
    void settle() { time.runUntilIdle(); }
};

TEST_F(FrontmostActivationTrackerTest, RecordsActivationsReportedOffTheMainThreadWithTheirUptime) {
    // Drains whatever the launches queued before the window opens.
    time.runUntilIdle();
    tracker->beginWindow();
    EXPECT_EQ(tracker->frontmostPidAtWindowStart(), mail.pid);
    EXPECT_EQ(tracker->frontmostBundleIDAtWindowStart(), "com.apple.mail");
    time.advance(250ms);
    // Uptime is read before the activation, yet it matches the sample taken at settle(). The
    // sample therefore keeps the activation time, not the delivery time.
    const auto notesUptime = uptimeSeconds();
    desktop.workspace().bringToFront(notes.pid);
    time.advance(100ms);
    const auto helperUptime = uptimeSeconds();
    desktop.workspace().bringToFront(helper.pid);
    settle();

    // Two activations. Mail, frontmost when the window opened, is not a sample.
    EXPECT_EQ(tracker->activationCount(), 2);
    EXPECT_EQ(tracker->samples(), (std::vector<FrontmostActivationSample>{
                                      {notesUptime, notes.pid, "com.apple.Notes"},
                                      {helperUptime, helper.pid, std::nullopt},
                                  }));
    EXPECT_TRUE(tracker->isObserving());
}

TEST_F(FrontmostActivationTrackerTest, ReopeningAWindowKeepsOneRegistrationAndStartsAfresh) {
    tracker->beginWindow();
    desktop.workspace().bringToFront(notes.pid);
    settle();
    ASSERT_EQ(tracker->activationCount(), 1);

    tracker->beginWindow();
    // Reopening resets the count and samples and takes notes, now frontmost, as the start app; the
    // observer count shows no second registration.
    EXPECT_EQ(tracker->activationCount(), 0);
    EXPECT_TRUE(tracker->samples().empty());
    EXPECT_EQ(tracker->frontmostPidAtWindowStart(), notes.pid);
    EXPECT_EQ(desktop.callLog().count("workspace.addObserver"), 1u);

    desktop.workspace().bringToFront(mail.pid);
    settle();
    EXPECT_EQ(tracker->activationCount(), 1);
}

TEST_F(FrontmostActivationTrackerTest, KeepsTheNewest64SamplesButCountsEveryActivation) {
    tracker->beginWindow();
    // 70 activations 10 ms apart, with even i bringing notes forward and odd i bringing mail.
    for (int i = 0; i < 70; ++i) {
        desktop.workspace().bringToFront(i % 2 == 0 ? notes.pid : mail.pid);
        time.advance(10ms);
    }
    settle();
    EXPECT_EQ(tracker->activationCount(), 70);
    // With 70 activations and 64 kept, i = 0 to 5 are dropped. The first kept is i = 6 (notes),
    // the last is i = 69 (mail), and neighbours are 0.010 s apart.
    ASSERT_EQ(tracker->samples().size(), FrontmostActivationTracker::kMaximumSamples);
    // The first six are gone; the rest keep their order.
    EXPECT_EQ(tracker->samples().front().pid, notes.pid);
    EXPECT_NEAR(tracker->samples()[1].uptimeSeconds - tracker->samples()[0].uptimeSeconds, 0.010, 1e-9);
    EXPECT_EQ(tracker->samples().back().pid, mail.pid);
}

TEST_F(FrontmostActivationTrackerTest, ANotificationWithoutAnApplicationChangesNothing) {
    tracker->beginWindow();
    // A didActivateApplication notification with no application.
    desktop.workspace().postNotification({platform::WorkspaceEvent::didActivateApplication, std::nullopt});
    settle();
    EXPECT_EQ(tracker->activationCount(), 0);
    EXPECT_TRUE(tracker->samples().empty());
}

TEST_F(FrontmostActivationTrackerTest, ClosingKeepsTheSamplesAndStopsRecording) {
    // Stopping before any window is opened leaves the tracker not observing.
    tracker->stopObserving(); // no window yet: harmless
    EXPECT_FALSE(tracker->isObserving());
    tracker->beginWindow();
    desktop.workspace().bringToFront(notes.pid);
    settle();
    tracker->stopObserving();
    EXPECT_FALSE(tracker->isObserving());
    // After stopObserving, this activation is not recorded, but the earlier sample and count stay.
    desktop.workspace().bringToFront(mail.pid);
    settle();
    EXPECT_EQ(tracker->activationCount(), 1);
    ASSERT_EQ(tracker->samples().size(), 1u);
    EXPECT_EQ(tracker->samples().front().pid, notes.pid);
}

TEST_F(FrontmostActivationTrackerTest, ADeliveryStillOnItsWayWhenANewWindowOpensLandsInTheNewWindow) {
    tracker->beginWindow();
    desktop.workspace().bringToFront(notes.pid);
    // Opening a window between the post and its delivery means the sample is counted in the new
    // window.
    tracker->beginWindow(); // the notification has not reached the main thread yet
    settle();
    EXPECT_EQ(tracker->activationCount(), 1);
    ASSERT_EQ(tracker->samples().size(), 1u);
    EXPECT_EQ(tracker->samples().front().pid, notes.pid);
}

TEST_F(FrontmostActivationTrackerTest, ATrackerThatIsGoneIgnoresLateNotifications) {
    auto survivor = std::make_shared<FrontmostActivationTracker>(time, desktop.workspace());
    survivor->beginWindow();
    tracker->beginWindow();
    desktop.workspace().bringToFront(notes.pid);
    // The tracker is released before delivery, so only the survivor records the activation.
    tracker.reset();
    settle();
    // The notification went out and reached the tracker still there; the one that is gone was skipped.
    EXPECT_EQ(survivor->activationCount(), 1);
}

TEST_F(FrontmostActivationTrackerTest, TheLastActivationMatchesProcessAndBundleExactly) {
    tracker->beginWindow();
    desktop.workspace().bringToFront(notes.pid);
    time.advance(50ms);
    desktop.workspace().bringToFront(helper.pid);
    time.advance(50ms);
    desktop.workspace().bringToFront(notes.pid);
    settle();
    const auto newestNotes = tracker->lastActivation(notes.pid, "com.apple.Notes");
    ASSERT_TRUE(newestNotes);
    // Notes was activated twice; the newest match is the last sample.
    EXPECT_EQ(*newestNotes, tracker->samples().back());
    // Helper matches only with a nullopt bundle, and its name "helper" is not taken as a bundle.
    EXPECT_TRUE(tracker->lastActivation(helper.pid, std::nullopt));
    EXPECT_FALSE(tracker->lastActivation(helper.pid, "helper"));
    EXPECT_FALSE(tracker->lastActivation(notes.pid, std::nullopt));
    // Mail was frontmost at the window's start but never activated inside it, so it has no sample.
    EXPECT_FALSE(tracker->lastActivation(mail.pid, "com.apple.mail"));
}

} // namespace
} // namespace orvane
