// The release anchor on the simulated desktop: a real press on the shortcut in a text editor, another application
// brought to the front during the hold, and the release that decides where the text goes.
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/sim/SimAXFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace orvane {

// Lets the tests reach the coordinator's delivery state and handler entry points that the public
// interface does not expose.
struct ReleaseAnchorTestAccess {
    using C = DictationSessionCoordinator;
    // The delivery record of the dictation currently in the coordinator's context; the tests read
    // and write it directly.
    static DictationDelivery& delivery(C& c) { return c.handlers().context.dictation().delivery; }
    // Returned by reference so a test can plant a probe or check that the release cleared it.
    static std::optional<concurrency::TaskHandle<SelectionProbeResult>>& selectionProbeTask(C& c) {
        return c.handlers().context.dictation().delivery.selectionProbeTask;
    }
    // The current dictation's session ID, used to call the resolver as if for the live session.
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    // Requests finalization straight from a given source, bypassing the hotkey, so route-change
    // and lock-off stops can be tested.
    static void requestFinalization(C& c, ReleaseAnchorPolicy::FinalizeSource source, double holdSeconds) {
        c.handlers().finalization.requestFinalization(source, holdSeconds);
    }
    // Resolves any pending fresh-anchor intent against the given session ID.
    static void resolveReleaseAnchor(C& c, platform::Uuid sessionID) {
        c.handlers().delivery.resolveReleaseAnchor(sessionID);
    }
};

namespace {

using namespace std::chrono_literals;
using AnchorAccess = ReleaseAnchorTestAccess;
using AnchorSource = ReleaseAnchorPolicy::FinalizeSource;
namespace anchorfixtures = platform::sim::fixtures;

// Bundle identifier of the simulated editor; the swap log's from field must match it.
constexpr std::string_view kAnchorEditorBundle = "com.apple.TextEdit";
// Bundle identifier of the simulated browser; the swap log's to field and the expected warm-up
// must match it.
constexpr std::string_view kAnchorBrowserBundle = "com.google.Chrome";

// Drives a press in the editor, a move to another application, and a release, and then checks
// where the text is anchored.
class DictationSessionCoordinatorReleaseAnchorTest : public testsupport::SessionCoordinatorFixture {
protected:
    // The two release-anchor switches: hold enables the fresh anchor on a held release, lock on a
    // lock-mode stop.
    struct Switches {
        bool hold = false;
        bool lock = false;
    };

    // The user types in a text editor and holds the shortcut there; the session records.
    void pressInEditor(Switches switches, std::string mode = "holdToTalk") {
        // The editor is launched first so it is frontmost and focused when the shortcut is
        // pressed.
        editorPid = anchorfixtures::nativeTextEditor(desktop).app.pid;
        testsupport::SessionCoordinatorOptions options;
        options.recordingActivationMode = std::move(mode);
        makeCoordinator(options);
        time.runUntilIdle();
        // The switches are set after the coordinator is built and before the press, so the press
        // sees them.
        setSwitch(release_anchor_key::holdMoveFreshAnchor, switches.hold);
        setSwitch(release_anchor_key::lockMoveFreshAnchor, switches.lock);
        // Kept so the tests can relate the release's times back to the press.
        pressUptime = uptimeNow();
        coordinator->handleHotkeyEvent(GlobalHotkeyEvent::pressed(pressUptime));
        time.runUntilIdle();
        ASSERT_EQ(coordinator->published().state.get(), DictationSessionState::recording());
        ASSERT_TRUE(delivery().capturedFocusTarget);
        ASSERT_EQ(delivery().capturedFocusTarget->processIdentifier, editorPid);
        // The press warmed the editor's field; the release may add one warm-up for a fresh field, no more.
        ASSERT_FALSE(warmStimulusCalls().empty());
        ASSERT_EQ(warmStimulusCalls().back().pid, editorPid);
        ASSERT_TRUE(delivery().warmStimulusToken);
        ASSERT_EQ(delivery().warmStimulusToken->pid, editorPid);
        // The warm-up count after the press; the tests compare against it to find whether the
        // release warmed a new field.
        pressWarmups = warmStimulusCalls().size();
    }

    // Stores the switch in the defaults and fails the test if the write is refused.
    void setSwitch(std::string_view key, bool on) {
        ASSERT_TRUE(defaults().set(std::string(key), platform::PropertyValue(on)));
    }

    // A second into the hold the user brings another application forward; its activation is seen now.
    void moveDuringHold(const std::function<std::int32_t()>& launch) {
        // Puts one second of hold time before the move.
        time.advance(1s);
        // Launching the application also brings it to the front; only its pid is kept.
        movedPid = launch();
        time.runUntilIdle();
        // The activation is taken to happen now, after the launch has been processed.
        // Self-activation records and dwell are both measured from this time.
        activationUptime = uptimeNow();
    }
    // Moves to the simulated browser's page field, which the anchor can accept.
    void moveToBrowser() {
        moveDuringHold([this] { return anchorfixtures::browserPageField(desktop).app.pid; });
    }

    // The key goes up `dwell` after the activation; only the release's own handling runs, so the session's fields
    // are as the release left them.
    void releaseAfter(concurrency::Duration dwell) {
        // The dwell is the time from the activation to the key going up. The evaluation traces it
        // in milliseconds, so 450ms gives dwell_ms 450.
        time.advance(dwell);
        releaseUptime = uptimeNow();
        // Time is not run after the release, so the checks that follow see only what the release's
        // own handling did.
        coordinator->handleHotkeyEvent(GlobalHotkeyEvent::released(releaseUptime));
    }

    // A press-time selection probe that is still running when the release comes.
    concurrency::TaskHandle<SelectionProbeResult> giveRunningSelectionProbe() {
        // A probe that sleeps an hour, so it is still running at the release unless something
        // cancels it.
        auto probe = []() -> concurrency::Task<SelectionProbeResult> {
            co_await concurrency::sleepFor(1h);
            co_return SelectionProbeResult::noSelection();
        };
        auto handle = concurrency::spawn(time.main(), probe());
        // Installs the probe as the delivery's pending selection probe, where the release will
        // find it.
        AnchorAccess::selectionProbeTask(*coordinator) = handle;
        return handle;
    }

    // Simulated uptime in seconds; the tests multiply by 1000 and round to compare with
    // millisecond stamps.
    double uptimeNow() const { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }
    DictationDelivery& delivery() { return AnchorAccess::delivery(*coordinator); }

    // The trace is published a moment after its events: lets the rest of the release run too. The stored trace keeps
    // only the numbers of the event (dwell and capture time); its words are checked with the trace rules.
    bool anchorTraced() {
        // Runs pending work first, since the trace is published after its events.
        time.runUntilIdle();
        return lastTraceEvent("release_anchor_evaluated").has_value();
    }
    std::optional<std::string> anchorTraceField(std::string_view key) {
        time.runUntilIdle();
        const auto event = lastTraceEvent("release_anchor_evaluated");
        // No event, or an event with no metadata, counts as the field being absent.
        if (!event || !event->metadata) {
            return std::nullopt;
        }
        const auto found = event->metadata->find(std::string(key));
        // A missing key gives nullopt, so the tests can tell an absent field from an empty one.
        return found == event->metadata->end() ? std::nullopt : std::optional(found->second);
    }

    // Pids of the press application and the moved-to application, set by pressInEditor and
    // moveDuringHold.
    std::int32_t editorPid = 0;
    std::int32_t movedPid = 0;
    // Number of warm-up calls right after the press.
    std::size_t pressWarmups = 0;
    // Uptimes in seconds of the press, the activation and the release.
    double pressUptime = 0;
    double activationUptime = 0;
    double releaseUptime = 0;
};

// With the hold switch on, a 450 ms dwell in the browser takes the browser as target. This cancels
// the press-time probe, warms the browser field and logs one swap.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, AMoveDuringTheHoldTakesTheFieldInFrontWhenTheHoldSwitchIsOn) {
    pressInEditor({.hold = true});
    moveToBrowser();
    auto probe = giveRunningSelectionProbe();
    releaseAfter(450ms);

    ASSERT_TRUE(delivery().capturedFocusTarget);
    EXPECT_EQ(delivery().capturedFocusTarget->processIdentifier, movedPid);
    EXPECT_EQ(delivery().sessionAnchorDecision, "fresh_accepted");
    ASSERT_FALSE(delivery().sessionAnchor.isPress());
    // Stamped when the fresh capture started: after the release, before the capture's own time ran out.
    const std::int64_t stimulus = *delivery().sessionAnchor.stimulusUptimeMillis();
    // The time up to which the release was handled, in milliseconds, for bounding the stimulus
    // stamp.
    const std::int64_t handledUntil = std::llround(uptimeNow() * 1000);
    EXPECT_GE(stimulus, std::llround(releaseUptime * 1000));
    EXPECT_LE(stimulus, handledUntil);
    EXPECT_EQ(coordinator->published().capturedFocusTargetDescription.get(),
              delivery().capturedFocusTarget->logSummary());
    EXPECT_EQ(delivery().recentInjectionShape, RecentInjectionShape::none);
    EXPECT_FALSE(AnchorAccess::selectionProbeTask(*coordinator));
    EXPECT_TRUE(probe.isCancelled()) << "the press-time probe read the field that is no longer the target";
    // The intent was used up by the release.
    EXPECT_FALSE(delivery().pendingFreshAnchorIntent);

    const testsupport::SessionCoordinatorFixture::WarmStimulusCall warmed{movedPid, std::string(kAnchorBrowserBundle),
                                                                          false};
    ASSERT_FALSE(warmStimulusCalls().empty());
    EXPECT_EQ(warmStimulusCalls().back(), warmed);
    ASSERT_TRUE(delivery().warmStimulusToken);
    EXPECT_EQ(delivery().warmStimulusToken->pid, movedPid);
    // The token's generation equals the number of warm-up calls so far, so it matches the warm-up
    // the release made.
    EXPECT_EQ(delivery().warmStimulusToken->generation, warmStimulusCalls().size());

    EXPECT_EQ(anchorTraceField("dwell_ms"), "450");
    // Exactly one swap notice is logged, from the editor to the browser.
    const auto swaps = desktop.log().withMessage("release_anchor swap");
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps.front().level, platform::LogLevel::notice);
    EXPECT_EQ(swaps.front().category, "state");
    EXPECT_EQ(swaps.front().field("from"), std::string(kAnchorEditorBundle));
    EXPECT_EQ(swaps.front().field("to"), std::string(kAnchorBrowserBundle));
    EXPECT_EQ(swaps.front().field("dwell_ms"), "450");
    EXPECT_EQ(swaps.front().field("capture_ms"), anchorTraceField("capture_elapsed_ms"));
    // The stimulus stamp plus the capture time still fits before the end of the release's
    // handling.
    EXPECT_LE(stimulus + std::stoll(anchorTraceField("capture_elapsed_ms").value_or("0")), handledUntil);
}

