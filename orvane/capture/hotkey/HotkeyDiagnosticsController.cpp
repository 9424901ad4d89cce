/*
 * Builds the timeline of a guided hotkey capture and makes the diagnostic uploaders. beginCapture
 * stores the metadata and sets the phase to capturing. While capturing, ingestMonitorEvent,
 * recordCoordinatorEvent and recordSystemEvent each filter their input, build a bounded entry and
 * hand it to append. append keeps the timeline within capacity and counts what it discards.
 * finishCapture adds a closing entry and moves the phase to ready, keeping the metadata and the
 * timeline. Both uploader factories throw when their runtimes have not been installed yet.
 */
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"

#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "platform/Application.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace orvane {
namespace {

// Longest shortcut text copied into a monitor entry, in bytes.
constexpr std::size_t kTimelineShortcutLength = 32;
// Longest bundle identifier kept, in bytes; it is ASCII by then, so also in characters.
constexpr std::size_t kTimelineBundleIDLength = 128;
constexpr std::string_view kIgnoredModifierCode = "modifier_flags_changed";
constexpr std::string_view kIgnoredTransition = "ignored";

// Entries that match here are the first to be given up when the timeline is full.
bool isIgnoredModifierChange(const HotkeyDiagnosticTimelineEvent& event) {
    return event.code == kIgnoredModifierCode && event.transition == kIgnoredTransition;
}

} // namespace

HotkeyDiagnosticsController::HotkeyDiagnosticsController(Ports ports) : ports_(std::move(ports)) {}

std::shared_ptr<TechnicalDiagnosticUploader> HotkeyDiagnosticsController::makeTechnicalDiagnosticUploader() const {
    // A missing runtime is a programming error, so this throws std::logic_error rather than
    // returning null.
    if (!uploadRuntime) {
        throw std::logic_error("makeTechnicalDiagnosticUploader before the runtime installed the upload runtime");
    }
    // The subject is read at the moment of the call. It is none when no provider is installed or
    // when the provider returns none.
    return TechnicalDiagnosticUploader::make({.runtime = *uploadRuntime,
                                              .endpointProvider = endpointProvider,
                                              .session = session,
                                              .sendingSubject = subjectProvider ? subjectProvider() : std::nullopt,
                                              .totalTimeout = TechnicalDiagnosticUploader::kTotalTimeout});
}

std::shared_ptr<DiagnosticHistoryAttachmentUploader>
HotkeyDiagnosticsController::makeHistoryAttachmentUploader() const {
    // Both runtimes are needed, because the attachment uploader takes parts of each.
    if (!uploadRuntime || !attachmentRuntime) {
        throw std::logic_error("makeHistoryAttachmentUploader before the runtime installed the attachment runtime");
    }
    std::optional<FeedbackPrincipal> owner;
    // An owner is set only when a subject is returned; otherwise the uploader gets none.
    if (const auto subject = subjectProvider ? subjectProvider() : std::nullopt) {
        owner = FeedbackPrincipal::authenticatedSubject(*subject);
    }
    return DiagnosticHistoryAttachmentUploader::make(
        {.main = uploadRuntime->main,
         .scope = uploadRuntime->scope,
         .endpointProvider = endpointProvider,
         .session = session,
         .owner = std::move(owner),
         .sender = DiagnosticHistoryAttachmentUploader::defaultSender(attachmentRuntime->client),
         .fence = attachmentRuntime->fence,
         .crypto = uploadRuntime->crypto,
         .friendCode = attachmentRuntime->friendCode,
         .clientBuild = attachmentRuntime->clientBuild});
}

const std::set<std::string, std::less<>>& HotkeyDiagnosticsController::knownCoordinatorStates() {
    // A function-local static, built once on first use. std::less<> lets `contains` look up a
    // string_view without building a std::string.
    static const std::set<std::string, std::less<>> states = {
        "uninitialized",   "warming_up", "idle", "recording", "finalizing",
        "cleanup_pending", "injecting",  "done", "error",     "degraded"};
    return states;
}

const std::set<std::string, std::less<>>& HotkeyDiagnosticsController::forwardedTraceEvents() {
    // Any trace code not listed here is dropped by recordSystemEvent.
    static const std::set<std::string, std::less<>> names = {
        "hotkey_monitor_refresh_requested",
        "hotkey_monitor_start_requested",
        "hotkey_monitor_started",
        "hotkey_monitor_failed",
        "hotkey_pressed",
        "hotkey_released",
        "hotkey_cancel_requested",
        "begin_session_dispatch",
        "begin_session_started",
        "microphone_permission_checked",
        "begin_session_blocked",
        "begin_session_aborted_hotkey_released",
        "press_continuation_skipped",
        "secure_field_pre_record_blocked",
        "audio_start_requested",
        "audio_start_optimistic_failed",
        "audio_dispatch_started",
        "audio_engine_started",
        "capture_started",
        "capture_start_failed",
        "first_audio_buffer",
        "first_non_silent_frame",
        "finalization_requested",
        "capture_stopped",
        "capture_truncated",
        "capture_skipped_silent",
        "short_hold_cancelled",
        "short_hold_cancelled_after_start",
        "finalization_started",
        "cloud_transcription_completed",
        "finalization_succeeded",
        "finalization_failed",
        "finalization_timed_out",
        "late_response_ignored",
        "injection_started",
        "injection_manual_paste",
        "injection_dispatched_unverified",
        "injection_blocked_secure_field",
        "injection_failed",
        "session_cancelled",
        "hotkey_press_deduplicated",
        "release_ignored_tap_toggle",
        "release_ignored_locked",
        "tap_toggle_quick_cancel",
        "tap_toggle_stop_requested_during_bring_up",
        "tap_toggle_lock_on",
        "tap_toggle_lock_off_finalize",
        "state_transition",
    };
    return names;
}

