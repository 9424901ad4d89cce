/*
 * Drives the floating HUD panel from the session's published state. make wires the model's
 * callbacks, and installSurface builds the content model once and subscribes, so every later
 * change reaches update. update derives a HUD phase and a snapshot and stops if the snapshot is
 * unchanged. Otherwise it drops pending tasks, sizes and shapes the panel, and renders into the
 * view model and the container. Delayed tasks handle the transcribing debounce, the switch back to
 * the ready bar and the error's auto-hide. Each task holds only a weak reference and rechecks the
 * phase when it fires. Everything here expects the main thread.
 */
#include "orvane/hud/DictationStatusHUDController.h"

#include "orvane/hud/HUDPanelRules.h"
#include "orvane/hud/HUDSymbols.h"
#include "orvane/hud/HUDTexts.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "platform/Application.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace orvane {

using platform::MouseDownDisposition;

// Callbacks are wired only after the shared_ptr exists, because weak_from_this cannot hand out a
// usable reference from inside the constructor.
std::shared_ptr<DictationStatusHUDController> DictationStatusHUDController::make(Dependencies dependencies) {
    auto controller = std::make_shared<DictationStatusHUDController>(PrivateTag{}, std::move(dependencies));
    controller->wireModelCallbacks();
    return controller;
}

DictationStatusHUDController::DictationStatusHUDController(PrivateTag, Dependencies dependencies)
    : main_(dependencies.main), session_(std::move(dependencies.session)),
      preferences_(std::move(dependencies.preferences)), panel_(dependencies.panel), screens_(dependencies.screens),
      workspace_(dependencies.workspace), application_(dependencies.application),
      logger_(std::move(dependencies.stateLogger)), toastLogger_(std::move(dependencies.toastLogger)),
      authenticationExperience_(dependencies.authenticationExperience),
      toastFlags_(std::move(dependencies.defaults), toastLogger_) {}

DictationStatusHUDController::~DictationStatusHUDController() = default;

void DictationStatusHUDController::assertOnMain() const {
    assert(main_.isCurrent() && "the HUD controller belongs to the main thread");
}

void DictationStatusHUDController::wireModelCallbacks() {
    // Every callback captures a weak reference, so the model's slots never keep the controller
    // alive; once it is gone a tap does nothing, and onCopyTap reports false.
    std::weak_ptr<DictationStatusHUDController> weak = weak_from_this();
    model_.onCopyTap = [weak] {
        auto controller = weak.lock();
        return controller && controller->performToastAction();
    };
    model_.onDismissTap = [weak] {
        if (auto controller = weak.lock()) {
            controller->session_->dismissManualPaste();
        }
    };
    model_.onSlowProcessingShown = [weak] {
        if (auto controller = weak.lock()) {
            controller->showSlowProcessingNotice();
        }
    };
    // dismissSlowProcessingNotice calls this only after setting the dismissed flag, which update
    // then reads to keep the transcribing panel away.
    model_.onSlowProcessingDismissed = [weak] {
        if (auto controller = weak.lock()) {
            controller->hidePanel();
        }
    };
}

// The toast's one action: «Вернуть» for a cancelled dictation (the held audio transcribed again, or the cancelled
// text inserted again), the copy for every other reason.
bool DictationStatusHUDController::performToastAction() {
    SessionHudRole& session = *session_;
    if (session.published().manualPasteReason.get() == ManualPasteReason::cancelledUndo) {
        return session.hasHeldUndoAudio() ? session.transcribeHeldUndoAudio() : session.replayCancelledText();
    }
    // The session call's result goes back through onCopyTap to the toast's view as success or
    // failure.
    return session.copyManualPasteText();
}

