/*
 * Tests the status HUD controller, which watches the session's published state, turns it into a
 * snapshot and a shown HUD phase, and drives the view model, the container's layers and a
 * simulated panel's frame, key status, shadow and click handling. Everything runs on the virtual
 * main queue: state changes reach the HUD on a later turn, and timed steps (the debounce after
 * release, the short delay before the ready bar, the error auto-hide and the hidden-panel warm-up)
 * advance only with virtual time. Nothing is drawn until installSurface runs, and destroying the
 * controller must disconnect its observers and leave no work queued.
 */
#include "orvane/hud/DictationStatusHUDController.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHudPanel.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/hud/HudTestDoubles.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using P = DictationProgressPhase;
using H = DictationHUDPhase;

class DictationStatusHUDControllerTest : public ::testing::Test {
protected:
    // The controller is made once preferences exist; make returns a shared pointer, which the
    // teardown test resets to check that nothing runs afterwards.
    DictationStatusHUDControllerTest() {
        preferences = std::make_shared<HUDPreferences>(defaults, logger("app"));
        controller = DictationStatusHUDController::make({time.main(), session, preferences, defaults, panel,
                                                         desktop.screens(), desktop.workspace(), desktop.application(),
                                                         logger("state"), logger("ManualPasteToast"),
                                                         AppAuthenticationExperience::emailRegistration});
    }
    platform::Logger logger(std::string category) {
        return platform::Logger(desktop.log(), "com.varnel.dictation", category);
    }
    // Installing and then draining the queue lets the panel settle and draw on the next turn
    // before any checks.
    void install() {
        controller->installSurface();
        time.runUntilIdle();
    }
    // The controller picks up session changes on a later turn, so each phase write is followed by
    // draining the queue.
    void setPhase(P phase) {
        session->state().progressPhase = phase;
        time.runUntilIdle();
    }
    H shownPhase() const { return controller->model().phase().get(); }
    HUDContainerModel& container() { return *controller->container(); }
    HUDRecordingLayerModel& recordingLayer() { return container().recordingLayer(); }
    // Reaches the slow-processing notice: recording, release, then 5 s of processing.
    void reachSlowNotice() {
        setPhase(P::recording);
        setPhase(P::uploading);
        time.advance(180ms + 5s); // the processing pill shows after the debounce; the notice 5 s later
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    // Shared with the controller, so state changes, action logs and level emits from the test are
    // what the controller sees.
    std::shared_ptr<testsupport::HudTestSession> session = std::make_shared<testsupport::HudTestSession>();
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    std::shared_ptr<HUDPreferences> preferences;
    platform::sim::SimHudPanel panel;
    std::shared_ptr<DictationStatusHUDController> controller;
};

// Before installation update changes nothing; installing orders in a click-through, non-key,
// shadowless 520×140 panel showing the ready bar, starts one screen monitor and logs the shown
// phase under the state category.
TEST_F(DictationStatusHUDControllerTest, InstallingShowsTheReadyBarInAClickThroughPanel) {
    EXPECT_EQ(controller->container(), nullptr);
    session->state().progressPhase = P::recording;
    controller->update();
    EXPECT_EQ(controller->snapshot().phase, H::hidden) << "nothing happens before the surface exists";
    EXPECT_FALSE(panel.isVisible());
    session->state().progressPhase = P::idle;
    install();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.isKeyWindow());
    EXPECT_TRUE(panel.ignoresMouseEvents());
    EXPECT_FALSE(panel.hasShadow());
    EXPECT_EQ(panel.frame(), (platform::Rect{{460, -20}, {520, 140}}));
    EXPECT_EQ(panel.monitorCount(), 1u);
    EXPECT_GE(panel.displayCount(), 1u) << "settled and drawn on the next turn";
    EXPECT_EQ(controller->snapshot().phase, H::idle);
    EXPECT_EQ(controller->snapshot().title, "Готов");
    EXPECT_EQ(shownPhase(), H::idle);
    EXPECT_FALSE(container().recordingLayerHidden());
    EXPECT_EQ(recordingLayer().presentation(), HUDRecordingLayerModel::Presentation::idle);
    EXPECT_EQ(recordingLayer().bounds(), (platform::Size{520, 140}));
    EXPECT_TRUE(controller->isPanelVisible());
    const auto shown = desktop.log().last("HUD shown");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->field("phase"), "idle");
    EXPECT_EQ(shown->category, "state");

    controller->installSurface();
    EXPECT_EQ(panel.monitorCount(), 1u) << "a second install does nothing";
}