// With the hold switch off, the release keeps the press target and warms nothing. This holds
// whether only the lock switch is on or both are off.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, WithTheHoldSwitchOffAReleaseIsNeverEvaluated) {
    // The lock switch alone does not reach a hold; both off the tracker never even watches.
    for (const Switches switches : {Switches{}, Switches{.lock = true}}) {
        SCOPED_TRACE(switches.lock ? "lock switch on" : "both off");
        // Each case starts from no coordinator, so the next press builds a new one with the case's
        // switches.
        coordinator.reset();
        time.runUntilIdle();
        pressInEditor(switches);
        moveToBrowser();
        releaseAfter(450ms);
        EXPECT_EQ(delivery().capturedFocusTarget->processIdentifier, editorPid);
        EXPECT_TRUE(delivery().sessionAnchor.isPress());
        EXPECT_FALSE(delivery().sessionAnchorDecision);
        EXPECT_FALSE(anchorTraceField("decision")) << "nothing traced";
        // No warm-up beyond the press's, and the token still points at the editor.
        EXPECT_EQ(warmStimulusCalls().size(), pressWarmups);
        EXPECT_EQ(delivery().warmStimulusToken->pid, editorPid);
    }
}

// The hold switch is read at press time; turning it on later finds no observed move, so the
// release keeps the press anchor untraced.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, ASwitchTurnedOnDuringTheHoldFindsNoObservationToJudge) {
    pressInEditor({});
    setSwitch(release_anchor_key::holdMoveFreshAnchor, true);
    moveToBrowser();
    releaseAfter(450ms);
    EXPECT_TRUE(delivery().sessionAnchor.isPress());
    EXPECT_FALSE(delivery().sessionAnchorDecision);
    EXPECT_FALSE(anchorTraceField("decision")) << "nothing traced";
}

