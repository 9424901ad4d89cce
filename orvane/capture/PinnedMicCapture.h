#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Error.h"
#include "orvane/capture/AudioPcmBuffer.h"
#include "platform/Log.h"
#include "platform/audio/AudioInputUnit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Records one chosen input device through a raw, input-only unit, without the engine: bound to a device number, the
// capture stays on that device when the system default input changes, and leaves the system's route alone. Every
// set-up step is timed for the startup diagnostics, each input slice reaches the handler on the unit's I/O thread in
// one reused buffer, and the teardown runs in a fixed order with its own timings.
//
// prepare, start and stop come from the capture service's queue, one at a time. The input callback reads the unit,
// buffer and handler without a lock: they are set before the unit starts and cleared only after the unit's stop has
// quiesced its I/O thread.
class PinnedMicCapture final : private platform::AudioInputUnitHandler {
public:
    // Frames the render buffer holds; a larger slice is dropped, never reallocated on the I/O thread.
    static constexpr std::uint32_t kBufferFrameCapacity = 16384;

    // Milliseconds of each set-up step, in their order; start stays 0 until the capture service fills it in.
    struct StartupStageTimings {
        double componentLookupMilliseconds = 0;
        double instanceCreateMilliseconds = 0;
        double enableInputIOMilliseconds = 0;
        double disableOutputIOMilliseconds = 0;
        double deviceBindMilliseconds = 0;
        double deviceFormatMilliseconds = 0;
        double clientFormatBuildMilliseconds = 0;
        double clientFormatSetMilliseconds = 0;
        double bufferAllocationMilliseconds = 0;
        double callbackInstallMilliseconds = 0;
        double initializeMilliseconds = 0;
        double prepareTotalMilliseconds = 0;
        double startMilliseconds = 0;

        // The 13 fields as "pinned_…_ms=%.0f", in this order.
        std::vector<std::string> logFields() const;
        friend bool operator==(const StartupStageTimings&, const StartupStageTimings&) = default;
    };

    struct StopStageTimings {
        double outputUnitStopMilliseconds = 0;
        double uninitializeMilliseconds = 0;
        double disposeMilliseconds = 0;
        double totalMilliseconds = 0;
        friend bool operator==(const StopStageTimings&, const StopStageTimings&) = default;
    };

    class PinnedCaptureError : public Error {
    public:
        enum class Kind {
            propertySetFailed,       // instance creation or a property set failed (stepLabel, status)
            deviceFormatUnreadable,  // the device format cannot be read or is unusable (status; 0 when unusable)
            initializeFailed,        // (status)
            startFailed,             // (status)
            componentUnavailable,    // no input unit component, or start without a prepared unit
            clientFormatUnsupported, // the float client format cannot be built
            bufferAllocationFailed,
        };

        PinnedCaptureError(Kind kind, std::string stepLabel = {}, platform::AudioStatus status = 0);
        Kind kind() const { return kind_; }
        const std::string& stepLabel() const { return stepLabel_; }
        platform::AudioStatus status() const { return status_; }
        friend bool operator==(const PinnedCaptureError& a, const PinnedCaptureError& b) {
            return a.kind_ == b.kind_ && a.stepLabel_ == b.stepLabel_ && a.status_ == b.status_;
        }

    private:
        Kind kind_;
        std::string stepLabel_;
        platform::AudioStatus status_;
    };

    // What a prepared unit delivers: the device side's rate and channel count, which every buffer has.
    struct Prepared {
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
        StartupStageTimings timings;
    };

    // Called on the I/O thread for every rendered slice. The buffer is reused for the next slice, so the handler
    // copies what it keeps before it returns; it must not block or allocate.
    using BufferHandler = std::function<void(const AudioPcmBuffer&)>;
    // Told the teardown step about to run: 0 output unit stop, 1 uninitialize, 2 dispose.
    using StageObserver = std::function<void(int step)>;

    PinnedMicCapture(platform::AudioInputUnitFactory& units, concurrency::Clocks& clocks, platform::Logger logger);
    ~PinnedMicCapture();
    PinnedMicCapture(const PinnedMicCapture&) = delete;
    PinnedMicCapture& operator=(const PinnedMicCapture&) = delete;

    // Sets up and initialises a unit on `device`. A unit left from an earlier capture is torn down first. Throws
    // PinnedCaptureError; a failure leaves no unit, buffer or handler behind.
    Prepared prepare(platform::AudioObjectId device);
    // Starts the prepared unit with `onBuffer`; the start's duration in milliseconds. Throws componentUnavailable
    // without a prepared unit, startFailed (after tearing the unit down) when the unit does not start.
    double start(BufferHandler onBuffer);
    // Tears the unit down (stop, uninitialize, dispose; their statuses do not matter) and clears buffer and handler;
    // none when there was no unit.
    std::optional<StopStageTimings> stop(const StageObserver& onStage = {});

private:
    platform::AudioStatus inputAvailable(const platform::AudioRenderContext& context,
                                         std::uint32_t frameCount) noexcept override;
    double millisecondsSince(std::int64_t startNanoseconds) const;
    std::int64_t nowNanoseconds() const;
    [[noreturn]] void failAfterTeardown(PinnedCaptureError error);

    platform::AudioInputUnitFactory& units_;
    concurrency::Clocks& clocks_;
    platform::Logger logger_;
    std::unique_ptr<platform::AudioInputUnit> unit_;
    std::unique_ptr<AudioPcmBuffer> pcmBuffer_;
    BufferHandler onBuffer_;
    std::atomic<bool> loggedOversizedCallback_{false};
};

std::string_view pinnedCaptureErrorName(PinnedMicCapture::PinnedCaptureError::Kind kind);

} // namespace orvane