// Without a usable shortcut the resting phase is hidden: the panel stays ordered in but the stack
// is transparent. Turning the ready bar off through preferences hides idle again and logs it.
TEST_F(DictationStatusHUDControllerTest, WithoutAUsableShortcutOrTheReadyBarTheRestingHudIsHidden) {
    session->usableHotkey = false;
    install();
    EXPECT_EQ(controller->snapshot().phase, H::hidden);
    EXPECT_EQ(container().root().stackOpacity(), 0.0);
    EXPECT_TRUE(panel.isVisible()) << "hidden means an empty, ordered-in panel";
    session->usableHotkey = true;
    controller->update();
    EXPECT_EQ(shownPhase(), H::idle);
    preferences->setShowReadyBar(false);
    time.runUntilIdle();
    EXPECT_EQ(shownPhase(), H::hidden);
    EXPECT_EQ(desktop.log().last("HUD hidden")->field("phase"), "hidden");
}

// Release switches the snapshot to transcribing at once, but the shown look stays recording for
// 180 ms: 100 plus 79 ms is still recording and one more ms switches. Injecting gives the same
// snapshot, so it does not restart the debounce.
TEST_F(DictationStatusHUDControllerTest, TheRecordingLookStaysForTheDebounceAfterRelease) {
    install();
    setPhase(P::recording);
    EXPECT_EQ(shownPhase(), H::recording);
    EXPECT_EQ(recordingLayer().presentation(), HUDRecordingLayerModel::Presentation::recording);
    EXPECT_TRUE(recordingLayer().backgroundLayer().animation("readyBarMorph.bounds")) << "grown out of the ready bar";
    setPhase(P::uploading);
    EXPECT_EQ(controller->snapshot().phase, H::transcribing);
    time.advance(100ms);
    setPhase(P::injecting); // the same snapshot: nothing changes, the debounce runs on
    time.advance(79ms);
    EXPECT_EQ(shownPhase(), H::recording);
    time.advance(1ms);
    EXPECT_EQ(shownPhase(), H::transcribing);
    // After the switch the recording layer is hidden and the hosted root view shows the processing
    // pill.
    EXPECT_TRUE(container().recordingLayerHidden());
    EXPECT_FALSE(container().hostingHidden());
    EXPECT_EQ(container().root().layer(HUDRootLayer::processingPill).opacity, 1.0);
}

// A result that lands inside the debounce is shown at once and cancels the pending switch to
// processing.
TEST_F(DictationStatusHUDControllerTest, AResultWithinTheDebounceIsShownDirectly) {
    install();
    setPhase(P::recording);
    setPhase(P::uploading);
    time.advance(100ms);
    setPhase(P::manualPaste);
    EXPECT_EQ(shownPhase(), H::manualPaste);
    time.advance(1s);
    EXPECT_EQ(shownPhase(), H::manualPaste) << "the pending switch to processing was dropped";
}

// Completing after processing hides the activity dots at once and shows the ready bar 100 ms later
// (99 ms still processing), with the bar morphing back in.
TEST_F(DictationStatusHUDControllerTest, ProcessingToTheReadyBarDimsTheDotsThenWaitsATenth) {
    install();
    setPhase(P::recording);
    setPhase(P::uploading);
    time.advance(180ms);
    setPhase(P::completed);
    EXPECT_EQ(shownPhase(), H::transcribing);
    EXPECT_FALSE(controller->model().processingActivityVisible.get());
    time.advance(99ms);
    EXPECT_EQ(shownPhase(), H::transcribing);
    time.advance(1ms);
    EXPECT_EQ(shownPhase(), H::idle);
    EXPECT_EQ(recordingLayer().presentation(), HUDRecordingLayerModel::Presentation::idle);
    EXPECT_TRUE(recordingLayer().backgroundLayer().animation("readyBarMorph.bounds"));
}

// Without the ready bar, completion hides at once; the controller reports the panel as not visible
// while the panel stays ordered in at its resting size.
TEST_F(DictationStatusHUDControllerTest, ProcessingToCompletedWithoutTheReadyBarHidesAtOnce) {
    preferences->setShowReadyBar(false);
    install();
    setPhase(P::recording);
    setPhase(P::uploading);
    time.advance(180ms);
    setPhase(P::completed);
    EXPECT_EQ(shownPhase(), H::hidden);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_EQ(panel.frame().size, (platform::Size{520, 140})) << "hidden keeps the size";
    EXPECT_TRUE(panel.isVisible());
}

