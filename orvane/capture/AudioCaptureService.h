#pragma once

#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureConfiguration.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"
#include "orvane/capture/AudioCaptureRouteDiagnostics.h"
#include "orvane/capture/AudioCaptureStartupDiagnostics.h"
#include "orvane/capture/AudioRingBuffer.h"
#include "orvane/capture/CaptureDeviceSnapshot.h"
#include "orvane/capture/PinnedMicCapture.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "platform/Log.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioHardware.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane {
namespace platform {
class NotificationCenter;
class Process;
class SystemState;
} // namespace platform

// The owner's hooks, each called directly on the thread named, without hopping. Set them before the first start.
struct AudioCaptureCallbacks {
    // Main thread.
    std::function<void(AudioCaptureConfigurationChange)> onConfigurationChange;
    // Audio I/O thread: the first accepted buffer of a capture, the first one above the silence level (its RMS), the
    // buffer that reaches the capture's maximum duration (that maximum, seconds), and every non-empty buffer's level
    // (RMS of its first channel) and mono samples with their rate.
    std::function<void()> onFirstBuffer;
    std::function<void(float)> onFirstNonSilentFrame;
    std::function<void(double)> onMaxRecordingDurationReached;
    std::function<void(float)> onAudioLevel;
    std::function<void(std::vector<float>, double)> onAudioSamples;
    // Capture queue: the start work began (request time, queue time); a start succeeded (queue time, running time,
    // how it went); the route of a start, before any device opens.
    std::function<void(concurrency::WallInstant, concurrency::WallInstant)> onDispatchStarted;
    std::function<void(concurrency::WallInstant, concurrency::WallInstant, const AudioCaptureStartupDiagnostics&)>
        onEngineStarted;
    std::function<void(const AudioCaptureRouteDiagnostics&)> onRouteResolved;
};

// The ports and services the capture service works with.
struct AudioCaptureServiceDependencies {
    concurrency::Runtime& runtime;
    platform::AudioHardware& hardware;
    platform::AudioInputUnitFactory& inputUnits;
    platform::AudioEngineFactory& engines;
    ChannelDefaults& defaults;
    const platform::Process& process;
    platform::NotificationCenter& notifications;
    platform::SystemState& systemState;
    platform::Logger logger; // category "audio"
};

