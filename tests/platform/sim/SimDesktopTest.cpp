/*
 * Exercises a simulated desktop driven by a `VirtualTime`. It covers workspace activation and
 * observers, pasteboard change counts and injected failures, key event posting and monitors, the
 * microphone prompt, scripted alerts, the own application's lifecycle, distributed notifications,
 * memory pressure and the call log. Nothing the desktop schedules happens until a test advances
 * time or runs it until idle. Each assertion therefore sits before or after such a step on
 * purpose.
 */
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane::platform::sim {
namespace {

using namespace std::chrono_literals;
using concurrency::VirtualTime;

struct SimDesktopTest : ::testing::Test {
    // `time` is declared before `desktop`, so it is constructed first and destroyed last. This
    // keeps the desktop's clock alive for its whole life.
    VirtualTime time;
    SimDesktop desktop{time};
};

TEST_F(SimDesktopTest, ImmediateActivationChangesTheFrontAtOnce) {
    auto& editor = desktop.launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    // With no activation behaviour given, `launch` gives an application that comes to the front
    // during the `activate` call itself, with no time advanced.
    EXPECT_TRUE(desktop.workspace().activate(editor.pid, activateAllWindows));
    ASSERT_TRUE(desktop.workspace().frontmostApplication());
    EXPECT_EQ(desktop.workspace().frontmostApplication()->pid, editor.pid);
}

TEST_F(SimDesktopTest, DelayedActivationLandsExactlyAfterItsDelay) {
    auto& slow = desktop.launch({.bundleIdentifier = "com.tinyspeck.slackmacgap",
                                 .activation = SimActivation::delayed,
                                 .activationDelay = 120ms});
    EXPECT_TRUE(desktop.workspace().activate(slow.pid, activateIgnoringOtherApps));
    // 119 ms is one short of the 120 ms delay, so the front must not have changed yet. The final 1
    // ms lands it exactly at 120 ms.
    time.advance(119ms);
    EXPECT_NE(desktop.workspace().frontmostPid(), slow.pid);
    time.advance(1ms);
    EXPECT_EQ(desktop.workspace().frontmostPid(), slow.pid);
}

TEST_F(SimDesktopTest, RefusedAndIgnoredActivationsNeverChangeTheFront) {
    struct Case {
        SimActivation behaviour;
        bool answer;
    };
    // `refused` answers false and `ignored` answers true, yet neither moves the front even after
    // 10 s. A true return from `activate` alone does not prove activation.
    for (auto c : {Case{SimActivation::refused, false}, Case{SimActivation::ignored, true}}) {
        auto& app = desktop.launch({.bundleIdentifier = "x", .activation = c.behaviour});
        EXPECT_EQ(desktop.workspace().activate(app.pid, 0), c.answer);
        time.advance(10s);
        EXPECT_NE(desktop.workspace().frontmostPid(), app.pid);
    }
}

TEST_F(SimDesktopTest, ActivationObserversRunOffTheMainExecutorWithTheApplication) {
    auto& editor = desktop.launch({.bundleIdentifier = "com.apple.TextEdit"});
    std::vector<std::int32_t> activated;
    bool onMain = true;
    auto token =
        desktop.workspace().addObserver(WorkspaceEvent::didActivateApplication, [&](const WorkspaceNotification& n) {
            onMain = time.main().isCurrent();
            activated.push_back(n.application ? n.application->pid : -1);
        });
    // `bringToFront` changes the front, but the observer is not called until `runUntilIdle`. It
    // then runs on an executor other than the main one and receives the application.
    desktop.workspace().bringToFront(editor.pid);
    EXPECT_TRUE(activated.empty());
    time.runUntilIdle();
    EXPECT_EQ(activated, std::vector<std::int32_t>{editor.pid});
    EXPECT_FALSE(onMain);
}

TEST_F(SimDesktopTest, QuittingTheFrontmostApplicationBringsBackThePreviousOne) {
    // Two frontmost launches leave b in front with a behind it. Quitting b must restore a, drop b
    // from the running list and make a later `activate` of its pid fail.
    auto& first = desktop.launchFrontmost({.bundleIdentifier = "a"});
    auto& second = desktop.launchFrontmost({.bundleIdentifier = "b"});
    desktop.workspace().quit(second.pid);
    EXPECT_EQ(desktop.workspace().frontmostPid(), first.pid);
    EXPECT_FALSE(desktop.workspace().runningApplication(second.pid));
    EXPECT_FALSE(desktop.workspace().activate(second.pid, 0));
}

TEST_F(SimDesktopTest, EndedApplicationCanStayListedMarkedTerminatedUntilReaped) {
    auto& copy = desktop.launch({.bundleIdentifier = "com.varnel.dictation"});
    // With true as the second argument, the quit application stays listed and marked terminated.
    // The listing for this identifier then has two entries, the live one first and the ended one
    // second, until `reapTerminated` drops the ended one.
    desktop.workspace().quit(copy.pid, true);
    auto copies = desktop.workspace().runningApplications("com.varnel.dictation");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_FALSE(copies[0].isTerminated);
    EXPECT_TRUE(copies[1].isTerminated);
    desktop.workspace().reapTerminated();
    EXPECT_EQ(desktop.workspace().runningApplications("com.varnel.dictation").size(), 1u);
}

TEST_F(SimDesktopTest, BundleIdentifierAbsentDiffersFromEmpty) {
    // Leaving out `bundleIdentifier` yields `nullopt`, while an explicit empty string is kept as a
    // present, empty value. Code reading it must not treat the two alike.
    auto& none = desktop.launch({.name = "Helper"});
    auto& empty = desktop.launch({.bundleIdentifier = "", .name = "Odd"});
    EXPECT_EQ(desktop.workspace().runningApplication(none.pid)->bundleIdentifier, std::nullopt);
    EXPECT_EQ(desktop.workspace().runningApplication(empty.pid)->bundleIdentifier, std::optional<std::string>(""));
}

TEST_F(SimDesktopTest, PasteboardChangeCountMovesOnClearWriteAndOtherApplications) {
    auto& pasteboard = desktop.pasteboard();
    // Each clear and each successful write adds exactly one to the count. A write by another
    // application is only required to raise it.
    auto start = pasteboard.changeCount();
    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.changeCount(), start + 1);
    // Non-ASCII text must come back unchanged from `string()`.
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("привет")}));
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_EQ(pasteboard.string(), "привет");
    pasteboard.writeTextFromOtherApplication("other");
    EXPECT_GT(pasteboard.changeCount(), start + 2);
    EXPECT_EQ(pasteboard.string(), "other");
}