// needsAttention hides both the snapshot and the shown phase.
TEST_F(DictationStatusHUDControllerTest, NeedsAttentionHidesTheHud) {
    install();
    setPhase(P::needsAttention);
    EXPECT_EQ(shownPhase(), H::hidden);
    EXPECT_EQ(controller->snapshot().phase, H::hidden);
}

// The error pill panel is 480×64, centred on the same x as the resting panel (460 + 520/2 = 480 +
// 480/2 = 720), and still lets clicks through; the texts come from the error kind.
TEST_F(DictationStatusHUDControllerTest, AnErrorShowsItsPillAndHidesAfterTenSeconds) {
    install();
    session->state().lastErrorKind = DictationErrorKind::audioCaptureFailed;
    setPhase(P::error);
    EXPECT_EQ(shownPhase(), H::error);
    EXPECT_EQ(panel.frame(), (platform::Rect{{480, -20}, {480, 64}}));
    EXPECT_EQ(controller->model().errorTitle.get(), "Не удалось записать");
    EXPECT_EQ(controller->model().errorSubtitle.get(), "Проверьте доступ к микрофону.");
    EXPECT_TRUE(panel.ignoresMouseEvents());
    // 9900 ms plus 100 ms is the 10 s auto-hide; the snapshot keeps the error, so the next update
    // must not show it again.
    time.advance(9900ms);
    EXPECT_EQ(shownPhase(), H::error);
    time.advance(100ms);
    EXPECT_EQ(shownPhase(), H::hidden);
    EXPECT_TRUE(desktop.log().contains("HUD auto-hidden after timeout"));
    EXPECT_EQ(controller->snapshot().phase, H::error) << "the snapshot keeps the error";
    controller->update();
    EXPECT_EQ(shownPhase(), H::hidden) << "the same error does not come back by itself";
}

// An error without a kind uses the generic title and still auto-hides after 10 s.
TEST_F(DictationStatusHUDControllerTest, AnErrorWithoutKindStillShowsTheGenericTexts) {
    install();
    setPhase(P::error);
    EXPECT_EQ(controller->model().errorTitle.get(), "Что-то пошло не так");
    time.advance(10s);
    EXPECT_EQ(shownPhase(), H::hidden);
}

// A memory pause shown while admission is closed never auto-hides; shown while it is open, it
// hides after 10 s like any error and returns as soon as admission closes again, with no phase
// change.
TEST_F(DictationStatusHUDControllerTest, TheMemoryPauseStaysWhileAdmissionIsClosedAndComesBackWhenItClosesAgain) {
    install();
    session->state().lastErrorKind = DictationErrorKind::memoryPaused;
    session->state().memoryAdmissionOpen = false;
    setPhase(P::error);
    time.advance(1min);
    EXPECT_EQ(shownPhase(), H::error) << "no auto-hide while admission is closed";

    // Shown while admission was open, it hides after 10 s like any error...
    session->state().memoryAdmissionOpen = true;
    setPhase(P::idle);
    setPhase(P::error);
    time.advance(10s);
    EXPECT_EQ(shownPhase(), H::hidden);
    // ...and comes back as soon as admission closes again.
    session->state().memoryAdmissionOpen = false;
    time.runUntilIdle();
    EXPECT_EQ(shownPhase(), H::error);
    EXPECT_TRUE(controller->isPanelVisible());
}

// The slow notice shrinks the panel to 360×34 and makes it take mouse events without becoming key.
// A click at x 330 hits the close spot and one at x 300 does not.
TEST_F(DictationStatusHUDControllerTest, TheSlowNoticeShrinksThePanelAndItsCloseSpotHidesIt) {
    install();
    reachSlowNotice();
    EXPECT_TRUE(controller->model().processingIsSlow().get());
    EXPECT_EQ(panel.frame(), (platform::Rect{{540, 3}, {360, 34}}));
    EXPECT_FALSE(panel.mayBecomeKey());
    EXPECT_FALSE(panel.ignoresMouseEvents());
    EXPECT_EQ(container().frame().size, (platform::Size{360, 34}));

    EXPECT_FALSE(panel.click({300, 10}).consumed) << "outside the close spot the notice's own view decides";
    // Closing marks the notice dismissed, orders the panel out and makes it ignore the mouse
    // again.
    const platform::sim::SimHudClick close = panel.click({330, 10});
    EXPECT_TRUE(close.consumed);
    EXPECT_TRUE(controller->model().processingDismissed().get());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(panel.ignoresMouseEvents());
    EXPECT_FALSE(controller->isPanelVisible());

    // The rest of this processing run stays hidden; the next phase that shows something brings the panel back.
    const std::size_t fronts = panel.orderFrontCount();
    setPhase(P::transcribing);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.orderFrontCount(), fronts);
    setPhase(P::manualPaste);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(shownPhase(), H::manualPaste);
}

