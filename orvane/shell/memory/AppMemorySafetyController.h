#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Subscription.h"
#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/shell/memory/AppMemorySafetyStateMachine.h"
#include "orvane/shell/memory/MemorySafetyEventLedger.h"
#include "orvane/shell/memory/MemorySafetyMonitorBridge.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {
namespace concurrency {
class Clocks;
class MainExecutor;
class Runtime;
class SerialQueue;
} // namespace concurrency
namespace platform {
class SystemState;
}

// The application's own memory watch. Every 5 s, and on every memory-pressure event of the operating system, it
// measures the process's footprint, hands the sample to the main thread and runs it through the state machine: it
// closes and reopens admission of new dictations, asks its owner (the dictation session coordinator) to mitigate at
// each new level, reports diagnostic events, and when the footprint stays at the hard limit with no external supervisor
// looking after the process, ends the application in an orderly way once the owner says that no user work would be
// lost. It also watches itself: repeated failed measurements, or a main thread that stops taking delivery of samples,
// are reported as degraded monitoring.
//
// The periodic sample is a lenient timer of the main loop: it runs in the main thread's wake for the responsiveness
// probe (at most one probe interval late), measures there and is applied in the same wake, so an idle process does
// not wake a timer thread, the queue and the main thread in turn for it. Pressure events are measured on the
// sampling queue. A watchdog on the queue, pushed back by every periodic sample (which wakes no one), takes over the
// periodic samples while the main thread misses them: the footprint is still measured, and the delivery the main
// thread leaves waiting is reported as before.
//
// The supervisor helper adds a second, outside opinion (the external-supervision operations below). Everything but
// the sampling runs on the main thread; hooks are called there and must answer without blocking. Owned through a
// shared pointer: queued work holds it weakly and does nothing once it is gone.
class AppMemorySafetyController : public std::enable_shared_from_this<AppMemorySafetyController> {
public:
    using DiagnosticAction = MemorySafetyDiagnosticAction;
    using AdmissionBlockReason = MemoryAdmissionBlockReason;
    using MonitorBridge = MemorySafetyMonitorBridge;

    // One measurement of the physical footprint; none when it failed. Called on the main thread or the sampling queue.
    using FootprintProvider = std::function<std::optional<std::uint64_t>()>;
    // The monotonic clock of the policy, in seconds. Called on either thread.
    using UptimeProvider = std::function<double()>;
    using TerminationHandler = std::function<void()>;
    using MitigationHook = std::function<void(AppMemoryPressureLevel)>;
    using DiagnosticHook = std::function<void(DiagnosticAction action, std::optional<std::uint64_t> footprint,
                                              std::optional<std::uint64_t> peak, std::uint64_t hardThreshold)>;
    using ReadinessHook = std::function<bool()>;

    static constexpr double kSampleIntervalSeconds = 5.0;
    static constexpr double kPeriodicDiagnosticIntervalSeconds = 60.0;
    static constexpr double kPersistentHardLimitSeconds = 30.0;
    static constexpr double kFinalizationDeadlineSeconds = 45.0;
    static constexpr double kExternalLossQuietSeconds = 20.0;
    static constexpr const char* kSampleQueueLabel = "TAVRIN_MEMORY_SAFETY_CONTRACT_V1";

    // `runtime` gives the main executor and the sampling queue; `pressureSource` the operating system's
    // memory-pressure events (a platform without them leaves only the timer). Throws AppMemorySafetyLimitsError for
    // limits that are not valid. `ledger` may be null.
    static std::shared_ptr<AppMemorySafetyController>
    make(concurrency::Runtime& runtime, platform::SystemState& pressureSource, AppMemorySafetyLimits limits,
         FootprintProvider footprintProvider, UptimeProvider uptimeProvider, TerminationHandler terminationHandler,
         std::shared_ptr<MemorySafetyEventLedger> ledger);
    ~AppMemorySafetyController();
    AppMemorySafetyController(const AppMemorySafetyController&) = delete;
    AppMemorySafetyController& operator=(const AppMemorySafetyController&) = delete;

    // The production providers: the port's footprint, and the uptime clock in seconds.
    static FootprintProvider currentPhysicalFootprint(platform::SystemState& systemState);
    static UptimeProvider systemUptime(concurrency::Clocks& clocks);

    // ---- Owner hooks, set before start().
    void setOnMitigation(MitigationHook hook) { onMitigation_ = std::move(hook); }
    void setOnDiagnosticEvent(DiagnosticHook hook) { onDiagnosticEvent_ = std::move(hook); }
    // May the application exit now? A missing hook means the controller never exits on its own.
    void setOnPersistentHardLimit(ReadinessHook hook) { onPersistentHardLimit_ = std::move(hook); }
    // Give up unfinished work; true once the owner confirms. Missing counts as not confirmed.
    void setOnFinalizationDeadlineExceeded(ReadinessHook hook) { onFinalizationDeadlineExceeded_ = std::move(hook); }