std::optional<std::string> HotkeyDiagnosticsController::sanitizedBundleID(const std::optional<std::string>& bundleID) {
    // A missing or empty identifier gives none.
    if (!bundleID || bundleID->empty())
        return std::nullopt;
    // Any byte of a multi-byte character is outside ASCII, so a per-byte test refuses exactly the non-ASCII scalars.
    for (unsigned char c : *bundleID) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
        if (!allowed)
            return std::nullopt;
    }
    // Shorter identifiers are kept whole; longer ones are cut to their first 128 bytes.
    return bundleID->substr(0, kTimelineBundleIDLength);
}

std::int64_t HotkeyDiagnosticsController::elapsedMilliseconds(double uptime) const {
    // With no capture there is no origin, so every time reads as 0.
    if (!capture_)
        return 0;
    // Example: a start at 100.0 s and an uptime of 100.2505 s give 250.5 ms, which truncates to
    // 250.
    double milliseconds = (uptime - capture_->startedUptime) * 1000.0;
    // A difference that is not a number cannot come from the uptime clock; it is read as the start.
    if (std::isnan(milliseconds) || milliseconds < 0)
        return 0;
    // Clamped to the 120 s ceiling, and +infinity lands here as well. Values before the start were
    // already mapped to 0 just above.
    if (milliseconds > static_cast<double>(kElapsedCeilingMS))
        return kElapsedCeilingMS;
    return static_cast<std::int64_t>(std::trunc(milliseconds));
}

// Requires a capture, because `capture_` is dereferenced without a check. elapsedMS is left at 0
// for the caller to set.
HotkeyDiagnosticTimelineEvent HotkeyDiagnosticsController::sampledEvent(std::string source, std::string code) const {
    HotkeyDiagnosticTimelineEvent event;
    event.source = std::move(source);
    event.code = std::move(code);
    event.shortcut = std::string(rawValue(capture_->shortcut));
    // Secure input, app activity and the frontmost app are sampled now rather than taken from any
    // event.
    event.secureInputEnabled = ports_.keyboard.isSecureEventInputEnabled();
    event.appActive = ports_.application.isActive();
    auto front = ports_.workspace.frontmostApplication();
    event.frontmostBundleID = sanitizedBundleID(front ? front->bundleIdentifier : std::nullopt);
    return event;
}

void HotkeyDiagnosticsController::append(HotkeyDiagnosticTimelineEvent event) {
    if (!capture_)
        return;
    // Works on a copy and assigns it back at the end, so subscribers see one change per append.
    auto timeline = events.get();
    // At capacity, one entry gives way before the push. The first choice is the oldest ignored
    // modifier change. If there is none and the new event is itself one, the new event is dropped
    // instead. Otherwise the oldest entry goes. Each case adds one to the dropped count.
    if (timeline.size() >= kTimelineCapacity) {
        auto ignored = std::ranges::find_if(timeline, isIgnoredModifierChange);
        if (ignored != timeline.end()) {
            timeline.erase(ignored);
        } else if (isIgnoredModifierChange(event)) {
            // The incoming ignored change is discarded and the timeline stays as it was.
            droppedEventCount = *droppedEventCount + 1;
            return;
        } else {
            // A leading capture_started entry is kept, and the entry after it is removed instead.
            // Example: [capture_started, a, b, …] at 300 entries loses a.
            bool keepStart = timeline.front().code == "capture_started" && timeline.size() >= 2;
            timeline.erase(timeline.begin() + (keepStart ? 1 : 0));
        }
        droppedEventCount = *droppedEventCount + 1;
    }
    timeline.push_back(std::move(event));
    events = std::move(timeline);
}

void HotkeyDiagnosticsController::beginCapture(CaptureMetadata metadata) {
    // The start time is always taken from the uptime port, overriding whatever the metadata
    // carried.
    metadata.startedUptime = ports_.uptime();
    capture_ = std::move(metadata);
    captureEndedUptime_.reset();
    // A new capture starts from an empty timeline, a zero dropped count and no end time.
    events = std::vector<HotkeyDiagnosticTimelineEvent>{};
    droppedEventCount = 0;
    // The phase is set before the callback runs, so a listener reading it sees capturing.
    phase = Phase{PhaseKind::capturing, {}};
    if (onCaptureStateChanged)
        onCaptureStateChanged(true);
}