// The dwell must reach the minimum. With none configured, 299 ms keeps the press target and 300 ms
// accepts, so the bound is inclusive. A configured minimum is clamped into 0 to 5000 ms.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, TheDwellInTheNewApplicationMustReachTheMinimum) {
    struct Case {
        concurrency::Duration dwell;
        std::optional<std::int64_t> configuredMinimum;
        std::string decision;
    };
    const Case cases[] = {
        {299ms, std::nullopt, "keep_press_dwell_short"},
        {300ms, std::nullopt, "fresh_accepted"},
        {4999ms, 9000, "keep_press_dwell_short"}, // a minimum above 5000 is 5000
        {0ms, -5, "fresh_accepted"},              // one below 0 is 0
    };
    for (const auto& c : cases) {
        // Divides the duration's count down to whole milliseconds, the same form the trace uses
        // for dwell_ms.
        SCOPED_TRACE(c.decision + " after " + std::to_string(c.dwell.count() / 1'000'000) + " ms");
        coordinator.reset();
        time.runUntilIdle();
        pressInEditor({.hold = true});
        // The minimum is written after the press but before the release.
        if (c.configuredMinimum) {
            ASSERT_TRUE(defaults().set(std::string(release_anchor_key::holdMoveFreshAnchorMinDwellMs),
                                       platform::PropertyValue(*c.configuredMinimum)));
        }
        moveToBrowser();
        releaseAfter(c.dwell);
        EXPECT_EQ(delivery().sessionAnchorDecision, c.decision);
        EXPECT_EQ(anchorTraceField("dwell_ms"), std::to_string(c.dwell.count() / 1'000'000));
        // Only an accepted fresh anchor replaces the press anchor.
        EXPECT_EQ(delivery().sessionAnchor.isPress(), c.decision != "fresh_accepted");
        // Removed so the next case falls back to the default minimum.
        if (c.configuredMinimum) {
            ASSERT_TRUE(defaults().remove(std::string(release_anchor_key::holdMoveFreshAnchorMinDwellMs)));
        }
    }
}