    // ---- Lifecycle (main thread).
    // Begins sampling: one sample at once, then every 5 s and on every pressure event. A second call does nothing.
    void start();
    // Ends sampling; work already queued finds its generation gone.
    void stop();
    // Ends the application once, through the termination handler, after recording it in the ledger.
    void requestControlledExit();

    // ---- External supervision (main thread).
    // The helper's pressure level: only a hard limit latches containment.
    void applyExternalPressure(AppMemoryPressureLevel level);
    // The helper asks the application to get ready for termination; true means ready, and the application then ends
    // on its own right after this answer.
    bool prepareForExternalTermination(bool enforceDeadline);
    // The helper is gone for the rest of the process; the local policy decides from now on.
    void markExternalSupervisorUnavailable();
    // The helper has accepted our task (ignored once it is unavailable).
    void markExternalSupervisorBound();
    void acknowledgeHelperMeasuredRecovery();

    // ---- State read by the owner (main thread).
    bool permitsNewWork() const { return permitsNewWork_; }
    AdmissionBlockReason admissionBlockReason() const;
    bool isRunning() const { return isRunning_; }
    const AppMemorySafetyStateMachine& stateMachine() const { return stateMachine_; }
    bool externalContainmentLatched() const { return externalContainmentLatched_; }
    bool externalSupervisorUnavailable() const { return externalSupervisorUnavailable_; }
    bool externalSupervisorBound() const { return externalSupervisorBound_; }
    bool samplerDegraded() const { return samplerDegraded_; }
    bool mainActorDeliveryDegraded() const { return mainActorDeliveryDegraded_; }
    bool terminationRequested() const { return terminationRequested_; }
    std::uint64_t peakMeasuredFootprint() const { return peakMeasuredFootprint_; }
    std::uint64_t hardThreshold() const { return stateMachine_.limits().hardFootprintBytes; }

private:
    struct Passkey {};

public:
    AppMemorySafetyController(Passkey, concurrency::Runtime& runtime, platform::SystemState& pressureSource,
                              AppMemorySafetyLimits limits, FootprintProvider footprintProvider,
                              UptimeProvider uptimeProvider, TerminationHandler terminationHandler,
                              std::shared_ptr<MemorySafetyEventLedger> ledger);

private:
    void takeSample(std::optional<AppMemoryPressureLevel> trigger, std::uint64_t generation);
    void takePeriodicSampleOnMain(std::uint64_t generation);
    void takeWatchdogSample(std::uint64_t generation);
    // Points the watchdog at the moment the main thread's next periodic sample, if missed, is taken on the queue.
    void armSampleWatchdog(std::uint64_t generation, concurrency::Duration delay);
    void drainPendingSamples(std::uint64_t generation);
    void deliverLivenessFailure(std::uint64_t generation);
    void applySample(std::optional<std::uint64_t> footprint, AppMemoryPressureLevel systemLevel);
    void applyFailedSample(AppMemoryPressureLevel systemLevel);
    void applyTransition(const AppMemorySafetyStateMachine::Transition& transition,
                         std::optional<std::uint64_t> footprint);
    void evaluatePersistentHardLimit();
    void evaluateExternalLossRecovery(std::uint64_t footprint);
    void markSamplerDegraded();
    void markMainActorDelayed();
    void endHardLimitEpisode();
    void record(MemorySafetyEventLedger::Event event);
    void report(DiagnosticAction action, std::optional<std::uint64_t> footprint);
    bool ask(const ReadinessHook& hook) const { return hook && hook(); }
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    platform::SystemState& pressureSource_;
    AppMemorySafetyStateMachine stateMachine_;
    const FootprintProvider footprintProvider_;
    const UptimeProvider uptimeProvider_;
    TerminationHandler terminationHandler_;
    std::shared_ptr<MemorySafetyEventLedger> eventLedger_;
    std::shared_ptr<concurrency::SerialQueue> sampleQueue_;
    MonitorBridge monitorBridge_;
    std::optional<concurrency::Subscription> pressureSubscription_;
    concurrency::ScopedCancellable sampleTimer_;
    // Main thread and queue.
    std::mutex watchdogMutex_;
    concurrency::Cancellable sampleWatchdog_;
    bool watchdogStopped_ = true;

    bool isRunning_ = false;
    bool permitsNewWork_ = true;
    bool externalContainmentLatched_ = false;
    std::optional<double> externalSupervisorUnavailableSince_;
    int externalPostLossRecoverySamples_ = 0;
    int consecutiveSamplerFailures_ = 0;
    bool samplerDegraded_ = false;
    bool mainActorDeliveryDegraded_ = false;
    std::uint64_t peakMeasuredFootprint_ = 0;
    std::optional<double> lastDiagnosticSampleUptime_;
    bool terminationRequested_ = false;
    bool externalSupervisorUnavailable_ = false;
    bool externalSupervisorBound_ = false;
    std::optional<double> persistentHardLimitStartedAt_;
    bool finalizationDeadlineDelivered_ = false;

    MitigationHook onMitigation_;
    DiagnosticHook onDiagnosticEvent_;
    ReadinessHook onPersistentHardLimit_;
    ReadinessHook onFinalizationDeadlineExceeded_;
};

} // namespace orvane