void DictationStatusHUDController::installSurface() {
    assertOnMain();
    // Installing twice does nothing; a non-null container also tells update and fitPanelToToast
    // that the surface exists.
    if (container_) {
        return;
    }
    // The panel starts at the initial size, at the origin and click-through; applyPanelBehaviour
    // later decides per phase whether it takes clicks.
    panel_.setContentSize(hudpanel::kInitialSize);
    panel_.setFrameOrigin({0, 0});
    panel_.setIgnoresMouseEvents(true);
    panel_.setHasShadow(false);
    container_ = std::make_shared<HUDContainerModel>(
        main_.clocks(), DictationHUDRootModel::Environment{main_, toastFlags_, toastLogger_}, model_, *preferences_);
    container_->setFrame({{0, 0}, hudpanel::kInitialSize});
    panel_.setContent({.viewName = std::string(kHudViewName), .viewModel = container_});
    // Applied before the first update, so the recording layer already has the chosen style.
    applyListeningStyle(preferences_->listeningStyle().get());
    positionPanel();
    panel_.orderFrontRegardless();

    std::weak_ptr<DictationStatusHUDController> weak = weak_from_this();
    // Only the slow notice's close spot and the toast's copy row consume a click; a click of any
    // other kind, or after the controller is gone, is passed on.
    manualPasteClickMonitor_ = panel_.addLocalMouseDownMonitor([weak](const platform::HudMouseDown& event) {
        auto controller = weak.lock();
        return controller ? controller->handlePanelMouseDown(event) : MouseDownDisposition::passOn;
    });
    // The first layout and drawing happen on the next turn, once the panel stands.
    main_.post([weak] {
        if (auto controller = weak.lock()) {
            controller->container_->layout();
            controller->panel_.display();
        }
    });
    // Each tick posts a main-queue task instead of acting at once, and that task checks that the
    // controller still exists before tickling.
    warmupTimer_ = main_.scheduleRepeating(
        hudSeconds(kWarmupIntervalSeconds),
        [weak, &main = main_] {
            main.post([weak] {
                if (auto controller = weak.lock()) {
                    controller->warmupTickle();
                }
            });
        },
        hudSeconds(kWarmupToleranceSeconds));
    // update runs once directly, so the panel shows the current state without waiting for the
    // first change.
    subscribe();
    update();
}

// Example: A, A, B, A delivered in a row run the effect for A, B, A. The second A is compared on
// the main queue against the shared last value and dropped.
template <class T>
void DictationStatusHUDController::subscribeOnMain(const concurrency::Published<T>& published,
                                                   std::function<void(const T&)> effect) {
    // The value moves to the main queue first; duplicates are dropped there, against the last value acted on.
    auto last = std::make_shared<std::optional<T>>();
    subscriptions_.push_back(published.sink([weak = weak_from_this(), &main = main_, last, effect](const T& value) {
        main.post([weak, last, effect, value] {
            auto controller = weak.lock();
            // The first value always passes, because an empty optional never equals a value.
            if (!controller || *last == value) {
                return;
            }
            *last = value;
            effect(value);
        });
    }));
}