// A move recorded as the application's own activation is ignored when it was requested 0 to 3.0 s
// before the activation. At 3.1 s before, or 0.5 s after, it counts as the user's move.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, AnActivationTheApplicationCausedItselfIsNoMoveByTheUser) {
    struct Case {
        double requestedSecondsBeforeActivation;
        std::string decision;
    };
    const Case cases[] = {
        {3.0, "keep_press_self_activation_ignored"},
        {0.0, "keep_press_self_activation_ignored"},
        {3.1, "fresh_accepted"},
        {-0.5, "fresh_accepted"}, // asked for after the activation: not its cause
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decision + " " + std::to_string(c.requestedSecondsBeforeActivation));
        coordinator.reset();
        time.runUntilIdle();
        pressInEditor({.hold = true});
        moveToBrowser();
        // Logs the self-activation for the moved pid at activationUptime minus the case's seconds,
        // so -0.5 puts it after the activation.
        selfActivationLog().recordSelfActivation(movedPid, activationUptime - c.requestedSecondsBeforeActivation);
        releaseAfter(400ms);
        EXPECT_EQ(delivery().sessionAnchorDecision, c.decision);
        EXPECT_TRUE(anchorTraced());
    }
}

// A password manager brought forward is refused. The transcript goes to manual paste, and the
// press target is dropped as well.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, APasswordManagerInFrontGetsNothingAndNeitherDoesThePressTarget) {
    pressInEditor({.hold = true});
    moveDuringHold([this] { return anchorfixtures::passwordManager(desktop).app.pid; });
    auto probe = giveRunningSelectionProbe();
    releaseAfter(400ms);

    EXPECT_EQ(delivery().sessionAnchorDecision, "fresh_secure_hud");
    EXPECT_TRUE(delivery().sessionAnchor.isPress());
    // The press target is cleared as well, so the text is delivered to no field.
    EXPECT_FALSE(delivery().capturedFocusTarget) << "the transcript waits for manual paste";
    EXPECT_EQ(coordinator->published().capturedFocusTargetDescription.get(),
              "Fresh secure target refused (D2 V1) — transcript held for manual paste, never auto-pasted.");
    EXPECT_TRUE(probe.isCancelled());
    EXPECT_FALSE(AnchorAccess::selectionProbeTask(*coordinator));
    EXPECT_EQ(delivery().recentInjectionShape, RecentInjectionShape::none);
    // The refused field gets no warm-up.
    EXPECT_EQ(warmStimulusCalls().size(), pressWarmups) << "a refused field is not touched";
    EXPECT_TRUE(desktop.log().withMessage("release_anchor swap").empty());
    EXPECT_TRUE(anchorTraced());
}