// The copy toast makes a 300×102 key panel with a shadow, a 14-point clipped corner and mouse
// events; only the bottom 40 points copy, so y 39 copies and y 60 does nothing.
TEST_F(DictationStatusHUDControllerTest, TheCopyToastIsAKeyRoundedCardWhoseBottomFortyPointsCopy) {
    install();
    session->state().manualPasteReason = ManualPasteReason::dispatchedUnverified;
    setPhase(P::manualPaste);
    EXPECT_EQ(panel.frame(), (platform::Rect{{570, 25}, {300, 102}}));
    EXPECT_TRUE(panel.isKeyWindow());
    EXPECT_TRUE(panel.hasShadow());
    EXPECT_GE(panel.shadowInvalidationCount(), 1u);
    EXPECT_EQ(panel.contentCornerRadius(), 14.0);
    EXPECT_TRUE(panel.contentClipsToBounds());
    EXPECT_FALSE(panel.ignoresMouseEvents());
    EXPECT_EQ(controller->model().manualPasteTitle.get(), "Вставка не подтверждена");
    ASSERT_NE(container().root().toast(), nullptr);
    EXPECT_FALSE(container().root().toast()->isUndoLayout());

    EXPECT_FALSE(panel.click({150, 60}).consumed) << "above the copy row";
    EXPECT_TRUE(session->actions.empty());
    EXPECT_TRUE(panel.click({150, 39}).consumed);
    EXPECT_EQ(session->actions, (std::vector<std::string>{"copyManualPasteText"}));
    // Each left click logs one monitor line with its location and whether it fell in the copy row,
    // the first at y 60 outside and the second at y 39 inside.
    const auto lines = desktop.log().withMessage("manualPaste_local_monitor leftDown");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].field("loc"), "{150, 39}");
    EXPECT_EQ(lines[1].field("in_copy_row"), "true");
    EXPECT_EQ(lines[1].field("panel_key"), "true");
    EXPECT_EQ(lines[0].field("in_copy_row"), "false");
    EXPECT_TRUE(lines[0].field("app_active"));
}

// Texts that wrap onto more lines than 102 points hold: the panel grows to the card as its view laid it out, its
// bottom edge (and so the copy row under it) staying where it was; a card that fits keeps the usual height.
TEST_F(DictationStatusHUDControllerTest, TheCopyToastsPanelGrowsToItsCardAndKeepsItsBottomEdge) {
    // The starting frame is asserted so the growth checks below compare against the usual
    // 102-point height.
    install();
    session->state().manualPasteReason = ManualPasteReason::dispatchedUnverified;
    setPhase(P::manualPaste);
    ASSERT_EQ(panel.frame(), (platform::Rect{{570, 25}, {300, 102}}));

    // A measured 115.5-point card gives a 116-point panel with the origin y still 25, and the
    // container follows; 96 is under the usual height, so the panel goes back to 102.
    container().root().setToastCardHeight(115.5);
    time.runUntilIdle();
    EXPECT_EQ(panel.frame(), (platform::Rect{{570, 25}, {300, 116}}));
    EXPECT_EQ(container().frame().size, (platform::Size{300, 116}));
    EXPECT_TRUE(panel.click({150, 39}).consumed) << "the copy row is still the bottom 40 points";

    container().root().setToastCardHeight(96);
    time.runUntilIdle();
    EXPECT_EQ(panel.frame().size, (platform::Size{300, 102}));

    // The undo strip keeps its height whatever a copy card measured before.
    container().root().setToastCardHeight(130);
    session->state().manualPasteReason = ManualPasteReason::cancelledUndo;
    setPhase(P::idle);
    setPhase(P::manualPaste);
    EXPECT_EQ(panel.frame().size, (platform::Size{300, 50}));
}

// The undo strip is 300×50, does not become key and consumes a click even at its far corner,
// replaying the cancelled text.
TEST_F(DictationStatusHUDControllerTest, TheUndoStripTakesClicksAnywhereWithoutBecomingKey) {
    install();
    session->state().manualPasteReason = ManualPasteReason::cancelledUndo;
    setPhase(P::manualPaste);
    EXPECT_EQ(panel.frame().size, (platform::Size{300, 50}));
    EXPECT_FALSE(panel.isKeyWindow());
    EXPECT_TRUE(container().root().toast()->isUndoLayout());
    EXPECT_TRUE(panel.click({290, 45}).consumed);
    EXPECT_EQ(session->actions, (std::vector<std::string>{"replayCancelledText"}));
}

