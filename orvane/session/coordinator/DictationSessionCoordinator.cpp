/*
 * Builds the session coordinator and wires it up. make creates it and gives the handlers' context
 * its owner. install then runs the component installs, the published-state hooks, the trace entry,
 * the launch log, and the hotkey, lifecycle, capture and history hooks, and only then moves the
 * state machine out of warmup. Closures given to other objects capture a weak pointer and do
 * nothing once the coordinator is gone. The destructor cancels the two phase timers and the
 * selection probe.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/handlers/SessionHandlers.h"
#include "orvane/session/rules/SessionPermissionStatus.h"
#include "platform/Permissions.h"
#include "platform/Process.h"

#include <sstream>

namespace orvane {

// The constructor is private, so make_shared cannot reach it. The object must already be owned by
// a shared_ptr before install, because install's closures call weak_from_this.
std::shared_ptr<DictationSessionCoordinator> DictationSessionCoordinator::make(Dependencies dependencies) {
    std::shared_ptr<DictationSessionCoordinator> coordinator(new DictationSessionCoordinator(std::move(dependencies)));
    coordinator->handlers_->context.setOwner(coordinator);
    coordinator->install();
    return coordinator;
}

// published_ is built first from the current permissions and the saved hotkey preset and
// activation mode. handlers_ takes a reference to it, which relies on published_ being declared
// before handlers_.
DictationSessionCoordinator::DictationSessionCoordinator(Dependencies dependencies)
    : published_(sessionMicrophonePermissionStatus(dependencies.hotkeys.permissions.microphoneAuthorization()),
                 sessionAccessibilityPermissionStatus(dependencies.hotkeys.permissions.isAccessibilityTrusted(false)),
                 loadSelectedGlobalHotkeyPreset(*dependencies.session.defaults).preset,
                 loadRecordingActivationMode(*dependencies.session.defaults)),
      handlers_(std::make_unique<SessionHandlers>(std::move(dependencies), published_, *this)) {
    handlers_->context.assertOnMain();
}

DictationSessionCoordinator::~DictationSessionCoordinator() {
    // Tasks hold the session weakly and would do nothing once it is gone; cancelling them lets those still asleep
    // end now instead of lingering on their executor.
    for (auto* task : {&progressResetTask_, &returnToIdleTask_}) {
        if (*task) {
            (*task)->cancel();
        }
    }
    // The probe lives in the shared dictation value rather than in a member here. handlers_ is
    // still alive in the destructor body, since members are destroyed after it.
    if (const auto& probe = handlers_->context.dictation().delivery.selectionProbeTask) {
        probe->cancel();
    }
}

void DictationSessionCoordinator::install() {
    SessionHandlers& handlers = *handlers_;
    // The components with tasks of their own first.
    handlers.capture.install();
    handlers.results.install();
    handlers.delivery.install();
    installPublishedHooks();
    installTraceEntry();
    logInitialization();
    installHooks();
    // Leaving warmup comes after every hook is installed. This way the state hook installed above
    // re-evaluates the Escape capture for the new state.
    transition(DictationSessionEvent::warmupFinished());
    handlers.hotkeys.refreshPermissionStatuses();
    // The progress phase is synced after the permission statuses are refreshed, so it reflects
    // them.
    syncProgressPhase();
    handlers.context.recordTrace("coordinator_initialized", std::nullopt, std::nullopt, kInitializedTraceDetails);
    // The monitor is asked to register the shortcut only after the initializer has returned, on the main executor.
    handlers.context.runtime().main().post([weak = weak_from_this()] {
        if (const auto coordinator = weak.lock()) {
            coordinator->refreshHotkeyMonitor(kInitialRefreshSource);
        }
    });
    handlers.results.watchNetwork();
}

void DictationSessionCoordinator::installPublishedHooks() {
    // Every assignment of the state re-evaluates the Escape capture, whoever makes it.
    ownPublishedHooks_.push_back(
        published_.state.onDidChange([this](const DictationSessionState&) { syncEscapeCapture(); }));
    // The will-change hook saves the old phase into phaseBeforeChange_, and the did-change hook
    // hands it on. This gives progressPhaseDidChange both the previous and the new phase of one
    // assignment.
    ownPublishedHooks_.push_back(published_.progressPhase.onWillChange(
        [this](const DictationProgressPhase&) { phaseBeforeChange_ = published_.progressPhase.get(); }));
    ownPublishedHooks_.push_back(published_.progressPhase.onDidChange(
        [this](const DictationProgressPhase&) { progressPhaseDidChange(phaseBeforeChange_); }));
}

void DictationSessionCoordinator::installTraceEntry() {
    SessionContext& context = handlers_->context;
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    SessionTraceEntry::Session session;
    // Once the coordinator is gone, each getter answers with an empty value: an empty name, a
    // default Uuid, empty fields or false.
    session.currentStateName = [weak] {
        const auto coordinator = weak.lock();
        return coordinator ? std::string(coordinator->published_.state->traceName()) : std::string();
    };
    session.activeSessionID = [weak] {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->handlers_->context.dictation().id : platform::Uuid{};
    };
    session.textProcessingFields = [weak] {
        DiagnosticFields fields;
        if (const auto coordinator = weak.lock()) {
            const DictationSession& dictation = coordinator->handlers_->context.dictation();
            // The fields are copied from the dictation's current text processing mode and style
            // preferences each time they are asked for.
            for (auto& [key, value] :
                 textProcessingSupportFields(dictation.textProcessingMode, dictation.textStylePreferences)) {
                fields.emplace(key, value);
            }
        }
        return fields;
    };
    // The log port decides whether debug lines are kept.
    session.debugLogging = [] { return true; };
    session.hotkeyCaptureRunning = [weak] {
        const auto coordinator = weak.lock();
        if (!coordinator) {
            return false;
        }
        const HotkeyDiagnosticsController& diagnostics = coordinator->handlers_->context.hotkeyDiagnostics();
        // Capture counts as running only while the diagnostics phase is capturing and a capture
        // value is present.
        return diagnostics.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing &&
               diagnostics.capture().has_value();
    };
    session.isHotkeyTimelineEvent = [](std::string_view event) {
        return HotkeyDiagnosticsController::forwardedTraceEvents().contains(event);
    };
    session.recordHotkeyTimelineEvent = [weak](const std::string& event, const std::string& state,
                                               const std::optional<platform::Uuid>& sessionID,
                                               std::optional<HotkeyDiagnosticDetail> failure) {
        if (const auto coordinator = weak.lock()) {
            std::optional<std::string> session;
            // The session ID is passed on as its lower-case string, or as no session when none is
            // given.
            if (sessionID) {
                session = sessionID->lowerString();
            }
            coordinator->handlers_->context.hotkeyDiagnostics().recordSystemEvent(event, state, session, failure);
        }
    };
    context.setTraceEntry(SessionTraceEntry::make(context.runtime().main(), context.traceRecorder(), std::move(session),
                                                  context.logger()));
}

void DictationSessionCoordinator::logInitialization() {
    const SessionContext& context = handlers_->context;
    std::ostringstream identity;
    // The object's address serves as coord_id, which tells coordinator instances apart in one
    // process's log.
    identity << static_cast<const void*>(this);
    const int pid = context.process().processId();
    const std::string bundlePath = context.process().bundlePath().string();
    context.logger().info("coordinator_init",
                          {{"pid", pid}, {"coord_id", identity.str()}, {"bundle_path", bundlePath}});
    // The same pid, id and bundle path go into the launch trace as one line, but only when an
    // appender is set.
    if (const auto& append = context.appendLaunchTrace()) {
        append("coordinator_init pid=" + std::to_string(pid) + " coord_id=" + identity.str() +
               " bundle_path=" + bundlePath);
    }
}

void DictationSessionCoordinator::installHooks() {
    SessionHandlers& handlers = *handlers_;
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    installHotkeyRoutingHooks();
    // Support events become trace events; what waited for the sink is replayed and a startup loss reported once.
    if (const auto& journal = handlers.hotkeys.supportJournal()) {
        journal->attachSink(handlers.context.traceEntry().journalSink());
    }
    handlers.hotkeys.install();
    installLifecycleObservers();
    // One struct for the capture service, installed once before its first start.
    handlers.capture.installCallbacks();
    handlers.results.installHistoryHooks();
    // Without a monitor, diagnostic capture changes and Escape questions get no handlers.
    if (const auto& monitor = handlers.hotkeys.monitor()) {
        handlers.context.hotkeyDiagnostics().onCaptureStateChanged =
            [held = std::weak_ptr<GlobalHotkeyMonitor>(monitor)](bool active) {
                if (const auto strong = held.lock()) {
                    strong->setDiagnosticCaptureActive(active);
                }
            };
        // Once the coordinator is gone, the answer is false, so Escape is not taken as a cancel.
        monitor->isCancelGestureExpected = [weak] {
            const auto coordinator = weak.lock();
            return coordinator && coordinator->isEscapeCancelGestureExpected();
        };
        monitor->onEscapeCancelArm = [weak] {
            if (const auto coordinator = weak.lock()) {
                coordinator->armInFlightEscapeCancel();
            }
        };
    }
}

} // namespace orvane