TEST_F(DictationSessionCoordinatorReleaseAnchorTest, ASecureFieldInFrontIsRefusedLikeAPasswordManager) {
    pressInEditor({.hold = true});
    moveDuringHold([this] { return anchorfixtures::browserSecureField(desktop).app.pid; });
    releaseAfter(400ms);
    EXPECT_EQ(delivery().sessionAnchorDecision, "fresh_secure_hud");
    EXPECT_FALSE(delivery().capturedFocusTarget);
    EXPECT_TRUE(anchorTraced());
}

// A terminal brought forward is accepted only when terminal input is switched on. Otherwise it is
// refused and the transcript is held for manual paste.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, ATerminalInFrontIsRefusedOnlyWhenTerminalInputIsSwitchedOff) {
    for (const bool terminalInput : {false, true}) {
        SCOPED_TRACE(terminalInput ? "terminal input on" : "terminal input off");
        coordinator.reset();
        time.runUntilIdle();
        pressInEditor({.hold = true});
        // The terminal-input switch is set after the press, and it still decides the release.
        setSwitch(injection_flag_key::terminalElectronChatBlindPaste, terminalInput);
        moveDuringHold([this] { return anchorfixtures::terminal(desktop).app.pid; });
        releaseAfter(400ms);
        if (terminalInput) {
            EXPECT_EQ(delivery().sessionAnchorDecision, "fresh_accepted");
            ASSERT_TRUE(delivery().capturedFocusTarget);
            EXPECT_EQ(delivery().capturedFocusTarget->processIdentifier, movedPid);
        } else {
            EXPECT_EQ(delivery().sessionAnchorDecision, "fresh_terminal_hud");
            EXPECT_FALSE(delivery().capturedFocusTarget);
            EXPECT_EQ(coordinator->published().capturedFocusTargetDescription.get(),
                      "Fresh terminal target refused (D2 V1) — transcript held for manual paste.");
            EXPECT_TRUE(anchorTraced());
        }
    }
}

