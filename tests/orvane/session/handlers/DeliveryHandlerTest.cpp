/*
 * Tests the delivery step of the dictation session coordinator. Each test puts a coordinator into
 * the injecting state with a transcript and scripts the fake injection pipeline's answer. It then
 * runs DeliveryHandler::deliverTranscript on the virtual main queue and checks the published
 * model, trace events, log lines and repaste watchers that delivery leaves. DeliveryTestAccess
 * reaches into the coordinator's handler context so tests can seed and read session fields that
 * have no public setter. The helpers are used in a fixed order: injectingCoordinator, then
 * answerDeliveries or a hand-written respond, then deliver, which calls respond and drains the
 * virtual clock. Derived fixtures add an Escape-cancelled pipeline for undo tests and a capture
 * spool for the privacy erasure tests.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "orvane/session/rules/DeliveryOutcome.h"
#include "platform/sim/SimAXFixtures.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

#include <gtest/gtest.h>

namespace orvane {

// Every accessor returns a reference into the live coordinator, so assigning through it changes
// the running session directly. The reference is valid only while that coordinator exists.
struct DeliveryTestAccess {
    using Coordinator = DictationSessionCoordinator;
    // The id deliverTranscript compares its sessionID argument against. Reassigning it during an
    // injection is how the tests simulate a newer session taking over.
    static platform::Uuid& activeSessionID(Coordinator& c) { return c.handlers().context.dictation().id; }
    static std::shared_ptr<InjectionCancellationToken>& activeCancelToken(Coordinator& c) {
        return c.handlers().context.dictation().cancelToken;
    }
    static std::optional<FocusedElementCapture>& capturedFocusTarget(Coordinator& c) {
        return c.handlers().context.dictation().delivery.capturedFocusTarget;
    }
    static bool& startedWithOwnAppFocus(Coordinator& c) {
        return c.handlers().context.dictation().delivery.startedWithOwnAppFocus;
    }
    static InjectionAnchor& sessionAnchor(Coordinator& c) {
        return c.handlers().context.dictation().delivery.sessionAnchor;
    }
    static std::optional<std::string>& sessionAnchorDecision(Coordinator& c) {
        return c.handlers().context.dictation().delivery.sessionAnchorDecision;
    }
    static std::optional<WarmStimulusToken>& warmStimulusToken(Coordinator& c) {
        return c.handlers().context.dictation().delivery.warmStimulusToken;
    }
    static std::optional<DictationStageTexts>& activeDictationStages(Coordinator& c) {
        return c.handlers().context.dictation().stages;
    }
    // The results handler's ready-result hand-off. Tests hold a payload in it before delivering
    // and check pending() afterwards to see whether delivery kept or dropped the history entry.
    static ReadyResultHandOff& pendingHistoryPayload(Coordinator& c) { return c.handlers().results.readyResults(); }
    static std::optional<PendingSessionStart>& pendingSessionStart(Coordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    // Read-only views of the undo handler's replay target and of the session ids armed by the two
    // repaste follow-up watchers.
    static const std::optional<FocusedElementCapture>& lastRecoverableTarget(Coordinator& c) {
        return c.handlers().undo.recoverable().target();
    }
    static const std::optional<platform::Uuid>& unknownHostFollowupSession(Coordinator& c) {
        return c.handlers().delivery.repasteFollowups().unknownHostBlind().sessionID;
    }
    static const std::optional<platform::Uuid>& electronFollowupSession(Coordinator& c) {
        return c.handlers().delivery.repasteFollowups().electronLanding().sessionID;
    }
    static const std::string& electronFollowupMode(Coordinator& c) {
        return c.handlers().delivery.repasteFollowups().electronLanding().mode;
    }
    // Forwards a lease to the results handler's privacy discard. The privacy tests also pass
    // nullptr here to cover the call with no lease.
    static void discardRecoveryLeaseForPrivacy(Coordinator& c, std::shared_ptr<AudioCaptureRecoveryLease> lease) {
        c.handlers().results.discardRecoveryLeaseForPrivacy(std::move(lease));
    }
    // Uses the shared_ptr aliasing constructor: the pointer shares ownership of the coordinator
    // but points at its delivery handler. The handler therefore lives as long as the coroutine
    // holds the pointer, with no separate ownership of the handler.
    static concurrency::Task<void> deliverTranscript(const std::shared_ptr<Coordinator>& c, platform::Uuid sessionID,
                                                     std::int64_t releaseUptimeMillis) {
        return DeliveryHandler::deliverTranscript(std::shared_ptr<DeliveryHandler>(c, &c->handlers().delivery),
                                                  sessionID, releaseUptimeMillis);
    }
};

namespace {

using DeliveryAccess = DeliveryTestAccess;
using Phase = DictationProgressPhase;
namespace simfixtures = platform::sim::fixtures;

// Fixed session id used by injectingCoordinator and by deliver's default argument, so a plain
// deliver() targets the seeded session.
const platform::Uuid kDeliverySession = *platform::Uuid::parse("1B4E28BA-2FA1-41D2-883F-0016D3CCA427");

// Every result carries the same description and debug text. The first test checks that these two
// strings reach lastInjectionResultDescription and lastInjectionDebugMessage unchanged.
TextInjectionResult deliveryResult(TextInjectionMethod method, TextInjectionOutcome outcome,
                                   TextInjectionResult::Details details = {}) {
    return TextInjectionResult(method, outcome, "Inserted.", "debug: route details", std::move(details));
}

// A history payload tagged with the delivery session's id, for holding in the ready-result
// hand-off before a delivery.
PendingHistoryPayload deliveryPendingPayload(const std::string& transcript) {
    PendingHistoryPayload payload;
    payload.requestID = kDeliverySession;
    payload.transcript = transcript;
    return payload;
}

class DictationSessionCoordinatorDeliveryTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Each request the fake pipeline received, in call order. An empty vector means delivery never
    // reached the injection.
    std::vector<InjectionRequest> deliveryRequests;

    // A coordinator whose session is injecting its transcript, as result handling leaves it.
    DictationSessionCoordinator& injectingCoordinator(const std::string& transcript,
                                                      testsupport::SessionCoordinatorOptions options = {}) {
        // Drains the clock after construction so the coordinator's startup work settles before the
        // session is seeded.
        auto& c = makeCoordinator(options);
        time.runUntilIdle();
        // The id is set before the transitions so the injecting state belongs to kDeliverySession.
        // The three events leave the state machine in injecting, which the replaced-session tests
        // check is left as is.
        DeliveryAccess::activeSessionID(c) = kDeliverySession;
        c.transition(DictationSessionEvent::sessionStarted());
        c.transition(DictationSessionEvent::sessionStopRequested());
        c.transition(DictationSessionEvent::finalizationSucceeded());
        // Delivery takes its text from the published transcript; the first test sees it unchanged
        // in request.text.
        c.published().transcript = transcript;
        return c;
    }

    // Every delivery answers `result`; the callbacks the injection would call run first.
    void answerDeliveries(TextInjectionResult result, std::optional<std::string> rendered = std::nullopt,
                          bool pasteDispatched = false, std::optional<DiagnosticFields> plannerMetadata = {}) {
        // Everything but this is captured by value, so the answer is fixed when answerDeliveries
        // is called. Each call records the request, then fires the callbacks in a fixed order:
        // rendered text, planner metadata, then paste dispatch.
        injectionPipeline().respond = [this, result, rendered, pasteDispatched,
                                       plannerMetadata](const InjectionRequest& request, const InjectionRunBoxes&) {
            deliveryRequests.push_back(request);
            if (rendered) {
                request.onRenderedText(*rendered);
            }
            if (plannerMetadata) {
                request.onPlannerMetadata(*plannerMetadata);
            }
            if (pasteDispatched) {
                // The token is marked dispatched before onPasteDispatched runs, so the handler
                // already sees the dispatch when it reacts to the callback.
                request.cancellationToken->deliveryDispatched = true;
                request.onPasteDispatched();
            }
            return result;
        };
    }

    void deliver(platform::Uuid sessionID = kDeliverySession, std::int64_t releaseUptimeMillis = 1'000) {
        // The coroutine is spawned on the virtual main queue and driven only by runUntilIdle, so
        // all of the delivery, including any timers it waits on, runs inside this call.
        // EXPECT_NO_THROW surfaces any exception the task ended with.
        auto delivery = concurrency::spawn<void>(
            time.main(), DeliveryAccess::deliverTranscript(coordinator, sessionID, releaseUptimeMillis));
        time.runUntilIdle();
        EXPECT_NO_THROW(delivery.get()) << "the delivery finished";
    }

    // The press chose a field; at delivery the desktop looks as `arrange` left it.
    void expectManualFinalFocus(const std::function<void()>& arrange, std::string_view decision) {
        // Seeds a press-time capture, warm token and own-focus flag as if the press had chosen a
        // field. arrange then reshapes the desktop before delivery looks at it again.
        auto& c = injectingCoordinator("Secret words");
        arrange();
        DeliveryAccess::capturedFocusTarget(c) = FocusedElementCapture{};
        // These field values matter only in that the token must be gone after delivery.
        DeliveryAccess::warmStimulusToken(c) = WarmStimulusToken{.generation = 3, .pid = 7, .pressOutcome = "fired"};
        DeliveryAccess::startedWithOwnAppFocus(c) = true;
        answerDeliveries(deliveryResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady));
        deliver();

        ASSERT_EQ(deliveryRequests.size(), 1u);
        // A rejected final focus sends the request with no target and no token, and clears both
        // from the session.
        EXPECT_FALSE(deliveryRequests.front().target);
        EXPECT_FALSE(deliveryRequests.front().warmStimulusToken) << "the press-time token went with its target";
        EXPECT_FALSE(DeliveryAccess::capturedFocusTarget(c));
        EXPECT_FALSE(DeliveryAccess::warmStimulusToken(c));
        EXPECT_TRUE(DeliveryAccess::startedWithOwnAppFocus(c)) << "a manual decision keeps the own-focus start";
        EXPECT_EQ(DeliveryAccess::sessionAnchorDecision(c), decision);
        EXPECT_FALSE(DeliveryAccess::sessionAnchor(c).isPress());
        // Every manual decision publishes this same description; only sessionAnchorDecision tells
        // the reasons apart.
        EXPECT_EQ(c.published().capturedFocusTargetDescription.get(),
                  "Final focused destination was not safe for automatic delivery.");
        EXPECT_TRUE(lastTraceEvent("final_focus_anchor_manual"));
        EXPECT_FALSE(lastTraceEvent("final_focus_anchor_accepted"));
    }

    // Filters the trace event names to the given set, keeping their order and any repeats.
    // Comparing the result to a vector therefore checks both which events fired and their
    // sequence.
    std::vector<std::string> deliveryEventsOf(std::initializer_list<std::string_view> names) const {
        std::vector<std::string> found;
        for (const auto& name : traceEventNames()) {
            if (std::ranges::find(names, name) != names.end()) {
                found.push_back(name);
            }
        }
        return found;
    }
};

TEST_F(DictationSessionCoordinatorDeliveryTest, AVerifiedDeliveryIntoTheFocusedFieldEndsSilentlyInIdle) {
    // A native editor field is focused, so the final focus check accepts it as the target.
    auto editor = simfixtures::nativeTextEditor(desktop);
    auto& c = injectingCoordinator("Hello there world");
    // Preset so the test can show that a verified delivery clears the earlier recoverable
    // transcript.
    c.published().lastRecoverableTranscript = "an older text";
    // The rendered text differs from the transcript by a final period. request.text keeps the raw
    // transcript, while the stage text and the feedback snapshot take the rendered one.
    answerDeliveries(deliveryResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected),
                     std::string("Hello there world."));
    deliver();

    ASSERT_EQ(deliveryRequests.size(), 1u);
    const auto& request = deliveryRequests.front();
    EXPECT_EQ(request.text, "Hello there world");
    ASSERT_TRUE(request.target);
    EXPECT_EQ(request.target->element, desktop.accessibility().element(editor.field));
    EXPECT_FALSE(request.anchor.isPress());
    // A freshly accepted anchor records that no selection probe was tried.
    EXPECT_EQ(request.selectionProbe, SelectionProbeResult::notAttempted("fresh_anchor"));
    EXPECT_EQ(request.cancellationToken, DeliveryAccess::activeCancelToken(c));
    EXPECT_FALSE(request.isUndoRestore);
    // The accepted field was warmed again; the injection gets that warm-up's token.
    ASSERT_FALSE(warmStimulusCalls().empty());
    // The accepted field is warmed again at delivery. The token's generation equals the number of
    // warm calls so far, so it answers to that latest warm-up rather than any earlier one.
    EXPECT_EQ(warmStimulusCalls().back(), (WarmStimulusCall{editor.app.pid, editor.app.bundleIdentifier, false}));
    ASSERT_TRUE(request.warmStimulusToken);
    EXPECT_EQ(*request.warmStimulusToken, (WarmStimulusToken{warmStimulusCalls().size(), editor.app.pid, "fired"}));
    EXPECT_EQ(DeliveryAccess::warmStimulusToken(c), *request.warmStimulusToken);

    // Acceptance is traced before the injection starts and completes, in exactly this order.
    EXPECT_EQ(deliveryEventsOf({"final_focus_anchor_accepted", "injection_started", "injection_completed"}),
              (std::vector<std::string>{"final_focus_anchor_accepted", "injection_started", "injection_completed"}));
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
    EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), std::nullopt);
    EXPECT_EQ(c.published().lastInjectionResultDescription.get(), "Inserted.");
    EXPECT_EQ(c.published().lastInjectionDebugMessage.get(), "debug: route details");
    EXPECT_EQ(DeliveryAccess::sessionAnchorDecision(c), "final_focus_accepted");

    const auto& stages = DeliveryAccess::activeDictationStages(c);
    ASSERT_TRUE(stages);
    EXPECT_EQ(stages->final, DictationStageText::withText("Hello there world."));
    EXPECT_EQ(stages->deliveryStatus, "injected");
    const auto feedback = c.published().latestFeedbackTarget.get();
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->requestID, kDeliverySession.upperString());
    EXPECT_EQ(feedback->transcriptSnapshot, "Hello there world.");
}

// The warm keeper of the injection rescues: the press in a browser fires its read, the field accepted at delivery gets
// a read of its own, and the injection is handed the token that read answers to.
TEST_F(DictationSessionCoordinatorDeliveryTest, TheWarmKeeperReadsAtThePressAndForTheFieldTheTextGoesTo) {
    auto page = simfixtures::browserPageField(desktop);
    std::unique_ptr<InjectionRescueServices> rescueServices;
    testsupport::SessionCoordinatorOptions options;
    options.recordingActivationMode = "holdToTalk";
    // The lambda dereferences rescueServices only when called, so the services can be built after
    // makeCoordinator. They must exist before the first hotkey press triggers a warm-up.
    options.warmStimulus = [&rescueServices](std::int32_t pid, const std::optional<std::string>& bundle, bool secure) {
        return rescueServices->warmKeeper().stimulate(pid, bundle, secure);
    };
    auto& c = makeCoordinator(options);
    time.runUntilIdle();
    rescueServices = std::make_unique<InjectionRescueServices>(InjectionRescuePorts{
        time, desktop.accessibility(), desktop.workspace(), desktop.screens(), desktop.crypto(), desktop.process(),
        defaults(), platform::Logger(desktop.log(), testsupport::kSessionFixtureBundleIdentifier, "injection")});
    auto& keeper = rescueServices->warmKeeper();

    // The press is stamped with the current virtual uptime in seconds, as a double.
    c.handleHotkeyEvent(
        GlobalHotkeyEvent::pressed(std::chrono::duration<double>(time.uptime().time_since_epoch()).count()));
    time.runUntilIdle();
    ASSERT_EQ(c.published().state.get(), DictationSessionState::recording());
    const auto pressToken = DeliveryAccess::warmStimulusToken(c);
    ASSERT_TRUE(pressToken);
    // Generation 1: the press's warm-up is the first one made.
    EXPECT_EQ(*pressToken, (WarmStimulusToken{1, page.app.pid, "fired"}));
    EXPECT_EQ(keeper.readResultAtInject(&*pressToken).outcome, "complete") << "the read ran during the recording";

    c.transition(DictationSessionEvent::sessionStopRequested());
    c.transition(DictationSessionEvent::finalizationSucceeded());
    // A non-ASCII transcript; the test checks only tokens and reads, not the text.
    c.published().transcript = "Привет из браузера";
    std::vector<ChromiumWarmStimulusReport> atInject;
    injectionPipeline().respond = [&](const InjectionRequest& request, const InjectionRunBoxes&) {
        deliveryRequests.push_back(request);
        // Records what the keeper reports for the request's token at the moment the injection
        // runs, before the delivery's own read can finish.
        atInject.push_back(keeper.readResultAtInject(request.warmStimulusToken.get()));
        return deliveryResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected);
    };
    deliver(DeliveryAccess::activeSessionID(c));

    ASSERT_EQ(deliveryRequests.size(), 1u);
    const auto& token = deliveryRequests.front().warmStimulusToken;
    ASSERT_TRUE(token);
    // Generation 2: delivery warmed the accepted field a second time and handed that token on.
    EXPECT_EQ(*token, (WarmStimulusToken{2, page.app.pid, "fired"}));
    // The delivery does not wait for the final focus's read, still in flight: it reports the press's, which finished
    // during the recording.
    ASSERT_EQ(atInject.size(), 1u);
    EXPECT_EQ(atInject.front(), keeper.readResultAtInject(&*pressToken));
    EXPECT_EQ(atInject.front().outcome, "complete");
    EXPECT_EQ(atInject.front().readsCompleted, 11);
    // By the time the clock drains after delivery, the second read has finished too.
    EXPECT_EQ(keeper.readResultAtInject(token.get()).outcome, "complete");
    const auto chrome = std::optional<std::string>(simfixtures::kChrome);
    // Two identical warm calls, one at the press and one at delivery, both for the page's process
    // and bundle.
    EXPECT_EQ(warmStimulusCalls(),
              (std::vector<WarmStimulusCall>{{page.app.pid, chrome, false}, {page.app.pid, chrome, false}}));
}

// The editor is set up first so the press-time desktop has a field. The secure application brought
// to the front then changes what delivery sees, and its bundle id appears in the decision string.
TEST_F(DictationSessionCoordinatorDeliveryTest, APasswordManagerInFrontGetsNoTarget) {
    simfixtures::nativeTextEditor(desktop);
    expectManualFinalFocus(
        [this] {
            desktop.launchFrontmost({.bundleIdentifier = std::string("com.1password.1password"), .name = "1Password"});
        },
        "final_focus_manual_secure_application:com.1password.1password");
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ASecureTextFieldGetsNoTarget) {
    // Delivery finds a secure text field focused.
    expectManualFinalFocus([this] { simfixtures::browserSecureField(desktop); },
                           "final_focus_manual_secure_text_field");
}

TEST_F(DictationSessionCoordinatorDeliveryTest, TheApplicationsOwnWindowGetsNoTarget) {
    expectManualFinalFocus(
        [this] {
            // The frontmost application is the coordinator's own bundle; the decision string
            // carries that bundle id after the reason.
            desktop.launchFrontmost(
                {.bundleIdentifier = std::string(testsupport::kSessionFixtureBundleIdentifier), .name = "Tavrin"});
        },
        std::string("final_focus_manual_own_app_focus:") + testsupport::kSessionFixtureBundleIdentifier);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, NoApplicationInFrontGetsNoTarget) {
    // Nothing is launched, so there is no frontmost application at delivery.
    expectManualFinalFocus([] {}, "final_focus_manual_no_frontmost");
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ASecureFieldRefusalShowsTheErrorDropsTheResultAndReturnsToIdleLater) {
    simfixtures::nativeTextEditor(desktop);
    auto& c = injectingCoordinator("Password is hunter2");
    // An older feedback target and a held payload are preset to show that the refusal clears both.
    FeedbackTarget older;
    older.requestID = "an older dictation";
    c.published().latestFeedbackTarget = older;
    DeliveryAccess::pendingHistoryPayload(c).hold(deliveryPendingPayload("Password is hunter2"));
    answerDeliveries(deliveryResult(TextInjectionMethod::none, TextInjectionOutcome::blockedSecureField));
    deliver();

    EXPECT_FALSE(DeliveryAccess::pendingHistoryPayload(c).pending()) << "nothing dictated into a secure field is kept";
    EXPECT_EQ(c.published().latestFeedbackTarget.get(), std::nullopt);
    EXPECT_EQ(c.published().lastErrorMessage.get(), "Refused to inject into a secure text field.");
    EXPECT_EQ(c.published().lastErrorKind.get(), DictationErrorKind::secureInputRefused);
    EXPECT_EQ(c.published().progressPhase.get(), Phase::error);
    EXPECT_EQ(c.published().state.get(), DictationSessionState::error("Refused to inject into a secure text field."));
    const auto refusal = lastTraceEvent("injection_blocked_secure_field");
    ASSERT_TRUE(refusal);
    // The secure-field refusal sets the dictation stages to "blocked".
    EXPECT_EQ(DeliveryAccess::activeDictationStages(c)->deliveryStatus, "blocked");

    // The error state lasts 600 ms. At 599 ms it still holds; one more millisecond plus
    // runUntilIdle lets the scheduled return to idle run.
    time.advance(std::chrono::milliseconds(599));
    EXPECT_TRUE(c.published().state->is(DictationSessionState::Kind::error));
    time.advance(std::chrono::milliseconds(1));
    time.runUntilIdle();
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
}

TEST_F(DictationSessionCoordinatorDeliveryTest, TextLeftOnTheClipboardWaitsInTheManualPasteHUD) {
    auto& c = injectingCoordinator("Meet at noon");
    // Preset true to show that a clipboard-ready outcome resets the persistent flag.
    c.published().manualPastePersistent = true;
    // A verification trace reporting missing accessibility permission is turned into that
    // manual-paste reason.
    answerDeliveries(deliveryResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
                                    {.verificationTrace = DiagnosticFields{{"accessibility_permission", "missing"}}}));
    deliver();

    EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::accessibilityPermissionMissing);
    EXPECT_FALSE(c.published().manualPastePersistent.get());
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), "Meet at noon");
    EXPECT_FALSE(DeliveryAccess::lastRecoverableTarget(c)) << "a fresh anchor leaves no replay target";
    // The session state returns to idle while the HUD phase stays manualPaste; the state and the
    // phase are published separately.
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
    EXPECT_TRUE(lastTraceEvent("injection_manual_paste"));
}

TEST_F(DictationSessionCoordinatorDeliveryTest, AnUnverifiedBlindPasteEndsSilentlyButAnUnverifiedWriteAsksForAPaste) {
    {
        auto& c = injectingCoordinator("Blind words");
        c.published().lastRecoverableTranscript = "older";
        // For a blind unknown-host paste, dispatchedUnverified ends in idle with the
        // noFieldSelected reason and clears the recoverable transcript.
        answerDeliveries(
            deliveryResult(TextInjectionMethod::blindUnknownHostPaste, TextInjectionOutcome::dispatchedUnverified));
        deliver();
        EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
        EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::noFieldSelected);
        EXPECT_EQ(c.published().lastRecoverableTranscript.get(), std::nullopt);
        EXPECT_TRUE(lastTraceEvent("injection_dispatched_unverified"));
    }
}

TEST_F(DictationSessionCoordinatorDeliveryTest, AnUnverifiedAccessibilityWriteShowsTheManualPasteHUD) {
    auto& c = injectingCoordinator("Written words");
    // The same unverified outcome from an accessibility write leaves the text recoverable and
    // shows the manual paste HUD instead.
    answerDeliveries(
        deliveryResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::dispatchedUnverified));
    deliver();
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::dispatchedUnverified);
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), "Written words");
}

class DictationSessionCoordinatorDeliveryUndoTest : public DictationSessionCoordinatorDeliveryTest {
protected:
    // Turns on both Escape cancellation and the undo banner, then cancels the token inside the
    // injection without ever dispatching a paste. Delivery then sees a cancellation that happened
    // before the paste went out.
    DictationSessionCoordinator& escapedCoordinator(const std::string& transcript) {
        testsupport::SessionCoordinatorOptions options;
        options.escapeCancelInFlightEnabled = true;
        options.undoCancelBannerEnabled = true;
        auto& c = injectingCoordinator(transcript, options);
        injectionPipeline().respond = [](const InjectionRequest& request, const InjectionRunBoxes&) {
            request.cancellationToken->isCancelled = true;
            return deliveryResult(TextInjectionMethod::none, TextInjectionOutcome::clipboardReady);
        };
        return c;
    }
};

TEST_F(DictationSessionCoordinatorDeliveryUndoTest, EscapeBeforeThePasteOffersTheTextForUndo) {
    auto& c = escapedCoordinator("Undo me please");
    deliver();

    EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::cancelledUndo);
    EXPECT_FALSE(c.published().manualPastePersistent.get());
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), "Undo me please");
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
    EXPECT_TRUE(lastTraceEvent("undo_cancel_banner_shown"));
    // The cancelled delivery takes the undo path; the usual clipboard-ready handling and its trace
    // do not run.
    EXPECT_FALSE(lastTraceEvent("injection_manual_paste")) << "the outcome table is not applied";
}

TEST_F(DictationSessionCoordinatorDeliveryUndoTest, AnUndoneResultHistoryRefusedShowsTheNotSavedNoticeInstead) {
    auto& c = escapedCoordinator("Undo me please");
    // The held payload cannot be saved, so it stays pending. The reason switches from
    // cancelledUndo to localSaveUnavailable and the HUD is made persistent.
    DeliveryAccess::pendingHistoryPayload(c).hold(deliveryPendingPayload("Undo me please"));
    deliver();

    EXPECT_TRUE(DeliveryAccess::pendingHistoryPayload(c).pending())
        << "no account is mounted, so the result stays pending";
    EXPECT_EQ(c.published().manualPasteReason.get(), ManualPasteReason::localSaveUnavailable);
    EXPECT_TRUE(c.published().manualPastePersistent.get());
    EXPECT_TRUE(lastTraceEvent("undo_cancel_banner_shown"));
}

TEST_F(DictationSessionCoordinatorDeliveryTest, EscapeAfterThePasteWentOutFollowsTheOutcome) {
    testsupport::SessionCoordinatorOptions options;
    options.escapeCancelInFlightEnabled = true;
    options.undoCancelBannerEnabled = true;
    auto& c = injectingCoordinator("Too late", options);
    std::optional<Phase> phaseAfterPaste;
    // The paste is dispatched before the token is cancelled, so the cancellation comes too late.
    // The verified injected result is handled as a normal completion, with no undo banner.
    injectionPipeline().respond = [&](const InjectionRequest& request, const InjectionRunBoxes&) {
        request.cancellationToken->deliveryDispatched = true;
        request.onPasteDispatched();
        // Sampled right after the dispatch callback, to show the phase has already left processing
        // before the result returns.
        phaseAfterPaste = c.published().progressPhase.get();
        request.cancellationToken->isCancelled = true;
        return deliveryResult(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected,
                              {.deliveryVerification = TextDeliveryVerification::verified});
    };
    deliver();

    EXPECT_EQ(phaseAfterPaste, Phase::idle) << "the processing pill goes as soon as the paste is out";
    EXPECT_FALSE(lastTraceEvent("undo_cancel_banner_shown"));
    EXPECT_TRUE(lastTraceEvent("injection_completed"));
}

TEST_F(DictationSessionCoordinatorDeliveryTest, APasteOutWhileANextDictationWaitsLeavesThePhaseAlone) {
    auto& c = injectingCoordinator("Queued after");
    // A queued next dictation is waiting. The dispatch callback then leaves the phase at injecting
    // instead of clearing it.
    DeliveryAccess::pendingSessionStart(c).emplace();
    std::optional<Phase> phaseAfterPaste;
    injectionPipeline().respond = [&](const InjectionRequest& request, const InjectionRunBoxes&) {
        request.onPasteDispatched();
        phaseAfterPaste = c.published().progressPhase.get();
        // Cleared before the result returns, so only the dispatch callback sees a start waiting.
        DeliveryAccess::pendingSessionStart(c).reset();
        return deliveryResult(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected);
    };
    deliver();
    EXPECT_EQ(phaseAfterPaste, Phase::injecting);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ASessionReplacedDuringTheInjectionKeepsItsOwnState) {
    simfixtures::nativeTextEditor(desktop);
    auto& c = injectingCoordinator("Old session words");
    const auto next = *platform::Uuid::parse("00000000-0000-4000-8000-0000000000AA");
    injectionPipeline().respond = [&](const InjectionRequest&, const InjectionRunBoxes&) {
        // A newer session takes over while the injection runs, so result handling must not touch
        // the new session's state.
        DeliveryAccess::activeSessionID(c) = next;
        return deliveryResult(
            TextInjectionMethod::blindElectronChatPaste, TextInjectionOutcome::injected,
            {.electronLanding = DiagnosticFields{{"elp_mode", "ab_blind"}},
             .electronLandingRepasteArm = ElectronLandingRepasteArm{"com.tinyspeck.slackmacgap", 4, 77}});
    };
    deliver();

    // The state is still injecting, nothing is traced as completed and no stages are written for
    // the new session.
    EXPECT_TRUE(c.published().state->is(DictationSessionState::Kind::injecting));
    EXPECT_FALSE(lastTraceEvent("injection_completed"));
    EXPECT_FALSE(DeliveryAccess::activeDictationStages(c));
    // What only reports on the delivery still happens.
    const auto labels = c.published().electronLandingLabelQueue.get();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.front().id, kDeliverySession);
    EXPECT_EQ(labels.front().bundleIdentifier, "com.apple.TextEdit");
    EXPECT_EQ(labels.front().snippet, "Old session words");
    EXPECT_EQ(labels.front().modeToken, "ab_blind");
    EXPECT_EQ(DeliveryAccess::electronFollowupSession(c), kDeliverySession);
    EXPECT_EQ(DeliveryAccess::electronFollowupMode(c), "ab_blind");
    ASSERT_TRUE(lastTraceEvent("injection_timing"));
    EXPECT_EQ(lastTraceEvent("injection_timing")->sessionID, kDeliverySession.upperString());
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ASessionReplacedBeforeTheDeliveryDeliversNothing) {
    auto& c = injectingCoordinator("Never typed");
    answerDeliveries(deliveryResult(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected));
    // The id passed differs from the active session, so delivery stops before the final focus
    // check and before any injection request.
    deliver(*platform::Uuid::parse("00000000-0000-4000-8000-0000000000BB"));

    EXPECT_TRUE(deliveryRequests.empty());
    EXPECT_FALSE(lastTraceEvent("injection_started"));
    EXPECT_FALSE(lastTraceEvent("final_focus_anchor_manual"));
    EXPECT_TRUE(c.published().state->is(DictationSessionState::Kind::injecting));
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ABlindPasteIntoAnUnknownHostArmsItsFollowupAndPlannerNotesAreTraced) {
    auto& c = injectingCoordinator("Unknown host words");
    // The repaste arm makes the unknown-host watcher follow this session. The planner metadata
    // callback fires, with no rendered text and no dispatch.
    answerDeliveries(
        deliveryResult(TextInjectionMethod::blindUnknownHostPaste, TextInjectionOutcome::dispatchedUnverified,
                       {.unknownHostBlindRepasteArm = UnknownHostBlindPasteRepasteArm{"com.example.host", 5, 10, 3}}),
        std::nullopt, false, DiagnosticFields{{"plan_casing", "sentence"}});
    deliver();

    EXPECT_EQ(DeliveryAccess::unknownHostFollowupSession(c), kDeliverySession);
    EXPECT_TRUE(lastTraceEvent("planner_metadata"));
}

TEST_F(DictationSessionCoordinatorDeliveryTest, EveryDeliveryLeavesItsTimingTraceAndItsLogLine) {
    simfixtures::nativeTextEditor(desktop);
    injectingCoordinator("Timed words");
    answerDeliveries(deliveryResult(TextInjectionMethod::clipboardPaste, TextInjectionOutcome::injected), std::nullopt,
                     true);
    // Read before delivering, so a release 700 ms in the past gives a release-to-paste time of at
    // least 700 ms.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(time.uptime().time_since_epoch()).count();
    deliver(kDeliverySession, now - 700);

    const auto timing = lastTraceEvent("injection_timing");
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->sessionID, kDeliverySession.upperString());
    const auto line = desktop.log().last("ordinary_injection");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("request_id"), kDeliverySession.upperString());
    EXPECT_EQ(line->field("target_app_bundle_id"), "com.apple.TextEdit");
    EXPECT_EQ(line->field("injection_method"), "clipboardPaste");
    EXPECT_EQ(line->field("inject_dispatched_ms"), "0") << "the paste went out as the injection began";
    // The final look at the field takes a moment of virtual time before the injection starts.
    const auto releaseToPaste = std::stoll(line->field("release_to_paste_ms").value_or("-1"));
    EXPECT_GE(releaseToPaste, 700);
    EXPECT_LT(releaseToPaste, 800);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, AfterAnElectronPasteOnlyTheUsersOwnCommandVIsARepaste) {
    const auto editor = simfixtures::nativeTextEditor(desktop);
    injectingCoordinator("Electron words");
    answerDeliveries(deliveryResult(
        TextInjectionMethod::blindElectronChatPaste, TextInjectionOutcome::dispatchedUnverified,
        {.electronLanding = DiagnosticFields{{"elp_mode", "ab_blind"}},
         .electronLandingRepasteArm = ElectronLandingRepasteArm{"com.apple.TextEdit", editor.app.pid, 0}}));
    deliver();
    // Our own tagged paste (a route's) goes by unnoticed.
    ASSERT_TRUE(desktop.keyboard().post({.keyCode = platform::key_code::v,
                                         .modifierFlags = platform::modifier_flag::command,
                                         .sourceUserData = kSyntheticEventTag}));
    time.runUntilIdle();
    EXPECT_FALSE(lastTraceEvent("electron_landing_followup"));
    EXPECT_TRUE(coordinator->handlers().delivery.repasteFollowups().electronLanding().isWatching());

    // A real user Command-V counts as a repaste. It traces the follow-up under the delivery
    // session and ends the watch.
    desktop.keyboard().userPressesKey(platform::key_code::v, platform::modifier_flag::command);
    time.runUntilIdle();
    ASSERT_TRUE(lastTraceEvent("electron_landing_followup"));
    EXPECT_EQ(lastTraceEvent("electron_landing_followup")->sessionID, kDeliverySession.upperString());
    EXPECT_FALSE(coordinator->handlers().delivery.repasteFollowups().electronLanding().isWatching());
}

TEST_F(DictationSessionCoordinatorDeliveryTest, WithoutAGlobalMonitorTheUnknownHostWatchEndsAtOnce) {
    auto& c = injectingCoordinator("Unknown host words");
    // With global key monitors refused, the unknown-host watcher cannot start. It traces its
    // follow-up right away and is not watching after delivery.
    desktop.keyboard().refuseGlobalMonitors(true);
    answerDeliveries(
        deliveryResult(TextInjectionMethod::blindUnknownHostPaste, TextInjectionOutcome::dispatchedUnverified,
                       {.unknownHostBlindRepasteArm = UnknownHostBlindPasteRepasteArm{"com.example.host", 5, 10, 3}}));
    deliver();
    ASSERT_TRUE(lastTraceEvent("blind_unknown_host_followup"));
    EXPECT_EQ(lastTraceEvent("blind_unknown_host_followup")->sessionID, kDeliverySession.upperString());
    EXPECT_FALSE(c.handlers().delivery.repasteFollowups().unknownHostBlind().isWatching());
}

TEST_F(DictationSessionCoordinatorDeliveryTest, AnOperatorLabelsAQueuedLandingFromTheStatusMenu) {
    auto& c = injectingCoordinator("Labelled words");
    // The coordinator is used through its status-menu role, as the menu would call it.
    SessionStatusMenuRole& menu = c;
    const auto first = *platform::Uuid::parse("00000000-0000-4000-8000-0000000000C1");
    const auto second = *platform::Uuid::parse("00000000-0000-4000-8000-0000000000C2");
    c.published().electronLandingLabelQueue =
        std::vector<ElectronLandingLabelEntry>{{first, "com.tinyspeck.slackmacgap", time.wallNow(), "one", "ab_blind"},
                                               {second, "nil", time.wallNow(), "two", "unknown"}};
    // The clock moves on between queueing and labelling, so the label is made for entries queued
    // earlier.
    time.advance(std::chrono::seconds(42));

    // Labelling removes the matching entry from the queue and leaves the other one.
    menu.labelElectronLanding(first, "landed");
    const auto label = lastTraceEvent("electron_landing_operator_label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->sessionID, first.upperString());
    ASSERT_EQ(c.published().electronLandingLabelQueue->size(), 1u);
    EXPECT_EQ(c.published().electronLandingLabelQueue->front().id, second);

    menu.labelElectronLanding(first, "landed"); // already labelled: nothing
    EXPECT_EQ(c.published().electronLandingLabelQueue->size(), 1u);
    std::size_t labels = 0;
    for (const auto& event : traceEvents()) {
        // Adds one for each matching event, counting every operator label traced.
        labels += event.event == "electron_landing_operator_label";
    }
    EXPECT_EQ(labels, 1u);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ATerminalGetsNoTargetOnlyWhileTerminalDeliveryIsOff) {
    expectManualFinalFocus(
        [this] {
            simfixtures::terminal(desktop);
            // Turns terminal blind paste off after the coordinator exists, so only delivery sees
            // the flag. set returning true means the value was stored.
            EXPECT_TRUE(defaults().set(std::string(injection_flag_key::terminalElectronChatBlindPaste),
                                       platform::PropertyValue(false)));
        },
        "final_focus_manual_terminal");
}

TEST_F(DictationSessionCoordinatorDeliveryTest, ATerminalIsAcceptedWhileTerminalDeliveryIsOn) {
    // With the flag left at its fixture default, the terminal's field is accepted as the target.
    auto terminal = simfixtures::terminal(desktop);
    auto& c = injectingCoordinator("ls -la");
    answerDeliveries(deliveryResult(TextInjectionMethod::terminalElectronChatBlindPaste,
                                    TextInjectionOutcome::dispatchedUnverified));
    deliver();
    ASSERT_EQ(deliveryRequests.size(), 1u);
    ASSERT_TRUE(deliveryRequests.front().target);
    EXPECT_EQ(deliveryRequests.front().target->element, desktop.accessibility().element(terminal.field));
    EXPECT_EQ(DeliveryAccess::sessionAnchorDecision(c), "final_focus_accepted");
}

TEST_F(DictationSessionCoordinatorDeliveryTest, TheManualPasteHUDIsResetAfterSeventeenSeconds) {
    auto& c = injectingCoordinator("Reset me");
    answerDeliveries(deliveryResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady));
    deliver();
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    // The manual paste phase lasts 17 000 ms. It still shows at 16 999 ms and resets to idle one
    // millisecond later.
    time.advance(std::chrono::milliseconds(16'999));
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    time.advance(std::chrono::milliseconds(1));
    time.runUntilIdle();
    EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, TheSecureFieldErrorPhaseIsResetAfterSevenPointEightSeconds) {
    auto& c = injectingCoordinator("Reset me");
    answerDeliveries(deliveryResult(TextInjectionMethod::none, TextInjectionOutcome::blockedSecureField));
    deliver();
    // Unlike the 600 ms return of the state to idle, the error phase itself lasts 7 800 ms.
    time.advance(std::chrono::milliseconds(7'799));
    EXPECT_EQ(c.published().progressPhase.get(), Phase::error);
    time.advance(std::chrono::milliseconds(1));
    time.runUntilIdle();
    EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
}

TEST_F(DictationSessionCoordinatorDeliveryUndoTest, TheUndoBannerForATranscriptStaysSixSeconds) {
    auto& c = escapedCoordinator("Undo me please");
    deliver();
    // The undo banner's manual paste phase lasts 6 000 ms, shorter than the 17 000 ms of an
    // ordinary manual paste.
    time.advance(std::chrono::milliseconds(5'999));
    EXPECT_EQ(c.published().progressPhase.get(), Phase::manualPaste);
    time.advance(std::chrono::milliseconds(1));
    time.runUntilIdle();
    EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
}

TEST_F(DictationSessionCoordinatorDeliveryTest, AnEmptyTranscriptEndsQuietlyWithoutHistoryOrFeedback) {
    // A whitespace-only transcript, with an older recoverable transcript, feedback target and
    // payload preset.
    auto& c = injectingCoordinator("   ");
    c.published().lastRecoverableTranscript = "kept from before";
    FeedbackTarget older;
    older.requestID = "an older dictation";
    c.published().latestFeedbackTarget = older;
    DeliveryAccess::pendingHistoryPayload(c).hold(deliveryPendingPayload("   "));
    answerDeliveries(deliveryResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript));
    deliver();

    EXPECT_TRUE(lastTraceEvent("injection_skipped"));
    EXPECT_FALSE(DeliveryAccess::pendingHistoryPayload(c).pending());
    EXPECT_EQ(c.published().latestFeedbackTarget.get(), std::nullopt);
    // The skipped delivery drops the payload and clears the feedback. Unlike a verified delivery,
    // it leaves the older recoverable transcript in place.
    EXPECT_EQ(c.published().lastRecoverableTranscript.get(), "kept from before");
    EXPECT_EQ(c.published().progressPhase.get(), Phase::idle);
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
}

class DictationSessionCoordinatorDeliveryPrivacyTest : public DictationSessionCoordinatorDeliveryTest {
protected:
    // Declared first so it is built before discards and spoolFile, whose initialisers use it.
    // Members are initialised in declaration order.
    testsupport::CaptureSpoolTestWorld spool;
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards = spool.makePrivacyDiscards();
    std::filesystem::path spoolFile = spool.writeIdentitySpool(testsupport::spoolIdentity(), 4);

    // Reads the spool record from spoolFile, so it must be called while the file still exists. The
    // failure tests call it before replacing the file with a directory.
    std::shared_ptr<AudioCaptureRecoveryLease> spoolLease() {
        return AudioCaptureRecoveryLease::make(spool.files().readRecord(spoolFile, spool.directory()),
                                               spool.directory(), discards);
    }
    // Drains the spool world's clock and then the coordinator's, so the erasure work and the
    // coordinator's reaction to it have both run before the checks.
    void runDiscards() {
        spool.time().runUntilIdle();
        time.runUntilIdle();
    }
};

// The exact message the coordinator publishes when an erasure fails, compared as a whole string.
constexpr std::string_view kDeliveryPrivacyFailure = "Не удалось очистить временную запись. Она осталась на этом "
                                                     "компьютере. Попробуйте выйти из Tavrin снова; если ошибка "
                                                     "повторится, отправьте отчёт.";

TEST_F(DictationSessionCoordinatorDeliveryPrivacyTest, TheRecordingOfARefusedSecureFieldIsErasedFromDisk) {
    auto& c = injectingCoordinator("Password is hunter2");
    auto payload = deliveryPendingPayload("Password is hunter2");
    // The recording's lease rides on the held payload, so refusing the secure field also discards
    // the recording.
    payload.recoveryLease = spoolLease();
    DeliveryAccess::pendingHistoryPayload(c).hold(std::move(payload));
    answerDeliveries(deliveryResult(TextInjectionMethod::none, TextInjectionOutcome::blockedSecureField));
    deliver();
    runDiscards();

    EXPECT_FALSE(std::filesystem::exists(spoolFile));
    EXPECT_EQ(c.published().lastErrorMessage.get(), "Refused to inject into a secure text field.");
}

TEST_F(DictationSessionCoordinatorDeliveryPrivacyTest, AFailedErasureIsShownAndItsMessageGoesOnceARetrySucceeds) {
    auto& c = makeCoordinator();
    time.runUntilIdle();
    auto lease = spoolLease();
    std::filesystem::remove(spoolFile);
    // A directory now sits at the spool path, so erasing it as a file fails.
    std::filesystem::create_directory(spoolFile); // cannot be erased as a file
    DeliveryAccess::discardRecoveryLeaseForPrivacy(c, lease);
    DeliveryAccess::discardRecoveryLeaseForPrivacy(c, nullptr); // nothing to do without a lease
    runDiscards();
    // The failure is shown as a message with no error kind.
    EXPECT_EQ(c.published().lastErrorMessage.get(), kDeliveryPrivacyFailure);
    EXPECT_EQ(c.published().lastErrorKind.get(), std::nullopt);

    std::filesystem::remove(spoolFile);
    // The retry is attempted after five seconds of spool time, once the directory is gone. A
    // successful retry withdraws the failure message.
    spool.time().advance(std::chrono::seconds(5));
    discards->retryFailedPrivacyDiscardsAfterMemoryPressure();
    runDiscards();
    EXPECT_EQ(c.published().lastErrorMessage.get(), std::nullopt);
}

TEST_F(DictationSessionCoordinatorDeliveryPrivacyTest, ASucceedingRetryLeavesAnotherMessageAlone) {
    auto& c = makeCoordinator();
    time.runUntilIdle();
    auto lease = spoolLease();
    std::filesystem::remove(spoolFile);
    std::filesystem::create_directory(spoolFile);
    DeliveryAccess::discardRecoveryLeaseForPrivacy(c, lease);
    runDiscards();
    // The failure message is replaced by another one before the retry.
    c.published().lastErrorMessage = std::string("Another problem.");

    std::filesystem::remove(spoolFile);
    spool.time().advance(std::chrono::seconds(5));
    discards->retryFailedPrivacyDiscardsAfterMemoryPressure();
    runDiscards();
    // A successful retry clears only its own failure message and leaves a different message alone.
    EXPECT_EQ(c.published().lastErrorMessage.get(), "Another problem.");
}

} // namespace
} // namespace orvane
