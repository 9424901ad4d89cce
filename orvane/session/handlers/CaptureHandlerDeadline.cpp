/*
 * Stops a recording once a wall-clock cap has passed, feeding the same autostop path the capture
 * service uses when it reports its own cap. Arming first disarms any earlier deadline, records the
 * owning session in binding_.deadlineOwnership and spawns a main-executor task that sleeps for the
 * cap, then calls back through a weak pointer. On expiry the handler acts only if the state is
 * recording and both the ownership record and the active dictation id match the armed session. It
 * then gathers capture statistics for a trace and calls autoStopRecording, which asks the
 * finalization handler to finalize with the measured hold time.
 */
#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureConfiguration.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/CaptureSettings.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/rules/DecimalText.h"
#include "orvane/session/rules/RecordingDurationCap.h"

#include <cmath>

namespace orvane {
namespace {

// Sleeps the cap away and then hands the expiry to the coordinator, unless the deadline was disarmed meanwhile or the
// coordinator is gone. Holds the coordinator weakly while it sleeps.
concurrency::Task<void> recordingDeadlineWake(std::weak_ptr<CaptureHandler> weak, double capSeconds,
                                              std::function<void(CaptureHandler&)> onExpiry) {
    // Cancellation that surfaces from the sleep as CancellationError ends the task quietly,
    // without touching the handler.
    try {
        // Rounding up to whole nanoseconds means the wake never comes before the cap; a 60 s cap
        // becomes 60'000'000'000 ns.
        co_await concurrency::sleepFor(
            std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(capSeconds * 1'000'000'000.0))));
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    // A cancellation that did not arrive as an exception from the sleep is still honoured here,
    // before any expiry is delivered.
    if (concurrency::isCancelled()) {
        co_return;
    }
    // The task holds no strong reference, so it never keeps the handler alive; if the handler is
    // gone by now, the expiry is dropped.
    if (const auto coordinator = weak.lock()) {
        onExpiry(*coordinator);
    }
}

// Turns seconds into whole-millisecond text through fixedDecimalText with no decimals, e.g. 2.5 s
// → 2500.0 → "2500".
std::string deadlineMilliseconds(double seconds) {
    return fixedDecimalText(seconds * 1000.0, 0);
}

} // namespace

// Always disarms first, so re-arming never leaves an earlier sleeper running. If autostop is off
// or the cap is not positive, it returns with ownership already cleared, and no later expiry can
// claim.
void CaptureHandler::armRecordingWallClockDeadline(platform::Uuid sessionID) {
    disarmRecordingWallClockDeadline();
    if (!isMaxRecordingAutostopEnabled(*defaults_)) {
        return;
    }
    // The capture service's own ring and limit: the deadline and the service's stop follow one rule.
    const auto& configuration = dependencies_.captureService->configuration();
    // The cap comes from recordingDurationCapSeconds, combining the user override with the
    // service's own duration limit and ring length.
    const double cap =
        recordingDurationCapSeconds(maxRecordingDurationSecondsOverride(*defaults_),
                                    configuration.maxRecordingDurationSeconds, configuration.ringBufferDurationSeconds);
    if (cap <= 0) {
        return;
    }
    // Ownership is set before the task exists, so the expiry's claim check has a session to match.
    binding_.deadlineOwnership.sessionID = sessionID;
    recordTrace("recording_wall_clock_deadline_armed", sessionID, std::nullopt, "cap_s=" + fixedDecimalText(cap, 3));
    // The handle is kept so disarm can cancel it. Running on the main executor puts the expiry on
    // the main thread, which handleRecordingWallClockDeadline asserts.
    deadlineTask_ = runtime_.scope().spawn(runtime_.main(),
                                           recordingDeadlineWake(weakThis(), cap, [sessionID, cap](CaptureHandler& c) {
                                               c.handleRecordingWallClockDeadline(sessionID, cap);
                                           }));
}

// With nothing armed this only clears ownership. Clearing it also makes any wake that slipped past
// cancellation fail its claim.
void CaptureHandler::disarmRecordingWallClockDeadline() {
    if (deadlineTask_) {
        deadlineTask_->cancel();
        deadlineTask_.reset();
    }
    binding_.deadlineOwnership.sessionID.reset();
}

void CaptureHandler::handleRecordingWallClockDeadline(platform::Uuid sessionID, double capSeconds) {
    assertOnMain();
    // The claim: only the recording, active session that still owns the deadline may act on it, once.
    const bool claimed = published_.state->is(DictationSessionState::Kind::recording) &&
                         binding_.deadlineOwnership.sessionID == sessionID && dictation_.id == sessionID;
    if (!claimed) {
        recordTrace("recording_wall_clock_deadline_stale_skip", sessionID, std::nullopt,
                    "state=" + std::string(published_.state->traceName()));
        return;
    }
    // Clearing ownership first consumes the claim, so a second delivery for the same session is
    // skipped as stale.
    binding_.deadlineOwnership.sessionID.reset();
    deadlineTask_.reset(); // the running task itself: dropped, not cancelled
    // Uptime as double seconds, the unit deadlineReason and lastAcceptedBufferUptime are compared
    // in here.
    const double nowUptime = std::chrono::duration<double>(runtime_.clocks().uptime().time_since_epoch()).count();
    // Without a capture service, default statistics still let the trace and the stop go ahead.
    const AudioCaptureDeadlineStatistics statistics = dependencies_.captureService
                                                          ? dependencies_.captureService->deadlineStatistics()
                                                          : AudioCaptureDeadlineStatistics{};
    const AudioCaptureDeadlineReason reason = deadlineReason(statistics, nowUptime);
    std::string lastBufferAge = "none";
    // The age is clamped at zero: now 100.0 s, last buffer 99.75 s → 250 ms → "250". With no
    // accepted buffer it stays "none".
    if (statistics.lastAcceptedBufferUptime) {
        lastBufferAge = deadlineMilliseconds(std::max(0.0, nowUptime - *statistics.lastAcceptedBufferUptime));
    }
    recordTrace("recording_wall_clock_deadline_reached", sessionID, std::nullopt, "",
                DiagnosticFields{{"reason", std::string(wireValue(reason))},
                                 {"frames_written", std::to_string(statistics.framesWritten)},
                                 {"last_buffer_age_ms", lastBufferAge},
                                 {"armed_cap_ms", deadlineMilliseconds(capSeconds)},
                                 {"capture_cap_ms", deadlineMilliseconds(statistics.maxRecordingSeconds)}});
    // The deadline source carries the session and reason, which autoStopRecording checks again
    // against the active dictation.
    autoStopRecording(RecordingAutostopSource::wallClockDeadline(sessionID, reason), capSeconds);
}

// Shared by the wall-clock deadline and the service's captured-frames report. It acts only with
// autostop enabled and a recording state, and a deadline must belong to the current dictation.
void CaptureHandler::autoStopRecording(const RecordingAutostopSource& source, double capSeconds) {
    assertOnMain();
    if (!isMaxRecordingAutostopEnabled(*defaults_) || !published_.state->is(DictationSessionState::Kind::recording)) {
        return;
    }
    if (source.kind == RecordingAutostopSource::Kind::wallClockDeadline && source.sessionID != dictation_.id) {
        return;
    }
    const auto press = capturePressInstant();
    // Without a press instant, elapsed falls back to the cap itself, which always passes the stale
    // check below (cap ≥ cap/2).
    const double elapsed =
        press ? std::chrono::duration<double>(runtime_.clocks().wallNow() - *press).count() : capSeconds;
    const bool capturedFrames = source.kind == RecordingAutostopSource::Kind::capturedFrames;
    // Only captured-frames reports get this check. With a 120 s cap and a press 10 s ago, 10 < 60,
    // so the report is skipped.
    if (capturedFrames && elapsed < capSeconds / 2) {
        // A report left over from an earlier capture: the current one cannot have reached the cap yet.
        recordTrace("recording_autostop_stale_skip", dictation_.id, std::nullopt,
                    "elapsed_ms=" + deadlineMilliseconds(elapsed) +
                        " cap_s=" + std::to_string(static_cast<std::int64_t>(capSeconds)));
        return;
    }
    // The flag is published before finalization is requested.
    published_.recordingAutoStoppedAtLimit = true;
    logger_.info("Recording auto-stopped at max-duration cap — finalizing",
                 {{"cap_s", static_cast<std::int64_t>(capSeconds)}});
    recordTrace("recording_autostopped_at_limit", dictation_.id, std::nullopt,
                "cap_s=" + fixedDecimalText(capSeconds, 3) + " hold_ms=" + deadlineMilliseconds(elapsed) +
                    " source=" + (capturedFrames ? "captured_frames" : "wall_clock_deadline"));
    // The stop finalizes as a normal release would, with elapsed as the hold duration.
    handlers_.finalization.requestFinalization(ReleaseAnchorPolicy::FinalizeSource::release, elapsed);
}

} // namespace orvane