TEST_F(SimDesktopTest, RefusedPasteboardWriteLeavesItClearedAndTheCountUnmoved) {
    auto& pasteboard = desktop.pasteboard();
    pasteboard.writeTextFromOtherApplication("user text");
    // `refuseWrites(1)` makes the next write fail. The clear before it still counts, and the count
    // must stay at the value `clearContents` returned. The pasteboard is left empty rather than
    // holding the earlier user text.
    pasteboard.refuseWrites(1);
    auto cleared = pasteboard.clearContents();
    EXPECT_FALSE(pasteboard.writeItems({PasteboardItem::text("transcript")}));
    EXPECT_EQ(pasteboard.changeCount(), cleared);
    EXPECT_EQ(pasteboard.string(), std::nullopt);
}

TEST_F(SimDesktopTest, AnotherApplicationCanCopyRightAfterAGivenOwnPasteboardCall) {
    auto& pasteboard = desktop.pasteboard();
    pasteboard.writeTextFromOtherApplication("user text");
    // No `changeCount` call comes before this, so the hook fires after the second call. That call
    // still returns the old count, the third call sees the newer copy, and the hook is not run
    // again.
    pasteboard.afterOwnCall("changeCount", 2, [&] { pasteboard.writeTextFromOtherApplication("newer"); });
    const auto first = pasteboard.changeCount();
    // The second read still answers the count it read; the copy comes right after it.
    EXPECT_EQ(pasteboard.changeCount(), first);
    EXPECT_GT(pasteboard.changeCount(), first);
    EXPECT_EQ(pasteboard.string(), "newer");
    // Once only.
    const auto settled = pasteboard.changeCount();
    EXPECT_EQ(pasteboard.changeCount(), settled);
}