// If the focused element reported at release belongs to a process other than the frontmost one,
// the fresh capture is rejected and the press target stays.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, AFocusThatBelongsToAnotherProcessKeepsThePressTarget) {
    pressInEditor({.hold = true});
    // The editor's focused field, used below as the system-wide focus.
    platform::sim::SimAXNode* editorField = desktop.accessibility().app(editorPid).focusedElement();
    ASSERT_TRUE(editorField);
    moveToBrowser();
    // The system reports the editor's field as focused although the browser is in front.
    desktop.accessibility().setSystemWideFocus(editorField);
    releaseAfter(400ms);
    EXPECT_EQ(delivery().sessionAnchorDecision, "keep_press_capture_identity_mismatch");
    ASSERT_TRUE(delivery().capturedFocusTarget);
    EXPECT_EQ(delivery().capturedFocusTarget->processIdentifier, editorPid);
    EXPECT_TRUE(delivery().sessionAnchor.isPress());
    EXPECT_EQ(anchorTraceField("dwell_ms"), "400") << "a resolved intent carries its dwell";
}

// With no move to another application, the press target stays and the evaluation is traced with
// its reason.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, StayingInTheSameApplicationKeepsThePressTargetAndSaysWhy) {
    pressInEditor({.hold = true, .lock = true});
    releaseAfter(600ms);
    EXPECT_EQ(delivery().sessionAnchorDecision, "keep_press_no_cross_app_move");
    EXPECT_TRUE(anchorTraced());
    // A release with no move carries no dwell in the trace.
    EXPECT_FALSE(anchorTraceField("dwell_ms")) << "only a short dwell is traced by the evaluation";
}

// If the press application has quit by the release, the evaluation keeps the press anchor with its
// own decision. The application is still listed by the workspace.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, APressApplicationThatQuitDuringTheHoldEndsTheMove) {
    pressInEditor({.hold = true});
    moveToBrowser();
    // Quit while still listed, so the press application's pid remains visible but the process is
    // gone.
    desktop.workspace().quit(editorPid, /*stillListed=*/true);
    releaseAfter(400ms);
    EXPECT_EQ(delivery().sessionAnchorDecision, "keep_press_press_app_dead");
    EXPECT_TRUE(delivery().sessionAnchor.isPress());
}

// A route-change finalization is never evaluated. A lock-off is evaluated only with the lock
// switch on; with just the hold switch it keeps the press target and is traced.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, AnAudioRouteChangeIsNeverEvaluatedAndALockOffNeedsTheLockSwitch) {
    pressInEditor({.hold = true, .lock = true});
    moveToBrowser();
    time.advance(400ms);
    // 1.4 s of hold is reported directly to finalization; the hotkey is not involved.
    AnchorAccess::requestFinalization(*coordinator, AnchorSource::audioRouteChange, 1.4);
    EXPECT_FALSE(delivery().sessionAnchorDecision);
    EXPECT_FALSE(anchorTraceField("decision")) << "nothing traced";
    // Lets the first session's finalization settle before its coordinator is destroyed.
    time.runUntilIdle();

    coordinator.reset();
    time.runUntilIdle();
    pressInEditor({.hold = true});
    moveToBrowser();
    time.advance(400ms);
    AnchorAccess::requestFinalization(*coordinator, AnchorSource::lockOff, 1.4);
    EXPECT_EQ(delivery().sessionAnchorDecision, "keep_press_lock_mode_ignored");
    EXPECT_TRUE(anchorTraced());
}

// A pending intent whose session ID differs from the live session is cleared when the anchor is
// resolved, and it is neither judged nor traced.
TEST_F(DictationSessionCoordinatorReleaseAnchorTest, AnIntentOfAnotherSessionIsDroppedUnseen) {
    pressInEditor({.hold = true});
    ReleaseAnchorPolicy::Intent foreign;
    // A random ID cannot match the session started by the press.
    foreign.sessionID = desktop.crypto().randomUuid();
    foreign.frontmostPid = editorPid;
    foreign.frontmostBundleID = std::string(kAnchorEditorBundle);
    delivery().pendingFreshAnchorIntent = foreign;
    AnchorAccess::resolveReleaseAnchor(*coordinator, AnchorAccess::activeSessionID(*coordinator));
    EXPECT_FALSE(delivery().pendingFreshAnchorIntent);
    EXPECT_FALSE(delivery().sessionAnchorDecision);
    EXPECT_FALSE(anchorTraceField("decision")) << "nothing traced";
}

} // namespace
} // namespace orvane