void HotkeyDiagnosticsController::ingestMonitorEvent(const HotkeyMonitorDiagnosticEvent& event) {
    // Only observations whose shortcut text equals the captured shortcut's raw value are kept.
    if (!isCapturing() || event.shortcut != rawValue(capture_->shortcut))
        return;
    // A negative droppedBefore counts as 0, and the total is capped. Example: 99 990 plus 20 gives
    // 100 000.
    droppedEventCount = std::min<std::int64_t>(*droppedEventCount + std::max(event.droppedBefore, 0), kDroppedCeiling);
    HotkeyDiagnosticTimelineEvent entry;
    entry.elapsedMS = elapsedMilliseconds(event.uptime);
    entry.source = std::string(rawValue(event.source));
    entry.code = std::string(rawValue(event.code));
    entry.shortcut = event.shortcut.substr(0, kTimelineShortcutLength);
    if (event.keyCode)
        entry.keyCode = std::clamp<std::int64_t>(*event.keyCode, 0, 255);
    entry.modifierFlags = event.modifierFlags;
    if (event.transition)
        entry.transition = std::string(rawValue(*event.transition));
    entry.activeBefore = event.activeBefore;
    entry.activeAfter = event.activeAfter;
    entry.rightCommandHeld = event.rightCommandHeld;
    entry.rightOptionHeld = event.rightOptionHeld;
    // Secure input comes from the observation itself, while app activity and the frontmost app are
    // sampled now.
    entry.secureInputEnabled = event.secureInputEnabled;
    entry.appActive = ports_.application.isActive();
    auto front = ports_.workspace.frontmostApplication();
    entry.frontmostBundleID = sanitizedBundleID(front ? front->bundleIdentifier : std::nullopt);
    using Source = HotkeyMonitorDiagnosticEvent::Source;
    // The fn observation is kept only for fn modifier-flag changes from a source other than
    // carbon.
    if (event.shortcut == "fn" && event.source != Source::carbon &&
        event.code == HotkeyMonitorDiagnosticEvent::Code::modifierFlagsChanged)
        entry.fnObservation = event.fnObservation;
    append(std::move(entry));
}

void HotkeyDiagnosticsController::recordCoordinatorEvent(const GlobalHotkeyEvent& event,
                                                         std::string_view coordinatorState) {
    if (!isCapturing())
        return;
    std::string code, transition;
    switch (event.kind) {
    case GlobalHotkeyEvent::Kind::pressed:
        code = "coordinator_pressed", transition = "pressed";
        break;
    case GlobalHotkeyEvent::Kind::released:
        code = "coordinator_released", transition = "released";
        break;
    case GlobalHotkeyEvent::Kind::cancelRequested:
        code = "coordinator_cancel_requested", transition = "cancel_requested";
        break;
    }
    auto entry = sampledEvent("coordinator", std::move(code));
    // Timed by the event's own uptime, not by when it is recorded.
    entry.elapsedMS = elapsedMilliseconds(event.timing.uptime);
    entry.transition = std::move(transition);
    // A state name outside the known set is left out rather than copied.
    if (knownCoordinatorStates().contains(coordinatorState))
        entry.coordinatorState = std::string(coordinatorState);
    append(std::move(entry));
}

void HotkeyDiagnosticsController::recordSystemEvent(std::string_view code, std::string_view coordinatorState,
                                                    const std::optional<std::string>& sessionID,
                                                    std::optional<HotkeyDiagnosticDetail> detail) {
    if (!isCapturing() || !forwardedTraceEvents().contains(code))
        return;
    auto entry = sampledEvent("system", std::string(code));
    // System events are timed when they are recorded.
    entry.elapsedMS = elapsedMilliseconds(ports_.uptime());
    if (knownCoordinatorStates().contains(coordinatorState))
        entry.coordinatorState = std::string(coordinatorState);
    if (sessionID) {
        // The session id is lowered byte by byte with std::tolower.
        std::string lower = *sessionID;
        std::ranges::transform(lower, lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        entry.sessionID = std::move(lower);
    }
    entry.detail = detail;
    append(std::move(entry));
}

void HotkeyDiagnosticsController::finishCapture() {
    // Does nothing unless a capture is running, so a second call has no effect.
    if (phase->kind != PhaseKind::capturing)
        return;
    // A closing capture_finished entry is added only when metadata exists.
    if (capture_) {
        auto entry = sampledEvent("system", "capture_finished");
        entry.elapsedMS = elapsedMilliseconds(ports_.uptime());
        append(std::move(entry));
    }
    // The end time is recorded, but `capture_` and the timeline stay so the finished capture can
    // still be read.
    captureEndedUptime_ = ports_.uptime();
    phase = Phase{PhaseKind::ready, {}};
    if (onCaptureStateChanged)
        onCaptureStateChanged(false);
}

} // namespace orvane
