// Routing: the hotkey monitor's gestures and debug texts, the status menu's cancel and the application's lifecycle,
// each to the handler that owns it.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/session/handlers/SessionHandlers.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"
#include "platform/Application.h"

namespace orvane {
namespace {

// Source labels passed to refreshHotkeyMonitor, so its records show which lifecycle event asked
// for the refresh.
constexpr std::string_view kDidFinishLaunchingSource = "did_finish_launching";
constexpr std::string_view kDidBecomeActiveSource = "app_did_become_active";

} // namespace

// With no monitor there is nothing to hook, and the call returns. The callbacks hold the
// coordinator weakly, so events that arrive after it is destroyed are dropped. The main executor
// is captured by reference and must outlive the monitor's callbacks.
void DictationSessionCoordinator::installHotkeyRoutingHooks() {
    const auto& monitor = handlers_->hotkeys.monitor();
    if (!monitor) {
        return;
    }
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    concurrency::MainExecutor& main = handlers_->context.runtime().main();
    // Each event is handled in its own turn of the main loop, never inside the monitor's callback, one at a time.
    monitor->onEvent = [weak, &main](GlobalHotkeyEvent event) {
        main.post([weak, event] {
            if (const auto coordinator = weak.lock()) {
                coordinator->handleHotkeyEvent(event);
            }
        });
    };
    // Debug texts take the same posted, weakly held path as events; the text is moved into the
    // posted task.
    monitor->onDebugEvent = [weak, &main](std::string text) {
        main.post([weak, text = std::move(text)]() mutable {
            if (const auto coordinator = weak.lock()) {
                coordinator->handleHotkeyDebugMessage(std::move(text));
            }
        });
    };
}

// Order matters. The trace and any running diagnostics capture see every event first. Then a
// scoped handler may consume it, then the activation gate may block it. Only then does the press
// handler get the release, press or cancel.
void DictationSessionCoordinator::handleHotkeyEvent(const GlobalHotkeyEvent& event) {
    SessionHandlers& handlers = *handlers_;
    SessionContext& context = handlers.context;
    context.assertOnMain();
    const DiagnosticFields transitionFields = hotkeySupportTransitionFields(event);
    context.recordTrace("hotkey_callback_arrived", std::nullopt, std::nullopt, "", transitionFields);
    HotkeyDiagnosticsController& diagnostics = context.hotkeyDiagnostics();
    if (diagnostics.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        diagnostics.recordCoordinatorEvent(event, published_.state->traceName());
    }
    const auto& appendLaunchTrace = context.appendLaunchTrace();
    // A copy: the consumer may replace itself (closing its window) while it runs.
    if (const ScopedHotkeyEventHandler scoped = scopedHotkeyEventHandler_; scoped && scoped(event)) {
        // The scoped consumer returned true, so it has taken the event and normal routing stops.
        context.recordTrace("hotkey_routed_scoped", std::nullopt, std::nullopt, "", transitionFields);
        if (appendLaunchTrace) {
            appendLaunchTrace("hotkey: routed to scoped feedback composer");
        }
        return;
    }
    // While activation is not allowed, events are traced and ignored.
    if (!handlers.hotkeys.isActivationAllowed()) {
        context.recordTrace("hotkey_blocked_onboarding", std::nullopt, std::nullopt, "", transitionFields);
        if (appendLaunchTrace) {
            appendLaunchTrace("hotkey: ignored while onboarding is active");
        }
        return;
    }
    switch (event.kind) {
    case GlobalHotkeyEvent::Kind::released:
        handlers.press.handleRelease(event, transitionFields);
        return;
    case GlobalHotkeyEvent::Kind::pressed:
        handlers.press.handlePress(event, transitionFields);
        return;
    case GlobalHotkeyEvent::Kind::cancelRequested:
        handlers.press.handleCancelRequest();
        return;
    }
}

// Every debug text becomes the published message; only hotkey timeline messages also go to the
// trace, tagged with the pending or live session ID.
void DictationSessionCoordinator::handleHotkeyDebugMessage(std::string text) {
    SessionContext& context = handlers_->context;
    context.assertOnMain();
    published_.lastHotkeyDebugMessage = text;
    if (isHotkeyTimelineMessage(text)) {
        context.recordTrace("hotkey_debug", pendingOrLiveSessionID(), std::nullopt, text);
    }
}

// Outside recording, the menu's cancel does nothing. During recording it takes the same path as a
// cancel gesture, timestamped with system uptime.
void DictationSessionCoordinator::cancelRecordingFromStatusMenu() {
    const SessionContext& context = handlers_->context;
    context.assertOnMain();
    if (published_.state->is(DictationSessionState::Kind::recording)) {
        handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(context.systemUptimeSeconds()));
    }
}

// Both observers post their work to the main loop and hold the coordinator weakly. Their
// registration results are kept in lifecycleObservers_.
void DictationSessionCoordinator::installLifecycleObservers() {
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    concurrency::MainExecutor& main = handlers_->context.runtime().main();
    platform::Application& application = handlers_->hotkeys.application();
    lifecycleObservers_.push_back(
        application.addObserver(platform::ApplicationEvent::didFinishLaunching, [weak, &main] {
            main.post([weak] {
                if (const auto coordinator = weak.lock()) {
                    coordinator->refreshHotkeyMonitor(kDidFinishLaunchingSource);
                }
            });
        }));
    // Becoming active also asks cloud delivery to schedule a replay, before the hotkey monitor is
    // refreshed.
    lifecycleObservers_.push_back(application.addObserver(platform::ApplicationEvent::didBecomeActive, [weak, &main] {
        main.post([weak] {
            if (const auto coordinator = weak.lock()) {
                coordinator->handlers_->results.cloudDelivery().scheduleReplay();
                coordinator->refreshHotkeyMonitor(kDidBecomeActiveSource);
            }
        });
    }));
}

} // namespace orvane