TEST_F(SimDesktopTest, LazyRepresentationListsItsTypeWithoutData) {
    PasteboardItem item;
    // A representation with no data stands for a type offered lazily. `items()` must list its type
    // first and leave its data empty next to the string set after it.
    item.representations.push_back({"public.png", std::nullopt});
    item.setString(pasteboard_type::string, "x");
    desktop.pasteboard().writeFromOtherApplication({item});
    auto items = desktop.pasteboard().items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].representations[0].type, "public.png");
    EXPECT_FALSE((*items)[0].representations[0].data);
}

TEST_F(SimDesktopTest, PostedCommandVReachesTheFrontmostApplicationAndGlobalMonitors) {
    auto& editor = desktop.launchFrontmost({.bundleIdentifier = "com.apple.TextEdit"});
    std::vector<KeyEvent> appSaw, monitorSaw;
    editor.onKeyEvent = [&](const KeyEvent& e) { appSaw.push_back(e); };
    auto monitor = desktop.keyboard().addGlobalMonitor(key_event_mask::keyDown,
                                                       [&](const KeyEvent& e) { monitorSaw.push_back(e); });
    ASSERT_TRUE(monitor);
    // The fourth field is the `sourceUserData` the monitor checks later. Posting records the
    // frontmost pid as the target.
    KeyEvent down{KeyEventType::keyDown, key_code::v, modifier_flag::command, 0x0A5E, 0};
    KeyEvent up = down;
    up.type = KeyEventType::keyUp;
    ASSERT_TRUE(desktop.keyboard().post(down));
    ASSERT_TRUE(desktop.keyboard().post(up));
    // The world does not wait for our main thread; our own monitors do.
    EXPECT_TRUE(monitorSaw.empty());
    time.runUntilIdle();
    // Both down and up reach the application, but the `keyDown` mask lets only the down reach the
    // global monitor. The kept record carries the target filled in when it was posted.
    ASSERT_EQ(appSaw.size(), 2u);
    EXPECT_EQ(appSaw[0].targetPid, editor.pid);
    ASSERT_EQ(monitorSaw.size(), 1u);
    EXPECT_EQ(monitorSaw[0].sourceUserData, 0x0A5E);
    EXPECT_EQ(desktop.keyboard().postedEvents()[0].targetPid, editor.pid);
}

TEST_F(SimDesktopTest, PostedEventsNotKeptStillReachTheFrontmostApplicationAndMonitors) {
    auto& editor = desktop.launchFrontmost({.bundleIdentifier = "com.apple.TextEdit"});
    std::vector<KeyEvent> appSaw, monitorSaw;
    editor.onKeyEvent = [&](const KeyEvent& e) { appSaw.push_back(e); };
    auto monitor = desktop.keyboard().addGlobalMonitor(key_event_mask::keyDown,
                                                       [&](const KeyEvent& e) { monitorSaw.push_back(e); });
    ASSERT_TRUE(monitor);
    KeyEvent kept{KeyEventType::keyDown, key_code::v, modifier_flag::command, 0x0A5E, 0};
    ASSERT_TRUE(desktop.keyboard().post(kept));
    // Keeping is turned off after the first post. `postedEvents` holds only that event, while the
    // later up and down still reach the application, and the monitor counts both downs.
    desktop.keyboard().setKeepingPosted(false);
    KeyEvent unkept = kept;
    unkept.type = KeyEventType::keyUp;
    ASSERT_TRUE(desktop.keyboard().post(unkept));
    ASSERT_TRUE(desktop.keyboard().post(kept));
    time.runUntilIdle();
    ASSERT_EQ(appSaw.size(), 3u);
    EXPECT_EQ(appSaw[1].type, KeyEventType::keyUp);
    EXPECT_EQ(appSaw[2].targetPid, editor.pid);
    EXPECT_EQ(monitorSaw.size(), 2u);
    ASSERT_EQ(desktop.keyboard().postedEvents().size(), 1u) << "only the event posted while keeping is kept";
    EXPECT_EQ(desktop.keyboard().postedEvents()[0].targetPid, editor.pid);
}