// onCopyTap follows the manual-paste reason: an undo with held audio transcribes that audio, an
// undo without it replays the cancelled text and returns the session's replay answer, and any
// other reason copies and returns the copy answer. onDismissTap asks the session to dismiss.
TEST_F(DictationStatusHUDControllerTest, TheToastsActionFollowsTheReasonAndTheHeldAudio) {
    install();
    DictationHUDViewModel& model = controller->model();
    session->state().manualPasteReason = ManualPasteReason::cancelledUndo;
    session->heldUndoAudio = true;
    EXPECT_TRUE(model.onCopyTap());
    session->heldUndoAudio = false;
    session->replayAnswer = false;
    EXPECT_FALSE(model.onCopyTap());
    session->state().manualPasteReason = ManualPasteReason::silenceSuppressed;
    session->copyAnswer = false;
    EXPECT_FALSE(model.onCopyTap());
    EXPECT_EQ(session->actions,
              (std::vector<std::string>{"transcribeHeldUndoAudio", "replayCancelledText", "copyManualPasteText"}));
    model.onDismissTap();
    EXPECT_EQ(session->actions.back(), "dismissManualPaste");
}

// The close button asks the session to dismiss; once the queue drains the phase is idle, the toast
// is destroyed and the panel returns to its non-key, shadowless, square-cornered 520×140 resting
// frame.
TEST_F(DictationStatusHUDControllerTest, ClosingTheToastEndsTheManualPastePhase) {
    install();
    setPhase(P::manualPaste);
    ManualPasteToastModel* toast = container().root().toast();
    ASSERT_NE(toast, nullptr);
    toast->closeButtonAt(time.now()).onTap();
    time.runUntilIdle();
    EXPECT_EQ(session->actions, (std::vector<std::string>{"dismissManualPaste"}));
    EXPECT_EQ(shownPhase(), H::idle);
    EXPECT_EQ(container().root().toast(), nullptr);
    EXPECT_FALSE(panel.isKeyWindow()) << "the toast gave up key status";
    EXPECT_EQ(panel.frame(), (platform::Rect{{460, -20}, {520, 140}}));
    EXPECT_FALSE(panel.hasShadow());
    EXPECT_EQ(panel.contentCornerRadius(), 0.0);
}

// The recording look ignores the mouse, and even with the toast up a click in another window is
// not handled as the toast's, so no action runs.
TEST_F(DictationStatusHUDControllerTest, ClicksPassThroughOutsideTheToastAndTheNotice) {
    install();
    setPhase(P::recording);
    EXPECT_FALSE(panel.click({10, 10}).reachedApplication) << "the recording look ignores the mouse";
    EXPECT_FALSE(panel.clickOtherWindow({10, 10}).consumed);
    setPhase(P::manualPaste);
    EXPECT_FALSE(panel.clickOtherWindow({10, 10}).consumed) << "another window's click is not the toast's";
    EXPECT_TRUE(session->actions.empty());
}

// Levels arrive from any thread and are applied on the main queue, only while recording. Rising
// smooths by 0.28 and falling by 0.18, then the value is divided by 0.03 and raised to 0.45:
// 0.0028 / 0.03 is about 0.093, which becomes about 0.34.
TEST_F(DictationStatusHUDControllerTest, LevelsFromTheCaptureThreadAreSmoothedIntoTheBarsOnlyWhileRecording) {
    install();
    session->levels.emit(0.5f);
    time.runUntilIdle();
    EXPECT_EQ(recordingLayer().currentAmplitude(), 0.0) << "not recording";

    setPhase(P::recording);
    std::thread capture([this] { session->levels.emit(0.01f); });
    capture.join();
    time.runUntilIdle();
    // Rising: 0 + 0.01 × 0.28 = 0.0028.
    EXPECT_NEAR(recordingLayer().currentAmplitude(), std::pow(0.0028f / 0.03f, 0.45f), 1e-5);
    session->levels.emit(0.0f);
    time.runUntilIdle();
    // Falling: 0.0028 - 0.0028 × 0.18.
    EXPECT_NEAR(recordingLayer().currentAmplitude(), std::pow(0.0028f * 0.82f / 0.03f, 0.45f), 1e-5);

    // A level that is not a number counts as silence and does not hold the bars down afterwards.
    session->levels.emit(std::nanf(""));
    session->levels.emit(0.5f);
    time.runUntilIdle();
    EXPECT_GT(recordingLayer().currentAmplitude(), 0.9);
}