void DictationStatusHUDController::subscribe() {
    std::weak_ptr<DictationStatusHUDController> weak = weak_from_this();
    const auto updateWithoutArguments = [weak](const auto&) {
        if (auto controller = weak.lock()) {
            controller->update();
        }
    };
    const DictationSessionPublishedState& published = session_->published();
    // The delivered phase is passed into update and used in place of the stored progress phase.
    subscriptions_.push_back(published.progressPhase.sink([weak](DictationProgressPhase phase) {
        if (auto controller = weak.lock()) {
            controller->update(phase);
        }
    }));
    subscriptions_.push_back(published.memoryAdmissionOpen.sink(updateWithoutArguments, {.removeDuplicates = true}));
    // Every level is posted on its own, without deduplication; applyAudioLevel ignores those that
    // arrive outside recording.
    subscriptions_.push_back(session_->audioLevelPublisher().connect([weak, &main = main_](float level) {
        // Emitted on the capture thread.
        main.post([weak, level] {
            if (auto controller = weak.lock()) {
                controller->applyAudioLevel(level);
            }
        });
    }));
    subscriptions_.push_back(preferences_->listeningStyle().sink(
        [weak](HUDListeningStyle style) {
            if (auto controller = weak.lock()) {
                controller->applyListeningStyle(style);
            }
        },
        {.removeDuplicates = true}));
    // The new preference value is passed in and overrides the one update would read from
    // preferences.
    subscriptions_.push_back(preferences_->showReadyBar().sink(
        [weak](bool show) {
            if (auto controller = weak.lock()) {
                controller->update(std::nullopt, show);
            }
        },
        {.removeDuplicates = true}));
    subscriptions_.push_back(
        published.microphonePermissionStatus.sink(updateWithoutArguments, {.removeDuplicates = true}));
    subscriptions_.push_back(published.hotkeyMonitorStatus.sink(updateWithoutArguments, {.removeDuplicates = true}));
    subscriptions_.push_back(published.selectedHotkeyPreset.sink(updateWithoutArguments, {.removeDuplicates = true}));
    // A screen change only moves the panel; its phase and size stay.
    subscriptions_.push_back(screens_.addChangeObserver([weak] {
        if (auto controller = weak.lock()) {
            controller->positionPanel();
        }
    }));
    subscriptions_.push_back(
        workspace_.addObserver(platform::WorkspaceEvent::didWake, [weak, &main = main_](const auto&) {
            main.post([weak] {
                if (auto controller = weak.lock()) {
                    controller->positionPanel();
                }
            });
        }));
    // The copy toast's texts may need a taller card than the panel has: the panel grows to it, its bottom edge staying.
    subscriptions_.push_back(model_.manualPasteCardHeight.sink(
        [weak](double) {
            // The delivered height is not used here; fitPanelToToast reads the model's current
            // value itself.
            if (auto controller = weak.lock())
                controller->fitPanelToToast();
        },
        {.removeDuplicates = true}));
    // Both effects below go through subscribeOnMain, so repeated values are dropped on the main
    // queue.
    subscribeOnMain<bool>(published.captureIsLive, [weak](const bool& live) {
        if (auto controller = weak.lock()) {
            controller->container_->recordingLayer().setCaptureLive(live);
        }
    });
    subscribeOnMain<bool>(published.isRecordingLocked, [weak](const bool& locked) {
        if (auto controller = weak.lock()) {
            HUDRecordingLayerModel& layer = controller->container_->recordingLayer();
            // The lock is applied only when it differs from the layer's current state.
            if (layer.isLockedRecording() != locked) {
                layer.setLockedRecording(locked);
                layer.applyLockedRecording();
            }
        }
    });
}

// Each subscriber calls this with whatever it changed; anything left as nullopt is read afresh.
void DictationStatusHUDController::update(std::optional<DictationProgressPhase> progressPhase,
                                          std::optional<bool> showReadyBar) {
    assertOnMain();
    if (!container_) {
        return; // nothing is shown before the surface is installed
    }
    const DictationSessionPublishedState& published = session_->published();
    // e.g. update(std::nullopt, false) takes the phase from the session but treats the ready bar
    // as switched off.
    const DictationProgressPhase phase = progressPhase.value_or(published.progressPhase.get());
    const bool readyBar = showReadyBar.value_or(preferences_->showReadyBar().get());
    // The ready bar counts only when the preference is on and the session has a usable hotkey.
    const DictationHUDPhase hudPhase = hudpanel::hudPhaseFor(phase, readyBar && session_->hasUsableHotkey());
    DictationHUDSnapshot next = hudtexts::snapshotForPhase(hudPhase, published, authenticationExperience_);

    // An equal snapshot changes nothing else, so repeated notifications neither restart timers nor
    // resize the panel.
    if (next == snapshot_) {
        // The memory pause comes back whenever its error view was hidden while admission is still closed.
        if (next.phase == DictationHUDPhase::error && isMemoryPauseHeld() &&
            model_.phase().get() == DictationHUDPhase::hidden) {
            render(DictationHUDPhase::error, DictationHUDPhase::hidden);
            isPanelVisible_ = true;
        }
        return;
    }
    const DictationHUDPhase previous = snapshot_.phase;
    snapshot_ = std::move(next);
    applyPanelBehaviour(hudPhase);
    hideTask_.cancel();
    // A ready-bar switch still pending from an earlier transcribing phase is let go here; its
    // callback would also only render while the phase is idle.
    processingToReadyTask_ = concurrency::ScopedCancellable();
    // A toast that made the panel key gives that up when the toast goes.
    if (previous == DictationHUDPhase::manualPaste && hudPhase != DictationHUDPhase::manualPaste &&
        panel_.isKeyWindow()) {
        panel_.orderOut();
        panel_.orderFrontRegardless();
    }
    // The hidden phase skips sizing and shaping, so the panel keeps its last size.
    if (hudPhase == DictationHUDPhase::hidden) {
        showHidden();
        return;
    }
    // The size depends on the slow flag, the undo variant and the measured card height, so one
    // phase can take different sizes.
    resizePanel(hudpanel::panelSize(hudPhase, model_.processingIsSlow().get(), snapshot_.isUndoAction,
                                    model_.manualPasteCardHeight.get()));
    applyToastShape(hudPhase);
    if (hudPhase == DictationHUDPhase::transcribing && model_.processingDismissed().get()) {
        return; // the user closed the slow notice for this processing run
    }
    if (!panel_.isVisible()) {
        panel_.orderFrontRegardless();
    }
    // Recording to transcribing keeps the recording look for now; the transcribing look renders
    // only if the phase is still transcribing when the debounce fires.
    if (previous == DictationHUDPhase::recording && hudPhase == DictationHUDPhase::transcribing) {
        startTranscribingDebounce();
        markShown();
        return;
    }
    // Transcribing to idle goes through the dot-less pill unless the slow notice is up; in that
    // case the ready bar renders at once below.
    if (previous == DictationHUDPhase::transcribing && hudPhase == DictationHUDPhase::idle &&
        !model_.processingIsSlow().get()) {
        startProcessingToReady();
        return;
    }
    // The debounce is let go before rendering any other transition; its callback also renders only
    // while the phase is still transcribing.
    transcribingDebounceTask_ = concurrency::ScopedCancellable();
    render(hudPhase, previous);
    markShown();
    // A memory-pause error stays until admission reopens; any other error hides after
    // kErrorAutoHideSeconds.
    if (hudPhase == DictationHUDPhase::error && !isMemoryPauseHeld()) {
        scheduleHide(kErrorAutoHideSeconds);
    }
}

