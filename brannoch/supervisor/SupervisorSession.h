#pragma once

#include "brannoch/supervisor/CodeIdentityAuthority.h"
#include "brannoch/supervisor/OneShotFinalizationReply.h"
#include "brannoch/supervisor/PeerIdentity.h"
#include "brannoch/supervisor/TaskAuthority.h"
#include "concurrency/Cancellable.h"
#include "concurrency/SerialQueue.h"
#include "platform/ipc/SupervisorConnection.h"
#include "shared/MemorySupervisorHeartbeatState.h"
#include "shared/MemorySupervisorRecoveryGrace.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"
#include "shared/MemorySupervisorStateMachine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {
class FileSystem;
class Process;
} // namespace orvane::platform

namespace brannoch {

class RecoveryReceiptWriter;

// What a session uses besides its connection and its peer. Everything here outlives the session.
struct SupervisorSessionContext {
    std::shared_ptr<orvane::concurrency::SerialQueue> queue;
    CodeIdentityAuthority& identities;
    orvane::platform::CodeIdentity& codeIdentity;
    // The machine's physical memory in bytes (0 when it cannot be read), from which the thresholds follow.
    std::function<std::uint64_t()> physicalMemory;
    orvane::platform::FileSystem& fileSystem;
    RecoveryReceiptWriter& receiptWriter;
    orvane::platform::Process& process;
};

// The helper's side of its one connection: binds the application's task, checks its heartbeats, samples its
// footprint every 5 s, drives the pressure state machine and the grace before containment, tells the application
// about pressure and monitor health, and contains, terminates and relaunches it (SupervisorSessionContainment.cpp).
// All its work runs on the one serial queue; the exported calls only copy their arguments and submit. The helper
// ends through finish() alone: the process exits with 0 when there is nothing left to do and 1 when supervision
// failed or was abandoned.
//
// The listener owns the session for the life of the process, so it outlives its connection once containment has
// begun; the connection is held weakly, timers and delayed steps hold the session weakly.
class SupervisorSession final : public orvane::platform::SupervisorService,
                                public std::enable_shared_from_this<SupervisorSession> {
public:
    static constexpr auto kSampleInterval = std::chrono::seconds(5);
    static constexpr auto kSampleLeeway = std::chrono::milliseconds(250);
    static constexpr std::uint64_t kHeartbeatStaleNanoseconds = 15'000'000'000;
    static constexpr std::int64_t kSamplerFailuresForDegraded = 3;
    static constexpr auto kFinalizationReplyTimeout = std::chrono::seconds(15);
    static constexpr auto kWaitAfterUnsafeAnswer = std::chrono::seconds(15);
    static constexpr auto kDelayBeforeTerminationSignal = std::chrono::seconds(3);
    static constexpr auto kDelayBeforeTaskTermination = std::chrono::seconds(3);
    static constexpr auto kDelayBeforeTerminationCheck = std::chrono::seconds(2);
    static constexpr auto kRelaunchWatchdog = std::chrono::seconds(15);

    // The health events the helper reports.
    static constexpr const char* kHeartbeatStale = "helper_heartbeat_stale";
    static constexpr const char* kHeartbeatRecovered = "helper_heartbeat_recovered";
    static constexpr const char* kSamplerDegraded = "helper_sampler_degraded";
    static constexpr const char* kSamplerRecovered = "helper_sampler_recovered";
    static constexpr const char* kMeasuredRecovery = "helper_measured_recovery";

    SupervisorSession(SupervisorSessionContext context,
                      std::weak_ptr<orvane::platform::SupervisorHelperConnection> connection, PeerIdentity peer);
    ~SupervisorSession() override;
    SupervisorSession(const SupervisorSession&) = delete;
    SupervisorSession& operator=(const SupervisorSession&) = delete;

    // SupervisorService, called on the connection's thread.
    void bindTask(orvane::platform::SupervisorBindRequest request,
                  orvane::platform::SupervisorTextReply reply) override;
    void heartbeat(orvane::platform::SupervisorHeartbeat heartbeat,
                   orvane::platform::SupervisorTextReply reply) override;

    // The connection was interrupted or invalidated (either handler, any thread).
    void connectionLost();

    // State, for the helper's tests (read on the queue).
    const PeerIdentity& peerIdentity() const { return peer_; }
    bool isBound() const { return taskAuthority_ != nullptr; }
    const std::optional<orvane::MemorySupervisorStateMachine>& stateMachine() const { return stateMachine_; }
    bool graceRunning() const { return pendingHardRecovery_.has_value(); }
    bool containmentStarted() const { return containmentStarted_; }
    bool canAutoRestart() const { return canAutoRestart_; }
    std::uint64_t sampleCount() const { return sampleCount_; }

private:
    using FinalizationCompletion = void (SupervisorSession::*)(FinalizationReply);

    void bindOnQueue(orvane::platform::SupervisorBindRequest request,
                     const orvane::platform::SupervisorTextReply& reply);
    void heartbeatOnQueue(const orvane::platform::SupervisorHeartbeat& heartbeat,
                          const orvane::platform::SupervisorTextReply& reply);
    void startSampling();
    void sampleTick();
    void noteHeartbeatFreshness(std::uint64_t nowNanoseconds);
    void noteFailedSample(const SupervisorFailure& failure);
    void applyGoodSample(std::uint64_t footprint);
    void sendPressure(orvane::MemorySupervisorPressureLevel level);
    void reportHealth(const char* event);
    std::shared_ptr<orvane::platform::SupervisorApp>
    remoteApp(orvane::platform::SupervisorConnection::ErrorHandler onError);

    // Containment, termination and relaunch.
    void beginContainment();
    void requestFinalization(bool enforceDeadline, FinalizationCompletion completion);
    void handleFinalizationReply(FinalizationReply reply);
    void requestEnforcedFinalization();
    void handleEnforcedFinalizationReply(FinalizationReply reply);
    void writeReceiptAndScheduleTermination();
    void scheduleTermination();
    void sendTerminationSignal();
    void terminateTask();
    void confirmTermination();
    // The checks before each termination step: false when the step must not go on (the helper has then ended or
    // moved on to the relaunch).
    bool applicationStillVetted();
    void relaunchApplication();
    void relaunchCompleted(std::int32_t pid);
    void relaunchTimedOut();
    // Runs `step` on the queue after `delay`, while the session still exists.
    void after(orvane::concurrency::Duration delay, void (SupervisorSession::*step)());

    void finish(int status);

    SupervisorSessionContext context_;
    const std::weak_ptr<orvane::platform::SupervisorHelperConnection> connection_;
    const PeerIdentity peer_;

    std::unique_ptr<TaskAuthority> taskAuthority_;
    std::optional<std::string> generation_;
    std::optional<std::string> launchNonce_;
    orvane::MemorySupervisorHeartbeatState heartbeatState_;
    std::optional<orvane::MemorySupervisorStateMachine> stateMachine_;
    orvane::concurrency::ScopedCancellable timer_;
    std::uint64_t sampleCount_ = 0;
    std::int64_t samplerFailures_ = 0;
    bool heartbeatDegraded_ = false;
    bool samplerDegraded_ = false;
    bool containmentStarted_ = false;
    std::optional<orvane::MemorySupervisorRecoveryGrace> pendingHardRecovery_;
    std::optional<orvane::MemorySupervisorRecoveryReceipt> containmentReceipt_;
    bool containmentCompleted_ = false;
    bool canAutoRestart_ = false;
    std::unique_ptr<orvane::platform::StaticCode> relaunchCode_;
    // Set by the first exit; later exits (a late reply racing a watchdog) do nothing.
    std::atomic<bool> finished_{false};
};

} // namespace brannoch