TEST_F(SimDesktopTest, SecureInputHidesKeystrokesFromGlobalMonitors) {
    desktop.launchFrontmost({.bundleIdentifier = "com.agilebits.onepassword7"});
    // With secure input on, a user key press still happens, but no global monitor sees it. The
    // flag reads back as enabled.
    desktop.keyboard().setSecureEventInput(true);
    int seen = 0;
    auto monitor = desktop.keyboard().addGlobalMonitor(key_event_mask::keyDown, [&](const KeyEvent&) { ++seen; });
    desktop.keyboard().userPressesKey(key_code::v, modifier_flag::command);
    time.runUntilIdle();
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(desktop.keyboard().isSecureEventInputEnabled());
}

TEST_F(SimDesktopTest, LocalMonitorCanSwallowEventsForLaterMonitors) {
    // The key press happens with the own application in front, where the local monitors receive
    // it.
    desktop.workspace().bringToFront(desktop.ownPid());
    int second = 0;
    // Returning an empty optional swallows the event, so the monitor added after this one never
    // runs for it. Registration order decides who sees an event first.
    auto first = desktop.keyboard().addLocalMonitor(key_event_mask::keyDown,
                                                    [](const KeyEvent&) -> std::optional<KeyEvent> { return {}; });
    auto later = desktop.keyboard().addLocalMonitor(key_event_mask::keyDown, [&](const KeyEvent& e) {
        ++second;
        return std::optional(e);
    });
    desktop.keyboard().userPressesKey(key_code::escape);
    time.runUntilIdle();
    EXPECT_EQ(second, 0);
}

TEST_F(SimDesktopTest, RefusedMonitorAndFailedPostAreReported) {
    desktop.keyboard().refuseGlobalMonitors(true);
    EXPECT_FALSE(desktop.keyboard().addGlobalMonitor(key_event_mask::keyDown, [](const KeyEvent&) {}));
    // `failPosts(1)` fails only the next post, and the one after it succeeds again.
    desktop.keyboard().failPosts(1);
    EXPECT_FALSE(desktop.keyboard().post(KeyEvent{}));
    EXPECT_TRUE(desktop.keyboard().post(KeyEvent{}));
}

TEST_F(SimDesktopTest, MicrophoneAnswerIsHeldUntilTheTestReleasesIt) {
    desktop.permissions().setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);
    std::optional<bool> answer;
    desktop.permissions().requestMicrophoneAccess([&](bool granted) { answer = granted; });
    // Five seconds pass without an answer because the prompt stays open until
    // `answerMicrophonePrompt`. The callback then runs on `runUntilIdle`, and authorization reads
    // back as `authorized`.
    time.advance(5s);
    EXPECT_FALSE(answer);
    desktop.permissions().answerMicrophonePrompt(true);
    time.runUntilIdle();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(desktop.permissions().microphoneAuthorization(), MicrophoneAuthorization::authorized);
}

TEST_F(SimDesktopTest, AlertAnswersFromTheScriptAndRunsItsHookWhileUp) {
    bool hookRan = false;
    // The script makes the next modal return the button at index 1, which is
    // `kAlertFirstButtonReturn + 1`. The hook runs with the request while the alert is up. The
    // unscripted modal after it returns the first button.
    desktop.alerts().answerNext(1, [&](const AlertRequest& alert) {
        hookRan = true;
        EXPECT_EQ(alert.messageText, "Переместить в Программы?");
    });
    auto answer = desktop.alerts().runModal({AlertStyle::warning, "Переместить в Программы?", "", {"Да", "Нет"}});
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(answer, kAlertFirstButtonReturn + 1);
    EXPECT_EQ(desktop.alerts().runModal({}), kAlertFirstButtonReturn);
}

TEST_F(SimDesktopTest, ScriptedChangesHappenAtTheirVirtualTimes) {
    auto& a = desktop.launchFrontmost({.bundleIdentifier = "a"});
    auto& b = desktop.launch({.bundleIdentifier = "b"});
    desktop.at(60ms, [&] { desktop.workspace().bringToFront(b.pid); });
    // The scripted change must land at exactly 60 ms, not at 59.
    time.advance(59ms);
    EXPECT_EQ(desktop.workspace().frontmostPid(), a.pid);
    time.advance(1ms);
    EXPECT_EQ(desktop.workspace().frontmostPid(), b.pid);
}