// Key focus and click-through per phase: only the toast, and the slow notice while it is up, take clicks.
void DictationStatusHUDController::applyPanelBehaviour(DictationHUDPhase phase) {
    // Transcribing is the only phase in which the panel may not become key, so the slow notice
    // takes clicks without taking focus.
    panel_.setMayBecomeKey(phase != DictationHUDPhase::transcribing);
    const bool noticeUp = phase == DictationHUDPhase::transcribing && model_.processingIsSlow().get() &&
                          !model_.processingDismissed().get();
    panel_.setIgnoresMouseEvents(!(phase == DictationHUDPhase::manualPaste || noticeUp));
}

// Nothing shows, but the panel stays ordered in with its size, so the next phase is cheap to show.
void DictationStatusHUDController::showHidden() {
    // Logged only when the panel was marked visible, mirroring markShown's single log on the way
    // in.
    if (isPanelVisible_) {
        logger_.info("HUD hidden", {{"phase", "hidden"}});
        isPanelVisible_ = false;
    }
    transcribingDebounceTask_ = concurrency::ScopedCancellable();
    // Resets the model's per-run flags and the smoothed level, so the next recording or
    // transcribing run starts from rest.
    model_.processingActivityVisible = true;
    model_.autoStoppedAtLimit = false;
    model_.setPhase(DictationHUDPhase::hidden);
    lastSmoothedLevel_ = 0;
    HUDRecordingLayerModel& layer = container_->recordingLayer();
    layer.setCurrentAmplitude(0);
    layer.setAudioCaptureLive(false);
    if (layer.isOscillating()) {
        layer.stopOscillation();
    }
    layer.refreshBars();
    // A locked recording is released here, because a later lock arrives only as a change through
    // subscribeOnMain.
    if (layer.isLockedRecording()) {
        layer.setLockedRecording(false);
        layer.applyLockedRecording();
    }
    container_->showPhase(DictationHUDPhase::hidden);
}

void DictationStatusHUDController::resizePanel(platform::Size size) {
    // The resize and the layout pass are skipped when the panel already has this size.
    if (panel_.frame().size == size) {
        return;
    }
    panel_.setContentSize(size);
    container_->setFrame({{0, 0}, size});
    container_->layout();
}