// Owns the microphone for dictation and the feedback composer, one capture at a time. Callers (main thread) ask it to
// start and stop; the work runs on its own serial queue, "com.varnel.dictation.audio-capture", where every device and
// engine call happens; buffers arrive on the audio I/O thread and go to an in-memory ring. A capture records either
// through the engine's input tap on the system default input or through a raw input unit pinned to one device; the
// input device policy decides at every start. No capture writes audio to disk.
//
// Locking: the state lock guards the fields shared with callers and the audio thread and is held only for short
// updates; no callback, engine or device call runs under it. The ring-capacity lock guards one number and is never
// taken while the state lock is held. Work queued for the service holds it weakly and does nothing once it is gone.
class AudioCaptureService final : public AudioCaptureControlling,
                                  public std::enable_shared_from_this<AudioCaptureService> {
public:
    static constexpr const char* kQueueLabel = "com.varnel.dictation.audio-capture";
    // A buffer whose RMS is strictly above this counts as sound.
    static constexpr float kNonSilentThreshold = 0.008f;

    static std::shared_ptr<AudioCaptureService> make(AudioCaptureServiceDependencies dependencies,
                                                     AudioCaptureConfiguration configuration = {});
    ~AudioCaptureService() override;
    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    void setCallbacks(AudioCaptureCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    using AudioCaptureControlling::startCapture;
    using AudioCaptureControlling::startCaptureSynchronously;
    void startCapture(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity,
                      StartCompletion completion) override;
    void startCaptureSynchronously(std::optional<AudioCaptureRecoveryIdentity> recoveryIdentity) override;
    void stopCapture(StallHandler onStall, ResultReady onResultReady, StopCompletion completion) override;
    void scheduleWarmUp() override;
    AudioCaptureDeadlineStatistics deadlineStatistics() const override;
    const AudioCaptureConfiguration& configuration() const override { return configuration_; }
    std::int64_t ringCapacityDiagnosticBytes() const override;

    bool desiredRecording() const override;
    // The recovery identity the latest start was given. The capture keeps it but writes no spool file: captures run
    // in memory only, so their results carry no lease.
    std::optional<AudioCaptureRecoveryIdentity> activeRecoveryIdentity() const;
    // For tests and diagnostics: the engine the service holds.
    platform::AudioEngineIdentity currentEngine() const;

private:
    // Every buffer of a capture, engine tap or pinned unit, on the audio I/O thread: drops it unless it belongs to
    // the configuration `epoch` names, measures it, counts it, appends its mono mix to `ring` and calls the owner.
    void handleCapturedBuffer(const platform::AudioTapBuffer& buffer, std::uint64_t epoch, AudioRingBuffer& ring);
    // The tap's and the pinned unit's entry: the buffer path for a service that still exists.
    static void handleOnAudioThread(const std::weak_ptr<AudioCaptureService>& weak,
                                    const platform::AudioTapBuffer& buffer, std::uint64_t epoch, AudioRingBuffer& ring);

    struct PolicyOutcome {
        // Present: a pinned capture runs, with these timings. Absent: the engine is to record.
        std::optional<PinnedMicCapture::StartupStageTimings> pinned;
    };

    AudioCaptureService(AudioCaptureServiceDependencies dependencies, AudioCaptureConfiguration configuration);
    void install();

    // Start.
    std::uint64_t beginRequest();
    // Capture queue: the start's recovery identity, kept for the capture (no spool file is written).
    void keepRecoveryIdentity(std::optional<AudioCaptureRecoveryIdentity> identity);
    void failStartOf(std::uint64_t generation);
    void performStart(std::uint64_t generation, AudioCaptureStartupMode mode, concurrency::WallInstant requestDate);
    AudioCaptureStartupStageTimings beginCapture(std::uint64_t generation);
    AudioCaptureStartupStageTimings configureCapture();
    double sessionMaximumSeconds() const;
    std::shared_ptr<AudioRingBuffer> makeRing(double sampleRate);
    void dropRing();
    void clampMaxRecordingToRing(double sampleRate);

    // Device policy.
    PolicyOutcome resolveInputDevicePolicy(const CaptureDeviceSnapshot& snapshot);
    PinnedMicCapture::StartupStageTimings startPinnedCapture(const AudioInputDevice& device);
    void resetSessionCountersLocked();

    // Stop.
    [[nodiscard]] std::expected<AudioCaptureSessionResult, AudioCaptureError>
    performStop(std::uint64_t requestTime, AudioCaptureStopWatchdog& watchdog, const ResultReady& onResultReady);

    // Engine lifetime and route.
    void rebuildEngine();
    void raiseConfigurationSuppression();
    void releaseConfigurationSuppression();
    void rebuildEngineSuppressed();
    void observeEngineConfigurationChanges();
    void handleEngineConfigurationChange(std::optional<platform::AudioEngineIdentity> poster);
    void recoverFromConfigurationChange(std::optional<platform::AudioEngineIdentity> poster);
    void restartAfterSettle(std::uint64_t generation);
    void reportCapturedRouteLost(std::uint64_t generation);
    void deferRouteRelease(double graceSeconds);
    void fireDeferredRouteRelease(double graceSeconds);
    void handleGracedRouteAtStart(const CaptureDeviceSnapshot& snapshot);
    void observeDefaultInputChanges();
    void handleDefaultInputChange();
    bool observePinnedDeviceLiveness(platform::AudioObjectId device);
    void stopObservingPinnedDeviceLiveness();
    void handlePinnedDeviceAliveChange();
    void attemptWarmUp();

    std::uint64_t uptimeNanoseconds() const;
    double uptimeSeconds() const;
    double millisecondsBetween(std::uint64_t begin, std::uint64_t end) const;
    CaptureDeviceSnapshot currentSnapshot() const;

    AudioCaptureServiceDependencies deps_;
    const AudioCaptureConfiguration configuration_;
    AudioCaptureCallbacks callbacks_;
    std::shared_ptr<concurrency::SerialQueue> serialQueue_;
    std::shared_ptr<concurrency::SerialQueue> probeQueue_;
    std::shared_ptr<concurrency::SerialQueue> watchdogQueue_;

    // Guarded by stateLock_.
    mutable std::mutex stateLock_;
    bool desiredRecording_ = false;
    std::optional<AudioCaptureRecoveryIdentity> activeRecoveryIdentity_;
    std::uint64_t operationGeneration_ = 0;
    std::uint64_t captureTapEpoch_ = 0;
    int configurationCallbackSuppressionDepth_ = 0;
    bool firstBufferDispatched_ = false;
    bool firstNonSilentFrameDispatched_ = false;
    float sessionPeakBufferRMS_ = 0;
    std::int64_t sessionNonSilentBufferCount_ = 0;
    std::int64_t sessionBufferCount_ = 0;
    std::optional<double> sessionLastNonSilentBufferUptime_;
    std::int64_t sessionFramesWritten_ = 0;
    bool maxRecordingDurationDispatched_ = false;
    double sessionMaxRecordingSeconds_ = 0;
    std::optional<double> sessionLastAcceptedBufferUptime_;
    bool firstBufferSeen_ = false;
    std::uint64_t activeCaptureGeneration_ = 0;
    bool restartedThisGeneration_ = false;
    bool pinnedCaptureActive_ = false;
    bool scopedLifecycleActive_ = false;
    std::optional<bool> scopedLifecycleOverride_;
    // The ring the stop snapshots; appended to only by the audio thread, under the lock.
    std::shared_ptr<AudioRingBuffer> ringBuffer_;

    mutable std::mutex ringCapacityDiagnosticLock_;
    std::int64_t ringCapacityDiagnosticBytes_ = 0;

    // Capture queue only. The engine is replaced whole by a rebuild; its identity is mirrored for other threads.
    std::unique_ptr<platform::AudioEngine> engine_;
    std::atomic<platform::AudioEngineIdentity> engineIdentity_{0};
    concurrency::Subscription configurationObserver_;
    double sampleRate_ = 0;
    bool recordingActive_ = false;
    bool hasWarmedUp_ = false; // the warm-up is retired: never set
    std::unique_ptr<PinnedMicCapture> pinnedCapture_;
    std::optional<CaptureDeviceSnapshot> activeCaptureDeviceSnapshot_;
    bool activeCaptureFellBackToEngine_ = false;
    std::optional<platform::AudioObjectId> lastKnownDefaultInputDeviceID_;
    std::optional<concurrency::Cancellable> pendingRouteRelease_;
    bool engineHoldsGracedRoute_ = false;
    concurrency::Subscription defaultInputListener_;
    bool defaultInputListenerInstalled_ = false;
    concurrency::Subscription pinnedDeviceAliveListener_;
    bool pinnedDeviceAliveListenerInstalled_ = false;
    std::optional<platform::AudioObjectId> activePinnedDeviceID_;
};

} // namespace orvane