TEST_F(SimDesktopTest, OwnApplicationBecomesActiveAndTerminatesThroughItsReply) {
    int becameActive = 0, willTerminate = 0;
    auto active = desktop.application().addObserver(ApplicationEvent::didBecomeActive, [&] { ++becameActive; });
    auto ending = desktop.application().addObserver(ApplicationEvent::willTerminate, [&] { ++willTerminate; });
    // Becoming active is checked only after `runUntilIdle`, and the observer must have heard it
    // exactly once.
    desktop.application().activateIgnoringOtherApps();
    time.runUntilIdle();
    EXPECT_EQ(becameActive, 1);
    EXPECT_TRUE(desktop.application().isActive());

    // `terminateLater` leaves termination pending with no exit status.
    // `replyToShouldTerminate(true)` then fires `willTerminate` once and records exit status 0.
    desktop.application().setShouldTerminateHandler([] { return TerminateReply::terminateLater; });
    desktop.application().terminate();
    EXPECT_TRUE(desktop.application().terminationPending());
    EXPECT_FALSE(desktop.process().exitStatus());
    desktop.application().replyToShouldTerminate(true);
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(desktop.process().exitStatus(), 0);
}

TEST(SimDesktopPair, DistributedNotificationReachesTheOtherCopyOfTheSameUserOnly) {
    VirtualTime time;
    auto bus = std::make_shared<SimDistributedBus>();
    // Three desktops share one bus. The stranger has uid 777, so its post is not heard by `first`.
    // The post from `second`, which has the same default uid as `first`, is heard exactly once.
    SimDesktop first(time, {.ownPid = 100, .distributedBus = bus});
    SimDesktop second(time, {.ownPid = 200, .distributedBus = bus});
    SimDesktop stranger(time, {.ownPid = 300, .uid = 777, .distributedBus = bus});
    std::vector<std::string> heard;
    auto token = first.distributedNotifications().addObserver("com.varnel.dictation.request-main-window",
                                                              [&](const std::string& n) { heard.push_back(n); });
    ASSERT_TRUE(token);
    EXPECT_TRUE(stranger.distributedNotifications().post("com.varnel.dictation.request-main-window"));
    EXPECT_TRUE(second.distributedNotifications().post("com.varnel.dictation.request-main-window"));
    time.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"com.varnel.dictation.request-main-window"});
}

TEST_F(SimDesktopTest, PressureEventsArriveOnTheObserversQueue) {
    auto queue = time.makeSerialQueue("memory");
    std::vector<MemoryPressure> levels;
    bool onQueue = false;
    // The handler must run on the queue passed to `observeMemoryPressure`, which `isCurrent`
    // checks.
    auto token = desktop.systemState().observeMemoryPressure(*queue, [&](MemoryPressure level) {
        onQueue = queue->isCurrent();
        levels.push_back(level);
    });
    ASSERT_TRUE(token);
    desktop.systemState().emitMemoryPressure(MemoryPressure::critical);
    time.runUntilIdle();
    EXPECT_EQ(levels, std::vector<MemoryPressure>{MemoryPressure::critical});
    EXPECT_TRUE(onQueue);
}

TEST_F(SimDesktopTest, CallLogCountsOperationsPerDetail) {
    auto& editor = desktop.launch({.bundleIdentifier = "com.apple.TextEdit"});
    // The option value 2 is logged as the detail "2". Two identical activations count 2 for that
    // operation, detail and pid, and `openURL` is recorded separately in `openedURLs`.
    desktop.workspace().activate(editor.pid, 2);
    desktop.workspace().activate(editor.pid, 2);
    desktop.workspace().openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    EXPECT_EQ(desktop.callLog().count("workspace.activate", "2", editor.pid), 2u);
    EXPECT_EQ(desktop.workspace().openedURLs().size(), 1u);
}

} // namespace
} // namespace orvane::platform::sim