void DictationStatusHUDController::fitPanelToToast() {
    // Only the copy toast follows the measured height: the undo strip keeps its own size, and
    // nothing happens before install.
    if (!container_ || snapshot_.phase != DictationHUDPhase::manualPaste || snapshot_.isUndoAction)
        return;
    // The two false flags pick the non-slow, non-undo toast size, which matches the guard above.
    const platform::Size size =
        hudpanel::panelSize(DictationHUDPhase::manualPaste, false, false, model_.manualPasteCardHeight.get());
    if (panel_.frame().size == size)
        return;
    resizePanel(size);
    // Positioned again because panelOrigin takes the new size into account.
    positionPanel();
}

// The toast is a rounded card with a shadow; every other phase is drawn square and shadowless by its own views.
void DictationStatusHUDController::applyToastShape(DictationHUDPhase phase) {
    const bool toast = phase == DictationHUDPhase::manualPaste;
    if (toast) {
        panel_.setContentCorners(14, true);
        // The copy toast is made key and brought to the front, while the undo strip is brought to
        // the front after giving up any key status it held.
        if (snapshot_.isUndoAction) {
            // The undo strip must not stay key: Escape belongs to the application below it.
            if (panel_.isKeyWindow()) {
                panel_.orderOut();
            }
            panel_.orderFrontRegardless();
        } else {
            panel_.makeKeyAndOrderFront();
        }
    } else {
        panel_.setContentCorners(0, false);
    }
    // The shadow is switched only when it differs, but a toast always invalidates it, so the
    // shadow follows the rounded corners set above.
    if (panel_.hasShadow() != toast) {
        panel_.setHasShadow(toast);
    }
    if (toast) {
        panel_.invalidateShadow();
    }
    positionPanel();
}

void DictationStatusHUDController::startTranscribingDebounce() {
    // The recording look stays 0.18 s: a result that arrives within them is shown directly.
    transcribingDebounceTask_ = main_.postAfter(hudSeconds(kTranscribingDebounceSeconds), [weak = weak_from_this()] {
        auto controller = weak.lock();
        if (controller && controller->snapshot_.phase == DictationHUDPhase::transcribing) {
            controller->render(DictationHUDPhase::transcribing, DictationHUDPhase::recording);
        }
    });
}

void DictationStatusHUDController::startProcessingToReady() {
    // The pill stays 0.1 s with its dots off, then the ready bar takes its place.
    transcribingDebounceTask_ = concurrency::ScopedCancellable();
    model_.processingActivityVisible = false;
    // Rendering with transcribing as the previous phase makes renderRecordingLook animate the
    // shape back into the ready bar.
    processingToReadyTask_ = main_.postAfter(hudSeconds(kProcessingToReadySeconds), [weak = weak_from_this()] {
        auto controller = weak.lock();
        if (controller && controller->snapshot_.phase == DictationHUDPhase::idle) {
            controller->render(DictationHUDPhase::idle, DictationHUDPhase::transcribing);
            // The handle is cleared only after a render; a late task that finds another phase
            // leaves it as it is.
            controller->processingToReadyTask_ = concurrency::ScopedCancellable();
        }
    });
}

void DictationStatusHUDController::render(DictationHUDPhase phase, DictationHUDPhase previous) {
    switch (phase) {
    case DictationHUDPhase::hidden:
        model_.setPhase(DictationHUDPhase::hidden);
        container_->showPhase(DictationHUDPhase::hidden);
        return;
    case DictationHUDPhase::idle:
    case DictationHUDPhase::recording:
        renderRecordingLook(phase, previous);
        return;
    case DictationHUDPhase::transcribing:
        // The auto-stop flag is copied from the session each time the transcribing look renders,
        // before the phase write.
        model_.autoStoppedAtLimit = session_->published().recordingAutoStoppedAtLimit.get();
        model_.processingActivityVisible = true;
        model_.setPhase(DictationHUDPhase::transcribing);
        container_->showPhase(DictationHUDPhase::transcribing);
        return;
    case DictationHUDPhase::manualPaste:
        // Texts and flags are all set before the phase, so when the phase changes the toast
        // already holds its new contents.
        model_.manualPasteTitle = snapshot_.title;
        model_.manualPasteSubtitle = snapshot_.subtitle;
        model_.manualPastePersistent = snapshot_.persistent;
        model_.manualPasteIsUndo = snapshot_.isUndoAction;
        model_.setPhase(DictationHUDPhase::manualPaste);
        container_->showPhase(DictationHUDPhase::manualPaste);
        return;
    case DictationHUDPhase::error:
        model_.errorTitle = snapshot_.title;
        model_.errorSubtitle = snapshot_.subtitle;
        model_.setPhase(DictationHUDPhase::error);
        container_->showPhase(DictationHUDPhase::error);
        return;
    }
}

