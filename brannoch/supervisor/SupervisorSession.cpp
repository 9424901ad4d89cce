#include "brannoch/supervisor/SupervisorSession.h"

#include "platform/Process.h"
#include "shared/MemorySupervisorIdentifiers.h"
#include "shared/MemorySupervisorTimeBase.h"

#include <limits>

namespace brannoch {

using orvane::MemorySupervisorHeartbeatState;
using orvane::MemorySupervisorPressureLevel;
using orvane::MemorySupervisorRecoveryGrace;
using orvane::MemorySupervisorStateMachine;
using orvane::MemorySupervisorThresholds;
using orvane::platform::SupervisorBindRequest;
using orvane::platform::SupervisorHeartbeat;
using orvane::platform::SupervisorTextReply;

namespace {

constexpr const char* kBindReady = "ready";
constexpr const char* kRejected = "rejected";
constexpr const char* kHeartbeatAccepted = "accepted";

} // namespace

SupervisorSession::SupervisorSession(SupervisorSessionContext context,
                                     std::weak_ptr<orvane::platform::SupervisorHelperConnection> connection,
                                     PeerIdentity peer)
    : context_(std::move(context)), connection_(std::move(connection)), peer_(std::move(peer)) {}

SupervisorSession::~SupervisorSession() = default;

void SupervisorSession::bindTask(SupervisorBindRequest request, SupervisorTextReply reply) {
    context_.queue->async([self = shared_from_this(), request = std::move(request),
                           reply = std::move(reply)]() mutable { self->bindOnQueue(std::move(request), reply); });
}

void SupervisorSession::heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) {
    context_.queue->async([self = shared_from_this(), heartbeat = std::move(heartbeat), reply = std::move(reply)] {
        self->heartbeatOnQueue(heartbeat, reply);
    });
}

void SupervisorSession::connectionLost() {
    context_.queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->finished_ || self->containmentStarted_)
            return; // once containment has begun it goes on without the connection
        self->timer_.cancel();
        self->finish(0);
    });
}

void SupervisorSession::bindOnQueue(SupervisorBindRequest request, const SupervisorTextReply& reply) {
    if (finished_)
        return;
    if (taskAuthority_) {
        reply(kRejected); // the first successful bind is final
        return;
    }
    const std::uint64_t physicalMemory = context_.physicalMemory();
    const auto thresholds = MemorySupervisorThresholds::forPhysicalMemory(physicalMemory);
    // A machine too small for ordered thresholds (memory of 0 when it cannot be read) cannot be supervised.
    const bool acceptable =
        request.bundleIdentifier == peer_.bundleIdentifier && request.buildIdentifier == peer_.buildIdentifier &&
        orvane::isCanonicalLowercaseUUID(request.generation) && orvane::isCanonicalLowercaseUUID(request.launchNonce) &&
        physicalMemory != 0 && thresholds.isOrdered();
    if (!acceptable) {
        reply(kRejected);
        return;
    }
    auto authority = TaskAuthority::make(std::move(request.task), peer_, context_.identities);
    if (!authority) {
        reply(kRejected);
        return;
    }
    taskAuthority_ = std::move(*authority);
    generation_ = std::move(request.generation);
    launchNonce_ = std::move(request.launchNonce);
    stateMachine_.emplace(thresholds);
    heartbeatState_ =
        MemorySupervisorHeartbeatState::bound(orvane::uptimeNanoseconds(context_.queue->clocks().uptime()));
    startSampling();
    reply(kBindReady);
}

void SupervisorSession::startSampling() {
    timer_ = context_.queue->makeTimer(kSampleInterval, kSampleLeeway, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->sampleTick();
    });
}

void SupervisorSession::heartbeatOnQueue(const SupervisorHeartbeat& heartbeat, const SupervisorTextReply& reply) {
    if (finished_)
        return;
    const bool identifiersMatch = generation_ == heartbeat.generation && launchNonce_ == heartbeat.launchNonce;
    const char* verdict = identifiersMatch ? kHeartbeatAccepted : kRejected;
    if (containmentStarted_) {
        reply(verdict);
        return;
    }
    // Recorded whenever it is in order, matching identifiers or not: only the reply tells them apart.
    if (!heartbeatState_.recordHeartbeat(heartbeat.ordinal, heartbeat.monotonicNanoseconds)) {
        reply(kRejected);
        return;
    }
    reply(verdict);
}

