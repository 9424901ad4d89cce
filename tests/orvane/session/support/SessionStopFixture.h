#pragma once

// The session coordinator's stop side on the simulated desktop: a recording driven straight into the coordinator's
// states, speech or silence delivered to the simulated microphone, and the private fields the stop reads and writes.

#include "orvane/capture/AudioCaptureService.h"
#include "platform/sim/SimAudioEngine.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace orvane {

struct SessionStopTestAccess {
    static platform::Uuid& activeSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().id;
    }
    static std::optional<concurrency::WallInstant>& sessionStartDate(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.sessionStartDate;
    }
    static std::optional<double>& lastReleasedHoldDuration(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.lastReleasedHoldDuration;
    }
    static std::optional<platform::Uuid>& captureBoundSessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static UndoAudioHolds& undoHolds(DictationSessionCoordinator& c) { return c.handlers().undo.holds(); }
    static std::optional<PendingSessionStart>& pendingSessionStart(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.pendingSessionStart;
    }
    static TapToggleBringUpState& tapToggleBringUpState(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.tapToggleBringUpState;
    }
    static InjectionCancellationToken& activeCancelToken(DictationSessionCoordinator& c) {
        return *c.handlers().context.dictation().cancelToken;
    }
    static std::optional<double>& doubleTapAnchorPressUptime(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.doubleTapAnchorPressUptime;
    }
    static bool& hotkeyIsHeld(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().press.hotkeyIsHeld;
    }
    static std::map<std::string, std::string>& sessionStopTelemetry(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.stopTelemetry;
    }
    static std::optional<platform::Uuid>& sessionStopTelemetrySessionID(DictationSessionCoordinator& c) {
        return c.handlers().context.dictation().capture.stopTelemetrySessionID;
    }
};

namespace testsupport {

using SessionStopAccess = SessionStopTestAccess;

class SessionStopFixture : public SessionCoordinatorFixture {
protected:
    static constexpr std::uint32_t kStopBufferFrames = 1024;
    static constexpr double kStopSampleRate = 48'000;

    DictationSessionCoordinator& stopCoordinator() { return *coordinator; }
    platform::Uuid stopSessionID() { return SessionStopAccess::activeSessionID(*coordinator); }
    DictationSessionState::Kind stopStateKind() { return coordinator->published().state->kind(); }

    // The microphone runs and the active session records, bound to the capture, as the session begin leaves it.
    void startStopRecording() {
        captureService().startCapture([](std::expected<void, AudioCaptureError>) {});
        time.runUntilIdle();
        ASSERT_TRUE(captureService().desiredRecording());
        recordWithoutMicrophone();
        SessionStopAccess::captureBoundSessionID(*coordinator) = stopSessionID();
    }

    // The session records although no capture runs (a stop then finds the engine already stopped).
    void recordWithoutMicrophone() {
        SessionStopAccess::sessionStartDate(*coordinator) = time.clocks().wallNow();
        coordinator->transition(DictationSessionEvent::sessionStarted());
        ASSERT_EQ(stopStateKind(), DictationSessionState::Kind::recording);
    }

    // `seconds` of a constant level reach the running capture, in buffers of 1024 frames.
    void speakIntoStopCapture(float level, double seconds) {
        const auto buffers = static_cast<int>(std::lround(seconds * kStopSampleRate / kStopBufferFrames));
        auto& engines = desktop.audioEngines();
        for (int i = 0; i < buffers; ++i)
            engines.deliver(engines.latestEngine(),
                            platform::sim::SimTapBufferSpec::constant(level, kStopBufferFrames));
        time.runUntilIdle();
    }

    // A hold-to-talk release after `holdSeconds`, handled to its end.
    void releaseStopAfter(double holdSeconds) {
        SessionStopAccess::lastReleasedHoldDuration(*coordinator) = holdSeconds;
        coordinator->handlers().press.finishSession();
        time.runUntilIdle();
    }

    // The recording ends as finalization ends it (state finalizing, then the release stop), without the rest of
    // finalization: what the stop side does with the capture is all that happens.
    void stopAfterReleaseWith(ReleaseAnchorPolicy::FinalizeSource source, double holdSeconds) {
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
        const auto uptime = std::chrono::duration<double, std::milli>(time.clocks().uptime().time_since_epoch());
        coordinator->handlers().capture.startReleaseCaptureStop(source, stopSessionID(), std::llround(uptime.count()),
                                                                holdSeconds);
        time.runUntilIdle();
    }

    // The position of the first trace event of that name, -1 when there is none.
    long stopTraceIndex(std::string_view name) const {
        const auto names = traceEventNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return static_cast<long>(i);
        return -1;
    }
    bool stopTraceHas(std::string_view name) const { return stopTraceIndex(name) >= 0; }
};

} // namespace testsupport
} // namespace orvane