// The ready bar and the recording pill: the shape morphs when it comes from the look before it.
void DictationStatusHUDController::renderRecordingLook(DictationHUDPhase phase, DictationHUDPhase previous) {
    HUDRecordingLayerModel& layer = container_->recordingLayer();
    applyListeningStyle(preferences_->listeningStyle().get());
    lastSmoothedLevel_ = 0;
    layer.setLevel(0);
    if (phase == DictationHUDPhase::idle) {
        // The ready bar morphs only when it comes from recording or transcribing; from hidden or
        // any other phase it appears without animation.
        const bool animated = previous == DictationHUDPhase::recording || previous == DictationHUDPhase::transcribing;
        layer.setPresentation(HUDRecordingLayerModel::Presentation::idle, animated);
        container_->showPhase(DictationHUDPhase::idle);
        model_.autoStoppedAtLimit = false;
        model_.setPhase(DictationHUDPhase::idle);
        return;
    }
    // The recording pill morphs only when it grows out of the ready bar.
    layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, previous == DictationHUDPhase::idle);
    container_->showPhase(DictationHUDPhase::recording);
    model_.autoStoppedAtLimit = false;
    model_.processingActivityVisible = true;
    model_.setPhase(DictationHUDPhase::recording);
}

void DictationStatusHUDController::markShown() {
    if (isPanelVisible_) {
        return;
    }
    logger_.info("HUD shown", {{"phase", name(snapshot_.phase)}});
    isPanelVisible_ = true;
}

// Held while the last error is a memory pause and admission is still closed; once admission
// reopens, that error may hide like any other.
bool DictationStatusHUDController::isMemoryPauseHeld() const {
    const DictationSessionPublishedState& published = session_->published();
    return published.lastErrorKind.get() == DictationErrorKind::memoryPaused && !published.memoryAdmissionOpen.get();
}

void DictationStatusHUDController::positionPanel() {
    // When panelOrigin yields nothing, the panel keeps its current origin.
    const std::optional<platform::Point> origin = hudpanel::panelOrigin(
        screens_.screens(), panel_.frame().size, snapshot_.phase, model_.processingIsSlow().get());
    if (origin) {
        panel_.setFrameOrigin(*origin);
    }
}

// The user closed the slow notice: the panel goes away until the next phase that shows something.
void DictationStatusHUDController::hidePanel() {
    panel_.setIgnoresMouseEvents(true);
    panel_.orderOut();
    isPanelVisible_ = false;
}

void DictationStatusHUDController::showSlowProcessingNotice() {
    if (!container_ || snapshot_.phase != DictationHUDPhase::transcribing) {
        return;
    }
    // The notice sets its content size directly; the container then follows whatever frame the
    // panel ends up with.
    panel_.setContentSize({360, 34});
    container_->setFrame({{0, 0}, panel_.frame().size});
    container_->layout();
    // Clicks are taken for the close spot, but the panel still may not become key.
    panel_.setMayBecomeKey(false);
    panel_.setIgnoresMouseEvents(false);
    positionPanel();
}

void DictationStatusHUDController::scheduleHide(double seconds) {
    // Seconds become whole milliseconds rounded to nearest, e.g. 2.0005 s gives 2001 ms.
    const auto delay = std::chrono::milliseconds(std::llround(seconds * 1000));
    hideTask_ = main_.postAfter(delay, [weak = weak_from_this()] {
        if (auto controller = weak.lock()) {
            controller->hideAfterTimeout();
        }
    });
}