// Live capture and the recording lock reach the recording layer only after a turn of the queue,
// which turns on the oscillation and the locked dot colour.
TEST_F(DictationStatusHUDControllerTest, CaptureAndLockReachTheRecordingLookOnTheNextTurn) {
    install();
    setPhase(P::recording);
    session->state().captureIsLive = true;
    EXPECT_FALSE(recordingLayer().audioCaptureLive());
    time.runUntilIdle();
    EXPECT_TRUE(recordingLayer().audioCaptureLive());
    EXPECT_TRUE(recordingLayer().isOscillating());
    session->state().isRecordingLocked = true;
    time.runUntilIdle();
    EXPECT_EQ(recordingLayer().dotLayer().backgroundColor, HUDRecordingLayerModel::kLockedDotColor);
}

// The style change applies without draining the queue: the background widens from 58 to 74 and the
// dot shows.
TEST_F(DictationStatusHUDControllerTest, ChangingTheListeningStyleSwitchesTheLookAtOnce) {
    install();
    setPhase(P::recording);
    EXPECT_EQ(recordingLayer().backgroundLayer().frame().size.width, 58);
    preferences->setListeningStyle(HUDListeningStyle::dotAndWaves);
    EXPECT_EQ(recordingLayer().currentStyle(), HUDListeningStyle::dotAndWaves);
    EXPECT_EQ(recordingLayer().backgroundLayer().frame().size.width, 74);
    EXPECT_FALSE(recordingLayer().dotLayer().hidden);
}

// With a 1920-wide primary screen the 520-wide panel is centred at x (1920 − 520) / 2 = 700. Wake
// moves it back after it was dragged away, and an empty screen list leaves it where it is.
TEST_F(DictationStatusHUDControllerTest, ThePanelFollowsScreenChangesAndWake) {
    install();
    desktop.screens().setScreens({platform::sim::SimScreens::standardScreen(1920, 1080),
                                  platform::sim::SimScreens::standardScreen(1440, 900, {1920, 0})});
    EXPECT_EQ(panel.frame().origin, (platform::Point{700, -20}));
    panel.setFrameOrigin({0, 0});
    desktop.workspace().postNotification({platform::WorkspaceEvent::didWake, std::nullopt});
    time.runUntilIdle();
    EXPECT_EQ(panel.frame().origin, (platform::Point{700, -20}));
    desktop.screens().setScreens({});
    EXPECT_EQ(panel.frame().origin, (platform::Point{700, -20})) << "without a screen the panel stays";
}

// Over 25 s the showing ready bar gets no extra draw; once the HUD is hidden, 25 s bring exactly
// one redraw and a debug log line with its elapsed time.
TEST_F(DictationStatusHUDControllerTest, TheWarmupRedrawsOnlyTheHiddenPanel) {
    install();
    const std::size_t drawn = panel.displayCount();
    time.advance(25s);
    EXPECT_EQ(panel.displayCount(), drawn) << "the ready bar is showing";
    setPhase(P::needsAttention);
    time.advance(25s);
    EXPECT_EQ(panel.displayCount(), drawn + 1);
    const auto tickle = desktop.log().last("hud_warmup_tickle");
    ASSERT_TRUE(tickle);
    EXPECT_EQ(tickle->level, platform::LogLevel::debug);
    EXPECT_EQ(tickle->field("elapsed_ms"), "0.0");
}

// Resetting the controller removes its screen monitor and level connection; later levels, phase
// changes and an hour of time order nothing front and leave no queued work.
TEST_F(DictationStatusHUDControllerTest, NothingRunsOnceTheControllerIsGone) {
    install();
    setPhase(P::recording);
    setPhase(P::uploading);
    const std::size_t fronts = panel.orderFrontCount();
    controller.reset();
    EXPECT_EQ(panel.monitorCount(), 0u);
    EXPECT_EQ(session->levels.connectionCount(), 0u);
    session->levels.emit(0.3f);
    setPhase(P::error);
    time.advance(1h);
    EXPECT_EQ(panel.orderFrontCount(), fronts) << "the pending debounce and the warm-up did nothing";
    EXPECT_EQ(time.pendingCount(), 0u);
}

} // namespace
} // namespace orvane
