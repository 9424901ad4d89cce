#pragma once

#include "orvane/capture/AudioCaptureConfiguration.h"
#include "orvane/capture/AudioCaptureDeadlineReason.h"
#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/capture/AudioCaptureStopWatchdog.h"

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

// What the session coordinator asks of the microphone: start and stop a capture, warm the route, and read the
// statistics its recording deadline is judged by.
class AudioCaptureControlling {
public:
    using StartCompletion = std::function<void(std::expected<void, AudioCaptureError>)>;
    using StopCompletion = std::function<void(std::expected<AudioCaptureSessionResult, AudioCaptureError>)>;
    using ResultReady = std::function<void(const AudioCaptureSessionResult&)>;
    using StallHandler = AudioCaptureStopWatchdog::StallHandler;

    virtual ~AudioCaptureControlling() = default;

    // Returns at once; the completion runs on the capture queue, unless the service is gone by then. The recovery
    // identity ties the capture to an account namespace and request (none: to nothing).
    virtual void startCapture(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity,
                              StartCompletion completion) = 0;
    void startCapture(StartCompletion completion) { startCapture(std::nullopt, std::move(completion)); }
    // The same start while the caller waits; throws its AudioCaptureError.
    virtual void startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity) = 0;
    void startCaptureSynchronously() { startCaptureSynchronously(std::nullopt); }
    // Returns at once. `onStall` hears of a stop stage that hangs; `onResultReady` gets the result once, possibly
    // before the engine rebuild; the completion ends the stop on the capture queue.
    virtual void stopCapture(StallHandler onStall, ResultReady onResultReady, StopCompletion completion) = 0;
    virtual void scheduleWarmUp() = 0;
    virtual AudioCaptureDeadlineStatistics deadlineStatistics() const = 0;
    // What the service was made with: its ring and its longest recording, which the owner's deadline follows.
    virtual const AudioCaptureConfiguration& configuration() const = 0;
    // Bytes the live ring holds, for the memory report; 0 between captures.
    virtual std::int64_t ringCapacityDiagnosticBytes() const = 0;
    // Whether a capture is requested or running: from a start request until a stop request or a failed start.
    virtual bool desiredRecording() const = 0;
};

} // namespace orvane