// The controller's snapshot keeps the error, so the same error does not come back by itself.
void DictationStatusHUDController::hideAfterTimeout() {
    // Nothing happens if the error was replaced meanwhile, or if a memory pause is now holding it.
    if (model_.phase().get() != DictationHUDPhase::error || isMemoryPauseHeld()) {
        return;
    }
    if (isPanelVisible_) {
        logger_.info("HUD auto-hidden after timeout");
        isPanelVisible_ = false;
    }
    // update returns early on an equal snapshot, so this error stays hidden; only the memory-pause
    // case checked there brings it back.
    model_.setPhase(DictationHUDPhase::hidden);
    container_->showPhase(DictationHUDPhase::hidden);
}

// Keeps the hidden panel's drawing path warm, so the first frame after a press is cheap.
void DictationStatusHUDController::warmupTickle() {
    if (isPanelVisible_) {
        return;
    }
    // The pass is timed on the continuous clock and logged in milliseconds with one decimal, e.g.
    // 1.234 ms gives "1.2".
    const auto started = main_.clocks().continuousNow();
    container_->layout();
    panel_.display();
    const double elapsed = concurrency::toMilliseconds(main_.clocks().continuousNow() - started);
    // snprintf writes at most 31 characters plus the terminator, truncating rather than
    // overflowing.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", elapsed);
    logger_.debug("hud_warmup_tickle", {{"elapsed_ms", std::string_view(text.data())}});
}

MouseDownDisposition DictationStatusHUDController::handlePanelMouseDown(const platform::HudMouseDown& event) {
    // Mouse-downs outside the panel pass straight on.
    if (!event.inPanel) {
        return MouseDownDisposition::passOn;
    }
    const platform::Point location = event.locationInWindow;
    // The close spot is hit-tested in window coordinates, and only while the notice is actually
    // up.
    if (snapshot_.phase == DictationHUDPhase::transcribing && model_.processingIsSlow().get() &&
        !model_.processingDismissed().get()) {
        if (DictationHUDRootModel::kSlowProcessingCloseRect.contains(location)) {
            model_.dismissSlowProcessingNotice();
            return MouseDownDisposition::consume;
        }
    }
    if (snapshot_.phase == DictationHUDPhase::manualPaste) {
        const bool inCopyRow = hudpanel::copyRowRect(panel_.frame().size, snapshot_.isUndoAction).contains(location);
        // Each mouse-down on the toast is logged with whether it hit the copy row, the panel's key
        // state and whether the application is active.
        logger_.info("manualPaste_local_monitor leftDown", {{"loc", hudPointText(location)},
                                                            {"in_copy_row", inCopyRow},
                                                            {"panel_key", panel_.isKeyWindow()},
                                                            {"app_active", application_.isActive()}});
        if (inCopyRow) {
            // A hit in the copy row fires the same action as the toast's own button, through the
            // model's signal, and consumes the click.
            model_.externalCopyTrigger.emit();
            return MouseDownDisposition::consume;
        }
    }
    return MouseDownDisposition::passOn;
}

// Rises faster than it falls, so speech shows at once and pauses settle gently. A level that is not a finite number
// counts as silence: kept in the running value it would hold the bars at rest for the rest of the recording.
void DictationStatusHUDController::applyAudioLevel(float level) {
    // Levels outside recording are dropped and the smoothed value stays; showHidden and
    // renderRecordingLook reset it to 0.
    if (model_.phase().get() != DictationHUDPhase::recording) {
        return;
    }
    if (!std::isfinite(level)) {
        level = 0;
    }
    // Example: starting at 0, a level of 1 gives 0.28 after one step; starting at 1, a level of 0
    // gives 0.82.
    const float k = lastSmoothedLevel_ < level ? 0.28f : 0.18f;
    lastSmoothedLevel_ += (level - lastSmoothedLevel_) * k;
    container_->recordingLayer().setLevel(lastSmoothedLevel_);
}

void DictationStatusHUDController::applyListeningStyle(HUDListeningStyle style) {
    HUDRecordingLayerModel& layer = container_->recordingLayer();
    // The style is applied only when it changes, so calling this on every recording-look render is
    // cheap.
    if (layer.currentStyle() != style) {
        layer.setCurrentStyle(style);
        layer.applyStyle();
    }
}

} // namespace orvane