void SupervisorSession::sampleTick() {
    if (finished_ || containmentStarted_ || !taskAuthority_ || !stateMachine_)
        return;
    if (sampleCount_ != std::numeric_limits<std::uint64_t>::max())
        ++sampleCount_;
    noteHeartbeatFreshness(orvane::uptimeNanoseconds(context_.queue->clocks().uptime()));
    const auto footprint = taskAuthority_->sampleFootprint();
    if (!footprint) {
        noteFailedSample(footprint.error());
        return;
    }
    applyGoodSample(*footprint);
}

void SupervisorSession::noteHeartbeatFreshness(std::uint64_t nowNanoseconds) {
    const auto evidence = heartbeatState_.lastEvidenceNanoseconds();
    const bool stale =
        !evidence || *evidence > nowNanoseconds || nowNanoseconds - *evidence > kHeartbeatStaleNanoseconds;
    // Staleness is only reported: a blocked main thread is the application's business, not a reason to contain it.
    if (stale && !heartbeatDegraded_) {
        heartbeatDegraded_ = true;
        reportHealth(kHeartbeatStale);
    } else if (!stale && heartbeatDegraded_) {
        heartbeatDegraded_ = false;
        reportHealth(kHeartbeatRecovered);
    }
}

void SupervisorSession::noteFailedSample(const SupervisorFailure& failure) {
    switch (failure.code()) {
    case SupervisorFailureCode::invalidIdentity: // the application has exited, or its task no longer maps to it
        finish(1);
        return;
    case SupervisorFailureCode::targetImageChanged: // it runs other code now: not ours to supervise
        finish(0);
        return;
    default:
        break;
    }
    stateMachine_->noteSamplerFailure();
    if (pendingHardRecovery_)
        pendingHardRecovery_->noteSamplerFailure();
    samplerFailures_ = std::min(samplerFailures_ + 1, kSamplerFailuresForDegraded);
    if (samplerFailures_ == kSamplerFailuresForDegraded && !samplerDegraded_) {
        samplerDegraded_ = true;
        reportHealth(kSamplerDegraded);
    }
}

void SupervisorSession::applyGoodSample(std::uint64_t footprint) {
    samplerFailures_ = 0;
    if (samplerDegraded_) {
        samplerDegraded_ = false;
        reportHealth(kSamplerRecovered);
    }
    const auto recorded = stateMachine_->record(footprint);
    if (recorded.levelChange)
        sendPressure(*recorded.levelChange);
    const double uptime = orvane::uptimeSeconds(context_.queue->clocks().uptime());
    if (recorded.containmentNewlyRequested)
        pendingHardRecovery_.emplace(uptime);
    if (!pendingHardRecovery_)
        return;
    switch (pendingHardRecovery_->evaluate(footprint, uptime, stateMachine_->thresholds().recovery)) {
    case MemorySupervisorRecoveryGrace::Verdict::wait:
        return;
    case MemorySupervisorRecoveryGrace::Verdict::contain:
        pendingHardRecovery_.reset();
        beginContainment();
        return;
    case MemorySupervisorRecoveryGrace::Verdict::measuredRecovery:
        pendingHardRecovery_.reset();
        // A fresh state machine, so that a later run of hard samples requests containment again. No pressure message
        // goes out for the reset; the next level change is reported as usual.
        stateMachine_.emplace(stateMachine_->thresholds());
        reportHealth(kMeasuredRecovery);
        return;
    }
}

std::shared_ptr<orvane::platform::SupervisorApp>
SupervisorSession::remoteApp(orvane::platform::SupervisorConnection::ErrorHandler onError) {
    const auto connection = connection_.lock();
    if (!connection)
        return nullptr;
    return connection->remoteApp(std::move(onError));
}

void SupervisorSession::sendPressure(MemorySupervisorPressureLevel level) {
    if (!generation_)
        return;
    // Replies and proxy errors are of no use to the helper: nothing is retried.
    if (auto app = remoteApp([](const orvane::platform::SupervisorIpcError&) {}))
        app->applyPressure(orvane::rawValue(level), *generation_, [](bool) {});
}

void SupervisorSession::reportHealth(const char* event) {
    if (!generation_)
        return;
    if (auto app = remoteApp([](const orvane::platform::SupervisorIpcError&) {}))
        app->reportMonitorHealth(event, *generation_, [](bool) {});
}

void SupervisorSession::finish(int status) {
    if (finished_.exchange(true))
        return;
    timer_.cancel();
    // Nothing is left to flush (every file was synchronised when written), and the connection's threads may still
    // run: end at once rather than through exit handlers.
    context_.process.exitImmediately(status);
}

} // namespace brannoch
